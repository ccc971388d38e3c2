// The session server's relay against a bare TCP relay written here, both driven by the same 19
// raw loopback clients sending 1 KiB messages one-to-one and to everyone. Prints throughput
// ratios and latency percentiles.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"

namespace {

// Client ids run from 1 to kClients, so the bare relay's arrays have kClients + 1 entries and
// leave index 0 unused.
constexpr int kClients = 19;
constexpr int kPayload = 1024;
constexpr int kType = 11;

// The monotonic clock is shared by the threads of the process, so a stamp taken by a sending
// thread can be subtracted in a receiving one.
uint64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

// Returns a connected socket that the caller must close, or -1 after closing the one that failed.
int Connect(int port) {
  int s = platform::NetCreateTcpSocket();
  uint32_t addr = 0;
  platform::NetResolve("127.0.0.1", &addr);
  if (!platform::NetConnect(s, addr, static_cast<uint16_t>(port), 3000)) {
    platform::NetClose(s);
    return -1;
  }
  return s;
}

// Frames off one socket.
class FrameReader {
 public:
  explicit FrameReader(int sock) : sock_(sock), buf_(256 * 1024) {}
  // The next frame; false when the socket ended or nothing came within the timeout.
  bool Next(SessionMessageHeader* h, const uint8_t** payload, int timeoutMs = 3000) {
    // Buffered bytes are tried before the socket is read, so several frames from one receive are
    // handed out without another call. The payload points into buf_ and holds only until the next
    // call of Next, which may move or overwrite those bytes.
    for (;;) {
      if (end_ - pos_ >= kSessionHeaderSize) {
        int r = ValidateSessionFrame(buf_.data() + pos_, end_ - pos_, h);
        if (r == kFrameOk) {
          *payload = buf_.data() + pos_ + kSessionHeaderSize;
          pos_ += static_cast<size_t>(h->totalLength);
          return true;
        }
        if (r != kFrameIncomplete) {
          ++pos_;  // a reader that took over the socket mid-frame finds the next start
          continue;
        }
      }
      // Reached only when no whole frame is buffered. Moving the unread bytes to the front keeps
      // room for a frame of the greatest size: with pos_ at 261000 and end_ at 262000, the 1000
      // unread bytes go to offset 0 and end_ becomes 1000. Moving only when the tail is short
      // avoids a copy per receive.
      if (buf_.size() - end_ < static_cast<size_t>(kSessionMaxFrame)) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      long n = platform::NetRecv(sock_, buf_.data() + end_, buf_.size() - end_, timeoutMs);
      if (n <= 0) return false;
      end_ += static_cast<size_t>(n);
    }
  }

 private:
  int sock_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
};

// The baseline: one thread per connection reads frames and writes each straight to its
// destinations' sockets.
class BareRelay {
 public:
  // Binding to port 0 lets the system choose a free port, which is read back for the clients. One
  // thread admits the clients in turn and ends after kClients of them.
  BareRelay() {
    listen_ = platform::NetCreateTcpSocket();
    platform::NetBindAndListen(listen_, 0, 32);
    port = platform::NetLocalPort(listen_);
    acceptor_ = std::thread([this] {
      for (int i = 0; i < kClients; ++i) {
        int s = platform::NetAccept(listen_, nullptr, 0, nullptr);
        if (s < 0) return;
        // This reader is dropped once the log-on is read. Nothing is lost with its buffer, because
        // the client sends no more until it has been answered.
        FrameReader r(s);
        SessionMessageHeader h;
        const uint8_t* p;
        if (!r.Next(&h, &p)) return;  // the log-on frame names the wanted id in its source
        // The id comes from the destination field, where JoinBare puts it. It indexes socks_ and
        // must lie within 1 to kClients.
        int id = h.destination;
        {
          std::lock_guard<std::mutex> lk(lock_);
          socks_[id] = s;
        }
        // Sent after the socket is stored: JoinBare waits for this answer from one client after
        // another before Drive starts, so the slots are filled by the time frames are relayed.
        platform::NetSendAll(s, "ok", 2);
        readers_.emplace_back([this, s, id] { Relay(s, id); });
      }
    });
  }
  // The order matters. Joining the acceptor first means socks_ and readers_ no longer change;
  // shutting the sockets down then ends the readers' waits. The descriptors are closed only after
  // the readers are joined, so none can be reused while a thread still works with it.
  ~BareRelay() {
    platform::NetShutdown(listen_);
    acceptor_.join();
    for (int i = 1; i <= kClients; ++i) platform::NetShutdown(socks_[i]);
    for (auto& t : readers_) t.join();
    for (int i = 1; i <= kClients; ++i) platform::NetClose(socks_[i]);
    platform::NetClose(listen_);
  }
  int port = 0;

