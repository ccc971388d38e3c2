// Players joining the real dedicated server while strangers crowd in from many loopback
// addresses without ever logging on, or logging on and leaving at once (whose log is measured
// too). Each player keeps the game's own waits: connected within
// 10 s, its log-on 1 s later, the member list within 5.5 s of that. Prints how many of the
// players joined in each case against the case without strangers, run in the same program.
//
//   bench_session_strangers [--run FOLDER] [--players N] [--only I,J] [--load N]
//
// FOLDER holds the VKovantServer to measure beside the sample campaign (the build's run folder
// by default); --load keeps N more processors busy meanwhile.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ServerProcess.h"
#include "engine/session/SessionProtocol.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"
#include "tests/engine/SessionCrowd.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = sessiontest::StrangerCrowd::Kind;

struct Case {
  const char* what;
  int addresses, perAddress;  // 0: no strangers
  Kind kind;
  const char* serverArgs;
  const char* shellFirst = "";  // run before the server, in its shell
};
// The position in this table is the number that --only takes and the report prints. The first
// entry must stay the case without strangers, since main always runs it and divides by its result.
const Case kCases[] = {
    {"no strangers", 0, 0, Kind::kHold, ""},
    {"30 addresses x 4 holding", 30, 4, Kind::kHold, ""},
    {"30 addresses x 4 holding, --max 1024", 30, 4, Kind::kHold, "--max 1024"},
    {"199 addresses holding, connecting again", 199, 1, Kind::kHold, ""},
    {"199 addresses connecting as fast as they can", 199, 1, Kind::kChurn, ""},
    {"199 addresses x 4, connects given up at 0.3 s", 199, 4, Kind::kAbandon, ""},
    {"1 address x 20 holding", 1, 20, Kind::kHold, ""},
    {"5 addresses x 4 holding", 5, 4, Kind::kHold, ""},
    {"600 addresses holding, connecting again", 600, 1, Kind::kHold, ""},
    {"2000 addresses holding, connecting again", 2000, 1, Kind::kHold, ""},
    {"2000 addresses connecting as fast as they can", 2000, 1, Kind::kChurn, ""},
    {"300 addresses x 4 holding, ulimit -n 256", 300, 4, Kind::kHold, "", "ulimit -n 256"},
    {"300 addresses x 4 holding, ulimit -n 512", 300, 4, Kind::kHold, "", "ulimit -n 512"},
    {"100 addresses x 4 logging on and leaving", 100, 4, Kind::kLogOnAndLeave, ""},
};

// A player ends in exactly one of three ways, so joined, connectTimeouts and listTimeouts add up
// to players. The player threads update these under the lock that Run hands them.
struct Outcome {
  int players = 0, joined = 0, connectTimeouts = 0, listTimeouts = 0;
  std::vector<double> joinMs;  // from the connect to the member list
  long serverRssKb = 0, serverThreads = 0;
  double load = 0, seconds = 0;
  long logBytes = 0;  // the session's log files, which are removed after
};

std::string g_run = VKE_RUN_DIR;
int g_players = 60;
// One entry per case, filled by Run; an entry whose players is still 0 marks a case that did not
// run.
std::vector<Outcome> g_outcomes(std::size(kCases));

// The first figure in the file is the average over one minute; 0 is returned if it cannot be read.
double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double l = 0;
  in >> l;
  return l;
}

// One player as the game joins: connect, wait a second, log on, wait for the member list.
void JoinLikeTheGame(int port, int index, Outcome* out, std::mutex* lock) {
  // The clock starts before the connect and also covers the one-second wait, so a player that
  // joins never shows less than 1000 ms.
  auto start = Clock::now();
  int s = platform::NetCreateTcpSocket();
  uint32_t addr = 0;
  platform::NetResolve("127.0.0.1", &addr);
  bool connected = platform::NetConnect(s, addr, static_cast<uint16_t>(port), 10000);
  bool listed = false;
  if (connected) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Player 7 sends P7\T, four characters, and the length passed below adds the terminating zero.
    std::string text = "P" + std::to_string(index) + "\\T";
    uint8_t frame[kSessionMaxFrame];
    int n = EncodeSessionFrame(frame, kSessionLogOnSource, 0, kMsgLogOn, -1, text.c_str(),
                               static_cast<int>(text.size()) + 1);
    platform::NetSendAll(s, frame, static_cast<size_t>(n));
    // One deadline covers the whole wait for the list, however many receives it takes.
    auto until = Clock::now() + std::chrono::milliseconds(5500);
    std::vector<uint8_t> pending;
    while (!listed) {
      SessionMessageHeader h;
      // An empty buffer has to come back as kFrameIncomplete, because the branch for broken frames
      // erases a byte.
      int r = ValidateSessionFrame(pending.data(), pending.size(), &h);
      if (r == kFrameOk) {
        // Frames of other types are dropped and the search goes on with the bytes behind them.
        listed = h.type == kMsgMemberList;
        pending.erase(pending.begin(), pending.begin() + h.totalLength);
        continue;
      }
      if (r != kFrameIncomplete) {
        pending.erase(pending.begin());
        continue;
      }
      // Each receive gets only the time that is left: after 2000 ms of waiting, 3500 ms remain.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      uint8_t buf[4096];
      long got = platform::NetRecv(s, buf, sizeof buf, static_cast<int>(left));
      if (got <= 0) break;
      pending.insert(pending.end(), buf, buf + got);
    }
  }
  // The player leaves once it is listed or has given up, so those who joined do not stay on and
  // fill the server.
  platform::NetClose(s);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::lock_guard<std::mutex> lk(*lock);
  ++out->players;
  if (!connected) ++out->connectTimeouts;
  if (connected && !listed) ++out->listTimeouts;
  if (listed) {
    ++out->joined;
    out->joinMs.push_back(ms);
  }
}

