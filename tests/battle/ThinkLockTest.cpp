/*
 * Checks how the player's lock target is chosen, stepped through and kept. ChooseLockTarget is
 * driven with a hand-made button array, one call for each step, and works on fields of the player
 * unit; FindLockTarget on the battle part is also tested directly. The fixture puts the player at
 * the origin with a weapon that has an air range and no ground range. The table tests call SetUp
 * again for each case, so no unit or target carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "battle/data/PackageDefs.h"
#include "tests/battle/ThinkFixture.h"

using thinktest::Place;
using thinktest::ThinkTest;

namespace {

constexpr int32_t kMissile = 40;  // a definition index for the player's main weapon

class LockTest : public ThinkTest {
 protected:
  void SetUp() override {
    ThinkTest::SetUp();
    std::memset(&g_UnitDefinitions[kMissile], 0, sizeof g_UnitDefinitions[kMissile]);
    // The rest of the definition is zero, so the weapon check can pass air targets but no ground
    // targets.
    g_UnitDefinitions[kMissile].rangeAir = 3000;
    player = &Add(0, {0, 0, 0, 1, kUnitAttrAircraft | kUnitAttrTargetable, "_T_PLAYER"});
    player->weaponIds[0] = kMissile;
    player->currentSlot = 0;
    player->userCounter = 1;  // off the every-10th-step checks
  }
  // Holds button 12 or 14 for n steps, then releases it for one.
  void Hold(int32_t button, int32_t n) {
    int32_t held[32] = {};
    held[button] = 128;
    for (int32_t i = 0; i < n; ++i) player->ChooseLockTarget(held);
    held[button] = 0;
    player->ChooseLockTarget(held);
  }
  CUnit* player = nullptr;
};

}  // namespace

TEST_F(LockTest, ShortPressesStepTheLockLongHoldKeepsIt) {
  CUnit& a = Add(2, {0, 0, 200});
  CUnit& b = Add(3, {0, 0, 300});
  CUnit& c = Add(4, {0, 0, 400});
  player->target = &b;
  player->keepTarget = 1;
  // Button 12 steps to the next farther target, from 300 to 400, and gives up a kept one. Button
  // 14 steps to the next nearer.
  Hold(12, 5);
  EXPECT_EQ(player->target, &c);
  EXPECT_EQ(player->keepTarget, 0);
  EXPECT_EQ(player->lockHold, 0);
  Hold(14, 5);
  EXPECT_EQ(player->target, &b);
  // 30 steps still count as a short press and move the lock from b to a; 31 are a long hold and
  // leave it at a.
  Hold(14, 30);
  EXPECT_EQ(player->target, &a);
  Hold(12, 31);
  EXPECT_EQ(player->target, &a);

  // While the hold passes 30 steps the view turns to the target.
  c.SetPosition(300, 0, 300);
  player->target = &c;
  int32_t held[32] = {};
  held[12] = 128;
  for (int32_t i = 0; i < 31; ++i) player->ChooseLockTarget(held);
  EXPECT_EQ(player->lockHold, 31);
  // The button state is not passed on: TurnView works from the lockHold of 31 left above and
  // closes in over these steps.
  for (int32_t i = 0; i < 60; ++i) player->TurnView(0, 0);
  EXPECT_NEAR(player->viewYaw, 0.785398f, 0.01f);
}

TEST_F(LockTest, RepicksOnTheTenthSteps) {
  // A target on the own side or side 0 is given up on any step, the tests of place only at ages
  // divisible by ten. Beyond 250 the target must lie in the cone: 120 / 300 = 0.4 is out, 100 /
  // 300 = 0.33 is in. Beyond 667 it must also be important.
  struct Case {
    const char* what;
    Place target;
    int32_t important;
    int32_t age;
    bool repicked;
  } cases[] = {
      {"ahead and near", {0, 0, 200}, 0, 10, false},
      {"same side", {0, 0, 200, 1}, 0, 11, true},
      {"side 0", {0, 0, 200, 0}, 0, 11, true},
      {"behind beyond 250", {0, 0, -260}, 0, 10, true},
      {"behind beyond 250 off the tenth step", {0, 0, -260}, 0, 11, false},
      {"behind within 250", {0, 0, -240}, 0, 10, false},
      {"outside the cone beyond 250", {120, 0, 300}, 0, 10, true},
      {"inside the cone beyond 250", {100, 0, 300}, 0, 10, false},
      {"far ahead beyond 667", {0, 0, 700}, 0, 10, true},
      {"far ahead but important", {0, 0, 700}, 1, 10, false},
  };
  for (const Case& c : cases) {
    // Resets the pool and sets player anew; the age must therefore be set after this call.
    SetUp();
    player->userCounter = c.age;
    CUnit& t = Add(2, c.target);
    t.important = c.important;
    CUnit& other = Add(3, {0, 0, 150});  // what a repick finds first
    player->target = &t;
    int32_t held[32] = {};
    player->ChooseLockTarget(held);
    EXPECT_EQ(player->target, c.repicked ? &other : &t) << c.what;
  }
}

TEST_F(LockTest, WithoutCandidatesTheNearestEnemyAnywhereIsTaken) {
  CUnit& far = Add(2, {0, 0, -5000});
  Add(3, {0, 0, -6000});
  int32_t held[32] = {};
  // Both units are behind and out of the cone, so the lock search finds none and the distance
  // limits no longer apply.
  player->ChooseLockTarget(held);
  EXPECT_EQ(player->target, &far);
}

TEST_F(LockTest, FindLockTargetForwardBackwardConesAndLimits) {
  constexpr uint32_t kSurface = kUnitAttrGround | kUnitAttrTargetable;
  // Forward takes the nearest unit beyond the reference, backward the farthest one nearer than it;
  // without a reference they take the nearest and the farthest of all. From 200 in slot 3, forward
  // gives 300 in slot 2, not 400. Without the cone the reach is 250 in any direction.
  struct Case {
    const char* what;
    std::vector<Place> units;  // slots 2, 3, ...
    int32_t reference;         // slot, -1 none
    int32_t cone, forward, weaponCheck;
    int32_t expected;
  } cases[] = {
      {"forward: nearest", {{0, 0, 300}, {0, 0, 200}}, -1, 1, 1, 0, 3},
      {"forward: next beyond the reference", {{0, 0, 300}, {0, 0, 200}, {0, 0, 400}}, 3, 1, 1, 0, 2},
      {"backward: farthest", {{0, 0, 300}, {0, 0, 200}}, -1, 1, 0, 0, 2},
      {"backward: next nearer", {{0, 0, 300}, {0, 0, 200}, {0, 0, 400}}, 4, 1, 0, 0, 2},
      {"equal distances keep the earlier slot", {{30, 0, 300}, {-30, 0, 300}}, -1, 1, 1, 0, 2},
      {"cone: x / z 0.38 is in", {{38, 0, 100}}, -1, 1, 1, 0, 2},
      {"cone: x / z 0.39 is out", {{39, 0, 100}}, -1, 1, 1, 0, -1},
      {"cone: y / z 0.3 is in", {{0, 30, 100}}, -1, 1, 1, 0, 2},
      {"cone: y / z 0.31 is out", {{0, 31, 100}}, -1, 1, 1, 0, -1},
      {"cone: behind is out", {{0, 0, -100}}, -1, 1, 1, 0, -1},
      {"no cone: behind within 250", {{0, 0, -200}}, -1, 0, 1, 0, 2},
      {"no cone: 250 is the limit", {{0, 0, -260}}, -1, 0, 1, 0, -1},
      {"beyond 667 only when important", {{0, 0, 700}}, -1, 1, 1, 0, -1},
      {"weapon check: no ground range", {{0, 0, 200, 2, kSurface}}, -1, 1, 1, 1, -1},
      {"weapon check: air range", {{0, 0, 200}}, -1, 1, 1, 1, 2},
      {"same side", {{0, 0, 200, 1}}, -1, 1, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    for (size_t k = 0; k < c.units.size(); ++k) Add(static_cast<int32_t>(2 + k), c.units[k]);
    CUnit* ref = c.reference >= 0 ? &g_BattlePart.units[c.reference] : nullptr;
    CUnit* got = g_BattlePart.FindLockTarget(player, ref, c.cone, c.forward, c.weaponCheck);
    // Clearing the pool gave each unit its index as userId, so the result can be compared with a
    // slot number.
    EXPECT_EQ(got ? got->userId : -1, c.expected) << c.what;
  }

  // An important unit counts at any distance, within the cone's limit of 10000.
  SetUp();
  CUnit& big = Add(2, {0, 0, 9000});
  big.important = 1;
  EXPECT_EQ(g_BattlePart.FindLockTarget(player, nullptr, 1, 1, 0), &big);
  // One beyond the limit of 10000, where being important no longer helps.
  big.SetPosition(0, 0, 10001);
  EXPECT_EQ(g_BattlePart.FindLockTarget(player, nullptr, 1, 1, 0), nullptr);
}
