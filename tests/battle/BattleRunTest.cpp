// The headless harness as the outside checks use it: its exit codes and its hash lines, equal
// across runs, frame rates, playback speeds, views, sound, and a recording against its replay.
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/battle/BattleRig.h"

namespace {

struct RunResult {
  int exitCode = -1;
  std::string out;
};

RunResult RunHarness(const std::string& args) {
  std::string binary = (std::filesystem::path(getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string();
  std::string command = binary + " " + args + " 2>battlerun.err";
  RunResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The hash lines of a run, without the result line.
std::vector<std::string> HashLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (line.rfind("step ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class BattleRun : public ::testing::Test {
 protected:
  void SetUp() override { battletest::LinkSampleRun(dir_.path()); }
  vketest::ScopedTempDir dir_;
};

TEST_F(BattleRun, ExitCodes) {
  struct Case {
    const char* args;
    int code;
  } cases[] = {
      {"--mission 0 --steps 3", 0},
      {"", 2},
      {"--mission 0 --bogus", 2},
      {"--mission 0 --rate 25", 2},
      {"--mission 0 --speed 3", 2},
      {"--mission 0 --steps", 2},
      {"--mission 0 --sound loud", 2},
      {"--mission 39", 1},
      {"--mission 40", 1},
      {"--mission nosuch.vke", 1},
      {"--package nosuch.vkp --mission 0", 1},
      {"--replay nosuch.rep", 1},
  };
  for (const Case& c : cases) {
    RunResult r = RunHarness(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args;
    if (c.code == 1) {
      EXPECT_FALSE(vketest::ReadFile("battlerun.err").empty()) << c.args;
    }
  }
  RunResult r = RunHarness("--mission 0 --steps 12 --hash-every 4");
  EXPECT_EQ(HashLines(r.out).size(), 3u);
  EXPECT_NE(r.out.find("result 0 steps 12\n"), std::string::npos) << r.out;
}

// Every sample mission: two runs, every rate, views, sound off, logic only, a file mission;
// equal hashes at every hashed step.
TEST_F(BattleRun, SameHashesAcrossRatesViewsAndSound) {
  const std::vector<const char*> all = {"",          " --rate 30", " --rate 20",   " --rate 15",
                                        " --view 1", " --view 2",  " --sound off", " --logic-only"};
  const std::vector<const char*> some = {"", " --rate 15", " --view 1 --sound off"};
  struct Case {
    const char* mission;
    const std::vector<const char*>* extras;
  } cases[] = {{"0", &all}, {"1", &some}, {"2", &some}, {"'mission\\m02.vke'", &some}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mission);
    std::string base = std::string("--mission ") + c.mission + " --steps 900 --hash-every 15";
    RunResult first = RunHarness(base);
    ASSERT_EQ(first.exitCode, 0) << vketest::ReadFile("battlerun.err");
    std::vector<std::string> want = HashLines(first.out);
    ASSERT_EQ(want.size(), 60u);
    for (const char* extra : *c.extras) {
      RunResult r = RunHarness(base + extra);
      EXPECT_EQ(HashLines(r.out), want) << extra;
    }
  }
}

TEST_F(BattleRun, RecordingAndItsReplayGiveTheSameHashes) {
  RunResult rec = RunHarness("--mission 1 --steps 3000 --to-result --hash-every 10 --record flight.rep");
  ASSERT_EQ(rec.exitCode, 0) << vketest::ReadFile("battlerun.err");
  ASSERT_TRUE(vketest::FileExists("flight.rep"));
  // Up to the step that opens the result menu: the replay, played as the title plays a file,
  // leaves there instead.
  long last = 0;
  ASSERT_EQ(std::sscanf(rec.out.substr(rec.out.find("result ")).c_str(), "result %*d steps %ld", &last), 1);
  std::vector<std::string> want;
  for (const std::string& line : HashLines(rec.out))
    if (std::atol(line.c_str() + 5) < last) want.push_back(line);
  ASSERT_GT(want.size(), 10u);
  for (const char* extra : {"", " --speed 2", " --speed 5", " --speed 10", " --rate 15 --view 0"}) {
    RunResult r = RunHarness("--replay flight.rep --steps " + std::to_string(last - 1) + " --hash-every 10" + extra);
    ASSERT_EQ(r.exitCode, 0) << vketest::ReadFile("battlerun.err");
    std::vector<std::string> got = HashLines(r.out);
    if (got.size() > want.size()) got.resize(want.size());
    EXPECT_EQ(got, want) << extra;
  }
}

TEST_F(BattleRun, DumpShowsTheHashedSections) {
  RunResult r = RunHarness("--mission 0 --steps 5 --dump 5");
  ASSERT_EQ(r.exitCode, 0);
  for (const char* section : {"random:", "units:", "effects:", "steps: 10 5 ", "statistics:", "replay:"})
    EXPECT_NE(r.out.find(section), std::string::npos) << section << "\n" << r.out;
}

}  // namespace
