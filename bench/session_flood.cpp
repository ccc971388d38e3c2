// One member of the real dedicated server (or several) floods it at full rate with one kind of
// message while another member pings a third every 2 ms; the other members only listen, so the
// server has its 19. Prints the share of the pings that arrived under each flood against the run without a
// flood, and the server's memory.
//
//   bench_session_flood [--run FOLDER] [--seconds N]
//
// FOLDER holds the VKovantServer to measure beside the sample campaign (the build's run folder
// by default).
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/ServerProcess.h"
#include "engine/session/SessionProtocol.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The receiver counts only this type, so flood frames of type kUser that reach it are passed over.
constexpr int kPing = 40;
constexpr int kUser = 20;
constexpr int kPingEveryMs = 2;

enum class Flood {
  kNone,
  kLogOnSame,
  kLogOnChanging,
  kBroadcast,
  kToReceiver,
  kToServer,
  kListRequest,
  kPoints,
  kText,
  kInBattle
};
// Flooders take the place of listeners, so the server has the same number of members in each case.
struct Case {
  const char* what;
  Flood flood;
  int flooders = 1;
};
// The case without a flood must stay first: main takes outcome 0 as the base of the ratios. A
// case's index also selects its outcome and its port.
const Case kCases[] = {
    {"no flood", Flood::kNone},
    {"the same log-on again", Flood::kLogOnSame},
    {"log-ons that change the name", Flood::kLogOnChanging},
    {"1 KiB broadcasts", Flood::kBroadcast},
    {"1 KiB to the pinged member", Flood::kToReceiver},
    {"1 KiB to the pinged member, 2 flooding", Flood::kToReceiver, 2},
    {"1 KiB to the pinged member, 3 flooding", Flood::kToReceiver, 3},
    {"1 KiB to the pinged member, 8 flooding", Flood::kToReceiver, 8},
    {"1 KiB to the server", Flood::kToServer},
    {"member list requests", Flood::kListRequest},
    {"starting points and transfers", Flood::kPoints},
    {"texts", Flood::kText},
    {"in-battle messages", Flood::kInBattle},
};

// A case that did not get as far as sending its pings keeps sent at 0, and main leaves it out of
// the table.
struct Outcome {
  int sent = 0, arrived = 0;
  long rssBeforeKb = 0, rssAfterKb = 0, hwmKb = 0;
  double floodMiB = 0;
};
std::vector<Outcome> g_outcomes(std::size(kCases));
std::string g_run = VKE_RUN_DIR;
int g_seconds = 5;

// One client connection. The bytes received but not yet parsed lie in buf_ from pos_ up to end_.
class Member {
 public:
  // Logs on and waits up to five seconds for a member list, whose payload holds this member's
  // number at byte 4; other frames are dropped meanwhile. The extra byte in the length is the
  // text's closing zero.
  bool Join(int port, const std::string& logOn) {
    sock_ = platform::NetCreateTcpSocket();
    uint32_t addr = 0;
    platform::NetResolve("127.0.0.1", &addr);
    if (!platform::NetConnect(sock_, addr, static_cast<uint16_t>(port), 5000)) return false;
    Send(kSessionLogOnSource, 0, kMsgLogOn, logOn.c_str(), static_cast<int>(logOn.size()) + 1);
    for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
      SessionMessageHeader h;
      const uint8_t* payload;
      if (!Next(&h, &payload, 500)) continue;
      if (h.type == kMsgMemberList) {
        id = platform::GetI32(payload + 4);
        return true;
      }
    }
    return false;
  }
  void Send(int source, int destination, int type, const void* payload, int length) {
    uint8_t frame[kSessionMaxFrame];
    int n = EncodeSessionFrame(frame, source, destination, type, -1, payload, length);
    platform::NetSendAll(sock_, frame, static_cast<size_t>(n));
  }
  // The next whole frame; false when none came within the time.
  bool Next(SessionMessageHeader* h, const uint8_t** payload, int timeoutMs) {
    // The payload points into buf_, so it holds only until the next call, which may move or
    // overwrite the bytes. The timeout applies to each receive, so a call that gets a frame in
    // pieces can take longer than timeoutMs.
    for (;;) {
      int r = ValidateSessionFrame(buf_.data() + pos_, end_ - pos_, h);
      if (r == kFrameOk) {
        *payload = buf_.data() + pos_ + kSessionHeaderSize;
        pos_ += static_cast<size_t>(h->totalLength);
        return true;
      }
      if (r != kFrameIncomplete) {
        // Bytes that cannot begin a frame are skipped one at a time until a header fits again.
        ++pos_;
        continue;
      }
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      long got = platform::NetRecv(sock_, buf_.data() + end_, buf_.size() - end_, timeoutMs);
      if (got <= 0) return false;
      end_ += static_cast<size_t>(got);
    }
  }
  int sock() const { return sock_; }
  ~Member() { platform::NetClose(sock_); }
  int id = -1;

 private:
  int sock_ = -1;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(256 * 1024);
  size_t pos_ = 0, end_ = 0;
};

