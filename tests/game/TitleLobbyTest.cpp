// The title's network lobby as a client of a server spoken by hand over loopback: member and
// rules texts, the sortie started from the server's rules (slot 40 built from them), a rules
// record of another package, and notices.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/session/Session.h"
#include "engine/session/SessionProtocol.h"
#include "game/title/TitlePart.h"
#include "platform/net/Socket.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;

// Plays the server end of a session over a loopback socket and checks what the title screen, as
// the client, shows and starts. SetUp opens the listening socket; each test then loads the
// package, calls Join to connect g_Session and deliver the member list, and resets the title part.
// After that Send and SendRules write encoded frames to peer_, and Settle runs screen frames until
// they have taken effect. The title part and session are globals, so TearDown closes both.
class TitleLobby : public ScreenRig {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    listen_ = platform::NetCreateTcpSocket();
    // Port 0 lets the system pick a free port, which is read back below for Join to connect to.
    ASSERT_TRUE(platform::NetBindAndListen(listen_, 0, 1));
    port_ = platform::NetLocalPort(listen_);
  }
  void TearDown() override {
    // A test that ran on to the next part has already ended the title, so started is checked
    // first.
    if (g_TitlePart.started) g_TitlePart.End();
    g_Session.Close(-1);
    // The timing outlives Close, so the short delay set by Join is put back to the defaults for
    // later tests.
    g_Session.SetTiming(SessionTiming{});
    if (peer_ >= 0) platform::NetClose(peer_);
    platform::NetClose(listen_);
    ScreenRig::TearDown();
  }
  void Send(int32_t source, int32_t type, const void* payload, int length) {
    uint8_t frame[1100];
    int n = EncodeSessionFrame(frame, source, 1, type, -1, payload, length);
    ASSERT_TRUE(platform::NetSendAll(peer_, frame, static_cast<size_t>(n)));
  }
  void SendRules(const SessionSettings& rules) {
    uint8_t bytes[kSessionSettingsSize];
    WriteSessionSettings(bytes, rules);
    Send(0, kMsgRules, bytes, sizeof bytes);
  }
  // Joins as member 1 beside a named member 2.
  void Join() {
    SessionTiming fast;
    fast.logOnDelayMs = 10;
    g_Session.SetTiming(fast);
    // The accept and the member list have to happen while Open runs on the test's own thread.
    // Joining the thread afterwards ensures peer_ is written before Send uses it.
    std::thread server([this] {
      peer_ = platform::NetAccept(listen_, nullptr, 0, nullptr);
      SessionMemberList list{};
      list.count = 3;
      list.receiver = 1;
      std::strcpy(list.members[2].name, "Wing");
      std::strcpy(list.members[2].team, "Blue");
      list.members[2].flags = kMemberLoggedOn;
      std::strcpy(list.members[3].name, "Gone");  // named but not logged on
      uint8_t bytes[kSessionMemberListSize];
      WriteSessionMemberList(bytes, list);
      Send(0, kMsgMemberList, bytes, sizeof bytes);
    });
    int opened = g_Session.Open("127.0.0.1", port_, kSessionModeClient, 0, "Pilot", "", nullptr);
    server.join();
    ASSERT_EQ(opened, 1);
    g_Settings.networkOn = 1;
  }
  void Settle(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      // The pause gives loopback data time to arrive between frames; the default ten frames wait
      // at least 20 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Frame(TitlePartFrame);
    }
  }
  int32_t TapKey(uint8_t dik, int settle = 12) { return Tap(TitlePartFrame, dik, settle); }
  CMsgWindow* Win(CTitlePart::Window w) { return g_TitlePart.windows[w]; }
  SessionSettings Rules() {
    SessionSettings r{};
    r.packageHash = g_PackageDefs.packageHash;
    std::strcpy(r.packageName, "sample.vkp");
    std::strcpy(r.missionName, "演習");
    r.field = 3;
    r.environment = 2;
    // The rules list unit numbers, while the slot keeps a flag per number: 20 here becomes
    // disabledWeapons[20] == 1.
    r.disabledWeapons[0] = 20;
    r.disabledWeapons[1] = 1024;  // no such unit
    std::strcpy(r.folder, "mission\\");
    std::strcpy(r.musicFile, "sel.wav");
    r.musicNumber = 2;
    std::strcpy(r.networkScript, "net.txt");
    std::strcpy(r.enemyPlacement, "..\\outside.txt");  // would leave the game folder
    return r;
  }

  int listen_ = -1, peer_ = -1;
  uint16_t port_ = 0;
};

