/*
 * Checks flight from its small step functions up to the whole step. StallSpeed, StepEngine and
 * StepInertia are called with plain numbers, IntegrateFlight and CollideProbe on prepared units,
 * and UpdateFlightModel with command vectors and no buttons. Integration is compared bit for bit
 * against recorded results, so a change in the order of its floating-point operations can fail it;
 * most other checks allow rounding.
 */
#include <bit>
#include <cmath>
#include <cstdint>

#include "FlightTestUtil.h"
#include "battle/units/FlightMotion.h"

using namespace flighttest;
using platform::Vector3;

namespace {

// Comparing patterns catches a difference in the last bit, and tells zero from negative zero.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class FlightModelTest : public FlightTest {
 protected:
  const int32_t held_[32] = {};
  const int32_t pressed_[32] = {};
  // In the first vector x commands the roll and y the pitch. The commands are held for all the
  // steps, as the inputs approach them gradually.
  void Fly(CUnit& u, int32_t steps, Vector3 c1, Vector3 c2 = {0, 0, 0}) {
    for (int32_t i = 0; i < steps; ++i) u.UpdateFlightModel(held_, pressed_, c1, c2);
  }
};

// The self-test's start, but moving along its direction: every term of the integration runs.
TEST_F(FlightModelTest, IntegrationGivesTheRecordedBitsAfter149Steps) {
  CUnit u;
  u.SetPosition(std::bit_cast<float>(0x3E1837F8u), std::bit_cast<float>(0x3F958106u),
                std::bit_cast<float>(0xBF8CE33Cu));
  u.SetDirection(std::bit_cast<float>(0xBF800000u), std::bit_cast<float>(0xBE5A1CACu),
                 std::bit_cast<float>(0x3F711BE9u));
  u.SetSpeed(std::bit_cast<float>(0x3F70A3D7u));
  // Position advances along moveDirection, not along the nose, so without this line the unit would
  // turn on the spot.
  u.moveDirection = u.GetDirection();
  for (int32_t i = 0; i < 149; ++i) u.IntegrateFlight(0.2f, 0.2f, 0.002f, 0.0f);
  Vector3 p = u.GetPosition(), d = u.GetDirection(), up = u.GetUpVector(), r = u.GetRotation();
  const uint32_t got[12] = {Bits(p.x),  Bits(p.y),  Bits(p.z),  Bits(d.x), Bits(d.y), Bits(d.z),
                            Bits(up.x), Bits(up.y), Bits(up.z), Bits(r.x), Bits(r.y), Bits(r.z)};
  const uint32_t want[12] = {0xC30BE958, 0xC1E5517F, 0x4302CFF6, 0xBF0C4190, 0xBF47523E, 0xBE9CA7E5,
                             0x3D97A007, 0xBED1A1E8, 0x3F68C9C6, 0xBF647644, 0x40052097, 0xC0120649};
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], want[i]) << "component " << i << std::hex << " 0x" << got[i];

  // The self-test's own unit never moves: its motion direction is zero after reset.
  CUnit still;
  still.SetPosition(0.148651f, 1.168f, std::bit_cast<float>(0xBF8CE33Cu));
  still.SetDirection(-1.0f, -0.213f, 0.9418321f);
  still.SetSpeed(0.94f);
  for (int32_t i = 0; i < 149; ++i) still.IntegrateFlight(0.2f, 0.2f, 0.002f, 0.0f);
  // Despite a speed of 0.94 the position keeps its exact bits, because moveDirection is zero.
  EXPECT_EQ(Bits(still.GetWorldPosition().z), 0xBF8CE33Cu);
}

