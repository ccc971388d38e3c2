// The server's build of the session: rules set by the operator, peer addresses, and the
// program's own event sink in place of the engine's empty one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Bytes.h"

namespace {
// Guards g_events, which the sink may fill from a session thread while the test reads it.
std::mutex g_lock;
std::vector<std::string> g_events;

// Polls for about five seconds at least before giving up.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 2500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Reads frames off a socket until one of the type arrives.
bool ReadFrameOfType(int sock, int type, std::vector<uint8_t>* payload) {
  // TCP keeps no frame borders, so bytes collect here until a frame is complete. Frames of other
  // types are discarded, and whatever follows the match is lost when the function returns.
  std::vector<uint8_t> pending;
  for (int tries = 0; tries < 100; ++tries) {
    SessionMessageHeader h;
    while (ValidateSessionFrame(pending.data(), pending.size(), &h) == kFrameOk) {
      if (h.type == type) {
        payload->assign(pending.begin() + kSessionHeaderSize, pending.begin() + kSessionHeaderSize + h.payloadLength);
        return true;
      }
      pending.erase(pending.begin(), pending.begin() + h.totalLength);
    }
    uint8_t buf[4096];
    long n = platform::NetRecv(sock, buf, sizeof(buf), 50);
    // 0 and -1 end the search; other negative results just use up one of the 100 tries.
    if (n == 0 || n == -1) return false;
    if (n > 0) pending.insert(pending.end(), buf, buf + n);
  }
  return false;
}
}  // namespace

// Must stay outside the unnamed namespace, or the session's calls could not link to it.
int ReportNetworkEvent(void*, const char* text) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_events.emplace_back(text);
  return 0;
}

TEST(SessionServer, RulesPeerAddressAndEvents) {
  CSession server;
  SessionTiming t;
  t.acceptPauseMs = 0;
  server.SetTiming(t);
  SessionSettings before;
  EXPECT_EQ(server.GetSettings(&before)->field, -1);  // nothing opened yet
  // The rules are stored before the session accepts anyone, and opening keeps them.
  SessionSettings rules{};
  rules.packageHash = 0xCAFEF00D;
  std::strcpy(rules.packageName, "test.vkp");
  rules.field = 3;
  server.SetSettings(rules);
  ASSERT_EQ(server.Open(nullptr, 0, kSessionModeServer, 16, "Server", ""), 1);
  EXPECT_EQ(server.GetSettings(&before)->field, 3);

  int c = platform::NetCreateTcpSocket();
  uint32_t addr = 0;
  ASSERT_TRUE(platform::NetResolve("127.0.0.1", &addr));
  ASSERT_TRUE(platform::NetConnect(c, addr, static_cast<uint16_t>(server.GetListenPort()), 2000));
  uint8_t frame[kSessionMaxFrame];
  // The payload is the 8 characters of the name plus the terminator. The server shows only the
  // part before the backslash, hence "Ace" below.
  int n = EncodeSessionFrame(frame, kSessionLogOnSource, 0, kMsgLogOn, -1, "Ace\\Wolf", 9);
  ASSERT_TRUE(platform::NetSendAll(c, frame, static_cast<size_t>(n)));
  std::vector<uint8_t> payload;
  ASSERT_TRUE(ReadFrameOfType(c, kMsgRules, &payload));
  ASSERT_EQ(payload.size(), static_cast<size_t>(kSessionSettingsSize));
  SessionSettings got;
  ReadSessionSettings(payload.data(), &got);
  EXPECT_EQ(got.packageHash, 0xCAFEF00Du);
  EXPECT_STREQ(got.packageName, "test.vkp");
  EXPECT_EQ(got.field, 3);

  // Copied into a string because the address is needed after the member has gone.
  std::string peer = server.GetPeerAddress(1);
  EXPECT_EQ(peer.rfind("127.0.0.1:", 0), 0u) << peer;
  EXPECT_STREQ(server.GetMemberName(1), "Ace");
  // A number beyond the 16 members gives an empty string, not null.
  EXPECT_STREQ(server.GetPeerAddress(20), "");

  platform::NetClose(c);
  EXPECT_TRUE(WaitUntil([&] { return server.GetMemberTable(nullptr) == 0; }));
  // Taken only after the wait: the sink needs the same lock, so holding it earlier could block the
  // very disconnect being waited for.
  std::lock_guard<std::mutex> lk(g_lock);
  std::vector<std::string> want = {std::string("Ace [") + peer + "]がログオンしました。",
                                   "[Ace]が回線を切断しました。"};
  for (const auto& w : want) EXPECT_NE(std::find(g_events.begin(), g_events.end(), w), g_events.end()) << w;
}
