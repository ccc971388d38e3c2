/*
 * Steps FireWeapons with hand-filled button arrays and inspects the shells, mounted weapons and
 * ammunition that result. Holding button 9 fires the guns, and pressing button 8 releases the
 * weapon mounted for the current slot. Shells are collected and cleared after a step so that
 * counts do not run together. The last test steps the wing vapour instead, which needs speed,
 * pitch and wing tip positions.
 */
#include <cmath>
#include <vector>

#include "FlightTestUtil.h"

using namespace flighttest;
using platform::Vector3;

namespace {

class FlightGunTest : public GunTest {
 protected:
  void SetUp() override {
    GunTest::SetUp();
    // The base set-up has to come first, since the trial launch uses its definitions and its
    // emptied pool.
    if (!PoolLaunches()) GTEST_SKIP() << "the unit pool launches nothing";
  }
};

TEST_F(FlightGunTest, OddGunSpeedFiresBothGunsEveryTwoIntervals) {
  CUnit& u = Gunner(5);
  std::vector<int32_t> shots = FireFor(u, 21);
  // At gun speed 5 a pair leaves on steps 0, 10 and 20. Each shell adds its power of 6 to
  // fireTimers[0], so three pairs give 36.
  for (int32_t i = 0; i < 21; ++i) EXPECT_EQ(shots[i], i % 10 == 0 ? 2 : 0) << "step " << i;
  EXPECT_EQ(u.fireTimers[0], 3 * 12);
}

TEST_F(FlightGunTest, EvenGunSpeedAlternatesSides) {
  CUnit& u = Gunner(4);
  std::vector<float> sides;
  held_[9] = 1;
  for (int32_t i = 0; i < 13; ++i) {
    u.FireWeapons(held_, pressed_);
    std::vector<CUnit*> s = Shells();
    EXPECT_EQ(s.size(), i % 4 == 0 ? 1u : 0u) << "step " << i;
    // The position must be read before ClearShells resets the shell.
    for (CUnit* shell : s) sides.push_back(shell->GetPosition().x);
    ClearShells();
  }
  ASSERT_EQ(sides.size(), 4u);
  for (size_t i = 0; i < sides.size(); ++i) EXPECT_EQ(sides[i] > 0, i % 2 == 1) << "shot " << i;
  EXPECT_EQ(u.fireTimers[0], 4 * 6);
}

TEST_F(FlightGunTest, MonoGunFiresBothShellsFromOnePoint) {
  for (uint32_t attributes : {0u, 0x200u}) {
    // Placing the gunner again resets its timers, so the second pass also fires on its first step.
    CUnit& u = Gunner(5, attributes);
    held_[9] = 1;
    u.FireWeapons(held_, pressed_);
    std::vector<CUnit*> s = Shells();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->GetPosition().x == s[1]->GetPosition().x, attributes != 0);
    EXPECT_EQ(s[0]->work[0], 6) << "the shell carries the gun power";
    ClearShells();
  }
}