 private:
  void Relay(int s, int id) {
    FrameReader r(s);
    SessionMessageHeader h;
    const uint8_t* p;
    while (r.Next(&h, &p, -1)) {
      // The header lies directly before the payload in the reader's buffer, so the whole frame can
      // be passed on without encoding it again.
      const uint8_t* frame = p - kSessionHeaderSize;
      // A negative destination means everyone, the sender included, and Drive counts on getting
      // its own copy back. Destinations such as 0 or 20 are dropped.
      if (h.destination < 0) {
        for (int i = 1; i <= kClients; ++i) Write(i, frame, h.totalLength, id);
      } else if (h.destination >= 1 && h.destination <= kClients) {
        Write(h.destination, frame, h.totalLength, id);
      }
    }
  }
  void Write(int to, const uint8_t* frame, int length, int from) {
    // The sender's id is written into a private copy, leaving the reader's buffer as received. The
    // length must not exceed kSessionMaxFrame.
    uint8_t copy[kSessionMaxFrame];
    std::memcpy(copy, frame, static_cast<size_t>(length));
    platform::PutI32(copy + 8, from);
    // Several reader threads may write to one destination at once. Its lock keeps their frames
    // whole and in sequence on the stream, while writes to other destinations go on.
    std::lock_guard<std::mutex> lk(writeLocks_[to]);
    platform::NetSendAll(socks_[to], copy, static_cast<size_t>(length));
  }
  int listen_;
  std::thread acceptor_;
  std::mutex lock_;
  int socks_[kClients + 1] = {};
  std::mutex writeLocks_[kClients + 1];
  std::vector<std::thread> readers_;
};

// An id of 0 means that the log-on brought no member list.
struct Client {
  int sock = -1;
  int id = 0;
};

// Session server: the clients log on and learn their ids from the member list.
std::vector<Client> JoinSession(int port) {
  std::vector<Client> clients;
  for (int i = 0; i < kClients; ++i) {
    Client c;
    c.sock = Connect(port);
    uint8_t f[64];
    // The length 7 is the six characters of the name text and its terminating zero.
    int n = EncodeSessionFrame(f, kSessionLogOnSource, 0, kMsgLogOn, -1, "bench\\", 7);
    platform::NetSendAll(c.sock, f, static_cast<size_t>(n));
    FrameReader r(c.sock);
    SessionMessageHeader h;
    const uint8_t* p = nullptr;
    bool listed = false;
    while (!listed && r.Next(&h, &p)) listed = h.type == kMsgMemberList;
    // p still points at the member list's payload inside r's buffer, so the id must be read before
    // r goes out of scope.
    c.id = listed ? platform::GetI32(p + 4) : 0;
    clients.push_back(c);
  }
  return clients;
}

std::vector<Client> JoinBare(int port) {
  std::vector<Client> clients;
  for (int i = 0; i < kClients; ++i) {
    Client c;
    c.sock = Connect(port);
    // Ids are handed out here as 1 to 19, the range that the relay's arrays and Drive's choice of
    // partner expect.
    c.id = i + 1;
    uint8_t f[64];
    int n = EncodeSessionFrame(f, kSessionLogOnSource, c.id, kMsgLogOn, -1, nullptr, 0);
    platform::NetSendAll(c.sock, f, static_cast<size_t>(n));
    char ok[2];
    platform::NetRecv(c.sock, ok, 2, 3000);
    clients.push_back(c);
  }
  return clients;
}

struct Result {
  double messagesPerSecond = 0;
  double p50Us = 0, p99Us = 0, maxUs = 0;
  long lost = 0;
};

// Every client sends `window` messages per round (to its neighbour, or to everyone) and then
// reads what it is owed for that round. A client can run at most 18 rounds ahead of the one it
// sends to, so windows of 8 (one-to-one) and 4 x 19 (broadcast) never overfill a session send
// ring of 255 entries, which would drop messages by design.
Result Drive(std::vector<Client>& clients, bool broadcast, int window, int rounds) {
  // Each thread appends only to its own vector, so the latencies need no lock; the two totals are
  // shared and therefore atomic.
  std::vector<std::vector<uint32_t>> latencies(clients.size());
  std::atomic<long> lost{0}, delivered{0};
  uint64_t start = NowNs();
  std::vector<std::thread> threads;
  for (size_t k = 0; k < clients.size(); ++k) {
    threads.emplace_back([&, k] {
      Client& c = clients[k];
      // The clients form a ring: 1 sends to 2, 18 to 19, and 19 back to 1. Each thus receives from
      // exactly one sender and is owed one window per round.
      int partner = c.id % kClients + 1;
      // In broadcast a window of 4 brings back 4 x 19 = 76 messages, this client's own among them.
      long owed = broadcast ? static_cast<long>(window) * kClients : window;
      // One reader serves all rounds, because a sender that is ahead may already have put messages
      // of a later round into its buffer.
      FrameReader reader(c.sock);
      std::vector<uint8_t> batch(static_cast<size_t>(window) * kSessionMaxFrame);
      uint8_t payload[kPayload] = {};
      for (int round = 0; round < rounds; ++round) {
        size_t used = 0;
        for (int w = 0; w < window; ++w) {
          platform::PutU32(payload, static_cast<uint32_t>(NowNs()));
          platform::PutU32(payload + 4, static_cast<uint32_t>(NowNs() >> 32));
          used += static_cast<size_t>(
              EncodeSessionFrame(batch.data() + used, c.id, broadcast ? -1 : partner, kType, -1, payload, kPayload));
        }
        platform::NetSendAll(c.sock, batch.data(), used);
        for (long got = 0; got < owed;) {
          SessionMessageHeader h;
          const uint8_t* p;
          if (!reader.Next(&h, &p)) {
            // What is missing from this round counts as lost, and the client stops: its later
            // rounds are neither sent nor counted.
            lost += owed - got;
            return;
          }
          // Other frames, such as session notices, do not count towards what is owed.
          if (h.type != kType) continue;
          // The stamp was taken before the batch was sent, so the latency includes the wait for
          // the rest of the window to be encoded.
          uint64_t sent = platform::GetU32(p) | (static_cast<uint64_t>(platform::GetU32(p + 4)) << 32);
          latencies[k].push_back(static_cast<uint32_t>((NowNs() - sent) / 1000));
          ++got;
          ++delivered;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = static_cast<double>(NowNs() - start) / 1e9;
  std::vector<uint32_t> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Result r;
  // Received copies are counted, not sends: a full broadcast run gives 19 x 76 x 150 = 216600
  // deliveries.
  r.messagesPerSecond = static_cast<double>(delivered) / seconds;
  r.lost = lost;
  if (!all.empty()) {
    r.p50Us = all[all.size() / 2];
    r.p99Us = all[all.size() * 99 / 100];
    r.maxUs = all.back();
  }
  return r;
}

struct Mode {
  const char* name;
  bool broadcast;
  int window, rounds;
};
// The last mode keeps one message per client under way, so its latencies carry little queueing;
// the others load the relay with larger windows.
const Mode kModes[] = {
    {"one_to_one", false, 8, 600},
    {"broadcast", true, 4, 150},
    {"latency", false, 1, 2000},
};

// Keyed by relay and mode, such as "bare/latency", so that main can pair the two sides after the
// benchmarks have run.
std::map<std::string, Result> g_results;

void Run(benchmark::State& state, bool session, const Mode& mode) {
  for (auto _ : state) {
    Result r;
    if (session) {
      CSession server;
      SessionTiming t;
      t.acceptPauseMs = 0;
      server.SetTiming(t);
      server.Open(nullptr, 0, kSessionModeServer, 32, "Server", "");
      auto clients = JoinSession(server.GetListenPort());
      r = Drive(clients, mode.broadcast, mode.window, mode.rounds);
      for (auto& c : clients) platform::NetClose(c.sock);
      server.Close(-1);
    } else {
      BareRelay relay;
      auto clients = JoinBare(relay.port);
      r = Drive(clients, mode.broadcast, mode.window, mode.rounds);
      // The clients' sockets are closed while the relay still exists; its destructor runs at the
      // end of this block.
      for (auto& c : clients) {
        platform::NetShutdown(c.sock);
        platform::NetClose(c.sock);
      }
    }
    state.counters["msg_per_s"] = r.messagesPerSecond;
    // Only payload bytes are counted, without headers: 100000 messages per second come to about
    // 97.7 MiB/s.
    state.counters["MiB_per_s"] = r.messagesPerSecond * kPayload / (1024.0 * 1024.0);
    state.counters["p50_us"] = r.p50Us;
    state.counters["p99_us"] = r.p99Us;
    state.counters["lost"] = static_cast<double>(r.lost);
    g_results[std::string(session ? "session/" : "bare/") + mode.name] = r;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Mode& m : kModes) {
    // A single iteration is enough, since Drive repeats its rounds itself and a further one would
    // set up a new server and new clients.
    benchmark::RegisterBenchmark((std::string("BareRelay/") + m.name).c_str(), Run, false, m)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("SessionRelay/") + m.name).c_str(), Run, true, m)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-12s %14s %14s %8s %10s %10s %10s %6s\n", "mode", "bare msg/s", "session msg/s", "ratio", "p50 us",
              "p99 us", "max us", "lost");
  for (const Mode& m : kModes) {
    auto b = g_results.find(std::string("bare/") + m.name);
    auto s = g_results.find(std::string("session/") + m.name);
    // A benchmark filter can leave out one side, and without both there is no ratio to print.
    if (b == g_results.end() || s == g_results.end()) continue;
    // A ratio above 1 means that the session server delivered more per second. This row's
    // percentiles are the session server's; the next row has the bare relay's.
    std::printf("%-12s %14.0f %14.0f %8.2f %10.0f %10.0f %10.0f %6ld\n", m.name, b->second.messagesPerSecond,
                s->second.messagesPerSecond, s->second.messagesPerSecond / b->second.messagesPerSecond, s->second.p50Us,
                s->second.p99Us, s->second.maxUs, s->second.lost);
    std::printf("%-12s %14s %14s %8s %10.0f %10.0f %10.0f %6ld  (bare relay)\n", "", "", "", "", b->second.p50Us,
                b->second.p99Us, b->second.maxUs, b->second.lost);
  }
  return 0;
}
