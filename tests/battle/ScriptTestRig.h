#pragma once
// A script loaded from lines written by the test, run step by step, its mission log read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/script/Script.h"
#include "battle/world/BattlePart.h"
#include "engine/ui/MsgWindowSystem.h"
#include "tests/battle/BattleTestUtil.h"
#include "tests/common/TestUtil.h"

namespace vketest {

class ScriptRig : public ::testing::Test {
 protected:
  static void FreeWindows() {
    for (int i = 0; i < kMsgWindows; ++i) g_MsgWindows.GetWindow(i)->Release();
  }
  void SetUp() override {
    FreeWindows();
    std::memset(&g_MissionSlots[40], 0, sizeof g_MissionSlots[40]);
    std::strcpy(g_MissionSlots[40].logFile, "mission_log.txt");
    g_BattlePart.missionIndex = 40;
    g_BattlePart.eventMode = 0;
    script = std::make_unique<CScript>();
  }
  void TearDown() override {
    script.reset();
    FreeWindows();
  }

  // Loads the lines as a script file (CR LF after each line).
  void Load(const std::vector<std::string>& lines) {
    WriteFile("script.txt", CrLf(lines));
    ASSERT_EQ(script->Load("script.txt"), 0);
  }
  // Runs n logic steps; the result of the last.
  int32_t Step(int n = 1) {
    int32_t r = 0;
    for (int i = 0; i < n; ++i) r = script->Run(++frame);
    return r;
  }
  std::string Log() { return ReadFile("mission_log.txt"); }
  // How often text occurs in the mission log.
  int LogCount(const std::string& text) {
    std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  int32_t F(int n) const { return script->flagValues[n]; }
  int32_t R(int thread, int n) const {
    const CScriptThread& t = script->threads[thread];
    return t.frames[t.depth].regs[n];
  }

  ScopedTempDir dir;
  std::unique_ptr<CScript> script;
  int32_t frame = 0;
};

}  // namespace vketest