std::vector<uint8_t> Frame(int source, int destination, int type, const void* payload, int length) {
  std::vector<uint8_t> f(static_cast<size_t>(length) + kSessionFrameOverhead);
  EncodeSessionFrame(f.data(), source, destination, type, -1, payload, length);
  return f;
}

// 64 frames of the flood, sent again and again.
std::vector<uint8_t> Burst(Flood flood, int me, int receiver, int round) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> kib(1024, 0x5A), text(128, 't');
  for (int i = 0; i < 64; ++i) {
    std::vector<uint8_t> f;
    switch (flood) {
      // An empty burst ends the flooder's thread; the member stays joined but silent.
      case Flood::kNone: return out;
      case Flood::kLogOnSame: f = Frame(kSessionLogOnSource, 0, kMsgLogOn, "Flooder\\Team", 13); break;
      case Flood::kLogOnChanging: {
        // Consecutive names differ and repeat after 1000: round 15 with i = 40 gives 1000 % 1000,
        // so F0.
        std::string name = "F" + std::to_string((round * 64 + i) % 1000) + "\\Team";
        f = Frame(kSessionLogOnSource, 0, kMsgLogOn, name.c_str(), static_cast<int>(name.size()) + 1);
        break;
      }
      case Flood::kBroadcast: f = Frame(me, -1, kUser, kib.data(), 1024); break;
      case Flood::kToReceiver: f = Frame(me, receiver, kUser, kib.data(), 1024); break;
      case Flood::kToServer: f = Frame(me, 0, kUser, kib.data(), 1024); break;
      case Flood::kListRequest: f = Frame(me, 0, kMsgMemberListRequest, nullptr, 0); break;
      case Flood::kPoints: {
        const int8_t give[2] = {static_cast<int8_t>(receiver), static_cast<int8_t>(me)};
        f = i % 2 ? Frame(me, 0, kMsgPointsTransfer, give, 2) : Frame(me, 0, kMsgStartingPoints, nullptr, 0);
        break;
      }
      case Flood::kText: f = Frame(me, 0, kMsgText, text.data(), 128); break;
      case Flood::kInBattle: f = Frame(me, -1, kMsgInBattle, nullptr, 0); break;
    }
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

void Run(benchmark::State& state, size_t index) {
  const Case& c = kCases[index];
  Outcome& out = g_outcomes[index];
  for (auto _ : state) {
    // Each case of a run gets its own port: process 1234 and case 3 give 23000 + 234 * 10 + 3 =
    // 25343.
    int port = 23000 + static_cast<int>(::getpid() % 500) * 10 + static_cast<int>(index);
    // The session's log is the benchmark's, not the run folder's: removed once the server ends.
    struct LogFiles {
      const std::string& folder;
      int port;
      ~LogFiles() { benchserver::TakeLogFiles(folder, port); }
    } logFiles{g_run, port};
    // Declared after logFiles and therefore destroyed before it, so the server is gone when its
    // logs are taken.
    benchserver::ServerProcess server(g_run, port, "", "/tmp/bench_session_flood.log");
    if (!server.WaitReady()) {
      state.SkipWithError("the server did not start");
      return;
    }
    Member pinger, receiver;
    // Held by pointer, because a copied Member would close the same socket twice and the flood
    // threads keep the addresses.
    std::vector<std::unique_ptr<Member>> flooders, listeners;
    bool joined = true;
    for (int i = 0; joined && i < c.flooders; ++i) {
      flooders.push_back(std::make_unique<Member>());
      joined = flooders.back()->Join(port, "Flooder" + std::to_string(i) + "\\Team");
    }
    joined = joined && pinger.Join(port, "Pinger\\") && receiver.Join(port, "Recv\\");
    // With the pinger and the receiver, flooders and listeners make 19: 8 flooders leave 9
    // listeners.
    for (int i = 0; joined && i < 17 - c.flooders; ++i) {
      listeners.push_back(std::make_unique<Member>());
      joined = listeners.back()->Join(port, "L" + std::to_string(i) + "\\");
    }
    if (!joined) {
      state.SkipWithError("the members could not join");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.rssBeforeKb = server.Status("VmRSS");

    // stop ends the flooders and the listening thread; flooding is cleared later, so the receiver
    // can still collect pings under way.
    std::atomic<bool> stop{false}, flooding{true};
    // One thread drains all the listeners, so that their unread data does not back up at the
    // server. The 20 ms poll limit lets it notice stop.
    std::thread listen([&] {
      std::vector<pollfd> fds;
      for (auto& l : listeners) fds.push_back({l->sock(), POLLIN, 0});
      char sink[65536];
      while (!stop) {
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (auto& f : fds)
          if (f.revents) platform::NetRecv(f.fd, sink, sizeof sink, 0);
      }
    });
    std::vector<bool> seen;
    std::thread receive([&] {
      SessionMessageHeader h;
      const uint8_t* payload;
      auto quietSince = Clock::now();
      // After the flood it goes on until a second has passed without a ping, so late ones still
      // count.
      while (flooding || Clock::now() - quietSince < std::chrono::seconds(1)) {
        if (!receiver.Next(&h, &payload, 100)) continue;
        if (h.type != kPing || h.source != pinger.id || h.payloadLength != 4) continue;
        quietSince = Clock::now();
        // A negative number turns into a huge size_t and fails the range check; a repeated number
        // counts once.
        size_t n = static_cast<size_t>(platform::GetI32(payload));
        if (n < seen.size() && !seen[n]) {
          seen[n] = true;
          ++out.arrived;
        }
      }
    });
    std::atomic<long> floodBytes{0};
    std::vector<std::thread> floods;
    for (auto& f : flooders) {
      floods.emplace_back([&, flooder = f.get()] {
        for (int round = 0; !stop; ++round) {
          std::vector<uint8_t> burst = Burst(c.flood, flooder->id, receiver.id, round);
          if (burst.empty()) break;
          platform::NetSendAll(flooder->sock(), burst.data(), burst.size());
          floodBytes += static_cast<long>(burst.size());
        }
      });
    }
    const int pings = g_seconds * 1000 / kPingEveryMs;
    // Must be sized before the first ping leaves, since the receiving thread indexes it as soon as
    // one arrives.
    seen.assign(static_cast<size_t>(pings), false);
    auto start = Clock::now();
    for (int i = 0; i < pings; ++i) {
      // Due times count from the start, not from the previous ping, so one delay does not shift
      // the rest: ping 100 is due at 200 ms.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i * kPingEveryMs));
      uint8_t p[4];
      platform::PutI32(p, i);
      pinger.Send(pinger.id, receiver.id, kPing, p, 4);
    }
    out.sent = pings;
    // Read while the floods still run, so it shows the server's memory under load.
    out.rssAfterKb = server.Status("VmRSS");
    out.hwmKb = server.Status("VmHWM");
    stop = true;
    // A flooder may be blocked in a send the server is not reading; shutting its socket down
    // releases it, so the join can return. stop is set first, so it does not start another round.
    for (auto& f : flooders) platform::NetShutdown(f->sock());
    for (auto& t : floods) t.join();
    out.floodMiB = floodBytes / (1024.0 * 1024.0);
    flooding = false;
    receive.join();
    listen.join();
  }
  state.counters["arrived"] = out.sent ? 100.0 * out.arrived / out.sent : 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--run" && i + 1 < argc)
      g_run = argv[++i];
    else if (a == "--seconds" && i + 1 < argc)
      g_seconds = std::max(1, std::atoi(argv[++i]));
  }
  std::vector<size_t> cases;
  for (size_t i = 0; i < std::size(kCases); ++i) cases.push_back(i);
  benchserver::RunCases("Flood", cases, Run);

  std::printf("\nserver: %s/VKovantServer, 19 members, a ping every %d ms for %d s\n", g_run.c_str(), kPingEveryMs,
              g_seconds);
  std::printf("%-40s %8s %9s %6s %10s %10s %10s %10s\n", "flood", "pings", "arrived", "ratio", "flood MiB", "RSS MB",
              "after MB", "HWM MB");
  const Outcome& base = g_outcomes[0];
  double baseShare = base.sent ? static_cast<double>(base.arrived) / base.sent : 0;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Outcome& o = g_outcomes[i];
    if (o.sent == 0) continue;
    // With 2500 of 2500 pings in the base case, 2000 arriving here print 80.00% and 0.800. A base
    // that did not run or received nothing gives the ratio 0.
    double share = static_cast<double>(o.arrived) / o.sent;
    std::printf("%-40s %8d %8.2f%% %6.3f %10.1f %10.1f %10.1f %10.1f\n", kCases[i].what, o.sent, 100 * share,
                baseShare > 0 ? share / baseShare : 0.0, o.floodMiB, o.rssBeforeKb / 1024.0, o.rssAfterKb / 1024.0,
                o.hwmKb / 1024.0);
  }
  return 0;
}