TEST_F(FlightGunTest, ReleaseUsesAReadyMountAndRearms) {
  CUnit& u = PlaceUnit(1);
  u.weaponIds[0] = kMissile;
  // The values are rounds left, rounds a mount needs, and the maximum.
  u.ammo[0] = {2, 2, 2};
  pressed_[8] = 1;
  u.FireWeapons(held_, pressed_);
  EXPECT_EQ(u.ammo[0].count, 2) << "no ready mount: nothing is released";
  EXPECT_EQ(u.foxIndicator, 0);
  ASSERT_NE(u.mountedWeapons[0], nullptr) << "re-armed at the end of the step";

  // A freshly re-armed weapon is not yet releasable; state 1 makes it ready without waiting for
  // its reload.
  u.mountedWeapons[0]->SetState(1, -1);
  CUnit* missile = u.mountedWeapons[0];
  CUnit enemy;
  enemy.attributes = 0x2;
  enemy.label = 9;
  enemy.userId = 77;
  u.target = &enemy;
  u.keepTarget = 1;
  u.FireWeapons(held_, pressed_);
  EXPECT_EQ(u.ammo[0].count, 1);
  EXPECT_EQ(u.foxIndicator, 60);
  EXPECT_EQ(missile->CObject3D::GetParent(), nullptr);
  EXPECT_EQ(missile->pendingState, 2);
  EXPECT_EQ(missile->target, &enemy);
  EXPECT_EQ(u.fireData[0], 1);
  EXPECT_EQ(u.fireData[1], 9);
  EXPECT_EQ(u.fireData[2], 77);
  EXPECT_EQ(missile->GetSpeed(), u.GetSpeed());
  EXPECT_EQ(u.mountedWeapons[0], nullptr) << "one round left: less than a mount needs";

  // A marker value: the earlier release wrote 1 here, so a surviving 5 shows that nothing was
  // recorded.
  u.fireData[0] = 5;
  u.ammo[0].count = 0;
  u.FireWeapons(held_, pressed_);
  EXPECT_EQ(u.fireData[0], 5) << "no ammunition: the button does nothing";
}

TEST_F(FlightGunTest, GunPodIsStartedAndStaysMounted) {
  CUnit& u = PlaceUnit(1);
  u.weaponIds[2] = kGunPod;
  u.currentSlot = 2;
  u.ammo[2] = {3, 1, 3};
  ASSERT_EQ(u.LaunchWeapon(2, 1), 0);
  // Slot 2 has a single mount, index 4.
  CUnit* pod = u.mountedWeapons[4];
  pressed_[8] = 1;
  u.FireWeapons(held_, pressed_);
  EXPECT_EQ(u.mountedWeapons[4], pod);
  EXPECT_EQ(pod->pendingState, 2);
  EXPECT_EQ(u.ammo[2].count, 2);
}

TEST_F(FlightGunTest, WingVapourGrowsWithTheLoadAndFades) {
  CUnit& u = PlaceUnit(0);
  u.aimPoint = {0.55f, 0.0f, -0.4f};
  u.SetSpeed(0.8f);
  u.pitchInput = 1.0f;
  for (int32_t step = 1; step <= 20; ++step) {
    u.userCounter = step;
    u.UpdateVapourEffect();
    ASSERT_NE(u.trailEffect == nullptr, step % 3 != 0) << step;
    if (step == 1) {
      EXPECT_EQ(u.vapourState, 3);
      ASSERT_NE(u.vapourCount, nullptr);
      EXPECT_NE(u.trailEffect, u.vapourCount);
      int32_t a = 0;
      u.trailEffect->GetColor(nullptr, nullptr, nullptr, &a);
      EXPECT_EQ(a, 3);
    }
  }
  // The state gains 3 on the first step; at that rate 20 steps would reach 60, but it stops at 44.
  EXPECT_EQ(u.vapourState, 44) << "capped by the speed";
  EXPECT_EQ(u.trailPoint.x, -0.55f);
  EXPECT_EQ(u.vapourVector.x, 0.55f);

  u.pitchInput = 0.5f;
  // Pitch 0.5 no longer sustains the vapour: 44 must reach zero within 11 calls, so it falls by at
  // least 4 a call on average.
  for (int32_t step = 0; step < 11; ++step) u.UpdateVapourEffect();
  EXPECT_EQ(u.vapourState, 0);
  EXPECT_EQ(u.trailEffect, nullptr);
  EXPECT_EQ(u.vapourCount, nullptr);
  EXPECT_EQ(u.trailPoint.x, 0.0f);

  CUnit& plain = PlaceUnit(1);
  plain.SetSpeed(0.8f);
  plain.pitchInput = 1.0f;
  plain.UpdateVapourEffect();
  EXPECT_EQ(plain.vapourState, 0) << "no wing tips, no vapour";
}

}  // namespace
