/*
 * Mounts weapons on a fighter through LaunchWeapon and RefillAndLaunch and checks which mount is
 * filled and in what state. Slot 0 uses mounts 0 and 1, slot 1 uses mounts 2 and 3, and slot 2 has
 * the centre mount 4 alone. A mounted weapon is a pool unit parented to its carrier, so the tests
 * are skipped where the pool launches nothing.
 */
#include <climits>

#include "FlightTestUtil.h"

using namespace flighttest;

namespace {

class FlightLaunchTest : public FlightTest {
 protected:
  void SetUp() override {
    FlightTest::SetUp();
    if (!PoolLaunches()) GTEST_SKIP() << "the unit pool launches nothing";
  }
  CUnit& Armed(int32_t index) {
    CUnit& u = PlaceUnit(index);
    u.weaponIds[0] = kMissile;
    u.weaponIds[1] = kMissile;
    u.weaponIds[2] = kGunPod;
    // Missiles need two rounds for a mount and the gun pod needs one, which is why a count of 1
    // refuses a missile below.
    u.ammo[0] = {10, 2, 10};
    u.ammo[1] = {10, 2, 10};
    u.ammo[2] = {10, 1, 10};
    return u;
  }
};

TEST_F(FlightLaunchTest, MountsTakeTheFreePylonOfTheSlot) {
  struct Case {
    int32_t slot;
    uint32_t occupied;  // bit n: mount n already holds a weapon
    int32_t count;
    int32_t podState;  // state of the weapon already on the centre pylon
    int32_t result, mount;
    // With mount 2 taken (mask 0x04), slot 1 falls through to mount 3; with both taken (0x0C) the
    // result is -1. An occupied centre pylon refuses as well, but a weapon there in state 99 is
    // also asked to go to state 0.
    int32_t podRequest;  // state requested of the centre weapon, -1 none
  } cases[] = {
      {0, 0x00, 10, 0, 0, 0, -1},    {0, 0x01, 10, 0, 0, 1, -1},   {0, 0x03, 10, 0, -1, -1, -1},
      {1, 0x00, 10, 0, 0, 2, -1},    {1, 0x04, 10, 0, 0, 3, -1},   {1, 0x0C, 10, 0, -1, -1, -1},
      {2, 0x00, 10, 0, 0, 4, -1},    {2, 0x10, 10, 1, -1, -1, -1}, {2, 0x10, 10, 99, -1, -1, 0},
      {0, 0x00, 1, 0, -1, -1, -1},   {2, 0x00, 0, 0, -1, -1, -1},  {3, 0x00, 10, 0, -1, -1, -1},
      {-1, 0x00, 10, 0, -1, -1, -1},
  };
  for (const Case& c : cases) {
    ResetPool();
    CUnit& u = Armed(0);
    CUnit placeholders[5];
    for (int32_t m = 0; m < 5; ++m)
      if (c.occupied & (1u << m)) u.mountedWeapons[m] = &placeholders[m];
    placeholders[4].state = c.podState;
    // Slots -1 and 3 are there to be refused by LaunchWeapon and must not be used as an index
    // here.
    if (c.slot >= 0 && c.slot <= 2) u.ammo[c.slot].count = c.count;

    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " occupied " << c.occupied << " count " << c.count);
    EXPECT_EQ(u.LaunchWeapon(c.slot, 1), c.result);
    for (int32_t m = 0; m < 5; ++m) {
      if (c.occupied & (1u << m)) {
        EXPECT_EQ(u.mountedWeapons[m], &placeholders[m]);
      } else if (m == c.mount) {
        ASSERT_NE(u.mountedWeapons[m], nullptr);
        CUnit* w = u.mountedWeapons[m];
        EXPECT_EQ(w->CObject3D::GetParent(), &u);
        EXPECT_EQ(w->parent, &u);
        EXPECT_EQ(w->state, 1);
        // Flag 1 mounts the weapon ready, in state 1 with its definition's reload in work[0],
        // which is 77 for the missile. Without the flag both start at zero.
        EXPECT_EQ(w->work[0], g_UnitDefinitions[u.weaponIds[c.slot]].reload);
      } else {
        EXPECT_EQ(u.mountedWeapons[m], nullptr);
      }
    }
    // Folds the request into one number, so that no request compares equal to -1.
    EXPECT_EQ(placeholders[4].statePending ? placeholders[4].pendingState : -1, c.podRequest);
  }
}

TEST_F(FlightLaunchTest, RightMountsMirrorAndUnflaggedWeaponsReload) {
  CUnit& u = Armed(0);
  ASSERT_EQ(u.LaunchWeapon(0, 0), 0);
  // The second call finds mount 0 occupied and fills mount 1, giving the pair to compare.
  ASSERT_EQ(u.LaunchWeapon(0, 0), 0);
  platform::Vector3 left = u.mountedWeapons[0]->GetPosition(), right = u.mountedWeapons[1]->GetPosition();
  EXPECT_EQ(left.x, 0.35f);
  EXPECT_EQ(right.x, -0.35f);
  EXPECT_EQ(right.y, left.y);
  EXPECT_EQ(u.mountedWeapons[0]->state, 0);
  EXPECT_EQ(u.mountedWeapons[0]->work[0], 0);
  EXPECT_EQ(u.ammo[0].count, 10) << "mounting uses no ammunition";

  // Event-layer mounting hides the weapons of computer units only.
  CUnit& enemy = Armed(1);
  ASSERT_EQ(enemy.LaunchWeapon(1, 0x1000000), 0);
  EXPECT_EQ(enemy.mountedWeapons[2]->GetOwnVisible(), 0);
  u.mountedWeapons[4] = nullptr;
  ASSERT_EQ(u.LaunchWeapon(2, 0x1000000), 0);
  EXPECT_NE(u.mountedWeapons[4]->GetOwnVisible(), 0);
}

TEST_F(FlightLaunchTest, RefillAddsAtLeastOneWithinTheMaximum) {
  struct Case {
    int32_t percent, count, max, expected;
  } cases[] = {{0, 3, 10, 4}, {0, 10, 10, 10}, {50, 0, 10, 6}, {INT_MAX, 0, 1000000, 1000000}, {-300, 5, 10, 0}};
  for (const Case& c : cases) {
    ResetPool();
    CUnit& u = Armed(0);
    u.weaponIds[1] = 0;
    u.ammo[0] = {c.count, 2, c.max};
    u.ammo[1] = {3, 2, 10};
    u.RefillAndLaunch(c.percent);
    EXPECT_EQ(u.ammo[0].count, c.expected) << c.percent << " " << c.count;
    EXPECT_EQ(u.ammo[1].count, 3) << "an empty slot is not refilled";
    EXPECT_EQ(u.mountedWeapons[0] != nullptr, c.expected >= 2);
    EXPECT_EQ(u.mountedWeapons[2], nullptr);
    // The pod starts with all 10 rounds and needs one, so it is mounted unless the negative
    // percentage empties its slot too.
    EXPECT_EQ(u.mountedWeapons[4] != nullptr, c.percent >= 0);
  }
}

}  // namespace
