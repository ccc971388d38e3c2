#pragma once
// A battle pool laid out by hand: units with a stand-in mesh at given places, the input
// manager on scripted devices, and the settings and replay the player's controls read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "battle/replay/Replay.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Mesh.h"
#include "engine/input/Input.h"
#include "platform/input/InputBackend.h"
#include "platform/input/ScriptedInput.h"

namespace thinktest {

struct Place {
  float x = 0, y = 0, z = 0;
  int32_t side = 2;
  uint32_t attributes = kUnitAttrAircraft | kUnitAttrTargetable;
  const char* name = "_T_ENEMY";
};

class ThinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPool();
    SetDefaultSettings(g_Settings);
    g_Replay.Rewind(0);
  }
  void TearDown() override {
    if (inputStarted_) {
      g_Input.Release();
      platform::SetInputBackend(nullptr);
    }
  }

  void ClearPool() {
    for (int32_t i = 0; i < kUnitPoolSize; ++i) {
      CUnit& u = g_BattlePart.units[i];
      u.CObject3D::Reset();
      u.Reset();
      u.userId = i;
      for (int32_t c = 0; c < 4; ++c) g_BattlePart.engineSoundHandles[i][c] = 999;
    }
    g_BattlePart.unitCount = 0;
    g_BattlePart.eventMode = 0;
    g_BattlePart.replayPlayback = 0;
  }

  CUnit& Add(int32_t index, const Place& p) {
    CUnit& u = g_BattlePart.units[index];
    u.SetMesh(&mesh_);
    u.SetPosition(p.x, p.y, p.z);
    u.side = p.side;
    u.attributes = p.attributes;
    std::strncpy(u.name, p.name, sizeof u.name - 1);
    if (index + 1 > g_BattlePart.unitCount) g_BattlePart.unitCount = index + 1;
    return u;
  }

  // A keyboard and, when asked, one pad (device 1), then the input manager on them.
  void StartInput(bool pad) {
    backend_.AddKeyboard("Keyboard");
    if (pad) pad_ = backend_.AddPad("Pad", 0);
    platform::SetInputBackend(&backend_);
    ASSERT_EQ(g_Input.Init(nullptr, nullptr), 0);
    g_Input.SetDeadZone(-1, -1, 0);
    inputStarted_ = true;
  }
  platform::ScriptedDevice& Keyboard() { return backend_.Device(0); }
  platform::ScriptedDevice& Pad() { return backend_.Device(pad_); }

  CMesh mesh_;
  platform::ScriptedInput backend_;
  int pad_ = -1;
  bool inputStarted_ = false;
};

}  // namespace thinktest
