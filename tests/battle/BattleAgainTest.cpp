// Battles run one after another in one process, as the title runs a battle after a battle or a
// replay: each gives the world of the first at every logic step, so nothing the one before leaves
// behind (caches, indexes, pools, the generator) reaches the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

// The title plays a replay in the game's process, after battles and before the next: the
// recording played back after its battle gives that battle, and a battle after the replay is
// the first again.
TEST_F(BattleAgain, ARecordingPlayedBackInTheSameProcessIsItsBattle) {
  BattleRunOptions battle = Flight("2", false);
  BattleRunOptions record = battle;
  record.record = "flight.rep";
  BattleRunOptions replay = battle;
  replay.mission.clear();
  replay.pilot = false;
  replay.replay = "flight.rep";
  replay.steps = kSteps - 1;  // the recording holds the keys up to its last step

  const std::vector<std::string> recorded = Hashes(record);
  ASSERT_TRUE(vketest::FileExists("flight.rep"));
  ExpectSame(recorded, Hashes(replay), kSteps - 1, "replay after its battle");
  ExpectSame(recorded, Hashes(battle), kSteps, "battle after the replay");
  ExpectSame(recorded, Hashes(replay), kSteps - 1, "replay again");
}

}  // namespace
