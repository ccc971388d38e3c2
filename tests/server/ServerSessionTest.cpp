// The server dialog over a real session on loopback, driven by the scripted dialog backend,
// with clients that speak the wire protocol by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/archive/FileUtil.h"
#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/FileDialog.h"
#include "server/MatchRules.h"
#include "server/ServerDialog.h"
#include "server/ServerIds.h"
#include "server/ServerLog.h"
#include "tests/common/TestUtil.h"
#include "tests/server/RawClient.h"

using namespace platform;
using servertest::Frame;
using servertest::RawClient;

namespace {

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDialogBackend(DialogBackend::Scripted);
    ResetDialogScripts();
    g_ServerLog.Reset();
    SetServerFolder(ToCallerPath(dir_.path()));
    SessionSettings none{};
    none.field = -1;
    g_Session.SetSettings(none);
  }
  void TearDown() override {
    ServerShutdown();
    ResetDialogScripts();
    SetDialogBackend(DialogBackend::Real);
  }

  // The match rules as the operator chooses them: a package and a main file through their
  // file dialogs.
  void ChooseRules(DialogDriver& d) {
    vketest::WriteFile("camp.vkp", "#include units.vkp\r\nMISSION_ID 0\r\n");
    vketest::WriteFile("units.vkp", "UNIT_ID 1\r\n");
    vketest::WriteFile("m.vke", "NAME 演習\r\nFIELD 3\r\nENVIRMENT 2\r\nENEMYPLACE e.txt\r\n");
    ScriptFileChoice(ToCallerPath("camp.vkp"));
    ASSERT_TRUE(d.Click(kIdPackageOpen));
    ScriptFileChoice(ToCallerPath("m.vke"));
    ASSERT_TRUE(d.Click(kIdMainFileOpen));
    auto asked = ScriptedFileDialogs();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[asked.size() - 2].request.title, "Load VKP");
    EXPECT_EQ(asked.back().request.title, "Load VKE");
    EXPECT_EQ(d.dialog().ItemText(kIdPackage), "camp.vkp");
    EXPECT_EQ(d.dialog().ItemText(kIdMainFile), "m.vke");
    EXPECT_TRUE(ListHas(d.dialog(), kIdEventList, "]VKPファイルが変更されました。"));
    EXPECT_TRUE(ListHas(d.dialog(), kIdEventList, "]VKEファイルが変更されました。"));
    hash_ = ComputeFileCrc("camp.vkp") ^ ComputeFileCrc("units.vkp");
  }

  static bool ListHas(Dialog& dlg, int id, const std::string& part) {
    for (int i = 0; i < dlg.ListCount(id); ++i)
      if (dlg.ListText(id, i).find(part) != std::string::npos) return true;
    return false;
  }

  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const auto& b : ScriptedMessageBoxes()) out.push_back(b.text);
    return out;
  }

  int Run(std::function<void(DialogDriver&)> script) {
    ScriptDialog(std::move(script));
    return RunServerDialog();
  }

  vketest::ScopedTempDir dir_;
  int port_ = servertest::TestPort();
  uint32_t hash_ = 0;
};

