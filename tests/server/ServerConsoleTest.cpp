// The terminal form: options set the controls, commands on standard input press the buttons,
// and the event list comes out on standard output in UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "engine/session/Session.h"
#include "platform/net/Socket.h"
#include "platform/system/Encoding.h"
#include "platform/system/Path.h"
#include "platform/ui/DialogConsole.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/FileDialog.h"
#include "server/MatchRules.h"
#include "server/ServerConsole.h"
#include "server/ServerDialog.h"
#include "server/ServerIds.h"
#include "server/ServerLog.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/SessionCrowd.h"
#include "tests/server/RawClient.h"

using namespace platform;
using servertest::Frame;
using servertest::RawClient;

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

bool WaitForLog(const std::string& part, int timeoutMs = 5000) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    for (const auto& line : g_ServerLog.Lines())
      if (line.find(part) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// A mission and a package a session may be created with, in the working folder.
void WriteRules() {
  vketest::WriteFile("m.vke", "NAME x\r\nFIELD 1\r\n");
  vketest::WriteFile("camp.vkp", "UNIT_ID 1\r\n");
}

TEST(ServerOptionsTest, ParsesTheConsoleOptions) {
  const char* good[] = {"VKovantServer", "--console", "--port",    "17329", "--max",   "8",
                        "--package",     "a.vkp",     "--mission", "m.vke", "--create"};
  ServerOptions o;
  std::string error;
  ASSERT_TRUE(ParseServerOptions(11, good, &o, &error));
  EXPECT_TRUE(o.console);
  EXPECT_TRUE(o.create);
  EXPECT_EQ(o.port, "17329");
  EXPECT_EQ(o.maxConnections, "8");
  EXPECT_EQ(o.package, "a.vkp");
  EXPECT_EQ(o.mission, "m.vke");
  struct {
    std::vector<const char*> argv;
    const char* error;
  } bad[] = {{{"s", "--port"}, "--port needs a value"},
             {{"s", "--bogus"}, "unknown option --bogus"},
             {{"s", "--port", "0"}, "--port 0: a port is a number from 1 to 65535"},
             {{"s", "--port", "abc"}, "--port abc: a port is a number from 1 to 65535"},
             {{"s", "--port", "70000"}, "--port 70000: a port is a number from 1 to 65535"},
             {{"s", "--port", "-5"}, "--port -5: a port is a number from 1 to 65535"},
             {{"s", "--port", "17329x"}, "--port 17329x: a port is a number from 1 to 65535"},
             {{"s", "--max", "x"}, "--max x: a number from 0 to 65535"}};
  for (auto& b : bad) {
    ServerOptions x;
    EXPECT_FALSE(ParseServerOptions(static_cast<int>(b.argv.size()), b.argv.data(), &x, &error));
    EXPECT_EQ(error, b.error);
  }
}

// Standard input and output of the process replaced by a pipe and a file for one test.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDialogScripts();
    g_ServerLog.Reset();
    SetServerFolder(ToCallerPath(dir_.path()));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    savedIn_ = dup(0);
    savedOut_ = dup(1);
    dup2(p[0], 0);
    close(p[0]);
    input_ = p[1];
    int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    close(out);
    ResetConsoleInput();
  }
  void TearDown() override {
    RestoreStandardStreams();
    ResetConsoleInput();
    ServerShutdown();
    ResetDialogScripts();
    SetDialogBackend(DialogBackend::Real);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
  }
  // Back to the test's own streams, so that what fails after the server has run is reported.
  void RestoreStandardStreams() {
    if (savedIn_ < 0) return;
    if (input_ >= 0) close(input_);
    input_ = -1;
    fflush(stdout);
    dup2(savedIn_, 0);
    dup2(savedOut_, 1);
    close(savedIn_);
    close(savedOut_);
    savedIn_ = savedOut_ = -1;
  }
  void Type(const std::string& utf8) { ASSERT_EQ(write(input_, utf8.data(), utf8.size()), (ssize_t)utf8.size()); }
  // Runs the server with the options while the user types and connects beside it; the test's
  // own streams are back once both have ended.
  void RunServerWhile(const ServerOptions& o, const std::function<void()>& user) {
    std::thread beside(user);
    EXPECT_EQ(RunServer(o), 0);
    beside.join();
    RestoreStandardStreams();
  }
  // Options that create a session on the test's port with rules from files written here.
  ServerOptions CreatingWithRules() {
    WriteRules();
    ServerOptions o;
    o.console = true;
    o.create = true;
    o.port = std::to_string(port_);
    o.package = "camp.vkp";
    o.mission = "m.vke";
    return o;
  }
  // The member rows are rebuilt every second, and the console copies them into the dialog's
  // list between two commands: once the row of the member id shows its address and "help" has
  // answered, the list holds it.
  bool WaitForPlayerRow(int id) {
    bool shown = false;
    for (int waited = 0; !shown && waited < 5000; waited += 10) {
      auto rows = g_ServerLog.Players();
      shown = rows.size() > static_cast<size_t>(id) && rows[id].find("(127.0.0.1:") != std::string::npos;
      if (!shown) usleep(10000);
    }
    Type("help\n");
    return WaitForOutput(U8(u8"コマンド: create")) && shown;
  }
  // Whether the console has written the text (UTF-8) within five seconds.
  bool WaitForOutput(const std::string& utf8) {
    for (int waited = 0; waited < 5000; waited += 10) {
      if (vketest::ReadFile("out.txt").find(utf8) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }
  void EndAndQuit() {
    Type("end\n");
    WaitForLog("セションを破棄しました。");
    Type("quit\n");
  }

  vketest::ScopedTempDir dir_;
  int input_ = -1, savedIn_ = -1, savedOut_ = -1;
  int port_ = servertest::TestPort(7);
};

TEST_F(ConsoleTest, CommandsOnStandardInputRunTheSession) {
  vketest::WriteFile("m.vke", "NAME 演習\r\nFIELD 4\r\n");
  vketest::WriteFile("camp.vkp", "UNIT_ID 1\r\n");
  ServerOptions o;
  o.package = "camp.vkp";
  o.console = true;
  o.create = true;
  o.port = std::to_string(port_);
  o.mission = "m.vke";

  bool kicked = false, noticed = false;
  std::string noticeOne, noticeTwo;
  RunServerWhile(o, [&] {
    if (!WaitForLog("セションを生成しました。エントリー可能です。")) {
      Type("quit\n");
      return;
    }
    RawClient c;
    if (c.Connect(port_) && c.LogOn("Pilot\\Red") == 1) {
      Type(U8(u8"notice 北へ|集合\n"));
      Frame f;
      noticed = c.Next(&f, kMsgServerNotice) && f.payload.size() == 128;
      if (noticed) {
        noticeOne = reinterpret_cast<const char*>(f.payload.data());
        noticeTwo = reinterpret_cast<const char*>(f.payload.data() + 64);
      }
      WaitForLog("ログ採り開始");
      WaitForPlayerRow(1);
      Type("list\nbogus\nkick abc\nkick 99\nkick 1\n");
      kicked = c.WaitClosed(5000);
    }
    Type("end\n");
    WaitForLog("セションを破棄しました。");
    Type("quit\n");
  });
  EXPECT_TRUE(noticed);
  EXPECT_EQ(noticeOne, "北へ");
  EXPECT_EQ(noticeTwo, "集合");
  EXPECT_TRUE(kicked);
  std::string out = vketest::ReadFile("out.txt");
  for (const char8_t* part :
       {u8"]ここにメッセージが出力されます。\n", u8"]VKEファイルが変更されました。\n",
        u8"[VantorikServer] セションを生成しました。\nエントリー可能です。\n",
        u8"]クライアントにメッセージを送信しました。「北へ 集合」\n", u8"01:Pilot@Red   (127.0.0.1:",
        u8"不明なコマンドです: bogus", u8"番号（1～19）を指定してください: abc\n",
        u8"番号（1～19）を指定してください: 99\n", u8"[誤爆には気をつけよう] Pilot[127.0.0.1:",
        u8"をサーバーから切断しました。\n", u8"]セションを破棄しました。お疲れ様でした。\n"})
    EXPECT_NE(out.find(U8(part)), std::string::npos) << U8(part);
  EXPECT_EQ(out.find(U8(u8"今は実行できません")), std::string::npos);
  // The log file keeps CP932.
  auto logs = FindFiles("vkslog_" + std::to_string(port_) + "_*.txt");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(vketest::ReadFile(logs[0].name).find("セションを生成しました。エントリー可能です。\r\n"),
            std::string::npos);
}

// Names, teams and texts are a peer's bytes: whatever they hold, each event is one line in the
// log file, on the terminal, in the event list and in the member list, and no terminal code
// passes. Narrow literals are CP932: "ソ" and "表" end in the byte 0x5C, "ポ" in 0x7C.
TEST_F(ConsoleTest, APeersNamesAndTextsStayOnTheirLine) {
  const ServerOptions o = CreatingWithRules();
  const std::string forged = "\r\n00042[12:00:00]Fake [10.0.0.1:1]がログオンしました。";
  struct Peer {
    std::string logOn;  // "name\team" as sent
    std::string text;   // its text message
    std::string name;   // the name as its log-on line shows it
    std::string row;    // its member row, from the name to the address
    std::string shown;  // the text as its line shows it
  } peers[] = {
      {"Cr\rLf\nX\\T\r\n", "hi" + forged, "Cr\\rLf\\nX", "Cr\\rLf\\nX@T\\r\\n",
       "hi\\r\\n00042[12:00:00]Fake [10.0.0.1:1]がログオンしました。"},
      {"\x1B]0;t\x07\\\x1B[2J", "\x1B[2J\x1B]0;owned\x07", "\\x1B]0;t\\x07", "\\x1B]0;t\\x07@\\x1B[2J",
       "\\x1B[2J\\x1B]0;owned\\x07"},
      {std::string("Nu") + '\0' + "\r\nX\\T", std::string("cut") + '\0' + "\r\n00043[12:00:00]hidden", "Nu", "Nu",
       "cut"},
      {"ソ\r\n表\\ポ|", "ソ\n表ポ\x7F", "ソ\\r\\n表", "ソ\\r\\n表@ポ|", "ソ\\n表ポ\\x7F"},
      {"Z\x83", "tail\x83", "Z\\x83", "Z\\x83", "tail\\x83"},
  };
  int ids[std::size(peers)] = {};
  bool ready = false, kicked = false;
  RunServerWhile(o, [&] {
    RawClient clients[std::size(peers)];
    ready = WaitForLog("セションを生成しました。エントリー可能です。");
    for (size_t i = 0; ready && i < std::size(peers); ++i) {
      ready = clients[i].Connect(port_) && (ids[i] = clients[i].LogOn(peers[i].logOn)) > 0;
      // A plain text after it: once that is logged, so is the peer's.
      const std::string done = "done " + std::to_string(i);
      for (const std::string& text : {peers[i].text, done}) {
        uint8_t block[kSessionTextSize] = {};
        std::memcpy(block, text.data(), std::min(text.size(), sizeof block));
        if (ready) clients[i].SendFrame(ids[i], 0, kMsgText, -1, block, sizeof block);
      }
      ready = ready && WaitForLog("]" + done);
    }
    ready = ready && WaitForPlayerRow(ids[std::size(peers) - 1]);
    if (ready) {
      Type("list\nkick " + std::to_string(ids[1]) + "\n");
      kicked = clients[1].WaitClosed(5000) && WaitForLog("をサーバーから切断しました。");
    }
    EndAndQuit();
  });
  ASSERT_TRUE(ready);
  EXPECT_TRUE(kicked);

  auto noCodes = [](const std::string& where, const std::string& text) {
    for (char c : {'\x1B', '\x07', '\x7F', '\0'}) EXPECT_EQ(text.find(c), std::string::npos) << where << int(c);
    // Every line begins where a line was written: no text starts one of its own.
    for (const char* forgedStart : {"\n00042[", "\n00043[", "hidden", "\nX", "\nLf"})
      EXPECT_EQ(text.find(forgedStart), std::string::npos) << where << forgedStart;
  };
  const std::string out = vketest::ReadFile("out.txt");
  noCodes("terminal", out);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  auto logs = FindFiles("vkslog_" + std::to_string(port_) + "_*.txt");
  ASSERT_EQ(logs.size(), 1u);
  std::string log = vketest::ReadFile(logs[0].name);
  noCodes("log file", log);
  for (size_t at = log.find('\r'); at != std::string::npos; at = log.find('\r', at + 1))
    EXPECT_EQ(log[at + 1], '\n') << "the log's own line ends only";
  std::string events;
  for (const auto& line : g_ServerLog.Lines()) events += "\n" + line;
  noCodes("event list", events);
  EXPECT_EQ(events.find('\r'), std::string::npos);

  for (size_t i = 0; i < std::size(peers); ++i) {
    SCOPED_TRACE(peers[i].row);
    const std::string logOn = "]" + peers[i].name + " [127.0.0.1:";
    const std::string text = "]" + peers[i].shown + "\n";
    char id[8];
    std::snprintf(id, sizeof id, "\n%02d:", ids[i]);
    const std::string row = id + peers[i].row + "   (127.0.0.1:";
    EXPECT_NE(log.find(logOn), std::string::npos);
    EXPECT_NE(log.find("]" + peers[i].shown + "\r\n"), std::string::npos);
    EXPECT_NE(events.find(logOn), std::string::npos);
    EXPECT_NE(events.find(text), std::string::npos);
    EXPECT_NE(out.find(Cp932ToUtf8(logOn)), std::string::npos);
    EXPECT_NE(out.find(Cp932ToUtf8(text)), std::string::npos);
    EXPECT_NE(out.find(Cp932ToUtf8(row)), std::string::npos) << "the list command";
  }
  EXPECT_NE(out.find("[" + Cp932ToUtf8("誤爆には気をつけよう") + "] \\x1B]0;t\\x07[127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.find("]\\x1B]0;t\\x07[127.0.0.1:"), std::string::npos) << "the kick's line";
}

// Log-ons without a name, however they leave it empty, fill every place: each member shows in
// the list under its place's number and can be kicked, so players get in again; a kick of a
// place nobody holds says so.
TEST_F(ConsoleTest, MembersWithoutANameShowInTheListAndCanBeKicked) {
  const ServerOptions o = CreatingWithRules();
  struct {
    std::string logOn;  // as sent, a NUL after it
    std::string team;   // as the row shows it
  } nameless[] = {{"", ""}, {"\\", ""}, {"\\Team", "@Team"}, {std::string("\0Name\\Hidden", 12), ""}};
  constexpr int kPlaces = kSessionMembers - 1;
  bool ready = false, kicked = false;
  int joined[2] = {};
  RunServerWhile(o, [&] {
    RawClient members[kPlaces];
    ready = WaitForLog("セションを生成しました。エントリー可能です。");
    for (int i = 0; ready && i < kPlaces; ++i)
      ready = members[i].Connect(port_) && members[i].LogOn(nameless[i % std::size(nameless)].logOn) == i + 1;
    ready = ready && WaitForPlayerRow(kPlaces);
    if (ready) {
      Type("list\nkick 1\nkick 2\n");
      kicked = members[0].WaitClosed(5000) && members[1].WaitClosed(5000);
      // The place must be found empty before the players below can take it again.
      Type("kick 1\n");
      kicked = kicked && WaitForOutput(U8(u8"01 番にはプレイヤーがいません。"));
      for (int& id : joined) {
        RawClient p;
        id = p.Connect(port_) ? p.LogOn("Player\\") : -1;
      }
    }
    EndAndQuit();
  });
  ASSERT_TRUE(ready);
  EXPECT_TRUE(kicked);
  EXPECT_GE(joined[0], 1);
  EXPECT_GE(joined[1], 1);
  const std::string out = vketest::ReadFile("out.txt");
  for (int id = 1; id <= kPlaces; ++id) {
    char row[64];
    std::snprintf(row, sizeof row, "\n%02d:Client%02d%s   (127.0.0.1:", id, id,
                  nameless[(id - 1) % std::size(nameless)].team.c_str());
    EXPECT_NE(out.find(row), std::string::npos) << row;
  }
  EXPECT_NE(out.find(U8(u8"[誤爆には気をつけよう] Client01[127.0.0.1:")), std::string::npos);
  EXPECT_NE(out.find(U8(u8"[誤爆には気をつけよう] Client02[127.0.0.1:")), std::string::npos);
  EXPECT_NE(out.find(U8(u8"01 番にはプレイヤーがいません。")), std::string::npos);
}

TEST_F(ConsoleTest, ACloseSignalQuitsAndTheEndOfInputDoesNot) {
  ServerOptions o;
  o.console = true;
  RunServerWhile(o, [&] {
    close(input_);  // no more commands: the server keeps running
    input_ = -1;
    usleep(300 * 1000);
    kill(getpid(), SIGTERM);
  });
  EXPECT_FALSE(CloseSignalRaised());
}

// A copy of the program in the working folder with rules beside it: the server's folder is its
// executable's, so the program sits in the game folder it serves.
bool ServerBesideRules() {
  WriteRules();
  const char* bin = std::getenv("VKE_BINARY_DIR");
  return bin && std::system(("cp " + std::string(bin) + "/bin/VKovantServer .").c_str()) == 0;
}

// The program as an operator starts it on a host without a display: options, one command,
// its exit code.
TEST(ServerProgramTest, RunsInTheTerminalWithoutADisplay) {
  vketest::ScopedTempDir dir;
  ASSERT_TRUE(ServerBesideRules());
  int port = servertest::TestPort(11);
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY ./VKovantServer --port " + std::to_string(port) +
                    " --package camp.vkp --mission m.vke --create > out.txt 2>&1";
  FILE* in = popen(cmd.c_str(), "w");
  ASSERT_NE(in, nullptr);
  RawClient c;
  bool joined = false;
  for (int i = 0; i < 200 && !joined; ++i) {
    usleep(20 * 1000);
    joined = c.Connect(port) && c.LogOn("Solo\\") == 1;
  }
  std::fputs("quit\n", in);
  int status = pclose(in);
  EXPECT_TRUE(joined);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(c.WaitClosed(3000));  // quitting closes the session
  std::string out = vketest::ReadFile("out.txt");
  EXPECT_NE(out.find(U8(u8"セションを生成しました。エントリー可能です。")), std::string::npos) << out;
  EXPECT_NE(out.find(U8(u8"Solo [127.0.0.1:")), std::string::npos) << out;
}

// The README's command, as written, in the run folder the build lays out (on a test port).
TEST(ServerProgramTest, TheReadmeCommandServesTheSampleCampaign) {
  const char* bin = std::getenv("VKE_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string run = std::string(bin) + "/run";
  int port = servertest::TestPort(12);
  vketest::ScopedTempDir dir;
  std::string cmd = "cd " + run + " && env -u DISPLAY -u WAYLAND_DISPLAY ./VKovantServer --console --port " +
                    std::to_string(port) + " --package sample.vkp --mission mission/m01.vke --create > " + dir.path() +
                    "/out.txt 2>&1";
  FILE* in = popen(cmd.c_str(), "w");
  ASSERT_NE(in, nullptr);
  RawClient c;
  bool joined = false;
  for (int i = 0; i < 200 && !joined; ++i) {
    usleep(20 * 1000);
    joined = c.Connect(port) && c.LogOn("Solo\\") == 1;
  }
  std::fputs("quit\n", in);
  int status = pclose(in);
  EXPECT_TRUE(joined);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string out = vketest::ReadFile("out.txt");
  EXPECT_NE(out.find(U8(u8"セションを生成しました。エントリー可能です。")), std::string::npos) << out;
  EXPECT_EQ(out.find(U8(u8"見つかりません")), std::string::npos) << out;
  // The session's log file is this test's, not the campaign's.
  ASSERT_EQ(std::system(("rm -f " + run + "/vkslog_" + std::to_string(port) + "_*.txt").c_str()), 0);
}

// The program started with few descriptors, a hard limit it cannot raise: its bounds follow
// what it has, so with strangers from many addresses holding all they may, players on the
// game's own waits (connected within 10 s, the log-on 1 s later, the member list within 5 s)
// still join.
TEST(ServerProgramTest, PlayersJoinAServerWithFewDescriptors) {
  vketest::ScopedTempDir dir;
  ASSERT_TRUE(ServerBesideRules());
  int port = servertest::TestPort(14);
  std::string cmd = "ulimit -n 256 && exec env -u DISPLAY -u WAYLAND_DISPLAY ./VKovantServer --console --port " +
                    std::to_string(port) + " --package camp.vkp --mission m.vke --create > out.txt 2>&1";
  FILE* in = popen(cmd.c_str(), "w");
  ASSERT_NE(in, nullptr);
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    usleep(20 * 1000);
    RawClient probe;
    up = probe.Connect(port) && probe.LogOn("Probe\\") >= 1;
  }
  int joined = 0;
  if (up) {
    sessiontest::StrangerCrowd::Options crowd;
    crowd.port = port;
    crowd.addresses = 300;
    crowd.perAddress = 4;
    crowd.threads = 4;
    sessiontest::StrangerCrowd strangers(crowd);
    usleep(1500 * 1000);
    for (int i = 0; i < 6; ++i) {
      RawClient player;
      if (!player.Connect(port, 10000)) continue;
      usleep(1000 * 1000);
      joined += player.LogOn("Player" + std::to_string(i) + "\\", nullptr, 5000) >= 1;
    }
  }
  std::fputs("quit\n", in);
  pclose(in);
  ASSERT_TRUE(up);
  EXPECT_EQ(joined, 6);
  std::string out = vketest::ReadFile("out.txt");
  EXPECT_NE(out.find(U8(u8"ファイル記述子の上限は 256 です。")), std::string::npos) << out.substr(0, 2000);
}

// Starts that cannot work end at once with a non-zero status and say why on standard error.
TEST(ServerProgramTest, FailedStartsSayWhyAndExitNonZero) {
  vketest::ScopedTempDir dir;
  ASSERT_TRUE(ServerBesideRules());
  int taken = servertest::TestPort(13);
  int blocker = NetCreateTcpSocket();
  ASSERT_TRUE(NetBindAndListen(blocker, static_cast<uint16_t>(taken), 1));
  const std::string rules = " --package camp.vkp --mission m.vke --create";
  struct {
    std::string args;
    int status;
    std::string error;
  } cases[] = {
      {"--port 0", 2, "--port 0: a port is a number from 1 to 65535"},
      {"--port abc", 2, "--port abc"},
      {"--port 70000", 2, "--port 70000"},
      {"--port -5", 2, "--port -5"},
      {"--port 17329x", 2, "--port 17329x"},
      {"--port " + std::to_string(taken) + rules, 1, "Address already in use"},
      {"--port " + std::to_string(taken + 1) + " --package gone.vkp --mission m.vke --create", 1,
       U8(u8"/gone.vkp\"が見つかりません。")},
      {"--port " + std::to_string(taken + 1) + " --package camp.vkp --mission gone.vke --create", 1,
       U8(u8"/gone.vke\"が見つかりません。")},
  };
  for (const auto& c : cases) {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 ./VKovantServer --console " + c.args +
                      " </dev/null >out.txt 2>err.txt";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    std::string err = vketest::ReadFile("err.txt");
    EXPECT_NE(err.find(c.error), std::string::npos) << c.args << "\n" << err;
  }
  NetClose(blocker);
  // No log file is left named after a port that is no port.
  EXPECT_TRUE(FindFiles("vkslog_abc_*").empty());
}

}  // namespace
