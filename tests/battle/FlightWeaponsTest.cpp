/*
 * Places units by hand, sets the counters a routine reads, and calls FireWeapons, UpdateLockOn or
 * UpdateWreck once per simulated step. The tests share no units; each reads its result back from
 * the same CUnit fields, such as fireTimers, keepTarget and steerVector. Values on both sides of a
 * limit pin down whether the limit itself belongs inside.
 */
#include <cmath>
#include <vector>

#include "FlightTestUtil.h"

using namespace flighttest;
using platform::Vector3;

namespace {

class FlightWeaponsTest : public GunTest {
 protected:
  // A missile carrier aiming at the player's unit.
  CUnit& Locker() {
    CUnit& u = PlaceUnit(1);
    u.weaponIds[0] = kMissile;
    u.ammo[0] = {2, 2, 2};
    u.randomDelay = 50;
    u.target = &PlaceUnit(0);
    return u;
  }
};

TEST_F(FlightWeaponsTest, HeatLengthensTheIntervalAndStaysWithinRange) {
  CUnit& hot = Gunner(4);
  // fireTimers[0] holds the heat and fireTimers[1] the wait until the next shot. Heat of 500
  // stretches the wait of 4 by 24 to 28, and firing leaves the heat at 500.
  hot.fireTimers[0] = 500;
  FireFor(hot, 1);
  EXPECT_EQ(hot.fireTimers[1], 4 + 24);
  EXPECT_EQ(hot.fireTimers[0], 500);

  CUnit& cooling = Gunner(4);
  cooling.fireTimers[0] = 499;
  cooling.FireWeapons(held_, pressed_);
  EXPECT_EQ(cooling.fireTimers[0], 498);
  cooling.fireTimers[0] = 0;
  cooling.FireWeapons(held_, pressed_);
  EXPECT_EQ(cooling.fireTimers[0], 0);
}

TEST_F(FlightWeaponsTest, StoppedGunAndZeroPowerDoNotFire) {
  CUnit& stopped = Gunner(4);
  stopped.weaponStopped[3] = 1;
  EXPECT_EQ(FireFor(stopped, 3), (std::vector<int32_t>{0, 0, 0}));
  CUnit& weak = Gunner(4);
  weak.definition.gunPower = 0;
  EXPECT_EQ(FireFor(weak, 3), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(FlightWeaponsTest, LockConeReachesTo600) {
  CUnit& u = Locker();
  CUnit& t = *u.target;
  for (float z : {599.0f, 600.0f}) {
    t.SetPosition(0.0f, 0.0f, z);
    u.steerVector = {0.1f, 0.1f, 1.0f};
    EXPECT_EQ(u.UpdateLockOn(), 0);
    SCOPED_TRACE(z);
    EXPECT_EQ(u.keepTarget, z < 600.0f ? 1 : 0);
    EXPECT_EQ(t.flightState[0], z < 600.0f ? 10 : 0);
    if (z >= 600.0f) {
      EXPECT_EQ(u.steerVector.x, 0.0f);
      EXPECT_EQ(u.steerVector.z, 0.0f);
    }
    // Cleared by hand, or the 10 written in the pass at 599 would still be there at 600 and hide
    // that nothing was written.
    t.flightState[0] = 0;
  }
}

TEST_F(FlightWeaponsTest, LockByToleranceOrByDelay) {
  CUnit& u = Locker();
  CUnit& t = *u.target;

  // Dead ahead: the marker covers the target at once.
  t.SetPosition(0.0f, 0.0f, 300.0f);
  u.UpdateLockOn();
  EXPECT_EQ(u.keepTarget, 1);
  EXPECT_EQ(u.lockIndicator, 2);
  EXPECT_EQ(u.steerVector.z, 300.0f);
  EXPECT_EQ(t.flightState[1], 5);
  EXPECT_EQ(u.flightState[6], 2);

  // Off the axis the marker chases; the lock comes when the delay runs out.
  u.keepTarget = 0;
  u.steerVector = {0.0f, 0.0f, 0.0f};
  u.lockIndicator = 0;
  t.SetPosition(60.0f, 0.0f, 300.0f);
  // Three calls use the delay up: 2 and 1 remain after the first two, and the third reaches 0 and
  // locks wherever the marker is.
  u.randomDelay = 3;
  for (int32_t step = 0; step < 2; ++step) {
    u.UpdateLockOn();
    EXPECT_EQ(u.keepTarget, 0);
    EXPECT_GT(u.steerVector.x, 0.0f);
  }
  u.UpdateLockOn();
  EXPECT_EQ(u.randomDelay, 0);
  EXPECT_EQ(u.keepTarget, 1);

  CUnit& blind = PlaceUnit(2);
  // Without either fcs value the call returns -1 and leaves keepTarget alone, whereas a target out
  // of reach clears it.
  blind.definition.fcsAir = blind.definition.fcsGround = 0;
  blind.target = &t;
  blind.keepTarget = 1;
  EXPECT_EQ(blind.UpdateLockOn(), -1);
  EXPECT_EQ(blind.keepTarget, 1);
}

TEST_F(FlightWeaponsTest, WreckFallsAndIsRemovedAfter1200Steps) {
  CUnit& u = PlaceUnit(1);
  u.state = 999;
  u.SetPosition(0.0f, 5000.0f, 0.0f);
  u.SetSpeed(0.0f);
  u.work[0] = 2;
  CUnit& missile = PlaceUnit(3, kMissile);
  u.mountedWeapons[1] = &missile;
  Vector3 none{};
  u.userCounter = 1200;
  EXPECT_EQ(u.UpdateWreck(held_, pressed_, none, none), 0);
  EXPECT_EQ(u.userId, 1);
  EXPECT_FLOAT_EQ(u.GetSpeed(), 0.002f);
  EXPECT_EQ(u.moveDirection.y, -1.0f);
  EXPECT_FLOAT_EQ(u.GetPosition().y, 5000.0f - 0.002f);
  EXPECT_FLOAT_EQ(u.GetRotation().x, 0.02f);
  // The limit is exclusive: 1200 still falls, 1201 removes the unit together with its mounted
  // missile.
  u.userCounter = 1201;
  u.UpdateWreck(held_, pressed_, none, none);
  EXPECT_EQ(u.userId, 0) << "removed";
  EXPECT_EQ(u.mountedWeapons[1], nullptr);
  EXPECT_EQ(missile.userId, 0);
}

}  // namespace
