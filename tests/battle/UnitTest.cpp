#include <gtest/gtest.h>

#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"

namespace {

TEST(Random, SeedZeroGivesTheGameSequence) {
  vke::srand(0);
  const int32_t expected[] = {38, 7719, 21238, 2437};
  for (int32_t e : expected) EXPECT_EQ(vke::rand(), e);
  // Reseeding restarts the sequence; the state read is the last state written.
  vke::srand(0);
  vke::rand();
  EXPECT_EQ(vke::GetRandState(), 2531011u);
}

TEST(Unit, ResetRestoresTheDefaults) {
  CUnit& u = g_BattlePart.units[1];
  u.hp = 5;
  u.engineLevel = 3;
  u.name[0] = 'x';
  u.flightState[7] = 9;
  u.userCounter = 4;
  u.SetPosition(1, 2, 3);
  u.Reset();
  EXPECT_EQ(u.hp, 0);
  EXPECT_EQ(u.engineLevel, 10000);
  EXPECT_EQ(u.definitionId, -1);
  EXPECT_EQ(u.cameraMode, 1);
  EXPECT_FLOAT_EQ(u.scriptSpeed, 0.5f);
  EXPECT_FLOAT_EQ(u.throttleMin, -1.0f);
  EXPECT_FLOAT_EQ(u.throttleMax, 1.0f);
  EXPECT_EQ(u.networkId, -1);
  EXPECT_EQ(u.removeCountdown, -1);
  EXPECT_EQ(u.name[0], 0);
  EXPECT_EQ(u.flightState[7], 0);
  EXPECT_EQ(u.userCounter, 0);
  EXPECT_EQ(u.GetPosition().x, 0);
}

}  // namespace
