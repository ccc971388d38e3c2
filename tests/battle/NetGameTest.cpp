// A network game on loopback, played from outside: the dedicated server in its terminal form
// with the sample network mission, and three headless game programs (the harness joining as
// clients). Each sees the others' aircraft where their owners fly them; a kill moves the
// points to both members; the server's notice reaches every battle; a member killed mid-battle
// and a member the server kicks both leave the others' worlds, and nobody crashes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/Socket.h"
#include "tests/battle/BattleRig.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

constexpr int kWaitMs = 60000;
constexpr int kLongWaitMs = 240000;  // loading three battles at once under a sanitizer

int FreePort() {
  int s = platform::NetCreateTcpSocket();
  int port = 0;
  if (s != platform::kNoSocket && platform::NetBindAndListen(s, 0, 1)) port = platform::NetLocalPort(s);
  platform::NetClose(s);
  return port;
}

// One member: the harness in its own folder linked to the run folder, its output in a file.
struct Member {
  std::string dir, out;
  pid_t pid = -1;

  void Start(const std::string& args) {
    out = dir + "/out.txt";
    const std::string binary = (fs::path(getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string();
    const std::string command = "cd '" + dir + "' && exec '" + binary + "' " + args + " >out.txt 2>err.txt";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  std::string Output() const { return vketest::FileExists(out) ? vketest::ReadFile(out) : std::string(); }
  bool Says(const std::string& line) const { return Output().find(line + "\n") != std::string::npos; }
  // The exit code, -1 for a signal or a run still going after the wait.
  int Wait(int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20 * 1000);
    }
    return -1;
  }
  void Kill() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

template <typename F>
bool WaitFor(F done, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 50) {
    if (done()) return true;
    usleep(50 * 1000);
  }
  return false;
}

// "net own F x y z" and "net remote M F x y z" lines: positions by frame.
std::map<int, std::vector<double>> Positions(const std::string& out, const std::string& prefix) {
  std::map<int, std::vector<double>> at;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream fields(line.substr(prefix.size()));
    int frame;
    double x, y, z;
    if (fields >> frame >> x >> y >> z) at[frame] = {x, y, z};
  }
  return at;
}

// The last of "net seen M" and "net gone M" in a member's output.
std::string LastPresence(const std::string& out, int member) {
  const std::string seen = "net seen " + std::to_string(member) + "\n",
                    gone = "net gone " + std::to_string(member) + "\n";
  size_t s = out.rfind(seen), g = out.rfind(gone);
  if (g != std::string::npos && (s == std::string::npos || g > s)) return "gone";
  return s != std::string::npos ? "seen" : "";
}

class NetLoopbackGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server that died must fail the test, not end it by a write to its pipe.
    signal(SIGPIPE, SIG_IGN);
    for (Member* m : {&alpha_, &bravo_, &charlie_}) {
      m->dir = dir_.path() + "/" + std::to_string(m - &alpha_);
      fs::create_directories(m->dir);
      battletest::LinkSampleRun(m->dir);
    }
  }
  void TearDown() override {
    for (Member* m : {&alpha_, &bravo_, &charlie_}) m->Kill();
    if (server_) {
      // The end of its input does not stop the server.
      Tell("quit");
      pclose(server_);
    }
    if (port_ > 0)
      std::system(("rm -f '" + battletest::RunFolder() + "'/vkslog_" + std::to_string(port_) + "_*.txt").c_str());
  }
  std::string ServerOutput() const { return vketest::ReadFile(dir_.path() + "/server.txt"); }
  void Tell(const std::string& command) {
    std::fputs((command + "\n").c_str(), server_);
    std::fflush(server_);
  }

  vketest::ScopedTempDir dir_;
  Member alpha_, bravo_, charlie_;
  FILE* server_ = nullptr;
  int port_ = 0;
};

// How far a member's aircraft may be drawn from where its owner had it at the same frame. The
// records travel in real time: a sanitizer's slower steps, with many tests beside them, stretch
// the lag the receiver bridges, so those builds allow twice the distance.
#ifdef VKE_SANITIZED
constexpr double kSeenDistance = 48.0;
#else
constexpr double kSeenDistance = 24.0;
#endif

