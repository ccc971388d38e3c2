// The player's collision probes through the whole flight step: flying into a LARGE unit's box
// crashes, tumbles or bounces by the probe that hits and the damage it does.
#include <cmath>

#include "FlightTestUtil.h"

using namespace flighttest;
using platform::Vector3;

namespace {

constexpr int32_t kBlock = 30;

class FlightCrashTest : public MeshFlightTest {
 protected:
  void SetUp() override {
    MeshFlightTest::SetUp();
    g_UnitDefinitions[kBlock].attributeBits = 0x1 | 0x20;
  }
  // The player with the cube for a body (wing tips at x = -2 and 2), flying along `heading`.
  CUnit& Player(int32_t hp, Vector3 heading) {
    CUnit& u = Solid(0, kFighter, {0, 300, 0});
    u.hp = u.maxHp = hp;
    u.state = 100;  // not stalling, and nothing else to think about
    u.SetDirection(heading.x, heading.y, heading.z);
    u.moveDirection = heading;
    u.SetSpeed(0.8f);
    return u;
  }
  const int32_t held_[32] = {};
  const int32_t pressed_[32] = {};
};

TEST_F(FlightCrashTest, ProbeThatHitsDecidesCrashOrTumble) {
  struct Case {
    const char* name;
    Vector3 block;  // ahead of the unit, off the line where its faces' triangles meet
    int32_t state, tumble;
  } cases[] = {
      {"nose", {0.3f, 300.2f, 8}, 998, 0},
      {"left tip", {-3.5f, 300.2f, 8}, 999, 8},
      {"right tip", {3.5f, 300.2f, 8}, 999, -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& u = Player(500, {0, 0, 1});
    CUnit& block = Solid(5, kBlock, c.block);
    int32_t steps = 0;
    while (!u.statePending && steps < 60) {
      u.UpdateFlightModel(held_, pressed_, {0, 0, 0}, {0, 0, 0});
      ++steps;
    }
    ASSERT_EQ(u.statePending, 1) << "never hit";
    EXPECT_EQ(u.pendingState, c.state);
    EXPECT_EQ(u.hp, 0);
    if (c.state == 998) {
      EXPECT_EQ(u.CObject3D::GetParent(), &block) << "the wreck rides on what it hit";
      EXPECT_NEAR(u.GetPosition().z, -2.0f, 1e-3) << "at the face, in the block's space";
    } else {
      EXPECT_EQ(u.work[1], c.tumble);
    }
  }
}

TEST_F(FlightCrashTest, SurvivorBouncesOffTheFaceWithItsInputsZeroed) {
  CUnit& u = Player(100000, {0, -0.6f, 0.8f});
  u.SetRotation(0, 0, 0.3f);
  Solid(5, kBlock, {0.3f, 295.2f, 6});
  int32_t steps = 0;
  Vector3 before{};
  for (; steps < 60 && u.GetDirection().z > 0; ++steps) {
    before = u.GetPosition();
    u.UpdateFlightModel(held_, pressed_, {0.2f, 0, 0}, {0, 0, 0});
  }
  ASSERT_LT(steps, 60) << "never hit";
  // The block stands still: the bounce neither throws the unit nor speeds it up.
  const Vector3 after = u.GetPosition();
  EXPECT_LT(std::hypot(after.x - before.x, after.y - before.y, after.z - before.z), 2.0f);
  EXPECT_LT(u.GetSpeed(), 1.0f);
  EXPECT_EQ(u.statePending, 0);
  EXPECT_LT(u.hp, 100000);
  EXPECT_EQ(u.rollInput, 0.0f);
  EXPECT_EQ(u.pitchInput, 0.0f);
  EXPECT_LT(u.GetDirection().z, 0.0f) << "mirrored in the face";
  EXPECT_EQ(u.moveDirection.z, u.GetDirection().z);
}

// A block coming head-on throws the unit back: its new speed is that of the mirrored path flown
// at its own speed with the block's motion added, not the motion added to the path it came on.
TEST_F(FlightCrashTest, BounceOffAMovingUnitAddsItsMotionAlongTheNewPath) {
  CUnit& u = Player(100000, {0, -0.6f, 0.8f});
  CUnit& block = Solid(5, kBlock, {0.3f, 295.2f, 10});
  const Vector3 motion{0, 0, -0.5f};
  float speed = 0;
  int32_t steps = 0;
  for (; steps < 60 && u.GetDirection().z > 0; ++steps) {
    block.CacheMatrices();
    const Vector3 b = block.GetPosition();
    block.SetPosition(b.x + motion.x, b.y + motion.y, b.z + motion.z);
    speed = u.GetSpeed();
    u.UpdateFlightModel(held_, pressed_, {0.2f, 0, 0}, {0, 0, 0});
  }
  ASSERT_LT(steps, 60) << "never hit";
  const Vector3 d = u.GetDirection();
  EXPECT_LT(d.z, 0.0f);
  EXPECT_NEAR(u.GetSpeed(), std::hypot(speed * d.x + motion.x, speed * d.y + motion.y, speed * d.z + motion.z), 0.02f);
}

}  // namespace
