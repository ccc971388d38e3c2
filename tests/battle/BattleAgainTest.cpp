// Battles run one after another in one process, as the title runs a battle after a battle or a
// replay: each gives the world of the first at every logic step, so nothing the one before leaves
// behind (caches, indexes, pools, the generator) reaches the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/battle/BattleRig.h"
#include "tools/battlerun/BattleRun.h"

namespace {

#ifdef VKE_SANITIZED
constexpr int64_t kSteps = 150;
#else
constexpr int64_t kSteps = 400;
#endif

// The world hash after every logic step of the run.
std::vector<std::string> Hashes(const BattleRunOptions& o) {
  FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  EXPECT_EQ(RunBattle(o, out, stderr), 0);
  std::rewind(out);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, out))
    if (std::strncmp(line, "step ", 5) == 0) lines.push_back(line);
  std::fclose(out);
  return lines;
}

void ExpectSame(const std::vector<std::string>& want, const std::vector<std::string>& got, size_t steps,
                const char* what) {
  SCOPED_TRACE(what);
  ASSERT_GE(want.size(), steps);
  ASSERT_EQ(got.size(), steps);
  for (size_t i = 0; i < steps; ++i) ASSERT_EQ(want[i], got[i]);
}

BattleRunOptions Flight(const char* mission, bool logicOnly) {
  BattleRunOptions o;
  o.mission = mission;
  o.pilot = !logicOnly;
  o.logicOnly = logicOnly;
  o.soundOff = logicOnly;
  o.steps = kSteps;
  o.hashEvery = 1;
  o.difficulty = 0;
  return o;
}

class BattleAgain : public ::testing::Test {
 protected:
  void SetUp() override { battletest::LinkSampleRun(dir_.path()); }
  vketest::ScopedTempDir dir_;
};

// In this order each mission's first run follows other battles: the stress mission's first run
// once took the effect slots as the snow mission had left them.
TEST_F(BattleAgain, ASecondBattleIsTheFirst) {
  for (const BattleRunOptions& o : {Flight("2", false), Flight("bench\\stress0250.vke", true)}) {
    std::vector<std::string> first = Hashes(o);
    ExpectSame(first, Hashes(o), kSteps, o.mission.c_str());
  }
}

BattleRunOptions Recording(const BattleRunOptions& battle, const char* file) {
  BattleRunOptions o = battle;
  o.record = file;
  return o;
}

BattleRunOptions Playback(const char* file) {
  BattleRunOptions o;
  o.replay = file;
  o.steps = kSteps - 1;  // the recording holds the keys up to its last step
  o.hashEvery = 1;
  return o;
}

// The title plays a replay in the game's process, after battles and before the next: the
// recording played back after its battle gives that battle, a battle after the replay is the
// first again, and a battle recorded after a replay records itself, not what was played.
TEST_F(BattleAgain, ARecordingPlayedBackInTheSameProcessIsItsBattle) {
  const BattleRunOptions battle = Flight("2", false);
  const std::vector<std::string> recorded = Hashes(Recording(battle, "flight.rep"));
  ASSERT_TRUE(vketest::FileExists("flight.rep"));
  ExpectSame(recorded, Hashes(Playback("flight.rep")), kSteps - 1, "replay after its battle");
  ExpectSame(recorded, Hashes(battle), kSteps, "battle after the replay");
  ExpectSame(recorded, Hashes(Playback("flight.rep")), kSteps - 1, "replay again");

  Hashes(Playback("flight.rep"));
  const std::vector<std::string> other = Hashes(Recording(Flight("1", false), "other.rep"));
  ExpectSame(other, Hashes(Playback("other.rep")), kSteps - 1, "another mission recorded after a replay");
}

// A mission's log is its folder joined with the LOG name, written as a path: the file lands in
// the mission's folder and no name in the run folder holds a backslash. Its first line names it
// as the mission does.
TEST_F(BattleAgain, AMissionLogLandsInTheMissionsFolder) {
  namespace fs = std::filesystem;
  fs::create_directory("own");
  for (const char* f : {"u01.vke", "u01_place.txt", "u01_script.txt", "u01_comment.txt"})
    fs::copy_file(fs::path("edit") / f, fs::path("own") / f);
  const std::string command = (fs::path(getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string() +
                              " --mission 'own\\u01.vke' --steps 5 >run.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << vketest::ReadFile("run.out");
  const std::string log = vketest::ReadFile("own/u01_log.txt");
  EXPECT_EQ(log.rfind("own\\u01_log.txt:ログの取得を開始します。\r\n", 0), 0u) << log.substr(0, 80);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(".", fs::directory_options::none))
    EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();
}

}  // namespace
