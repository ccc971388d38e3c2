#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "platform/system/Path.h"
#include "tests/common/TestUtil.h"
#include "tools/databuilder/StressMission.h"

// The benchmark's missions read back as the battle reads them: every placed unit in the
// placement table once, both sides, and a script that puts every group used.
TEST(StressMission, PlacesEveryUnitOfBothSides) {
  vketest::ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(databuilder::WriteStressMissions(dir.path(), error)) << error;
  for (int units : databuilder::kStressSizes) {
    SCOPED_TRACE(units);
    char path[64];
    std::snprintf(path, sizeof path, "bench\\stress%04d.vke", units);
    CMission m;
    ASSERT_EQ(m.Load(path), 0);
    ASSERT_EQ(g_EnemyPlacement.Load(m.placementFile, 0, 0), 0);
    int placed = 0, friends = 0, lastGroup = 0;
    for (int g = 1; g < kPlacementGroups; ++g)
      for (int s = 0; s < kPlacementSlots; ++s) {
        const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
        if (r.unitId == 0) continue;
        ++placed;
        friends += (r.flag & 4) != 0;
        lastGroup = g;
      }
    EXPECT_EQ(placed, units);
    EXPECT_EQ(friends, units / 2);
    EXPECT_EQ(g_EnemyPlacement.Record(0, 0).unitId, 1);  // the player's start
    const std::string script = vketest::ReadFile(platform::MapPath(m.scriptFile));
    EXPECT_NE(script.find("putgroup " + std::to_string(lastGroup) + "\r\n"), std::string::npos);
    EXPECT_EQ(script.find("putgroup " + std::to_string(lastGroup + 1) + "\r\n"), std::string::npos);
  }
}
