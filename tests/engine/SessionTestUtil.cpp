#include "tests/engine/SessionTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"
#include "platform/system/Clock.h"

namespace {
std::mutex g_eventsLock;
std::vector<std::string> g_events;
}  // namespace

// The lock lets sessions on several threads, such as those of OpenClients, report at once.
int ReportNetworkEvent(void*, const char* text) {
  std::lock_guard<std::mutex> lk(g_eventsLock);
  g_events.emplace_back(text);
  return 0;
}

namespace sessiontest {

SessionTiming FastTiming() {
  SessionTiming t;
  t.logOnDelayMs = 20;
  t.logOnWaitMs = 5000;
  t.connectTimeoutMs = 3000;
  t.acceptPauseMs = 0;
  t.fullPauseMs = 50;
  t.logOnDeadlineMs = 30000;
  return t;
}

// Null unless Open gives exactly 1, so callers check before use.
std::unique_ptr<CSession> OpenServer(const SessionTiming& timing) {
  auto s = std::make_unique<CSession>();
  s->SetTiming(timing);
  if (s->Open(nullptr, 0, kSessionModeServer, 16, "Server", "") != 1) return nullptr;
  return s;
}

std::unique_ptr<CSession> OpenClient(int port, const char* name, const char* team) {
  auto c = std::make_unique<CSession>();
  c->SetTiming(FastTiming());
  if (c->Open("127.0.0.1", port, kSessionModeClient, 0, name, team) != 1) return nullptr;
  return c;
}

// The vector gets its full size up front, so each thread writes its own element without a lock.
// Client i is named P(i + 1); its entry is null if it failed to open.
std::vector<std::unique_ptr<CSession>> OpenClients(int port, int count) {
  std::vector<std::unique_ptr<CSession>> clients(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      std::string name = "P" + std::to_string(i + 1);
      clients[static_cast<size_t>(i)] = OpenClient(port, name.c_str(), "T");
    });
  // The threads hold references to clients and port, so they must end before the return.
  for (auto& t : threads) t.join();
  return clients;
}

// Tests the condition before the time, so a timeout of 0 still checks once. Only the sleeps are
// counted: a slow condition stretches the real wait.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0;; waited += 2) {
    if (condition()) return true;
    if (waited >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<std::string> Events() {
  std::lock_guard<std::mutex> lk(g_eventsLock);
  return g_events;
}

void ClearEvents() {
  std::lock_guard<std::mutex> lk(g_eventsLock);
  g_events.clear();
}

// Matches the whole text, and also finds an event recorded before the call.
bool WaitForEvent(const std::string& text, int timeoutMs) {
  return WaitUntil(
      [&] {
        for (const auto& e : Events())
          if (e == text) return true;
        return false;
      },
      timeoutMs);
}

std::vector<uint8_t> MakeFrame(int source, int destination, int type, int mask, const void* payload, int length) {
  std::vector<uint8_t> f(static_cast<size_t>(length) + kSessionFrameOverhead);
  EncodeSessionFrame(f.data(), source, destination, type, mask, payload, length);
  return f;
}

RawPeer::~RawPeer() { platform::NetClose(sock); }

bool RawPeer::Connect(int port, const char* from) {
  platform::NetClose(sock);
  closed_ = false;
  pending_.clear();
  sock = platform::NetCreateTcpSocket();
  if (from) {
    sockaddr_in local{};
    // The local port stays 0, so the system picks a free one.
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
      return false;
  }
  uint32_t addr = 0;
  return platform::NetResolve("127.0.0.1", &addr) &&
         platform::NetConnect(sock, addr, static_cast<uint16_t>(port), 3000);
}

void RawPeer::SendBytes(const void* data, size_t size) { platform::NetSendAll(sock, data, size); }

void RawPeer::SendFrame(int source, int destination, int type, int mask, const void* payload, int length) {
  SendBytes(MakeFrame(source, destination, type, mask, payload, length));
}

int RawPeer::LogOn(const std::string& text) {
  // The extra byte sends the text's terminating zero.
  SendFrame(kSessionLogOnSource, 0, kMsgLogOn, -1, text.c_str(), static_cast<int>(text.size()) + 1);
  Frame f;
  if (!Next(&f, kMsgMemberList)) return -1;
  return platform::GetI32(f.payload.data() + 4);
}

// Parses what is buffered before receiving, since one receive may bring part of a frame or
// several. A complete buffered frame is thus returned even after the connection closed.
bool RawPeer::ReadFrame(Frame* out, int timeoutMs) {
  uint32_t start = platform::TimeGetTime();
  for (;;) {
    SessionMessageHeader h;
    int r = ValidateSessionFrame(pending_.data(), pending_.size(), &h);
    if (r == kFrameOk) {
      out->header = h;
      out->payload.assign(pending_.begin() + kSessionHeaderSize,
                          pending_.begin() + kSessionHeaderSize + h.payloadLength);
      pending_.erase(pending_.begin(), pending_.begin() + h.totalLength);
      return true;
    }
    if (r != kFrameIncomplete) return false;  // the session never sends a broken frame
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    int left = timeoutMs - static_cast<int>(platform::TimeGetTime() - start);
    if (left <= 0 || closed_) return false;
    uint8_t buf[4096];
    long got = platform::NetRecv(sock, buf, sizeof(buf), left);
    // Leaves closed_ alone, so a later call can go on reading.
    if (got == -2) return false;
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    pending_.insert(pending_.end(), buf, buf + got);
  }
}

// The time covers all skipped frames together, not each one.
bool RawPeer::Next(Frame* out, int type, int timeoutMs) {
  uint32_t start = platform::TimeGetTime();
  for (;;) {
    int left = timeoutMs - static_cast<int>(platform::TimeGetTime() - start);
    if (left <= 0 || !ReadFrame(out, left)) return false;
    if (type == kAnyType || out->header.type == type) return true;
  }
}

bool RawPeer::WaitClosed(int timeoutMs) {
  uint32_t start = platform::TimeGetTime();
  Frame f;
  while (!closed_) {
    int left = timeoutMs - static_cast<int>(platform::TimeGetTime() - start);
    if (left <= 0) return false;
    ReadFrame(&f, left);
  }
  return true;
}

void RawPeer::Reset() {
  // Must precede the close, which then sends a reset instead of an orderly end.
  platform::NetSetLingerReset(sock);
  platform::NetClose(sock);
  // Keeps the destructor from closing a descriptor number that may be in use again.
  sock = -1;
}

std::vector<Received> Drain(CSession& s) {
  std::vector<Received> out;
  int type, length, source;
  while (s.PeekQueued(&type, &length, &source) > 0) {
    Received r{source, type, std::vector<uint8_t>(static_cast<size_t>(length))};
    s.PopQueued(r.payload.data(), length);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace sessiontest
