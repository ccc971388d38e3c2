#pragma once
// Loopback helpers for the session tests: sessions with short waits, a raw peer that speaks
// the wire format by hand, and a record of the network events.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/Session.h"

namespace sessiontest {

SessionTiming FastTiming();
std::unique_ptr<CSession> OpenServer(const SessionTiming& timing = FastTiming());
std::unique_ptr<CSession> OpenClient(int port, const char* name, const char* team);
// Opens the clients side by side (each log-on waits on its own).
std::vector<std::unique_ptr<CSession>> OpenClients(int port, int count);

// Polls until the condition holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Every text the sessions of this process reported.
std::vector<std::string> Events();
void ClearEvents();
bool WaitForEvent(const std::string& text, int timeoutMs = 5000);

struct Frame {
  SessionMessageHeader header{};
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> MakeFrame(int source, int destination, int type, int mask, const void* payload, int length);

class RawPeer {
 public:
  RawPeer() = default;
  ~RawPeer();
  // From the loopback address `from` when one is given (127.0.0.2 and so on), so that the server
  // sees a peer of another address.
  bool Connect(int port, const char* from = nullptr);
  void SendBytes(const void* data, size_t size);
  void SendBytes(const std::vector<uint8_t>& bytes) { SendBytes(bytes.data(), bytes.size()); }
  void SendFrame(int source, int destination, int type, int mask, const void* payload = nullptr, int length = 0);
  // Sends a log-on and waits for the member list; returns the id given, -1 when none came.
  int LogOn(const std::string& text);
  // The next frame of the given type (any type when type is 1), skipping others.
  bool Next(Frame* out, int type, int timeoutMs = 3000);
  // True when the peer closed the connection within the time.
  bool WaitClosed(int timeoutMs);
  void Reset();  // closes with a reset
  int sock = -1;

 private:
  bool ReadFrame(Frame* out, int timeoutMs);
  std::vector<uint8_t> pending_;
  bool closed_ = false;
};
constexpr int kAnyType = 1 << 30;

// Drains a session's queue: pairs of (source, type) with the payloads.
struct Received {
  int source, type;
  std::vector<uint8_t> payload;
};
std::vector<Received> Drain(CSession& s);

}  // namespace sessiontest
