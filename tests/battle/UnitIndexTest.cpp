// The slot lists kept beside the unit pool: whole while units are taken and let go during the
// world update, and a fight gives the same world with them as with the scans over every slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/world/BattleFrame.h"
#include "battle/world/UnitIndex.h"
#include "battle/world/WorldHash.h"
#include "platform/system/Clock.h"
#include "tests/battle/BattleRig.h"
#include "tests/battle/UnitPoolFixture.h"

namespace {

std::vector<int32_t> Listed(CUnitIndex::List list) {
  std::vector<int32_t> slots;
  g_UnitIndex.ForEach(list, g_BattlePart.unitCount, [&](int32_t i) {
    slots.push_back(i);
    return true;
  });
  return slots;
}

// Every slot in use whose unit has the list's attribute is listed, in ascending order.
void ExpectWhole(const char* when) {
  SCOPED_TRACE(when);
  const CBattlePart& b = g_BattlePart;
  for (CUnitIndex::List list : {CUnitIndex::kLarge, CUnitIndex::kTargetable}) {
    std::vector<int32_t> listed = Listed(list);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    std::set<int32_t> set(listed.begin(), listed.end());
    for (int32_t i = 0; i < b.unitCount; ++i) {
      const CUnit& u = b.units[i];
      if (!u.GetMesh()) continue;
      bool has = list == CUnitIndex::kLarge ? (u.definition.attributeBits & kUnitAttrLarge) != 0
                                            : (u.attributes & kUnitAttrTargetable) != 0;
      if (has) {
        EXPECT_TRUE(set.count(i)) << "list " << list << " slot " << i;
      }
    }
  }
}

class UnitIndexPool : public pooltest::Pool {
 protected:
  void TearDown() override {
    g_UnitIndex.End();
    pooltest::Pool::TearDown();
  }
};

TEST_F(UnitIndexPool, ListsStayWholeAsSlotsAreTakenAndReused) {
  Def(50, kUnitAttrLarge | kUnitAttrGround);
  Def(51, kUnitAttrTargetable | kUnitAttrAircraft);
  Def(52, kUnitAttrWeapon);
  std::vector<CUnit*> units;
  for (int i = 0; i < 12; ++i) units.push_back(Create(2, 50 + i % 3));
  for (CUnit* u : units) ASSERT_NE(u, nullptr);

  // Not kept: every slot is visited.
  EXPECT_EQ(Listed(CUnitIndex::kLarge).size(), static_cast<size_t>(g_BattlePart.unitCount));

  g_UnitIndex.Begin(g_BattlePart.unitCount);
  ExpectWhole("made from the pool");
  EXPECT_EQ(Listed(CUnitIndex::kLarge).size(), 4u);
  // Let go of two and take their slots again with other kinds, then more beyond the count.
  for (int k : {1, 4}) {
    units[k]->CObject3D::Reset();
    units[k]->Reset();
  }
  CUnit* a = Create(2, 51);
  CUnit* c = Create(2, 50);
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a, units[1]);
  ExpectWhole("slots taken again");
  for (int i = 0; i < 6; ++i) ASSERT_NE(Launch(50 + i % 3), nullptr);
  ExpectWhole("slots beyond the old count");
  EXPECT_FALSE(g_UnitIndex.Contains(CUnitIndex::kLarge, a->userId));
  EXPECT_TRUE(g_UnitIndex.Contains(CUnitIndex::kTargetable, a->userId));

  // Early stop: the first listed slot only.
  int visits = 0;
  g_UnitIndex.ForEach(CUnitIndex::kTargetable, g_BattlePart.unitCount, [&](int32_t) { return ++visits < 1; });
  EXPECT_EQ(visits, 1);
  g_UnitIndex.End();
  EXPECT_FALSE(g_UnitIndex.Active());
}

// With every effect busy the scan steals the slot after the cursor; while the units think the
// pool stays full, so that answer is given without the scan, until the lists are let go.
TEST_F(UnitIndexPool, AFullEffectPoolGivesTheSlotsOfTheScan) {
  CBattlePart& b = g_BattlePart;
  CTexture* picture = &b.effectTextures[0];
  auto fill = [&] {
    for (CEffect& e : b.effects) {
      e.Reset();
      e.SetSprite(picture);
    }
    b.effectCursor = kEffectPoolSize - 3;
  };
  auto take = [&] {
    std::vector<CEffect*> taken;
    for (int i = 0; i < 8; ++i) {
      CEffect* e = b.AllocEffect();
      e->SetSprite(picture);
      taken.push_back(e);
    }
    return taken;
  };
  fill();
  std::vector<CEffect*> scanned = take();
  const int32_t cursor = b.effectCursor;
  fill();
  g_UnitIndex.Begin(b.unitCount);
  EXPECT_EQ(take(), scanned);
  EXPECT_EQ(b.effectCursor, cursor);
  g_UnitIndex.End();
  // Let go between two world updates: found again.
  b.effects[100].Reset();
  g_UnitIndex.Begin(b.unitCount);
  EXPECT_EQ(b.AllocEffect(), &b.effects[100]);
  g_UnitIndex.End();
}

class UnitIndexBattle : public battletest::BattleRig {};

// The searches run from the first logic step on; the sanitizer builds take a shorter fight.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFrames = 200;
#else
constexpr int kFrames = 400;
#endif

// The 250-unit stress mission: the world hash after every logic step, with the lists and with
// the scans over every slot.
TEST_F(UnitIndexBattle, AFightGivesTheWorldOfTheScans) {
  static std::vector<uint64_t> hashes;
  auto run = [&](bool indexed) {
    hashes.clear();
    g_UnitIndex.Enable(indexed);
    platform::SetManualClock(true, 1000000);
    CMission mission;
    EXPECT_EQ(mission.Load("bench\\stress0250.vke"), 0);
    mission.Install(40);
    CBattlePart& b = g_BattlePart;
    b.missionIndex = 40;
    b.userMission = &mission;
    b.Start(0);
    g_BattleStepHook = [] { hashes.push_back(WorldHash()); };
    for (int i = 0; i < kFrames && Frame() == 6; ++i) {
    }
    g_BattleStepHook = nullptr;
    b.End();
    b.userMission = nullptr;
    g_UnitIndex.Enable(true);
    return hashes;
  };
  std::vector<uint64_t> indexed = run(true);
  std::vector<uint64_t> scanned = run(false);
  ASSERT_GT(indexed.size(), static_cast<size_t>(kFrames) * 3 / 4);
  ASSERT_EQ(indexed.size(), scanned.size());
  for (size_t i = 0; i < indexed.size(); ++i) ASSERT_EQ(indexed[i], scanned[i]) << "logic step " << i + 1;
}

}  // namespace
