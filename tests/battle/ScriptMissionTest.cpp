// The sample missions' scripts in whole battles: the same world hashes across runs, frame
// rates, views, sound and a recording against its replay; pad presses that a script polls;
// an event intro skipped at full speed that ends in the world it ends in when watched.
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "tests/battle/BattleRig.h"

namespace {

using battletest::BattleRig;

struct RunResult {
  int exitCode = -1;
  std::string out;
};

RunResult RunHarness(const std::string& args) {
  std::string binary = (std::filesystem::path(getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string();
  RunResult r;
  FILE* p = popen((binary + " " + args + " 2>battlerun.err").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The "step N HASH" lines before the step given.
std::vector<std::string> HashLines(const std::string& out, long before = -1) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (line.rfind("step ", 0) == 0 && (before < 0 || std::atol(line.c_str() + 5) < before)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

long ResultStep(const std::string& out) {
  long last = -1;
  size_t at = out.find("result ");
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "result %*d steps %ld", &last);
  return last;
}

class ScriptMissionRun : public ::testing::Test {
 protected:
  void SetUp() override { battletest::LinkSampleRun(dir_.path()); }
  vketest::ScopedTempDir dir_;
};

// The thread, call, counter, random and query mission flown to its result, and its replay.
TEST_F(ScriptMissionRun, ThreadedMissionHashesHoldAcrossRunsRatesAndItsReplay) {
  const std::string base = "--mission 'edit\\u02.vke' --difficulty 0 --steps 5000 --to-result --hash-every 30";
  RunResult first = RunHarness(base + " --record u02.rep");
  ASSERT_EQ(first.exitCode, 0) << vketest::ReadFile("battlerun.err");
  long last = ResultStep(first.out);
  ASSERT_GT(last, 600) << first.out;
  std::vector<std::string> want = HashLines(first.out, last);
  ASSERT_GT(want.size(), 20u);
  for (const char* extra : {"", " --rate 15", " --rate 20 --view 1 --sound off"}) {
    RunResult r = RunHarness(base + extra);
    EXPECT_EQ(ResultStep(r.out), last) << extra;
    EXPECT_EQ(HashLines(r.out, last), want) << extra;
  }
  for (const char* extra : {" --speed 10 --rate 15"}) {
    RunResult r = RunHarness("--replay u02.rep --steps " + std::to_string(last - 1) + " --hash-every 30" + extra);
    ASSERT_EQ(r.exitCode, 0) << vketest::ReadFile("battlerun.err");
    std::vector<std::string> got = HashLines(r.out);
    if (got.size() > want.size()) got.resize(want.size());
    EXPECT_EQ(got, want) << extra;
  }
}

// The event intro and unit commands of the third mission in a recording and its replay; the
// first user mission across runs and rates.
TEST_F(ScriptMissionRun, EventMissionReplaysAndUserMissionRepeats) {
  RunResult rec = RunHarness("--mission 2 --difficulty 0 --steps 1500 --to-result --hash-every 15 --record m03.rep");
  ASSERT_EQ(rec.exitCode, 0) << vketest::ReadFile("battlerun.err");
  long last = ResultStep(rec.out);
  if (last < 0) last = 1501;
  std::vector<std::string> want = HashLines(rec.out, last);
  ASSERT_GT(want.size(), 20u);
  RunResult replay = RunHarness("--replay m03.rep --steps " + std::to_string(last - 1) + " --hash-every 15 --speed 5");
  ASSERT_EQ(replay.exitCode, 0) << vketest::ReadFile("battlerun.err");
  std::vector<std::string> got = HashLines(replay.out);
  if (got.size() > want.size()) got.resize(want.size());
  EXPECT_EQ(got, want);

  const std::string user = "--mission 'edit\\u01.vke' --difficulty 0 --steps 900 --hash-every 15";
  RunResult first = RunHarness(user);
  ASSERT_EQ(first.exitCode, 0) << vketest::ReadFile("battlerun.err");
  ASSERT_EQ(HashLines(first.out).size(), 60u);
  for (const char* extra : {"", " --rate 15 --sound off"})
    EXPECT_EQ(HashLines(RunHarness(user + extra).out), HashLines(first.out)) << extra;
}

// A mission named with '/' gives its script the mission's folder, as one named with '\' does:
// the script's music and voices are found and the battle is the same.
TEST_F(ScriptMissionRun, MissionNamedWithSlashesFindsItsScriptsFiles) {
  namespace fs = std::filesystem;
  // The mission's files in a folder of this test's own, so that its log is not another test's.
  fs::create_directory("fly");
  for (const fs::directory_entry& e : fs::directory_iterator("mission"))
    fs::create_symlink(fs::absolute(e.path()), fs::path("fly") / e.path().filename());
  const std::string steps = " --steps 300 --hash-every 100";
  RunResult back = RunHarness("--mission 'fly\\m01.vke'" + steps);
  ASSERT_EQ(back.exitCode, 0) << vketest::ReadFile("battlerun.err");
  RunResult slash = RunHarness("--mission fly/m01.vke" + steps);
  ASSERT_EQ(slash.exitCode, 0) << vketest::ReadFile("battlerun.err");
  std::string log = vketest::ReadFile("fly/m01_log.txt");
  EXPECT_NE(log.find("MSG-> [fly/bgm_mission.wav]("), std::string::npos) << log;
  EXPECT_NE(log.find("MSG-> [fly/voice\\m01_01.wav]("), std::string::npos) << log;
  EXPECT_EQ(log.find("がオープンできません"), std::string::npos) << log;
  EXPECT_EQ(HashLines(slash.out), HashLines(back.out));
  EXPECT_EQ(HashLines(slash.out).size(), 3u);
}

std::vector<uint64_t> g_hashes;
std::vector<int32_t> g_eventModes;
void HashStep() {
  g_hashes.push_back(WorldHash());
  g_eventModes.push_back(g_BattlePart.eventMode);
}

class ScriptMission : public BattleRig {
 protected:
  void SetUp() override {
    BattleRig::SetUp();
    g_hashes.clear();
    g_eventModes.clear();
  }
  void TearDown() override {
    g_BattleStepHook = nullptr;
    BattleRig::TearDown();
  }
  void StartPlaying() {
    g_BattleStepHook = HashStep;
    ASSERT_EQ(Frame(), 6);
    ASSERT_EQ(g_BattlePart.step, 10);
  }
  int32_t Press(int32_t button, int32_t rate = 60) {
    Hold(button, true);
    int32_t code = Frame(rate);
    Hold(button, false);
    return code;
  }
  // Ends the battle and chooses Replay in its result menu, up to the playback's first step.
  void ReplayFromResultMenu() {
    g_BattlePart.endCode = 3;
    ASSERT_TRUE(RunUntilStep(20));
    for (int i = 0; i < 20; ++i) Frame();
    ASSERT_NE(g_BattlePart.menuWindow, nullptr);
    g_BattlePart.menuWindow->SetCursor(1);  // Replay
    Hold(8, true);
    Frame();
    Hold(8, false);
    Frame();
    ASSERT_TRUE(RunUntilStep(0));
  }
};

// A missile button that the script counts through getpadtrg: the replay sees the same presses.
TEST_F(ScriptMission, PolledPressesReplayAsTheyWereFlown) {
  CMission mission;
  ASSERT_EQ(mission.Load("edit\\u02.vke"), 0);
  mission.Install(40);
  g_BattlePart.missionIndex = 40;
  g_BattlePart.userMission = &mission;
  StartPlaying();
  for (int i = 0; i < 300; ++i) {
    // The first presses fall in the player's first steps, which the recording leaves empty.
    if (i < 3 || i % 25 == 10)
      Press(8, i % 2 ? 60 : 30);
    else
      Frame(i % 3 ? 60 : 15);
    ASSERT_EQ(g_BattlePart.step, 10) << i;
  }
  g_BattleStepHook = nullptr;
  const int32_t counted = g_BattlePart.script.flagValues[1];
  EXPECT_GE(counted, 10);
  std::vector<uint64_t> recorded = g_hashes;

  ASSERT_NO_FATAL_FAILURE(ReplayFromResultMenu());
  g_hashes.clear();
  g_BattleStepHook = HashStep;
  while (g_hashes.size() < recorded.size() && g_BattlePart.step <= 10) Frame(15);
  g_BattleStepHook = nullptr;
  ASSERT_EQ(g_BattlePart.replayPlayback, 1);
  ASSERT_GE(g_hashes.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(g_hashes[i], recorded[i]) << "step " << i;
  EXPECT_EQ(g_BattlePart.script.flagValues[1], counted);
}

// The intro of the third sample mission watched, and skipped with the missile button while it
// runs: once it is over, both battles are the same at every step.
TEST_F(ScriptMission, SkippedIntroEndsInTheWatchedWorld) {
  auto fly = [&](bool skip) {
    g_hashes.clear();
    g_eventModes.clear();
    g_BattlePart.missionIndex = 2;
    StartPlaying();
    bool sawEvent = false, skipped = false;
    for (int i = 0; i < 2000 && g_hashes.size() < 800 && g_BattlePart.step == 10; ++i) {
      sawEvent = sawEvent || g_BattlePart.eventMode == 1;
      if (skip && !skipped && sawEvent && i > 20) {
        skipped = true;
        Press(8);
        EXPECT_EQ(g_BattlePart.eventMode, -1);
      } else {
        Frame();
      }
    }
    EXPECT_TRUE(sawEvent);
    g_BattleStepHook = nullptr;
  };
  fly(false);
  std::vector<uint64_t> watched = g_hashes;
  std::vector<int32_t> watchedModes = g_eventModes;
  g_BattlePart.End();
  fly(true);

  // The first step of the battle after the intro, in each.
  auto after = [](const std::vector<int32_t>& modes) {
    size_t i = 0;
    while (i < modes.size() && modes[i] == 0) ++i;
    while (i < modes.size() && modes[i] != 0) ++i;
    return i;
  };
  size_t end = after(watchedModes);
  ASSERT_LT(end + 60, watchedModes.size());
  EXPECT_EQ(after(g_eventModes), end);
  EXPECT_NE(std::find(g_eventModes.begin(), g_eventModes.end(), -1), g_eventModes.end());
  size_t common = std::min(watched.size(), g_hashes.size());
  EXPECT_GT(common, end + 60);
  for (size_t i = end; i < common; ++i) ASSERT_EQ(g_hashes[i], watched[i]) << "step " << i << " of " << common;
}

// A cut-scene that waits for a press before the battle starts: the player's aircraft does not
// fly during it, yet the press reaches the script, and its replay goes on at the same step.
TEST_F(ScriptMission, EventSceneSeesThePressItWaitsForLiveAndInItsReplay) {
  vketest::WriteFile("pad.vke",
                     "VERSION 1\r\nNAME pad\r\nFIELD 8\r\nENVIRMENT 2\r\nSCRIPT pad_script.txt\r\n"
                     "ENEMYPLACE edit\\u02_place.txt\r\nNO_BRIEFING\r\n");
  vketest::WriteFile("pad_script.txt",
                     "#start\r\n\tputgroup 0\r\n\tevent ON\r\n#wait\r\n\tgetpadtrg PAD_WEAPON\r\n"
                     "\tjump R0 != 0 go\r\n\tsystem\r\n\tjump 0 == 0 wait\r\n#go\r\n\tset F1 = 1\r\n"
                     "\tevent OFF\r\n#idle\r\n\twaittime 1\r\n\tjump 0 == 0 idle\r\n#end\r\n");
  CMission mission;
  ASSERT_EQ(mission.Load("pad.vke"), 0);
  mission.Install(40);
  g_BattlePart.missionIndex = 40;
  g_BattlePart.userMission = &mission;
  StartPlaying();
  for (int i = 0; i < 20; ++i) Frame(i % 2 ? 60 : 30);
  ASSERT_EQ(g_BattlePart.eventMode, 1);
  Press(13, 30);
  EXPECT_EQ(g_BattlePart.script.flagValues[1], 1) << "the scene never saw the press";
  EXPECT_EQ(g_BattlePart.eventMode, 0);
  for (int i = 0; i < 40; ++i) Frame(i % 3 ? 60 : 15);
  g_BattleStepHook = nullptr;
  const std::vector<uint64_t> recorded = g_hashes;
  const std::vector<int32_t> modes = g_eventModes;

  ASSERT_NO_FATAL_FAILURE(ReplayFromResultMenu());
  g_hashes.clear();
  g_eventModes.clear();
  g_BattleStepHook = HashStep;
  while (g_hashes.size() < recorded.size() && g_BattlePart.step <= 10) Frame(20);
  g_BattleStepHook = nullptr;
  ASSERT_EQ(g_BattlePart.replayPlayback, 1);
  ASSERT_GE(g_hashes.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) {
    ASSERT_EQ(g_eventModes[i], modes[i]) << "step " << i;
    ASSERT_EQ(g_hashes[i], recorded[i]) << "step " << i;
  }
  EXPECT_EQ(g_BattlePart.script.flagValues[1], 1);
}

}  // namespace
