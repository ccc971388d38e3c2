#pragma once
// A screen under test: the graphics object on the recording device, an archive with the window
// skins, clean unit tables and mission slots, and one logic step run the way the frame shape
// runs it, with the buttons given by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/frame/FrameStep.h"
#include "game/frame/PartFrame.h"
#include "tests/engine/MeshTestUtil.h"
#include "tests/engine/MsgWindowFixture.h"

namespace screentest {

struct Buttons : PartButtons {
  Buttons() { std::memset(static_cast<PartButtons*>(this), 0, sizeof(PartButtons)); }
  Buttons& Press(int b) {
    pressed[b] = held[b] = repeat[b] = 1;
    return *this;
  }
  Buttons& Hold(int b) {
    held[b] = 1;
    return *this;
  }
};

// One logic step and one draw, as the frame shape runs them at 60 frames a second.
template <class Part>
int32_t OneStep(Part& part, int32_t ownCode, const PartButtons& b = Buttons()) {
  if (part.IsEntering()) part.Enter();
  int32_t r = part.Step(b);
  part.UpdateBackground();
  g_MsgWindows.UpdateAll(b.held, b.pressed, b.repeat);
  ++part.frameCounter;
  if constexpr (requires { part.AfterStep(); }) part.AfterStep();
  part.Draw();
  if constexpr (requires { part.AfterDraw(); }) part.AfterDraw();
  if (r != ownCode) {
    part.Leave();
    part.frameCounter = 0;
  }
  return r;
}

class Screen : public meshtest::Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    std::string error;
    ASSERT_TRUE(msgwintest::WriteSkinArchive(tmp_.path() + "/screens.dpd", error)) << error;
    ASSERT_EQ(g_DataLink.Open("screens.dpd"), 1);
    for (int i = 0; i < kUnitDefinitionCount; ++i) {
      g_UnitDefinitions[i] = UnitDefinition{};
      g_UnitDefinitionFiles[i] = UnitDefinitionFiles{};
    }
    for (int i = 0; i < kMissionSlotCount; ++i) {
      g_MissionSlots[i] = MissionSlot{};
      g_BriefingSlots[i] = BriefingSlot{};
      for (auto& row : g_BriefingSlots[i].briefingGroups)
        for (auto& g : row) g = -1;
    }
    g_GameRecord = GameRecord{};
    g_BattlePart.missionIndex = 0;
    g_BattlePart.networkGame = 0;
    g_FrameRate = 60;
  }
  void TearDown() override {
    g_MsgWindows.Release();
    msgwintest::FreeSkinEntries(g_DataLink);
    Rec::TearDown();
  }

  void Define(int id, const char* name, uint32_t attributes) {
    UnitDefinition& d = g_UnitDefinitions[id];
    std::snprintf(d.selectionName, sizeof d.selectionName, "%s", name);
    std::snprintf(d.briefingName, sizeof d.briefingName, "%s", name);
    d.attributeBits = attributes;
  }

  // A placement file of the records given as {group, slot, unit id, flag, x, y, z}.
  struct Placed {
    int group, slot, unitId, flag;
    float x, y, z;
  };
  std::string Placement(const std::vector<Placed>& records) {
    std::string s = "#EnemyPlace\r\n";
    char line[512];
    for (const Placed& p : records) {
      std::snprintf(line, sizeof line,
                    "Enemy: %d %d\r\nmodel_id: %d\r\npos: %f %f %f\r\nrot: 0 0 0\r\nflag: %d\r\nlevel: 0\r\n"
                    "label: 0\r\ndata: 0 0 0 0\r\n\r\n",
                    p.group, p.slot, p.unitId, p.x, p.y, p.z, p.flag);
      s += line;
    }
    return Write("place.txt", s);
  }
};

}  // namespace screentest