TEST_F(ServerTest, HostsRawClientsFromLogOnToKick) {
  int code = Run([&](DialogDriver& d) {
    Dialog& dlg = d.dialog();
    EXPECT_EQ(dlg.ItemText(kIdPort), "17328");
    EXPECT_EQ(dlg.ItemText(kIdMaxConnections), "16");
    EXPECT_FALSE(dlg.IsItemEnabled(kIdEnd));
    EXPECT_FALSE(dlg.IsItemEnabled(kIdDisconnect));
    EXPECT_TRUE(ListHas(dlg, kIdEventList, "ここにメッセージが出力されます。"));
    ChooseRules(d);
    d.SetText(kIdPort, std::to_string(port_));
    ASSERT_TRUE(d.Click(kIdCreate));
    ASSERT_EQ(BoxTexts().back(), "セションを生成しました。\nエントリー可能です。");
    EXPECT_FALSE(dlg.IsItemEnabled(kIdCreate));
    EXPECT_TRUE(dlg.IsItemEnabled(kIdEnd));
    EXPECT_TRUE(ServerThreadRunning());

    // Log-on: the member list to everyone, the rules to the newcomer.
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    Frame list;
    ASSERT_EQ(c.LogOn("Pilot\\Red", &list), 1);
    EXPECT_EQ(list.payload.size(), 888u);
    SessionMemberList members;
    ReadSessionMemberList(list.payload.data(), &members);
    EXPECT_EQ(members.count, 1);
    EXPECT_STREQ(members.members[1].name, "Pilot");
    Frame rulesFrame;
    ASSERT_TRUE(c.Next(&rulesFrame, kMsgRules));
    ASSERT_EQ(rulesFrame.payload.size(), 624u);
    SessionSettings rules;
    ReadSessionSettings(rulesFrame.payload.data(), &rules);
    EXPECT_EQ(rules.packageHash, hash_);
    EXPECT_NE(hash_, 0u);
    EXPECT_STREQ(rules.packageName, "camp.vkp");
    EXPECT_STREQ(rules.missionName, "演習");
    EXPECT_EQ(rules.field, 3);
    EXPECT_STREQ(rules.enemyPlacement, "e.txt");

    // The server thread keeps sending the member list and fills the player rows.
    Frame again;
    EXPECT_TRUE(c.Next(&again, kMsgMemberList, 10000));
    ASSERT_TRUE(d.PumpUntil([&] { return ListHas(dlg, kIdPlayerList, "01:Pilot@Red   (127.0.0.1:"); }, 10000));
    EXPECT_EQ(dlg.ListText(kIdPlayerList, 0), "00:---");
    EXPECT_NE(dlg.ListText(kIdPlayerList, 1).find(") 0 point"), std::string::npos);

    // A notice: type 99 from the server, its lines at 0 and 64; only the second line is enough.
    struct {
      const char* one;
      const char* two;
      bool sent;
    } notices[] = {{"北へ", "集合せよ", true}, {"", "二行目だけ", true}, {"", "", false}};
    for (const auto& n : notices) {
      d.SetText(kIdNotice1, n.one);
      d.SetText(kIdNotice2, n.two);
      d.Click(kIdSendNotice);
      EXPECT_EQ(dlg.ItemText(kIdNotice1), "");
      EXPECT_EQ(dlg.ItemText(kIdNotice2), "");
      Frame notice;
      bool got = c.Next(&notice, kMsgServerNotice, n.sent ? 10000 : 300);
      ASSERT_EQ(got, n.sent) << n.two;
      if (!got) continue;
      EXPECT_EQ(notice.header.source, 0);
      ASSERT_EQ(notice.payload.size(), 128u);
      EXPECT_STREQ(reinterpret_cast<const char*>(notice.payload.data()), n.one);
      EXPECT_STREQ(reinterpret_cast<const char*>(notice.payload.data() + 64), n.two);
    }
    EXPECT_TRUE(ListHas(dlg, kIdEventList, "クライアントにメッセージを送信しました。「北へ 集合せよ」"));

    // A text of the full 128 bytes, no NUL in it, reaches the event list cut at its end.
    std::string said(128, 'x');
    std::memcpy(said.data(), "発言", 4);
    c.SendFrame(1, 0, kMsgText, -1, said.data(), 128);
    EXPECT_TRUE(d.PumpUntil([&] { return ListHas(dlg, kIdEventList, said); }, 10000));

    // Disconnecting: nothing with no row or with the server's row; the member after a yes.
    size_t boxes = ScriptedMessageBoxes().size();
    dlg.ListSetSel(kIdPlayerList, -1);
    d.Click(kIdDisconnect);
    d.Select(kIdPlayerList, 0);
    d.Click(kIdDisconnect);
    EXPECT_EQ(ScriptedMessageBoxes().size(), boxes);
    ScriptMessageBoxAnswer(kIdNo);
    d.Select(kIdPlayerList, 1);
    d.Click(kIdDisconnect);
    EXPECT_FALSE(c.WaitClosed(200));
    ScriptMessageBoxAnswer(kIdYes);
    d.Click(kIdDisconnect);
    auto asked = ScriptedMessageBoxes().back();
    EXPECT_EQ(asked.caption, "誤爆には気をつけよう");
    EXPECT_EQ(asked.text.rfind("Pilot[127.0.0.1:", 0), 0u);
    EXPECT_NE(asked.text.find("]をサーバーから切断しますか？"), std::string::npos);
    EXPECT_TRUE(c.WaitClosed(3000));
    EXPECT_TRUE(ListHas(dlg, kIdEventList, "]をサーバーから切断しました。"));
    d.Cancel();
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(ServerThreadRunning());
}

TEST_F(ServerTest, EndDisconnectsEveryoneAndTheSamePortOpensAgainAtOnce) {
  Run([&](DialogDriver& d) {
    Dialog& dlg = d.dialog();
    ChooseRules(d);
    d.SetText(kIdPort, std::to_string(port_));
    ASSERT_TRUE(d.Click(kIdCreate));
    RawClient a, b;
    ASSERT_TRUE(a.Connect(port_));
    ASSERT_TRUE(b.Connect(port_));
    ASSERT_EQ(a.LogOn("A\\"), 1);
    ASSERT_EQ(b.LogOn("B\\"), 2);
    ASSERT_TRUE(d.Click(kIdEnd));
    EXPECT_FALSE(ServerThreadRunning());
    EXPECT_TRUE(a.WaitClosed(3000));
    EXPECT_TRUE(b.WaitClosed(3000));
    EXPECT_TRUE(dlg.IsItemEnabled(kIdCreate));
    EXPECT_FALSE(dlg.IsItemEnabled(kIdEnd));
    EXPECT_FALSE(dlg.IsItemEnabled(kIdDisconnect));
    EXPECT_TRUE(ListHas(dlg, kIdEventList, "セションを破棄しました。お疲れ様でした。"));
    EXPECT_FALSE(g_ServerLog.FileOpen());

    // The rules survive the end: a new session on the same port gives them to the next player.
    ASSERT_TRUE(d.Click(kIdCreate));
    EXPECT_EQ(BoxTexts().back(), "セションを生成しました。\nエントリー可能です。");
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    ASSERT_EQ(c.LogOn("C\\T"), 1);
    Frame rules;
    ASSERT_TRUE(c.Next(&rules, kMsgRules));
    SessionSettings r;
    ReadSessionSettings(rules.payload.data(), &r);
    EXPECT_EQ(r.packageHash, hash_);
  });
  // Each session wrote its own log file, its lines in CP932 with CR LF.
  auto logs = FindFiles("vkslog_" + std::to_string(port_) + "_*.txt");
  ASSERT_GE(logs.size(), 1u);
  std::string text = vketest::ReadFile(logs.back().name);
  EXPECT_NE(text.find("]セションを生成しました。エントリー可能です。\r\n"), std::string::npos);
  EXPECT_NE(text.find("]ログ採り開始\r\n"), std::string::npos);
}

TEST_F(ServerTest, CreateRefusesMissingRulesAndReportsAFailedOpen) {
  // Occupy a port so the session cannot listen on it.
  int blocker = NetCreateTcpSocket();
  ASSERT_TRUE(NetBindAndListen(blocker, static_cast<uint16_t>(port_ + 1), 1));
  Run([&](DialogDriver& d) {
    Dialog& dlg = d.dialog();
    d.Click(kIdCreate);
    EXPECT_EQ(ScriptedMessageBoxes().back().text, "対戦ルールを指定してください。");
    EXPECT_EQ(ScriptedMessageBoxes().back().flags, kMbOk | kMbIconInformation);
    EXPECT_TRUE(dlg.IsItemEnabled(kIdCreate));
    EXPECT_FALSE(g_ServerLog.FileOpen());
    ChooseRules(d);
    for (std::string port : {std::to_string(port_ + 1), std::string("abc"), std::string("0"), std::string("70000")}) {
      d.SetText(kIdPort, port);
      d.Click(kIdCreate);
      auto box = ScriptedMessageBoxes().back();
      EXPECT_EQ(box.text, "セション失敗。") << port;
      EXPECT_EQ(box.flags, kMbOk | kMbIconWarning);
      EXPECT_TRUE(dlg.IsItemEnabled(kIdCreate)) << port;
      EXPECT_FALSE(dlg.IsItemEnabled(kIdEnd));
      EXPECT_FALSE(ServerThreadRunning());
      EXPECT_FALSE(g_ServerLog.FileOpen()) << port;
    }
    // The reason is in the event list: the system's text for the taken port, the value for the
    // others; and no log file is named after a port that is no port.
    EXPECT_TRUE(ListHas(dlg, kIdEventList, "でセションを生成できません: Address already in use"));
    EXPECT_TRUE(ListHas(dlg, kIdEventList, "ポート番号\"abc\"は使えません"));
    EXPECT_TRUE(FindFiles("vkslog_abc_*.txt").empty());
    EXPECT_TRUE(FindFiles("vkslog_0_*.txt").empty());
  });
  NetClose(blocker);
  auto logs = FindFiles("vkslog_" + std::to_string(port_ + 1) + "_*.txt");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(vketest::ReadFile(logs[0].name).find("Address already in use"), std::string::npos);
}

// A file that is missing or refused changes nothing: the fields and the rules keep the files
// chosen before, and the list says why instead of "changed".
TEST_F(ServerTest, MissingOrRefusedFilesKeepTheRules) {
  Run([&](DialogDriver& d) {
    Dialog& dlg = d.dialog();
    ChooseRules(d);
    SessionSettings before;
    g_Session.GetSettings(&before);
    ASSERT_TRUE(MakeDirectory("inner"));
    SetServerFolder(ToCallerPath("inner"));
    vketest::WriteFile("other.vke", "NAME other\r\nFIELD 7\r\n");
    struct {
      int button;
      const char* file;
      const char* why;
    } cases[] = {{kIdMainFileOpen, "other.vke", "\"はサーバーのフォルダの外にあるため読み込めません。"},
                 {kIdMainFileOpen, "gone.vke", "\"が見つかりません。"},
                 {kIdPackageOpen, "gone.vkp", "\"が見つかりません。"}};
    for (const auto& c : cases) {
      ScriptFileChoice(ToCallerPath(c.file));
      ASSERT_TRUE(d.Click(c.button));
      d.Pump();
      std::string shown = dir_.path() + "/" + c.file + c.why;  // host separators
      EXPECT_TRUE(ListHas(dlg, kIdEventList, shown)) << c.file;
    }
    EXPECT_EQ(dlg.ItemText(kIdMainFile), "m.vke");
    EXPECT_EQ(dlg.ItemText(kIdPackage), "camp.vkp");
    SessionSettings after;
    g_Session.GetSettings(&after);
    EXPECT_EQ(after.field, before.field);
    EXPECT_STREQ(after.missionName, before.missionName);
    EXPECT_EQ(after.packageHash, hash_);
    int changed = 0;
    for (int i = 0; i < dlg.ListCount(kIdEventList); ++i)
      changed += dlg.ListText(kIdEventList, i).find("ファイルが変更されました。") != std::string::npos;
    EXPECT_EQ(changed, 2) << "only the first two choices";
    d.Cancel();
  });
}

TEST_F(ServerTest, EventListKeepsTheNewest1000Lines) {
  Run([&](DialogDriver& d) {
    Dialog& dlg = d.dialog();
    for (int i = 0; i < 1200; ++i) ServerLog(nullptr, ("line " + std::to_string(i)).c_str());
    d.Pump();
    ASSERT_EQ(dlg.ListCount(kIdEventList), 1000);
    EXPECT_EQ(dlg.ListSel(kIdEventList), 999);
    std::string newest = dlg.ListText(kIdEventList, 999);
    EXPECT_EQ(newest.substr(0, 6), " 1200[");
    EXPECT_EQ(newest.substr(15), "line 1199");
    EXPECT_EQ(newest[8], ':');
    EXPECT_EQ(dlg.ListText(kIdEventList, 0).substr(15), "line 200");
    EXPECT_EQ(g_ServerLog.Counter(), 1201);
  });
}

TEST(ServerPlayerRow, ShowsLoggedOnMembersOnly) {
  SessionMember m{};
  std::strcpy(m.name, "翼");
  std::strcpy(m.team, "Red");
  m.flags = 1;
  m.points = 120;
  EXPECT_EQ(PlayerRow(3, m, "127.0.0.1:5000"), "03:翼@Red   (127.0.0.1:5000) 120 point");
  m.team[0] = 0;
  EXPECT_EQ(PlayerRow(12, m, "10.0.0.2:7"), "12:翼   (10.0.0.2:7) 120 point");
  m.flags = 0;  // a name with no flags is a member that has gone
  EXPECT_EQ(PlayerRow(12, m, ""), "12:---");
}

}  // namespace
