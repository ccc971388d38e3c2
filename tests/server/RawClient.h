#pragma once
// A game client spoken by hand over loopback: frames written and read byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/session/SessionProtocol.h"

namespace servertest {

struct Frame {
  SessionMessageHeader header{};
  std::vector<uint8_t> payload;
};

class RawClient {
 public:
  ~RawClient();
  bool Connect(int port, int timeoutMs = 2000);
  void Close();
  void SendFrame(int source, int destination, int type, int mask, const void* payload = nullptr, int length = 0);
  void SendBytes(const std::vector<uint8_t>& bytes);
  // The next frame of the given type, skipping others; false when none came in time.
  bool Next(Frame* out, int type, int timeoutMs = 10000);
  // True when the server closed the connection within the time.
  bool WaitClosed(int timeoutMs);
  // Sends "name\team" and waits for the member list: the id it gives, -1 when none came.
  int LogOn(const std::string& text, Frame* memberList = nullptr, int timeoutMs = 3000);

 private:
  bool ReadFrame(Frame* out, int timeoutMs);
  int sock_ = -1;
  std::vector<uint8_t> pending_;
  bool closed_ = false;
};

// A port for one test's server, different for each test process that runs at the same time.
int TestPort(int offset = 0);

}  // namespace servertest