void Run(benchmark::State& state, size_t index) {
  const Case& c = kCases[index];
  Outcome& out = g_outcomes[index];
  for (auto _ : state) {
    // The process id spreads concurrent runs over different ports, and the index separates the
    // cases of one run. Process 12345 with case 3 gives 21000 + 345 x 10 + 3 = 24453.
    int port = 21000 + static_cast<int>(::getpid() % 500) * 10 + static_cast<int>(index);
    // Clears what an earlier run on this port may have left, so that the size taken at the end
    // belongs to this case alone.
    benchserver::TakeLogFiles(g_run, port);
    benchserver::ServerProcess server(g_run, port, c.serverArgs, "/tmp/bench_session_strangers.log", c.shellFirst);
    if (!server.WaitReady()) {
      state.SkipWithError("the server did not start");
      return;
    }
    std::unique_ptr<sessiontest::StrangerCrowd> crowd;
    if (c.addresses > 0) {
      sessiontest::StrangerCrowd::Options o;
      o.port = port;
      o.addresses = c.addresses;
      o.perAddress = c.perAddress;
      o.kind = c.kind;
      o.threads = 4;
      crowd = std::make_unique<sessiontest::StrangerCrowd>(o);
      // The strangers get two seconds to crowd in before the first player connects.
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    std::mutex lock;
    std::vector<std::thread> players;
    double load = 0;
    const auto began = Clock::now();
    for (int i = 0; i < g_players; ++i) {
      // Players start a second apart without waiting for one another. One may take 10 + 1 + 5.5
      // seconds, so about 17 can be under way at a time.
      players.emplace_back(JoinLikeTheGame, port, i, &out, &lock);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      load = std::max(load, LoadAverage());
    }
    // After this no thread touches the outcome any more, and it can be filled in without the lock.
    for (auto& p : players) p.join();
    // Read while the server still runs and the strangers are still there: VmHWM is its peak
    // resident memory, and the thread count is that of the crowded server.
    out.serverRssKb = server.Status("VmHWM");
    out.serverThreads = server.Status("Threads");
    out.load = load;
    crowd.reset();
    // The clock began after the strangers' two seconds, so they are added back; the log grew
    // during them too, and the KB/s column divides by this time.
    out.seconds = std::chrono::duration<double>(Clock::now() - began).count() + (c.addresses > 0 ? 2 : 0);
    server.Stop();
    // Taken after the server has stopped, when it writes no more to its log.
    out.logBytes = benchserver::TakeLogFiles(g_run, port);
  }
  state.counters["joined"] = out.joined;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> only;
  int load = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--run" && i + 1 < argc)
      g_run = argv[++i];
    else if (a == "--players" && i + 1 < argc)
      g_players = std::max(1, std::atoi(argv[++i]));
    else if (a == "--load" && i + 1 < argc)
      load = std::atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc) {
      std::string list = argv[++i];
      for (size_t at = 0; at < list.size();) {
        // For "2,5" the first pass takes 2 and moves to the character after the comma; the second
        // finds no comma, takes the rest and ends the loop.
        size_t comma = list.find(',', at);
        only.push_back(static_cast<size_t>(std::atoi(list.substr(at, comma - at).c_str())));
        at = comma == std::string::npos ? list.size() : comma + 1;
      }
    }
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < load; ++i)
    busy.emplace_back([&stop] {
      // Volatile keeps the compiler from dropping the additions, so the thread really occupies a
      // processor.
      volatile uint64_t x = 0;
      while (!stop) x = x + 1;
    });
  std::vector<size_t> cases;
  for (size_t i = 0; i < std::size(kCases); ++i)
    // The case without strangers is the baseline of every other.
    if (only.empty() || i == 0 || std::find(only.begin(), only.end(), i) != only.end()) cases.push_back(i);
  benchserver::RunCases("Strangers", cases, Run);
  // The busy threads run until the last case is done, so the baseline is measured under the same
  // extra load as the others.
  stop = true;
  for (auto& t : busy) t.join();

  std::printf("\nserver: %s/VKovantServer, %d players, one a second\n", g_run.c_str(), g_players);
  std::printf("%-3s %-48s %7s %6s %9s %9s %8s %8s %9s %6s %9s %7s\n", "#", "case", "joined", "ratio", "connect",
              "no list", "p50 ms", "max ms", "HWM MB", "load", "log KB", "KB/s");
  const Outcome& base = g_outcomes[0];
  for (size_t i = 0; i < std::size(kCases); ++i) {
    // A copy, so that sorting the join times leaves the stored outcome as it was.
    Outcome o = g_outcomes[i];
    if (o.players == 0) continue;
    std::sort(o.joinMs.begin(), o.joinMs.end());
    double p50 = o.joinMs.empty() ? 0 : o.joinMs[o.joinMs.size() / 2];
    double max = o.joinMs.empty() ? 0 : o.joinMs.back();
    // The ratio compares joined players with the baseline: 57 against 60 gives 0.95, and 0 is
    // printed if nobody joined there.
    std::printf("%-3zu %-48s %3d/%-3d %6.2f %9d %9d %8.0f %8.0f %9.1f %6.1f %9.1f %7.1f\n", i, kCases[i].what, o.joined,
                o.players, base.joined > 0 ? static_cast<double>(o.joined) / base.joined : 0.0, o.connectTimeouts,
                o.listTimeouts, p50, max, o.serverRssKb / 1024.0, o.load, o.logBytes / 1024.0,
                o.seconds > 0 ? o.logBytes / 1024.0 / o.seconds : 0.0);
  }
  return 0;
}
