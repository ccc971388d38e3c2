// The server dialog over a real session on loopback, driven by the scripted dialog backend,
// with clients that speak the wire protocol by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive/FileUtil.h"
#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Clock.h"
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

// Bytes of every server log file in the working folder.
int64_t LogFolderBytes() {
  int64_t n = 0;
  for (const auto& f : FindFiles("vkslog_*.txt")) n += static_cast<int64_t>(std::filesystem::file_size(f.name));
  return n;
}

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& frame, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::vector<uint8_t> FrameBytes(int source, int destination, int type, const void* payload, int length) {
  std::vector<uint8_t> f(static_cast<size_t>(length) + kSessionFrameOverhead);
  EncodeSessionFrame(f.data(), source, destination, type, -1, payload, length);
  return f;
}

// A member sends as fast as it can what gives the server's log a line (texts, points
// transfers, log-ons again), or a stranger connects and resets over and over: the log grows by
// a few lines a second, and the lines left out are counted in one.
TEST_F(ServerTest, FloodsGrowTheLogByAFewLinesASecond) {
  Run([&](DialogDriver& d) {
    ChooseRules(d);
    d.SetText(kIdPort, std::to_string(port_));
    ASSERT_TRUE(d.Click(kIdCreate));
    RawClient flooder, other;
    ASSERT_TRUE(flooder.Connect(port_));
    int me = flooder.LogOn("Flood\\X");
    ASSERT_GE(me, 1);
    ASSERT_TRUE(other.Connect(port_));
    int you = other.LogOn("Other\\");
    ASSERT_GE(you, 1);
    std::string text(128, 't');
    const int8_t give[2] = {static_cast<int8_t>(you), static_cast<int8_t>(me)};
    const char logOn[] = "Flood\\X";
    struct {
      const char* what;
      std::vector<uint8_t> frame;  // empty: connect and reset
    } floods[] = {{"text", FrameBytes(me, 0, kMsgText, text.data(), 128)},
                  {"points", FrameBytes(me, 0, kMsgPointsTransfer, give, 2)},
                  {"log-on", FrameBytes(kSessionLogOnSource, 0, kMsgLogOn, logOn, sizeof logOn)},
                  {"connect", {}}};
    for (const auto& f : floods) {
      int64_t before = LogFolderBytes();
      int before_lines = g_ServerLog.Counter();
      std::vector<uint8_t> burst = Repeated(f.frame, 64);
      long sent = 0;
      for (uint32_t start = TimeGetTime(); TimeGetTime() - start < 1500;) {
        if (burst.empty()) {
          int s = NetCreateTcpSocket();
          uint32_t addr = 0;
          if (NetResolve("127.0.0.1", &addr) && NetConnect(s, addr, static_cast<uint16_t>(port_), 500)) ++sent;
          NetSetLingerReset(s);
          NetClose(s);
        } else {
          flooder.SendBytes(burst);
          sent += 64;
        }
      }
      // The count of what was left out comes when its second is over.
      Sleep(1200);
      int64_t grown = LogFolderBytes() - before;
      EXPECT_LT(grown, 64 * 1024) << f.what << ": " << sent << " sent, " << g_ServerLog.Counter() - before_lines
                                  << " lines";
      if (burst.empty()) continue;
      // One count at the end of each second of the flood: at least one while it ran, one after.
      int counts = 0;
      for (const auto& line : g_ServerLog.LinesSince(static_cast<uint32_t>(before_lines), nullptr))
        counts += line.find("][Flood] からの ") != std::string::npos &&
                  line.find(" 件の記録を省略しました。") != std::string::npos;
      EXPECT_GE(counts, 2) << f.what;
    }
    // The flooder is still a member, and the others still hear from the server.
    EXPECT_EQ(g_Session.GetMemberTable(nullptr), 2);
    d.Cancel();
  });
}

// Past its size a log file is closed and the session's log goes on in the next, numbered file;
// only the newest files are kept.
TEST_F(ServerTest, TheLogGoesOnInNumberedFilesAndKeepsTheNewest) {
  g_ServerLog.SetFileLimits(4096, 3);
  Run([&](DialogDriver& d) {
    ChooseRules(d);
    d.SetText(kIdPort, std::to_string(port_));
    ASSERT_TRUE(d.Click(kIdCreate));
    for (int i = 0; i < 600; ++i) ServerLog(nullptr, ("line " + std::to_string(i) + std::string(40, '.')).c_str());
    ASSERT_TRUE(d.Click(kIdEnd));
    d.Cancel();
  });
  auto logs = FindFiles("vkslog_" + std::to_string(port_) + "_*.txt");
  ASSERT_EQ(logs.size(), 3u);
  // "vkslog_<port>_<HHMMSS>_<n>.txt", n counting on from the first file's 1.
  std::vector<int> numbers;
  std::string base;
  for (const auto& f : logs) {
    size_t cut = f.name.rfind('_');
    ASSERT_NE(cut, std::string::npos);
    if (base.empty()) base = f.name.substr(0, cut);
    EXPECT_EQ(f.name.substr(0, cut), base);
    EXPECT_EQ(base.size(), std::string("vkslog_").size() + std::to_string(port_).size() + 7);
    numbers.push_back(std::stoi(f.name.substr(cut + 1)));
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_FALSE(vketest::FileExists(base + ".txt")) << "the oldest files are gone";
  EXPECT_GE(numbers[0], 4);
  EXPECT_EQ(numbers[1], numbers[0] + 1);
  EXPECT_EQ(numbers[2], numbers[0] + 2);
  int expected = -1;
  for (int n : numbers) {
    std::string name = base + "_" + std::to_string(n) + ".txt";
    std::string text = vketest::ReadFile(name);
    EXPECT_LE(text.size(), 4096u + 200u) << name;
    EXPECT_EQ(text.rfind(name + ":ログの取得を開始します。\r\n", 0), 0u) << name;
    EXPECT_EQ(text.substr(text.size() - 34), "\r\nログファイルをクローズします。\r\n") << name;
    // The lines go on from one file to the next with none lost between them.
    for (size_t at = text.find("]line "); at != std::string::npos; at = text.find("]line ", at + 1)) {
      int number = std::stoi(text.substr(at + 6));
      if (expected >= 0) {
        EXPECT_EQ(number, expected) << name;
      }
      expected = number + 1;
    }
  }
  EXPECT_EQ(expected, 600);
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
