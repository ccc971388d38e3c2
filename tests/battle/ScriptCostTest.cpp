// Hostile mission scripts: statements that load files, fill the pool or scan it, looped without
// a wait in every thread, and units sent far beyond the field.
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/effects/Effects.h"
#include "battle/script/Script.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/audio/AudioDevice.h"
#include "tests/battle/UnitPoolFixture.h"

namespace {

// Sixty steps of the worst script in the release build take about 0.06 s of processor time;
// processor time, not the wall clock, so that a loaded machine does not fail the test.
#if defined(VKE_SANITIZED)
constexpr double kSecondsFor60Steps = 4.0;
#else
constexpr double kSecondsFor60Steps = 1.0;
#endif

double SecondsSince(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

class ScriptCost : public pooltest::Pool {
 protected:
  void SetUp() override {
    pooltest::Pool::SetUp();
    for (int i = 0; i < kMsgWindows; ++i) g_MsgWindows.GetWindow(i)->Release();
    std::strcpy(g_MissionSlots[40].logFile, "mission_log.txt");
    g_BattlePart.missionIndex = 40;
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    ASSERT_EQ(g_Sound.Create(nullptr), 0);
    script = std::make_unique<CScript>();
  }
  void TearDown() override {
    script.reset();
    g_Sound.Release();
    platform::SetAudioBackend(platform::AudioBackend::Sdl);
    for (int i = 0; i < kMsgWindows; ++i) g_MsgWindows.GetWindow(i)->Release();
    pooltest::Pool::TearDown();
  }
  void Load(const std::vector<std::string>& lines) {
    vketest::WriteFile("script.txt", vketest::CrLf(lines));
    ASSERT_EQ(script->Load("script.txt"), 0);
  }
  // Every thread loops on the statement without a wait.
  static std::vector<std::string> Looping(const std::string& statement) {
    std::vector<std::string> lines;
    for (int t = 1; t < kScriptThreads; ++t) lines.push_back("createthread " + std::to_string(t) + " loop");
    lines.insert(lines.end(), {"#loop", statement, "jump 0 == 0 loop"});
    return lines;
  }

  int32_t F(int n) const { return script->flagValues[n]; }
  int32_t R(int thread, int n) const {
    const CScriptThread& t = script->threads[thread];
    return t.frames[t.depth].regs[n];
  }

  std::unique_ptr<CScript> script;
};

TEST_F(ScriptCost, LoopsOnCostlyStatementsInEveryThreadKeepTheStepShort) {
  vketest::WriteFile("w.wav", pooltest::ShortWave());
  pooltest::Pool::Def(20, kUnitAttrGround);
  g_EnemyPlacement.LoadFromMemory("#EnemyPlace\r\n", 13, "test", 0, 0);
  for (int slot = 0; slot < kPlacementSlots; ++slot) {
    PlacementRecord r{};
    r.unitId = 20;
    r.label = 3;
    g_Map.GetCentre(&r.position);
    g_EnemyPlacement.SetRecord(2, slot, r);
  }
  const struct {
    const char* statement;
    bool fullPool;  // every slot holds a unit with label 3
  } cases[] = {{"playwave VOICE w.wav", false},
               {"playwave BGM missing.wav", false},
               {"createsprite L1 20 0 0 8 8", false},
               {"putgroup 2", false},
               {"loadse 20 w.wav", false},
               {"setpos L3 100 0 100", true},
               {"setparent L3 L3", true},
               {"getlength L3 L3", true},
               {"releaseobject L3", true},
               {"message BLUE a b", false},
               {"event ON", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    pooltest::ClearPools();
    g_BattlePart.missionIndex = 40;
    if (c.fullPool) {
      while (CUnit* u = Create(2, 20)) u->label = 3;
      ASSERT_EQ(g_BattlePart.unitCount, kUnitPoolSize);
    }
    Load(Looping(c.statement));
    const std::clock_t start = std::clock();
    for (int32_t frame = 1; frame <= 60; ++frame) script->Run(frame);
    EXPECT_LT(SecondsSince(start), kSecondsFor60Steps);
  }
}

// A bomb lays 200 smoke puffs; on a pool whose every effect is busy each one recycles a slot, and
// the steps between let a few go. Looped in every thread, waiting a step after each bomb and not.
TEST_F(ScriptCost, BombLoopsOnAFullEffectPoolKeepTheStepShort) {
  CBattlePart& b = g_BattlePart;
  pooltest::Pool::Def(20, kUnitAttrGround);
  std::vector<std::string> waiting = Looping("bomb L0 20");
  waiting.insert(waiting.end() - 1, "waitframe 1");
  const struct {
    const char* form;
    std::vector<std::string> lines;
  } cases[] = {{"waiting", waiting}, {"without a wait", Looping("bomb L0 20")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    pooltest::ClearPools();
    g_BattlePart.missionIndex = 40;
    ASSERT_NE(Create(2, 20), nullptr);
    // Glows without a parent only age: they stay until a puff takes their slot.
    for (int32_t i = 0; i < kEffectPoolSize; ++i) {
      b.effects[i].effectType = 9;
      b.effects[i].SetSprite(&b.effectTextures[9]);
      g_EffectOccupancy.Mark(i);
    }
    Load(c.lines);
    const std::clock_t start = std::clock();
    for (int32_t frame = 1; frame <= 60; ++frame) {
      script->Run(frame);
      g_EffectOccupancy.StepPool(b.effects, b.effectCursor);
    }
    EXPECT_LT(SecondsSince(start), kSecondsFor60Steps);
  }
}

// Fifteen threads spinning on a file statement share the step's work, each resumes at the
// statement it stopped before, and the thread after them still runs every step.
TEST_F(ScriptCost, TheStepsWorkIsSharedAndEachThreadResumesWhereItStopped) {
  vketest::WriteFile("w.wav", pooltest::ShortWave());
  std::vector<std::string> lines;
  for (int t = 1; t < 15; ++t) lines.push_back("createthread " + std::to_string(t) + " heavy");
  lines.insert(lines.end(), {"createthread 15 light", "#heavy", "set R1 += 1", "playwave VOICE w.wav", "set R2 += 1",
                             "jump 0 == 0 heavy", "#light", "set F15 += 1", "system", "jump 0 == 0 light"});
  Load(lines);
  int32_t before = 0;
  for (int step = 1; step <= 10; ++step) {
    script->Run(step);
    int32_t total = 0;
    for (int t = 0; t < 15; ++t) {
      SCOPED_TRACE(t);
      EXPECT_GE(R(t, 1) - R(t, 2), 0) << "no statement skipped or run twice";
      EXPECT_LE(R(t, 1) - R(t, 2), 1);
      EXPECT_GT(R(t, 1), step - 1) << "every spinning thread gets its share";
      total += R(t, 1);
    }
    EXPECT_LE(total - before, kScriptWorkBudget / kScriptFileCost + 2 * kScriptThreads) << step;
    before = total;
    EXPECT_EQ(F(15), step);
  }
}

// The steps in which a budget cut a turn, by its statements or by its share of the step's work,
// counted once a step however many threads were cut; a load starts the count again.
TEST_F(ScriptCost, StepsWithACutTurnAreCountedOnceEach) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int32_t cut;
  } cases[] = {
      {"a loop without a wait", {"#a", "jump 0 == 0 a"}, 3},
      {"every thread looping", Looping("set R1 += 1"), 3},
      {"a loop that waits", {"#a", "set R0 += 1", "system", "jump 0 == 0 a"}, 0},
      {"12000 statements, then a wait",
       {"createthread 1 idle", "#a", "set R0 += 1", "jump R0 < 6000 a", "waitframe -1", "#idle", "waittime 100",
        "jump 0 == 0 idle"},
       1},
  };
  for (const auto& c : cases) {
    Load(c.lines);
    for (int step = 1; step <= 3; ++step) script->Run(step);
    EXPECT_EQ(script->CutSteps(), c.cut) << c.what;
  }
  Load({"waitframe -1"});
  EXPECT_EQ(script->CutSteps(), 0);
}

// Finite work beside idle threads ends in its step: they draw nothing from the step's work, in
// the step that starts them (each runs one statement) and in the steps they wait.
TEST_F(ScriptCost, FiniteWorkBesideIdleThreadsEndsInItsStep) {
  std::vector<std::string> lines;
  for (int t = 1; t < kScriptThreads; ++t) lines.push_back("createthread " + std::to_string(t) + " idle");
  lines.insert(lines.end(),
               {"#first", "set R0 += 1", "jump R0 < 1000 first", "set F1 = 1", "system", "#second", "set R1 += 1",
                "jump R1 < 1000 second", "set F2 = 1", "waitframe -1", "#idle", "waittime 100", "jump 0 == 0 idle"});
  Load(lines);
  script->Run(1);
  EXPECT_EQ(F(1), 1) << "beside threads started in the step";
  script->Run(2);
  EXPECT_EQ(F(2), 1) << "beside waiting threads";
  EXPECT_EQ(Count(vketest::ReadFile("mission_log.txt"), "ERR->"), 0);
}

// A statement beyond the whole step's work runs, and its thread sits out steps to pay for it.
TEST_F(ScriptCost, AThreadBeyondItsShareSitsOutWhatItOverdrew) {
  vketest::WriteFile("big.wav", std::string(64 * kScriptWorkBudget, 'x'));
  Load({"createthread 1 light", "#heavy", "loadse 20 big.wav", "set F0 += 1", "jump 0 == 0 heavy", "#light",
        "set F1 += 1", "system", "jump 0 == 0 light"});
  for (int step = 1; step <= 30; ++step) script->Run(step);
  EXPECT_GT(F(0), 5);
  EXPECT_LT(F(0), 20) << "one load a step would be 30";
  EXPECT_GE(F(1), 15) << "the other thread runs in most steps";
}

// What a thread pays back of an overdraft is not given to it again in the same step: alone, with
// statements that cost two fifths of a step each, it does the steps' work and one statement more.
TEST_F(ScriptCost, WhatAThreadPaysBackIsNotGivenAgain) {
  vketest::WriteFile("mid.wav", std::string(64 * (2 * kScriptWorkBudget / 5), 'x'));
  Load({"#heavy", "loadse 20 mid.wav", "set F0 += 1", "jump 0 == 0 heavy"});
  for (int step = 1; step <= 30; ++step) script->Run(step);
  EXPECT_LE(F(0), 30 * 5 / 2 + 1);
  EXPECT_GE(F(0), 30 * 5 / 2 - 5);
}

// The charges do not hang on what the world must not depend on: a sound device, a mission log.
TEST_F(ScriptCost, TheScriptsPaceIsTheSameWithoutSoundOrLog) {
  vketest::WriteFile("big.wav", std::string(16 * kScriptWorkBudget, 'x'));
  vketest::WriteFile("w.wav", pooltest::ShortWave());
  std::vector<std::string> lines = Looping("loadse 20 big.wav");
  lines.insert(lines.end() - 1, {"getpos L9", "playwave VOICE w.wav", "set F0 += 1"});
  int32_t counts[2] = {};
  for (int quiet = 0; quiet < 2; ++quiet) {
    if (quiet) {
      g_Sound.Release();
      g_MissionSlots[40].logFile[0] = 0;
      script = std::make_unique<CScript>();
    }
    Load(lines);
    for (int32_t step = 1; step <= 20; ++step) script->Run(step);
    counts[quiet] = F(0);
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_EQ(counts[0], counts[1]);
}

// Sounds taken at a unit sent far beyond the field: no distance may overflow on the way to the
// mixer, whatever the effects' group volume adds.
TEST_F(ScriptCost, SoundsOfUnitsFarBeyondTheFieldStaySilent) {
  vketest::WriteFile("w.wav", pooltest::ShortWave());
  for (int32_t slot : {12, 13, 24, 25}) ASSERT_EQ(g_Sound.LoadFile(slot, "w.wav", 1, 0), 0);
  g_Sound.SetGroupVolume(0, -100);
  pooltest::Pool::Def(20, kUnitAttrAircraft).weapon2 = 41;
  pooltest::Pool::Def(41, kUnitAttrWeapon);
  CUnit* u = Create(1, 20);
  ASSERT_NE(u, nullptr);
  u->definition.weapon2 = 41;
  Load({"setpos L0 500000000 0 0", "bomb L0 20", "shootmissile L0 L0", "setpos L0 -1e30 0 0", "bomb L0 20",
        "waitframe -1"});
  script->Run(1);
  EXPECT_LT(u->GetWorldPosition().x, -1e29f);
  EXPECT_EQ(g_Sound.GetStatus(12, -1) & 2, 2);
  EXPECT_EQ(g_Sound.GetStatus(25, -1) & 2, 2) << "the launch sound";
  g_Sound.SetGroupVolume(0, 0);
}

}  // namespace
