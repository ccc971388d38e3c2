// Frames from the wire handled by a live server (as if a logged-on client sent them) and by a
// live client (as if the server sent them), both on loopback, set up once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"
#include "platform/system/Clock.h"

namespace {

struct Rig {
  CSession server, client;
  int serverSide = -1;  // the client's connection as the fake server holds it
  int clientSlot = 1;

  Rig() {
    SessionTiming t;
    t.logOnDelayMs = 0;
    t.acceptPauseMs = 0;
    server.SetTiming(t);
    client.SetTiming(t);
    server.Open(nullptr, 0, kSessionModeServer, 4, "Server", "");

    // A client of our own that logs on to the real server...
    int s = platform::NetCreateTcpSocket();
    uint32_t addr = 0;
    platform::NetResolve("127.0.0.1", &addr);
    platform::NetConnect(s, addr, static_cast<uint16_t>(server.GetListenPort()), 2000);
    uint8_t f[64];
    int n = EncodeSessionFrame(f, kSessionLogOnSource, 0, kMsgLogOn, -1, "Fuzz\\", 6);
    platform::NetSendAll(s, f, static_cast<size_t>(n));
    for (int i = 0; i < 200 && server.GetMemberTable(nullptr) == 0; ++i) platform::Sleep(10);
    keepAlive = s;

    // ...and a fake server that lets the real client log on.
    int listen = platform::NetCreateTcpSocket();
    platform::NetBindAndListen(listen, 0, 1);
    int port = platform::NetLocalPort(listen);
    std::thread opener([&] { client.Open("127.0.0.1", port, kSessionModeClient, 0, "Me", ""); });
    serverSide = platform::NetAccept(listen, nullptr, 0, nullptr);
    SessionMemberList list{};
    list.count = 1;
    list.receiver = 3;
    uint8_t bytes[kSessionMemberListSize];
    WriteSessionMemberList(bytes, list);
    uint8_t frame[kSessionMaxFrame];
    n = EncodeSessionFrame(frame, 0, 3, kMsgMemberList, -1, bytes, kSessionMemberListSize);
    platform::NetSendAll(serverSide, frame, static_cast<size_t>(n));
    opener.join();
    platform::NetClose(listen);
  }
  int keepAlive = -1;
};

void Feed(CSession& s, int slot, const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (size - pos >= static_cast<size_t>(kSessionFrameOverhead)) {
    int r = s.HandlePacket(slot, data + pos, static_cast<int>(size - pos));
    if (r == kFrameIncomplete || r == 1) break;
    if (r != 0) {
      ++pos;
      continue;
    }
    pos += static_cast<size_t>(platform::GetI32(data + pos));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();  // lives for the whole run
  Feed(rig->server, rig->clientSlot, data, size);
  Feed(rig->client, 0, data, size);
  // Keep the queues from staying full so queueing stays exercised.
  uint8_t out[kSessionMaxPayload];
  while (rig->server.PopQueued(out, sizeof(out)) > 0) {
  }
  while (rig->client.PopQueued(out, sizeof(out)) > 0) {
  }
  rig->server.Update();
  rig->client.Update();
  return 0;
}