TEST_F(FlightModelTest, IntegrationAppliesTheCorrectionAndSkipsTheSinkWithoutGravity) {
  CUnit& u = PlaceUnit(1);
  u.SetSpeed(0.5f);
  u.positionCorrection = {1.0f, 0.0f, 0.0f};
  u.correctionFrames = 2;
  u.flags |= 0x80000;
  u.SetRotation(0.0f, 0.0f, 1.0f);  // banked: would sink with gravity
  for (int32_t i = 0; i < 3; ++i) u.IntegrateFlight(0.0f, 0.0f, 0.0f, 0.0f);
  Vector3 p = u.GetPosition(), d = u.GetDirection();
  // The correction of 1.0 is applied for its two frames and not on the third step, while flight
  // covers 3 * 0.5 along z.
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  EXPECT_FLOAT_EQ(p.z, 1.5f);
  EXPECT_EQ(u.correctionFrames, 0);
  EXPECT_EQ(d.y, 0.0f);

  CUnit& g = PlaceUnit(2);
  g.SetRotation(0.0f, 0.0f, 1.0f);
  g.SetUpVector(0.0f, std::cos(1.0f), -std::sin(1.0f));
  g.IntegrateFlight(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_LT(g.GetDirection().y, 0.0f) << "a banked aircraft's nose sinks";
  g.SetDirection(0.0f, 0.0f, 1.0f);
  g.SetRotation(0.0f, 0.0f, 0.0f);
  g.SetUpVector(0.0f, 1.0f, 0.0f);
  // The wings are level this time, so the nose drop comes from the last argument alone.
  g.IntegrateFlight(0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_LT(g.GetDirection().y, 0.0f) << "and so does a stalled one";
}

TEST_F(FlightModelTest, StallSpeedByPerformanceAndHeight) {
  struct Case {
    float s, m, height;
    int32_t zeroGravity;
    // Above the height limit of 600 the result is 0.8 whatever the performance, and without
    // gravity it is 0. Zero mobility still has to give a finite speed.
    float expected;
  } cases[] = {
      {10, 100, 0, 0, 0.3f / 0.99333334f},
      {70, 80, 0, 0, 0.3f / 8.75f},
      {10, 100, 700, 0, 0.8f},
      {200, 1, 700, 0, 0.8f},
      {10, 100, 0, 1, 0.0f},
      {50, 0, 0, 0, 0.3f / 500.0f},
      {-80, 10, 0, 0, 0.3f / 0.66f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(StallSpeed(c.s, c.m, c.height, 600.0f, c.zeroGravity), c.expected) << c.s << " " << c.m;
}

TEST_F(FlightModelTest, StallHasHysteresisAndFadesThePitch) {
  CUnit& u = PlaceUnit(1);
  u.definition.stability = 10;
  // 0.3 / 0.99333334 gives the 0.302. The speeds below walk through the band: 0.35 stays
  // unstalled, 0.2 stalls, 0.35 stays stalled, and 0.4 recovers.
  u.definition.mobility = 100;  // vs = 0.302, recovery at 0.393
  u.definition.power = 0;       // the speed holds within the limits
  u.SetSpeed(0.35f);
  Fly(u, 1, {0, 0.5f, 0});
  EXPECT_EQ(u.flightState[5], 0) << "between the two speeds the previous state holds";
  u.SetSpeed(0.2f);
  u.pitchInput = 0.5f;
  Fly(u, 1, {0, 1.0f, 0});
  EXPECT_EQ(u.flightState[5], 1);
  EXPECT_FLOAT_EQ(u.pitchInput, 0.45f) << "stalled: the command is not followed, pitch fades";
  u.SetSpeed(0.35f);
  Fly(u, 1, {0, 1.0f, 0});
  EXPECT_EQ(u.flightState[5], 1);
  u.SetSpeed(0.4f);
  Fly(u, 1, {0, 1.0f, 0});
  EXPECT_EQ(u.flightState[5], 0);
}

TEST_F(FlightModelTest, InputsAreRateLimitedAndClamped) {
  CUnit& u = PlaceUnit(1);
  u.SetSpeed(1.0f);
  Fly(u, 1, {1.0f, -1.0f, -1.0f}, {0, 0, 1.0f});
  EXPECT_FLOAT_EQ(u.rollInput, 0.35f);
  EXPECT_FLOAT_EQ(u.pitchInput, -0.35f);
  EXPECT_FLOAT_EQ(u.throttleInput, 1.0f);
  Fly(u, 3, {1.0f, -1.0f, -1.0f}, {0, 0, 1.0f});
  // Four steps of 0.35 would make 1.4, so the roll is clamped to 1, while the pitch stops at 0.7
  // although the command asks for the full -1.
  EXPECT_EQ(u.rollInput, 1.0f);
  EXPECT_FLOAT_EQ(u.pitchInput, -0.7f);
  EXPECT_EQ(u.yawInput, 1.0f);
}

TEST_F(FlightModelTest, EngineAndInertiaSteps) {
  int32_t level = 0, steps = 0;
  while (level != 20000 && steps < 1000) {
    level = StepEngine(level, 20000);
    ++steps;
  }
  // Covering 20000 in 80 steps averages 250 a step. A nearer goal is met exactly, and goals
  // outside 0..20000 stop at the limits.
  EXPECT_EQ(steps, 80);
  EXPECT_EQ(StepEngine(100, 200), 200);
  EXPECT_EQ(StepEngine(19900, 40000), 20000);
  EXPECT_EQ(StepEngine(100, -40000), 0);

  struct Case {
    float k, goal, expected;
  } cases[] = {{20, 19.5f, 20}, {20, 30, 22}, {20, 10, 18}, {6, 0, 5}, {44, 90, 45}, {0, 0, 5}, {60, 100, 45}};
  for (const Case& c : cases) EXPECT_EQ(StepInertia(c.k, c.goal), c.expected) << c.k << " " << c.goal;
}

TEST_F(FlightModelTest, CrashesByProbe) {
  struct Case {
    int32_t probe;
    float impact;
    int32_t state;
    // Probes 0 and 1 end in state 998 at the point of impact. The others end in 999 with a tumble
    // in work, whose sign is opposite for probes 3 and 4 and for 5 and 6.
    int32_t tumble[3];
  } cases[] = {{0, 0.8f, 998, {0, 0, 0}},  {1, 0.9f, 998, {0, 0, 0}},  {2, 0.8f, 999, {6, 0, 0}},
               {3, 0.8f, 999, {0, 8, 0}},  {4, 0.8f, 999, {0, -8, 0}}, {5, 0.8f, 999, {0, 14, 0}},
               {6, 0.8f, 999, {0, -14, 0}}};
  for (const Case& c : cases) {
    ResetPool();
    CUnit& u = PlaceUnit(0);
    u.hp = 500;
    CUnit& missile = PlaceUnit(3, kMissile);
    u.mountedWeapons[0] = &missile;
    missile.userId = 3;
    // Flying along +z into a surface whose normal leans back towards the aircraft.
    Vector3 normal{0.0f, std::sqrt(1.0f - c.impact * c.impact), -c.impact};
    Vector3 hit{1.0f, 2.0f, 3.0f};
    CollideProbe(&u, c.probe, hit, normal, nullptr);
    SCOPED_TRACE(testing::Message() << "probe " << c.probe);
    EXPECT_EQ(u.hp, 0);
    EXPECT_EQ(u.pendingState, c.state);
    EXPECT_EQ(u.lastAttacker, nullptr);
    EXPECT_EQ(u.mountedWeapons[0], nullptr);
    EXPECT_EQ(missile.userId, 0) << "the mounted weapons are released";
    if (c.state == 998) {
      Vector3 p = u.GetPosition();
      EXPECT_EQ(p.x, hit.x);
      EXPECT_EQ(p.y, hit.y);
      EXPECT_EQ(p.z, hit.z);
    } else {
      for (int32_t w = 0; w < 3; ++w) EXPECT_EQ(u.work[w], c.tumble[w]);
    }
  }
}

TEST_F(FlightModelTest, GlancingHitDamagesByImpact) {
  CUnit& u = PlaceUnit(0);
  u.state = 100;
  vke::srand(0);
  int32_t r = vke::rand() % 5;
  // Reseeding makes CollideProbe repeat the draw just read. At an impact of 0.5 the base damage is
  // 140, so r = 2 deals 140 and r = 0 deals 112.
  vke::srand(0);
  CollideProbe(&u, 0, {0, 0, 0}, {0.0f, std::sqrt(1.0f - 0.25f), -0.5f}, nullptr);
  EXPECT_EQ(u.hp, 1000 - 140 * (r + 8) / 10);
}

TEST_F(FlightModelTest, BounceMirrorsThePathZeroesInputsAndKeepsTheRoll) {
  CUnit& u = PlaceUnit(0);
  // Enough hit points to survive the impact, so the probe bounces the unit instead of crashing it.
  u.hp = u.maxHp = 100000;
  u.state = 100;
  Vector3 f{0.0f, -0.6f, 0.8f};
  u.SetDirection(f.x, f.y, f.z);
  u.SetRotation(0.0f, 0.0f, 0.5f);
  u.SetPosition(0.0f, 10.0f, 0.0f);
  u.rollInput = 0.3f;
  u.pitchInput = 0.2f;
  u.yawInput = -0.1f;
  CollideProbe(&u, 1, {0.0f, 10.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, nullptr);
  EXPECT_EQ(u.rollInput, 0.0f);
  EXPECT_EQ(u.pitchInput, 0.0f);
  EXPECT_EQ(u.yawInput, 0.0f);
  Vector3 d = u.GetDirection(), p = u.GetPosition();
  EXPECT_NEAR(d.x, 0.0f, 1e-5f);
  // Mirrored in the floor, (0, -0.6, 0.8) becomes (0, 0.6, 0.8).
  EXPECT_NEAR(d.y, 0.6f, 1e-5f);
  EXPECT_NEAR(d.z, 0.8f, 1e-5f);
  EXPECT_EQ(u.moveDirection.y, d.y);
  EXPECT_NEAR(u.GetRotation().z, 0.5f, 1e-4f);
  // The unit is also set 0.2 off the surface along its normal.
  EXPECT_FLOAT_EQ(p.y, 10.2f);
}

TEST_F(FlightModelTest, PlayerFliesLevelWithoutNaN) {
  CUnit& u = PlaceUnit(0);
  u.SetPosition(0.0f, 300.0f, 0.0f);
  for (int32_t i = 0; i < 600; ++i) {
    // Roll reverses halfway and pitch changes sign every 100 steps, so the 600 steps pass through
    // both turning directions, climbs and dives.
    Vector3 c1{i < 300 ? 0.5f : -0.3f, (i / 100) % 2 ? 0.4f : -0.4f, -1.0f};
    u.UpdateFlightModel(held_, pressed_, c1, {0, 0, 0.2f});
  }
  Vector3 p = u.GetPosition();
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_GT(u.GetSpeed(), 0.0f);
  EXPECT_GE(u.engineLevel, 0);
  EXPECT_LE(u.engineLevel, 20000);
}

}  // namespace
