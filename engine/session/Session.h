#pragma once
// The network session. Only the call the frame step makes exists so far; the protocol, relay
// and queues come with the session service itself.

class CSession {
 public:
  void Update() {}
};

extern CSession g_Session;
