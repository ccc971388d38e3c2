/*
 * Loads each placement file of the sample data, creates its records as units in a cleared pool and
 * compares the battle's 27 statistics counters with a separate reckoning from flags and
 * definitions. A few totals at the end make sure that the data really contained the special cases.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "tests/battle/UnitPoolFixture.h"

namespace {

using pooltest::Pool;
using S = MissionStatistics;

// Adds up what a placement should count, without using the battle's own counting, so an error
// there can't hide in both. Children are followed through the definition lists.
struct Expected {
  int32_t counters[27] = {};
  void Add(int32_t kind, uint32_t flags, int32_t definition, int32_t depth) {
    const UnitDefinition& d = g_UnitDefinitions[definition];
    // An OBJECT definition acts as if its placement carried these flags; 0x20 then makes the side
    // 0, which isn't counted.
    if (d.attributeBits & kUnitAttrObject) flags |= 0x21;
    const int32_t side = (flags & 0x20) ? 0 : kind;
    if (side > 0 && !(d.attributeBits & kUnitAttrWeapon)) {
      const int32_t k = (d.attributeBits & kUnitAttrAircraft) ? S::kAir : S::kGround;
      const int32_t group = side == 1 ? S::kFriend : S::kEnemy;
      for (int32_t c : {S::kTotal, S::kAlive}) {
        for (int32_t kk : {static_cast<int32_t>(S::kAll), k}) {
          ++counters[S::Index(group, c, kk)];
          // A target is counted twice, as an enemy and as a target. A friend with the same flag
          // adds nothing here.
          if (group == S::kEnemy && (flags & kUnitFlagTarget)) ++counters[S::Index(S::kTarget, c, kk)];
        }
      }
    }
    if ((flags & kUnitFlagNoChildren) || !d.children || depth >= 16) return;
    // Children keep the kind but just the flags in 0x1000002. The 0x20 of an uncounted parent is
    // dropped, so its children can count.
    for (int32_t i = 0; i < kChildrenPerUnit && d.children[i]; ++i)
      Add(kind, flags & 0x1000002, d.children[i]->unitId, depth + 1);
  }
};

// Every placement of the sample campaign and the user mission, created as the script's
// putgroup does it, gives the statistics the placements describe.
TEST_F(Pool, EverySamplePlacementCreatesAndCountsByItsFlags) {
  const char* source = std::getenv("VKE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string data = std::string(source) + "/data";
  // The package, the folders and the files named in them are all given relative to the data
  // folder.
  ASSERT_EQ(chdir(data.c_str()), 0);
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  int32_t children = 0, friends = 0, objects = 0, uncounted = 0, crosses = 0;
  std::vector<std::string> files;
  for (const char* folder : {"mission", "edit"}) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 10 && name.compare(name.size() - 10, 10, "_place.txt") == 0)
        files.push_back(std::string(folder) + "\\" + name);
    }
  }
  // A directory is listed in no fixed order; sorting keeps runs alike.
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 4u);
  for (const std::string& path : files) {
    const char* file = path.c_str();
    SCOPED_TRACE(file);
    pooltest::ClearPools();
    // The files' centre (2500, 2500) onto the map's centre.
    ASSERT_EQ(g_EnemyPlacement.Load(file, 0, -5000), 0);
    Expected expected;
    for (int32_t g = 0; g < 384; ++g) {
      for (int32_t s = 0; s < 16; ++s) {
        const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
        if (r.unitId <= 1) continue;
        const uint32_t flags = static_cast<uint32_t>(r.flag);
        // Bit 0x1 is tested first and wins over the friend bits 0x14; with none of them set the
        // unit is an enemy.
        const int32_t kind = (flags & 0x1) ? -1 : (flags & 0x14) ? 1 : 2;
        const int32_t before = g_BattlePart.GetUnitCount();
        UnitSpawnParams p{kind, r.unitId, r.level, r.label, flags, r.position, r.rotation, nullptr};
        CUnit* u = g_BattlePart.CreateUnit(p);
        ASSERT_NE(u, nullptr) << g << " " << s;
        expected.Add(kind, flags, r.unitId, 0);
        // Nothing is freed in between, so the slots from the old count upwards hold what this call
        // created, children included.
        for (int32_t i = before; i < g_BattlePart.GetUnitCount(); ++i) {
          const CUnit& c = g_BattlePart.units[i];
          children += c.HasAncestor(u) && !(c.attributes & kUnitAttrWeapon);
        }
        friends += u->side == 1;
        objects += u->side <= 0;
        uncounted += u->hp == 9999;
        crosses += u->GetShapeMode() == 16;
      }
    }
    for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(g_BattlePart.statistics.counters[i], expected.counters[i]) << i;
  }
  // The user mission holds a ship with turrets, friends and guards, an object, an uncounted
  // unit and a crossed-plane unit.
  EXPECT_EQ(children, 2);
  EXPECT_GE(friends, 2);
  EXPECT_GE(objects, 2);
  EXPECT_GE(uncounted, 2);
  EXPECT_GE(crosses, 1);
}

}  // namespace