TEST_F(TitleLobby, RulesOfTheOwnPackageStartTheSortie) {
  OpenScreen();
  g_PackageDefs.Reset();
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  Join();
  g_TitlePart.Reset();
  Frames(TitlePartFrame, 14);
  TapKey(kKeyDown);
  TapKey(kKeyDown);
  TapKey(kKeyDecide);
  ASSERT_NE(Win(CTitlePart::kMembers), nullptr);
  Settle();
  std::string members = TextOf(Win(CTitlePart::kMembers));
  EXPECT_EQ(members.rfind("---現在の参加者---\n", 0), 0u);
  // Member 3 shows as dashes despite its name, because its logged-on flag is not set.
  EXPECT_NE(members.find("02:Wing@Blue\n03:---\n04:---\n"), std::string::npos) << members;
  EXPECT_EQ(TextOf(Win(CTitlePart::kRules)), "---現在のルール---\n未取得（出撃できません）\n");

  // Another package's rules: shown with the error, and decide does nothing.
  SessionSettings foreign = Rules();
  // Flipping one bit guarantees a different hash while the package name stays equal, so only the
  // hash can cause the refusal.
  foreign.packageHash ^= 1;
  SendRules(foreign);
  Settle();
  EXPECT_EQ(TextOf(Win(CTitlePart::kRules)), "---現在のルール---\nsample.vkp\nVKPエラー（出撃できません）\n演習");
  TapKey(kKeyDecide);
  EXPECT_EQ(g_TitlePart.state, CTitlePart::kMenus);

  SendRules(Rules());
  Settle();
  EXPECT_EQ(TextOf(Win(CTitlePart::kRules)), "---現在のルール---\nsample.vkp\n演習");
  // No settle frames here: the next single frame sees the decision, and kLeaving must be observed
  // before the part hands over.
  TapKey(kKeyDecide, 0);
  Frame(TitlePartFrame);
  ASSERT_EQ(g_TitlePart.state, CTitlePart::kLeaving);
  int32_t code = kPartTitle;
  for (int i = 0; i < 20 && code == kPartTitle; ++i) code = Frame(TitlePartFrame);
  EXPECT_EQ(code, kPartSortie);
  EXPECT_EQ(g_BattlePart.missionIndex, 40);
  EXPECT_EQ(g_BattlePart.networkGame, 1);
  EXPECT_EQ(g_GameRecord.difficulty, 1);
  const MissionSlot& slot = g_MissionSlots[40];
  EXPECT_EQ(slot.disabledWeapons[20], 1);
  // The folder is joined in front of the file name: "mission\\" and "net.txt".
  EXPECT_STREQ(slot.scriptFile, "mission\\net.txt");
  EXPECT_STREQ(slot.selectMusicFile, "mission\\sel.wav");
  EXPECT_EQ(slot.selectMusicNumber, 2);
  EXPECT_STREQ(slot.placementFile, "");  // refused, logged
}

TEST_F(TitleLobby, NoticesOpenAPopupTitledWithTheSender) {
  OpenScreen();
  g_PackageDefs.Reset();
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  Join();
  g_TitlePart.Reset();
  Frames(TitlePartFrame, 14);
  uint8_t notice[128] = {};
  // Copies the 10 letters without a NUL; the zeroed array ends the text. The notice is two 64-byte
  // lines, and the second shows 63 x's because its last byte gives way to the terminator.
  std::memcpy(notice, "first line", 10);
  std::memset(notice + 64, 'x', 64);   // no NUL of its own
  Send(0, 99, notice, sizeof notice);  // the server stamps its notices with its own id
  Send(2, 99, notice, sizeof notice);
  Send(2, 99, notice, 100);  // too short: dropped
  Settle(20);
  int fromServer = 0, fromWing = 0;
  for (int id = 0; id < kMsgWindows; ++id) {
    CMsgWindow* w = g_MsgWindows.GetWindow(id);
    // Style 8 marks the notice popups, so other open windows are not counted.
    if (w->GetOpenState() == kMsgClosed || w->GetStyle() != 8) continue;
    std::string title = w->GetTitle();
    fromServer += title == "ｻｰﾊﾞ管理者";
    fromWing += title == "Wing";
    EXPECT_EQ(TextOf(w), "first line\n" + std::string(63, 'x'));
  }
  EXPECT_EQ(fromServer, 1);
  // Exactly one also proves the 100-byte notice was dropped, since it came from Wing too and would
  // have made two.
  EXPECT_EQ(fromWing, 1);
}

}  // namespace