TEST_F(NetLoopbackGame, ThreeMembersPlayAgainstTheServer) {
  port_ = FreePort();
  ASSERT_GT(port_, 0);
  // The server sits in the run folder it serves, as the README starts it.
  server_ = popen(("cd '" + battletest::RunFolder() +
                   "' && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout 600 ./VKovantServer --console --port " +
                   std::to_string(port_) + " --package sample.vkp --mission mission/n01.vke --create >'" + dir_.path() +
                   "/server.txt' 2>&1")
                      .c_str(),
                  "w");
  ASSERT_NE(server_, nullptr);
  ASSERT_TRUE(WaitFor([&] { return ServerOutput().find(U8(u8"エントリー可能です。")) != std::string::npos; }, kWaitMs))
      << ServerOutput();

  // The three join at once and learn their member ids from the session. Alpha shoots Bravo
  // down (again until the kill counts: a start is invulnerable for five seconds). They fly
  // until the server drops them; the sanitizer builds load and step far slower, so every wait
  // is for an event, with room.
  const std::string connect = "--connect 127.0.0.1:" + std::to_string(port_) + " --net-every 10 --steps 1000000 ";
  alpha_.Start(connect + "--name Alpha --team Red --hit-at 330");
  bravo_.Start(connect + "--name Bravo --team Blue");
  charlie_.Start(connect + "--name Charlie --team Green");
  int ids[3] = {};
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int k = 0; k < 3; ++k) {
          const Member& m = k == 0 ? alpha_ : k == 1 ? bravo_ : charlie_;
          const std::string out = m.Output();
          const size_t at = out.find("net member ");
          if (at == std::string::npos) return false;
          ids[k] = std::atoi(out.c_str() + at + 11);
        }
        return true;
      },
      kLongWaitMs))
      << alpha_.Output() << bravo_.Output() << charlie_.Output();
  const std::string a1 = std::to_string(ids[0]), b1 = std::to_string(ids[1]), c1 = std::to_string(ids[2]);

  ASSERT_TRUE(WaitFor(
      [&] {
        return alpha_.Says("net seen " + b1) && alpha_.Says("net seen " + c1) && bravo_.Says("net seen " + a1) &&
               charlie_.Says("net seen " + a1);
      },
      kLongWaitMs))
      << alpha_.Output() << bravo_.Output();

  // A member's process dies mid-battle: the others go on.
  charlie_.Kill();
  Tell(U8(u8"notice 一行目|二行目"));
  const std::string notice = U8(u8"net window ｻｰﾊﾞ管理者: 一行目|二行目");
  const std::string shotDown = U8(u8"net window Navigation: [Bravo]が|[Alpha]に撃墜されました。");
  ASSERT_TRUE(WaitFor(
      [&] {
        return alpha_.Says(notice) && bravo_.Says(notice) && alpha_.Says("net points 200") &&
               bravo_.Says("net points 0") && alpha_.Says(shotDown) && bravo_.Says(shotDown);
      },
      kWaitMs))
      << alpha_.Output() << bravo_.Output();
  // Bravo's hundred starting points went to Alpha.
  const std::string b = bravo_.Output();
  EXPECT_LT(b.find("net points 100\n"), b.rfind("net points 0\n")) << b;
  EXPECT_TRUE(WaitFor([&] { return LastPresence(alpha_.Output(), ids[2]) == "gone"; }, kWaitMs)) << alpha_.Output();

  // The server's kick ends Bravo's session; its aircraft leaves Alpha's world.
  Tell("kick " + b1);
  EXPECT_TRUE(WaitFor([&] { return bravo_.Says("net disconnected"); }, kWaitMs)) << bravo_.Output();
  EXPECT_EQ(bravo_.Wait(kWaitMs), 0);
  EXPECT_TRUE(WaitFor([&] { return LastPresence(alpha_.Output(), ids[1]) == "gone"; }, kWaitMs)) << alpha_.Output();

  // Ending the session ends the last member's battle.
  Tell("quit");
  const int status = pclose(server_);
  server_ = nullptr;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ServerOutput();
  EXPECT_EQ(alpha_.Wait(kWaitMs), 0) << alpha_.Output();
  EXPECT_TRUE(alpha_.Says("net disconnected"));

  // Before the shot, each drew the other's aircraft where its owner had it at the same frame.
  const std::string a = alpha_.Output();
  for (const auto& [viewer, owner, member] : {std::tuple{a, b, ids[1]}, std::tuple{b, a, ids[0]}}) {
    auto seen = Positions(viewer, "net remote " + std::to_string(member) + " ");
    auto flown = Positions(owner, "net own ");
    int compared = 0;
    for (const auto& [frame, p] : seen) {
      auto q = flown.find(frame);
      if (frame > 300 || q == flown.end()) continue;
      const double d = std::hypot(p[0] - q->second[0], p[1] - q->second[1], p[2] - q->second[2]);
      EXPECT_LT(d, kSeenDistance) << "member " << member << " at frame " << frame;
      ++compared;
    }
    EXPECT_GE(compared, 5) << "member " << member;
  }

  const std::string log = ServerOutput();
  EXPECT_NE(log.find(U8(u8"[Charlie]が回線を切断しました。")), std::string::npos) << log;
  EXPECT_NE(log.find(U8(u8"[Bravo]が[Alpha]に撃墜されました。")), std::string::npos) << log;
}

// The network mode's own arguments, and a server that is not there.
TEST_F(NetLoopbackGame, TheHarnessRefusesBadNetworkStarts) {
  struct Case {
    std::string args;
    int code;
  } cases[] = {
      {"--connect localhost", 2},
      {"--connect :17000", 2},
      {"--connect 127.0.0.1:0", 2},
      {"--connect 127.0.0.1:17000 --mission 0", 2},
      {"--connect 127.0.0.1:17000 --name ThisNameIsFarTooLong", 2},
      {"--connect 127.0.0.1:17000 --team 'a\\b'", 2},
      {"--connect 127.0.0.1:17000 --hit-at x", 2},
      {"--connect 127.0.0.1:" + std::to_string(FreePort()) + " --steps 5", 1},
  };
  for (const Case& c : cases) {
    alpha_.Start(c.args);
    EXPECT_EQ(alpha_.Wait(kWaitMs), c.code) << c.args;
  }
  EXPECT_NE(vketest::ReadFile(alpha_.dir + "/err.txt").find("cannot join the server"), std::string::npos);
}

}  // namespace
