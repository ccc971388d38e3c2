// Ground, ship, set-piece and air-defence behaviours on a hand-laid pool. Launches and debris
// are observed through the generator: each routine's draws only happen once its gates pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/archive/Random.h"
#include "engine/map/Map.h"
#include "tests/battle/ThinkFixture.h"

namespace {

using platform::Vector3;
using thinktest::Place;

// The number of draws `step` took from a seeded generator.
template <typename F>
int32_t DrawsOf(uint32_t seed, F step) {
  // The draws are counted by replay: keep the generator's state after the step, seed again, and
  // draw until the same state comes up. A step that draws nothing matches at n = 0. On a match the
  // generator is left where the step left it.
  vke::srand(seed);
  step();
  const uint32_t after = vke::GetRandState();
  vke::srand(seed);
  for (int32_t n = 0; n < 64; ++n) {
    if (vke::GetRandState() == after) return n;
    vke::rand();
  }
  // Reached when 63 draws are not enough to find the state again. The -1 fails the exact counts as
  // well as the "at least" and "more than zero" checks.
  return -1;
}

// A seed whose first draw is divisible by 3 and whose next three leave 5 mod 11: a passed
// 1-in-3 followed by a spread (or laser scatter) of zero.
uint32_t SeedForCentredShot() {
  // Returns the seed alone and leaves the generator part way through its sequence, so the caller
  // has to seed with the result before the step under test. The remainder 5 is the middle of 0 to
  // 10, which is why it stands for no deviation.
  for (uint32_t seed = 1;; ++seed) {
    vke::srand(seed);
    if (vke::rand() % 3 != 0) continue;
    bool centred = true;
    for (int32_t k = 0; k < 3; ++k) centred = centred && vke::rand() % 11 == 5;
    if (centred) return seed;
  }
}

// The units of a definition in the pool, in slot order.
std::vector<CUnit*> Launched(int32_t definition) {
  std::vector<CUnit*> out;
  for (int32_t i = 0; i < g_BattlePart.unitCount; ++i) {
    CUnit& u = g_BattlePart.units[i];
    // A slot counts as in use when it has a mesh or a sprite texture, so that beams made of
    // sprites are found as well as shots with a model.
    if ((u.GetMesh() || u.GetSpriteTexture()) && u.definitionId == definition) out.push_back(&u);
  }
  return out;
}

float Dist(const Vector3& a, const Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Lays out units by slot in the global battle pool. Tests that run a table call SetUp again for
// each case, so that launches, targets and counters of one case do not leak into the next.
// networkGame is reset at both ends because the pool outlives the fixture.
class GroundTest : public thinktest::ThinkTest {
 protected:
  void SetUp() override {
    ThinkTest::SetUp();
    g_BattlePart.networkGame = 0;
    // Slots above the hand-laid ones are free for launches.
    for (int32_t i = kFreeFrom; i < kUnitPoolSize; ++i) g_BattlePart.units[i].userId = 0;
  }
  static constexpr int32_t kFreeFrom = 16;
  void TearDown() override {
    g_BattlePart.networkGame = 0;
    ThinkTest::TearDown();
  }
  CUnit& Unit(int32_t index, float x, float y, float z, int32_t side = 2) {
    // Units face +z with +y up, and belong to side 2 unless told otherwise; the tests give their
    // opponents side 1.
    CUnit& u = Add(index, Place{x, y, z, side, kUnitAttrTargetable});
    u.SetDirection(0, 0, 1);
    u.SetUpVector(0, 1, 0);
    return u;
  }
  // A turret at the origin facing +z; the target at rest so that the lead point is its position.
  CUnit& Turret(int32_t index, int32_t type, int32_t rangeAir, int32_t level) {
    CUnit& u = Unit(index, 0, 0, 0, 2);
    u.definition.typeCode = type;
    u.definition.rangeAir = rangeAir;
    // A period of 1 lets the firing phase pass on every step, so a test that is not about the
    // phase need not care about slot or age. The weapon numbers 1 and 2 are the definitions that
    // Launched looks for afterwards.
    u.definition.gunSpeed = 1;
    u.definition.weapon1 = 1;
    u.definition.weapon2 = 2;
    u.level = level;
    return u;
  }
};

TEST_F(GroundTest, DamageSmokeThinsOutWithTheWreckAge) {
  struct Case {
    int32_t age;
    double rate;
  } cases[] = {{0, 0.50}, {120, 0.30}, {240, 0.10}, {300, 0.10}, {5000, 0.10}};
  CUnit& u = Unit(1, 0, 0, 0);
  for (const Case& c : cases) {
    u.userCounter = c.age;
    int32_t emitted = 0;
    const int32_t trials = 4000;
    for (int32_t s = 0; s < trials; ++s) {
      const int32_t draws = DrawsOf(1000 + s, [&] { emitted += u.EmitDamageSmoke(); });
      // Further draws (the particle kind, the debris itself) only when the first let it through.
      vke::srand(1000 + s);
      // The chance in percent falls with age and has a floor of 10: age 0 gives 50, age 120 gives
      // 30, age 240 gives 10, and age 300 gives 0, which is raised to 10. At age 5000 the quotient
      // is negative and is raised the same way.
      const int32_t p = std::max(10, (300 - c.age) / 6);
      if (vke::rand() % 100 < p) {
        EXPECT_GE(draws, 2) << c.age;
      } else {
        EXPECT_EQ(draws, 1) << c.age;
      }
    }
    // The seeds are fixed, so the rate is the same in every run. With 4000 trials the standard
    // deviation at 50% is about 0.008, well inside the margin of 0.03.
    EXPECT_NEAR(emitted / static_cast<double>(trials), c.rate, 0.03) << c.age;
  }
}

TEST_F(GroundTest, ShipSailsStopsAndCoastsDown) {
  CUnit& ship = Unit(1, 0, 0, 0);
  ship.UpdateShip();
  EXPECT_FLOAT_EQ(ship.GetWorldPosition().z, 0.05f);
  EXPECT_FLOAT_EQ(ship.GetSpeed(), 0.05f);

  // The ship coasts from 0.05 down to zero in about 250 steps, which is 0.0002 a step. The loop
  // runs on to 300 to see that it then stays at rest, and one step of leeway covers float
  // rounding.
  ship.SetState(kStateStationary, 0);
  int32_t moving = 0;
  for (int32_t i = 0; i < 300; ++i) {
    ship.UpdateShip();
    if (ship.GetSpeed() > 0) moving = i + 1;
  }
  EXPECT_NEAR(moving, 250, 1);

  // At age 7001 the ship asks to become stationary. The change is queued in pendingState with
  // statePending set, so the test checks those two fields.
  ship.SetState(kStateStandard, 7001);
  ship.UpdateShip();
  EXPECT_EQ(ship.statePending, 1);
  EXPECT_EQ(ship.pendingState, kStateStationary);
}

TEST_F(GroundTest, SinkingShipSpeedsUpAndGoesWithItsChildren) {
  CUnit& ship = Unit(1, 0, 10, 0);
  ship.aimPoint = {0, 0, 0};
  CUnit& child = Unit(2, 0, 0, 0);
  child.CObject3D::SetParent(&ship);
  CUnit& grandchild = Unit(3, 0, 0, 0);
  grandchild.CObject3D::SetParent(&child);
  ship.SetState(2, 0);
  float lastY = ship.GetWorldPosition().y;
  // The wreck keeps its mesh up to age 1200 and is released at 1201, so the loop leaves before it
  // reads a position from the released ship.
  for (int32_t age = 0; age <= 1201; ++age) {
    ship.userCounter = age;
    ship.UpdateShip();
    if (age == 1201) break;
    const float y = ship.GetWorldPosition().y;
    // The ship stays level for the first 120 steps. After that it may sink by at most 0.01 a step,
    // so the remaining 1080 steps can take it down 10.8 at most; the later check asks for more
    // than 1.
    if (age <= 120) {
      EXPECT_FLOAT_EQ(y, lastY) << age;
    }
    EXPECT_LE(lastY - y, 0.01f + 1e-6f) << age;
    lastY = y;
    ASSERT_NE(ship.GetMesh(), nullptr) << age;
  }
  EXPECT_LT(lastY, 10 - 1.0f);
  EXPECT_EQ(ship.GetMesh(), nullptr);
  EXPECT_EQ(child.GetMesh(), nullptr);
  EXPECT_EQ(grandchild.GetMesh(), nullptr);

  // Below the water line the wreck no longer smokes: no draws.
  CUnit& low = Unit(4, 0, -5, 0);
  low.SetState(2, 500);
  EXPECT_EQ(DrawsOf(7, [&] { low.UpdateShip(); }), 0);
  // The age is well past the start of sinking in both calls. Raising the ship to 5 brings the
  // draws back, so it is the height that stops the smoke.
  low.SetPosition(0, 5, 0);
  EXPECT_GE(DrawsOf(7, [&] { low.UpdateShip(); }), 1);
}

TEST_F(GroundTest, SpaceshipReleasesEveryUnitBelowIt) {
  CUnit& ship = Unit(1, 0, 100, 0);
  CUnit& child = Unit(2, 0, 0, 0);
  child.CObject3D::SetParent(&ship);
  CUnit& grandchild = Unit(3, 0, 0, 0);
  grandchild.CObject3D::SetParent(&child);
  CUnit& other = Unit(4, 5, 0, 0);
  // Starts the state at the age where the ship is released. The unit in slot 4 has no tie to the
  // ship and must survive, which shows that the release follows the tree and does not sweep the
  // pool.
  ship.SetState(2, 1201);
  ship.UpdateSpaceship();
  EXPECT_EQ(ship.GetMesh(), nullptr);
  EXPECT_EQ(child.GetMesh(), nullptr);
  EXPECT_EQ(grandchild.GetMesh(), nullptr);
  EXPECT_NE(other.GetMesh(), nullptr);
}

TEST_F(GroundTest, RunwayShowsOnlyOutsideStateZero) {
  CUnit& r = Unit(1, 0, 0, 0);
  r.UpdateRunway();
  EXPECT_EQ(r.GetOwnVisible(), 0);
  // Outside state zero the runway also draws from the generator, so the step does more than switch
  // its visibility on.
  r.SetState(5, 0);
  EXPECT_GE(DrawsOf(3, [&] { r.UpdateRunway(); }), 1);
  EXPECT_EQ(r.GetOwnVisible(), 1);
}

TEST_F(GroundTest, DefaultUnitDrivesRejoinsAndWaitsWithoutParent) {
  CUnit& car = Unit(1, 0, 0, 0);
  car.SetState(kStateTakeOff, 0);
  // The drive lasts 60 steps for each unit of params[1], and the end is exclusive: with 1, age 60
  // still drives and age 61 asks for the next state.
  car.params[1] = 1;
  car.userCounter = 60;
  car.UpdateDefault();
  EXPECT_FLOAT_EQ(car.GetWorldPosition().z, 0.1f);
  EXPECT_EQ(car.statePending, 0);
  car.userCounter = 61;
  car.UpdateDefault();
  EXPECT_EQ(car.statePending, 1);

  // A placement value that overflows 32 bits once multiplied still means a long drive.
  CUnit& longDrive = Unit(2, 0, 0, 0);
  longDrive.SetState(kStateTakeOff, 0);
  // 40000000 * 60 is 2400000000, above the 32-bit limit of 2147483647. Wrapped round it would be
  // -1894967296, and age 100 would already count as past the end.
  longDrive.params[1] = 40000000;
  longDrive.userCounter = 100;
  longDrive.UpdateDefault();
  EXPECT_EQ(longDrive.statePending, 0);

  CUnit& lone = Unit(3, 0, 0, 0);
  lone.SetState(kStateTakeOffRun, 0);
  // The speed of 1 would carry the unit away if the step moved it, so an unchanged position shows
  // that it waits.
  lone.SetSpeed(1);
  lone.UpdateDefault();
  EXPECT_FLOAT_EQ(Dist(lone.GetWorldPosition(), {0, 0, 0}), 0);

  CUnit& carrier = Unit(4, 0, 0, 1);
  CUnit& plane = Unit(5, 0, 0, 0);
  plane.SetState(kStateTakeOffRun, 0);
  plane.SetParent(&carrier);
  plane.UpdateDefault();
  EXPECT_NEAR(plane.GetWorldPosition().z, 0.05f, 1e-6);
  // The carrier is 1 away and the plane covers 0.05 a step, so from 0.95 this step arrives.
  // Arrival hangs the plane below the carrier in the object tree and clears its offset and
  // rotation, which is why a rotation is set beforehand.
  plane.SetPosition(0, 0, 0.95f);
  plane.SetRotation(0.3f, 0.2f, 0.1f);
  plane.UpdateDefault();
  EXPECT_EQ(plane.CObject3D::GetParent(), &carrier);
  EXPECT_EQ(plane.pendingState, kStateStandard);
  EXPECT_FLOAT_EQ(Dist(plane.GetWorldPosition(), carrier.GetWorldPosition()), 0);
  EXPECT_FLOAT_EQ(plane.GetRotation().x, 0);
}

TEST_F(GroundTest, DefaultUnitKeepsItsPlaceWhenTheParentIsRefused) {
  // The parent already hangs below the unit: joining it would make a loop.
  CUnit& unit = Unit(1, 0, 0, 0);
  CUnit& below = Unit(2, 0, 0, 0);
  below.CObject3D::SetParent(&unit);
  unit.SetState(kStateTakeOffRun, 0);
  unit.SetParent(&below);
  unit.SetPosition(3, 4, 5);
  // As a child of the unit, below sits at the unit's own world position when its offset is zero.
  // The distance is therefore nothing and the join is tried in this very step. When it is refused,
  // the unit must keep its place at 3, 4, 5 and ask for no new state.
  below.SetPosition(0, 0, 0);
  unit.UpdateDefault();
  EXPECT_EQ(unit.CObject3D::GetParent(), nullptr);
  EXPECT_EQ(unit.statePending, 0);
  EXPECT_FLOAT_EQ(unit.GetWorldPosition().x, 3);
}

TEST_F(GroundTest, ToyboxFlashRampsTheLightAndReturns) {
  CUnit& box = Unit(1, 0, 0, 0);
  box.SetState(1, 0);
  // The mode drops by one every two steps, which is 4 - age / 2: age 0 gives 4, age 5 gives 2 and
  // age 7 gives 1.
  const int32_t modes[] = {4, 4, 3, 3, 2, 2, 1, 1};
  for (int32_t age = 0; age < 8; ++age) {
    box.userCounter = age;
    // No step writes -7, so putting it in before each call shows whether the call wrote a mode. At
    // age 9 it is still there afterwards.
    g_Map.SetValue(-7);
    box.UpdateToybox();
    EXPECT_EQ(g_Map.GetLightMode(), modes[age]) << age;
  }
  box.userCounter = 9;
  g_Map.SetValue(-7);
  box.UpdateToybox();
  EXPECT_EQ(g_Map.GetLightMode(), -7);
  EXPECT_EQ(box.statePending, 0);
  box.userCounter = 10;
  box.UpdateToybox();
  EXPECT_EQ(box.pendingState, kStateStandard);

  box.SetState(kStateStandard, 0);
  // In the standard state the step puts the light mode back to 0, whatever it was.
  g_Map.SetValue(3);
  box.UpdateToybox();
  EXPECT_EQ(g_Map.GetLightMode(), 0);
}

TEST_F(GroundTest, ToyboxJamsByFilterAndDistance) {
  struct Case {
    int32_t state;
    int32_t slot;
    int32_t side;
    float distance;
    bool mesh;
    bool jammed;
  } cases[] = {
      {10, 2, 1, 449, true, true}, {10, 2, 1, 451, true, false}, {10, 2, 1, 10, false, false},
      {11, 2, 2, 10, true, true},  {11, 2, 1, 10, true, false},  {12, 2, 1, 10, true, true},
      {12, 2, 2, 10, true, false}, {13, 0, 1, 10, true, true},   {13, 2, 1, 10, true, false},
      {14, 2, 1, 10, true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    CUnit& box = Unit(1, 0, 0, 0);
    box.SetState(c.state, 0);
    // The height of 310 shows that distance is measured on the ground plane: at 449 across, the
    // straight line is about 546, yet the unit is jammed.
    CUnit& u = Unit(c.slot, c.distance, 310, 0, c.side);
    // Reset takes the mesh away, and a unit without one is passed over even at distance 10.
    if (!c.mesh) u.CObject3D::Reset();
    box.UpdateToybox();
    EXPECT_EQ(u.flightState[kFlightJammed], c.jammed ? 4 : 0) << c.state << " " << c.distance;
  }
}

TEST_F(GroundTest, ToyboxBatteryIntervalRangeAndHeight) {
  struct Case {
    int32_t level;
    int32_t interval;
  } intervals[] = {{1, 60}, {3, 40}, {4, 30}, {10, 30}};
  for (const Case& c : intervals) {
    SetUp();
    CUnit& box = Unit(1, 0, 0, 0, 2);
    box.SetState(20, 0);
    box.level = c.level;
    Unit(7, 0, 100, 0, 1);
    for (int32_t age = 1; age <= c.interval; ++age) {
      box.userCounter = age;
      const int32_t draws = DrawsOf(5, [&] { box.UpdateToybox(); });
      // A shot shows as two draws, and it comes only in the step where the age reaches the
      // interval.
      EXPECT_EQ(draws, age == c.interval ? 2 : 0) << c.level << " " << age;
    }
  }

  struct Target {
    Vector3 at;
    bool targeted;
    int32_t draws;
  } targets[] = {
      {{0, 100, 0}, true, 2},   // overhead
      {{701, 0, 0}, false, 0},  // too far
      {{600, 10, 0}, true, 0},  // lower than 5 + 1% of the distance
      {{600, 12, 0}, true, 2},
  };
  for (const Target& t : targets) {
    SetUp();
    CUnit& box = Unit(1, 0, 0, 0, 2);
    box.SetState(20, 0);
    box.level = 5;
    CUnit& enemy = Unit(7, t.at.x, t.at.y, t.at.z, 1);
    // Choosing a target and shooting at it are separate gates. At 600 away the height must exceed
    // 5 + 6 = 11, so 10 is targeted without a shot and 12 is shot at. keepTarget follows the shot,
    // not the choice.
    EXPECT_EQ(DrawsOf(5, [&] { box.UpdateToybox(); }), t.draws);
    EXPECT_EQ(box.target == &enemy, t.targeted);
    EXPECT_EQ(box.keepTarget, t.draws ? 1 : 0);
  }

  // No hostile unit: the old target stays and the cursor stays inside the pool, even from the
  // damage code's negative value.
  SetUp();
  CUnit& box = Unit(1, 0, 0, 0, 2);
  CUnit& old = Unit(9, 0, 50, 0, 2);
  box.SetState(20, 0);
  box.target = &old;
  // work[0] is the cursor that walks the pool in search of a target. Used as an index while
  // negative it would read before the first unit.
  box.work[0] = -2;
  box.UpdateToybox();
  EXPECT_EQ(box.target, &old);
  EXPECT_GE(box.work[0], 0);
  EXPECT_LT(box.work[0], kUnitPoolSize);
}

TEST_F(GroundTest, GunThresholdsByKindAndLevel) {
  struct Case {
    int32_t type;  // 19 AA gun, 16 flak
    int32_t level;
    float distance;
    // Each distance lies half a unit from a limit. For the AA gun the limits are 92 at level 1 and
    // 128 at level 10, which fits 88 + 4 * level. The flak's stays near 100 and does not grow with
    // level.
    bool fires;
  } cases[] = {
      {19, 1, 91.5f, true},    {19, 1, 92.5f, false}, {19, 10, 127.5f, true},
      {19, 10, 128.5f, false}, {16, 1, 99.5f, true},  {16, 10, 100.5f, false},
  };
  for (const Case& c : cases) {
    SetUp();
    CUnit& gun = Turret(1, c.type, 300, c.level);
    CUnit& plane = Unit(2, 0, 0, c.distance, 1);
    gun.target = &plane;
    const int32_t draws = DrawsOf(11, [&] { c.type == 19 ? gun.UpdateAaGun() : gun.UpdateFlak(); });
    // Any draw means that the gates passed; whether the 1 in 3 then let a shot out does not matter
    // here.
    EXPECT_EQ(draws > 0, c.fires) << c.type << " " << c.level << " " << c.distance;
  }
}

TEST_F(GroundTest, FiringPhaseStaggersGunsByPoolSlot) {
  for (int32_t slot : {5, 6}) {
    SetUp();
    CUnit& gun = Turret(slot, 19, 3000, 5);
    gun.definition.gunSpeed = 4;
    gun.target = &Unit(1, 0, 0, 50, 1);
    for (int32_t age = 0; age < 8; ++age) {
      gun.userCounter = age;
      const bool drew = DrawsOf(3, [&] { gun.UpdateAaGun(); }) > 0;
      // With a period of 4, slot 5 has remainder 1 and draws at ages 1 and 5, while slot 6 draws
      // at ages 2 and 6. Neighbouring guns therefore do not fire in the same step.
      EXPECT_EQ(drew, age % 4 == slot % 4) << slot << " " << age;
    }
  }
  // A definition without a period fires on every step instead of dividing by zero.
  SetUp();
  CUnit& gun = Turret(5, 16, 3000, 5);
  gun.definition.gunSpeed = 0;
  gun.target = &Unit(1, 0, 0, 50, 1);
  gun.userCounter = 3;
  EXPECT_GT(DrawsOf(3, [&] { gun.UpdateFlak(); }), 0);
}

TEST_F(GroundTest, TurretsTurnAtTheirLimitToATargetBehind) {
  struct Case {
    int32_t type;
    float limit;
  } cases[] = {{19, 0.01f}, {16, 0.01f}, {18, 0.01f}};
  for (const Case& c : cases) {
    SetUp();
    CUnit& t = Turret(1, c.type, 0, 5);
    // Just off dead astern, so that the turn has a side to start on.
    t.target = &Unit(2, 0.01f, 0, -100, 1);
    CUnit::Behaviour step = CUnit::BehaviourOf(c.type);
    int32_t faced = -1;
    Vector3 last = t.GetDirection();
    for (int32_t i = 0; i < 400 && faced < 0; ++i) {
      (t.*step)();
      const Vector3 d = t.GetDirection();
      // For two unit vectors the length of the cross product is the sine of the angle between
      // them. Rounding can push it just above 1, where asin has no result, hence the min below.
      const double cross =
          std::hypot(last.y * d.z - last.z * d.y, last.z * d.x - last.x * d.z, last.x * d.y - last.y * d.x);
      const double turned = std::asin(std::min(cross, 1.0));
      EXPECT_LE(turned, c.limit * 1.01) << c.type;
      last = d;
      if (d.z < -0.9999f) faced = i + 1;
    }
    // Slower at the end, where the offset falls below the limit.
    EXPECT_NEAR(faced, 3.14159f / c.limit, 0.15f / c.limit) << c.type;
  }
}

// The laser flak turns its placed facing anew each step: its heading stays within one step's
// turn of it however long the target sits off its bow.
TEST_F(GroundTest, LaserFlakAimsWithinOneTurnOfItsPlacedFacing) {
  CUnit& t = Turret(1, 17, 0, 5);
  t.target = &Unit(2, 100, 0, 10, 1);
  for (int32_t i = 0; i < 200; ++i) {
    t.UpdateLaserFlak();
    const Vector3 d = t.GetDirection();
    // The direction stays exactly as placed and the turn shows in the rotation alone. Were the
    // steps to add up, 200 of them at 0.02 would reach far beyond the 0.02 expected here.
    ASSERT_EQ(d.z, 1.0f) << i;
    ASSERT_NEAR(std::fabs(t.GetRotation().y), 0.02f, 1e-4f) << i;
  }
}

TEST_F(GroundTest, SideZeroHoldsFireInStateZeroButNotInTheSalvo) {
  for (int32_t type : {19, 16}) {
    SetUp();
    CUnit& gun = Turret(1, type, 3000, 5);
    // In state zero a gun of side 0 neither draws nor turns, although its target is in range.
    // State 40 skips that hold as well as the 1 in 3, leaving three draws for the spread.
    gun.side = 0;
    gun.target = &Unit(2, 30, 0, 30, 1);
    CUnit::Behaviour step = CUnit::BehaviourOf(type);
    const Vector3 before = gun.GetDirection();
    EXPECT_EQ(DrawsOf(3, [&] { (gun.*step)(); }), 0);
    EXPECT_FLOAT_EQ(gun.GetDirection().x, before.x);
    gun.SetState(40, 0);
    EXPECT_EQ(DrawsOf(3, [&] { (gun.*step)(); }), 3) << type;  // the spread only
    gun.userCounter = 1;
    EXPECT_EQ(DrawsOf(3, [&] { (gun.*step)(); }), 0);
  }
}

TEST_F(GroundTest, RemoteTurretsDrawAsLocalOnes) {
  int32_t draws[2] = {};
  for (int32_t remote : {0, 1}) {
    SetUp();
    g_BattlePart.networkGame = remote;
    CUnit& gun = Turret(1, 19, 3000, 5);
    gun.networkId = 0x7fff0001;
    gun.target = &Unit(2, 0, 0, 50, 1);
    // Both passes use the same 30 seeds, so equal totals show that a networked turret takes as
    // many draws as a local one and leaves the generator in step. One draw per seed makes 30;
    // anything above that is spread.
    for (uint32_t seed = 0; seed < 30; ++seed) draws[remote] += DrawsOf(seed, [&] { gun.UpdateAaGun(); });
  }
  EXPECT_GT(draws[0], 30);  // some shots passed the 1 in 3 and drew their spread
  EXPECT_EQ(draws[1], draws[0]);
}

TEST_F(GroundTest, ReleasedTargetIsNoTarget) {
  CUnit& gun = Turret(1, 19, 3000, 5);
  CUnit& plane = Unit(2, 30, 0, 30, 1);
  gun.target = &plane;
  // The pointer in gun.target stays set, but the unit behind it has lost its mesh. The gun has to
  // look at the unit and not just at the pointer before it turns or fires.
  plane.CObject3D::Reset();
  const Vector3 before = gun.GetDirection();
  EXPECT_EQ(DrawsOf(3, [&] { gun.UpdateAaGun(); }), 0);
  EXPECT_FLOAT_EQ(gun.GetDirection().x, before.x);
}

TEST_F(GroundTest, SamGatesOnTheLeadPointAndTheStateAge) {
  struct Case {
    Vector3 at;
    int32_t age;
    int32_t reload;
    bool launches;
  } cases[] = {
      {{0, 20, 50}, 0, 0, true}, {{0, 20, 50}, 100, 0, true}, {{0, 20, 50}, 50, 0, false}, {{0, 20, -50}, 0, 0, false},
      {{0, 20, 0}, 0, 0, false}, {{0, 20, 50}, 0, 3, false},  {{0, 20, 500}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SetUp();
    CUnit& sam = Turret(1, 18, 300, 5);
    sam.target = &Unit(2, c.at.x, c.at.y, c.at.z, 1);
    sam.userCounter = c.age;
    sam.work[0] = c.reload;
    sam.UpdateSam();
    EXPECT_EQ(sam.keepTarget, c.launches ? 1 : 0) << c.at.z << " " << c.age;
    if (!c.launches) {
      // The reload counts down even when nothing is launched, and it stops at zero: 3 becomes 2,
      // and 0 stays 0.
      EXPECT_EQ(sam.work[0], c.reload ? c.reload - 1 : 0);
    }
    EXPECT_EQ(Launched(2).size(), c.launches ? 1u : 0u);
  }
}

TEST_F(GroundTest, VtolClimbRateStaysBoundedAndNeverChasesAbove200) {
  CUnit& vtol = Turret(1, 13, 0, 5);
  CUnit& plane = Unit(2, 0, 1000, 5000, 1);
  vtol.target = &plane;
  vtol.SetPosition(0, 50, 0);
  int32_t last = 0;
  for (int32_t i = 0; i < 400; ++i) {
    vtol.userCounter = i;
    vtol.UpdateVtol();
    // The climb rate in work[4] moves by at most one a step and is held between -125 and 125, so
    // it needs at least 125 steps to reach the full rate checked after the loop.
    EXPECT_LE(std::abs(vtol.work[4] - last), 1);
    EXPECT_LE(std::abs(vtol.work[4]), 125);
    last = vtol.work[4];
  }
  EXPECT_EQ(vtol.work[4], 125);

  // The plane is still far above at 1000, but from a height of 250 the rate stays at zero.
  vtol.SetPosition(0, 250, 0);
  vtol.work[4] = 0;
  vtol.UpdateVtol();
  EXPECT_EQ(vtol.work[4], 0);
}

TEST_F(GroundTest, VtolCrashIsHiddenAndReleasedAfter3600Steps) {
  CUnit& vtol = Turret(1, 13, 0, 5);
  // Hiding and releasing are one step apart: at 3600 the unit is invisible but keeps its mesh, and
  // at 3601 the mesh is gone.
  vtol.SetState(kStateCrashing, 3600);
  vtol.UpdateVtol();
  EXPECT_EQ(vtol.GetOwnVisible(), 0);
  EXPECT_NE(vtol.GetMesh(), nullptr);
  vtol.userCounter = 3601;
  vtol.UpdateVtol();
  EXPECT_EQ(vtol.GetMesh(), nullptr);
}

TEST_F(GroundTest, LaserFortressShootsAtTheSkyWhileThePlayerIsNear) {
  struct Case {
    float player;
    // With the player at 600 the total is 1 + 2 + 3 = 6. At 800 the 1 in 3 is still drawn, but the
    // target at 500 is beyond the range of 300, so nothing follows.
    int32_t draws;  // after a passed 1 in 3: two for the sky point, three for the spread
  } cases[] = {{600, 6}, {800, 1}};
  for (const Case& c : cases) {
    SetUp();
    Unit(0, c.player, 0, 0, 1);
    CUnit& fort = Turret(1, 27, 300, 5);
    fort.target = &Unit(2, 0, 0, 500, 1);
    uint32_t seed = 0;
    for (;; ++seed) {
      vke::srand(seed);
      if (vke::rand() % 3 == 0) break;
    }
    EXPECT_EQ(DrawsOf(seed, [&] { fort.UpdateFortress(); }), c.draws) << c.player;
  }
}

TEST_F(GroundTest, PillboxMissileBelowItsGateStillCountsDown) {
  struct Case {
    float y;
    bool launches;
  } cases[] = {{5, false}, {50, true}};
  for (const Case& c : cases) {
    SetUp();
    CUnit& box = Turret(1, 22, 300, 5);
    box.target = &Unit(2, 0, c.y, 50, 1);
    box.work[0] = 0;
    box.UpdateFortress();
    EXPECT_EQ(box.keepTarget, c.launches ? 1 : 0) << c.y;
    // Set by hand so that both cases start from the same reload. It must drop to 2 even for the
    // target at height 5, which never passes the launch gate.
    box.work[0] = 3;
    box.UpdateFortress();
    EXPECT_EQ(box.work[0], 2);
  }
}

// A target square to the side: each kind clamps the aim into its own cone before it fires.
TEST_F(GroundTest, FortressShotsStayWithinTheirKindsLimits) {
  struct Case {
    int32_t type;
    // For example, type 24 raises z from 0 to 0.6. The length is then the root of 1.36, about
    // 1.166, and the shot flies along (0.857, 0, 0.514).
    Vector3 limited;  // the aim (1, 0, 0) after the kind's limits, before normalising
  } cases[] = {
      {20, {0.6f, 0.25f, 0.2f}}, {21, {0.6f, 0.25f, 0.2f}}, {23, {0.6f, 0.25f, 0.2f}},
      {24, {1, 0, 0.6f}},        {25, {1, 0, 0.5f}},        {27, {1, 0, 0.7f}},
  };
  for (const Case& c : cases) {
    SetUp();
    Unit(0, 0, 0, 5000, 1);  // the player, far off: a laser battery does not shoot at the sky
    CUnit& fort = Turret(1, c.type, 300, 5);
    fort.target = &Unit(2, 50, 0, 0, 1);
    const bool laser = c.type == 23 || c.type == 27;
    g_UnitDefinitionFiles[1].textureStyle = laser ? 0x30 : 0;  // beams are crossed sprites
    // With the spread at zero the shot's direction is the limited aim itself, so it can be
    // compared to 1e-4.
    vke::srand(SeedForCentredShot());
    fort.UpdateFortress();
    const std::vector<CUnit*> shots = Launched(1);
    ASSERT_EQ(shots.size(), 1u) << c.type;
    const float n = std::sqrt(c.limited.x * c.limited.x + c.limited.y * c.limited.y + c.limited.z * c.limited.z);
    const Vector3 d = shots[0]->GetDirection();
    EXPECT_NEAR(d.x, c.limited.x / n, 1e-4) << c.type;
    EXPECT_NEAR(d.y, c.limited.y / n, 1e-4) << c.type;
    EXPECT_NEAR(d.z, c.limited.z / n, 1e-4) << c.type;
    EXPECT_EQ(shots[0]->CObject3D::GetParent() == &fort, laser) << "a laser rides on its battery";
    if (!laser) {
      EXPECT_NEAR(shots[0]->GetSpeed(), 4.0f, 1e-4);
    }
  }
  // This table is global and not part of the pool, so the last laser case would otherwise leave
  // its style to later tests.
  g_UnitDefinitionFiles[1].textureStyle = 0;
}

// The countdown a launch leaves, by level: negative reloads mean ready at once.
TEST_F(GroundTest, MissileReloadByLevelAfterARealLaunch) {
  struct Case {
    int32_t type, level, base;  // reload = draw % 400 + base
  } cases[] = {{18, 3, 250}, {18, 8, 0}, {18, 10, -100}, {22, 2, 100}, {26, 4, 0}, {26, 9, -250}};
  for (const Case& c : cases) {
    SetUp();
    CUnit& launcher = Turret(1, c.type, 900, c.level);
    launcher.side = 2;
    launcher.target = &Unit(2, 0, 60, 60, 1);
    const uint32_t seed = 77;
    vke::srand(seed);
    // Takes the launcher's first draw ahead of time, then seeds again so that the launch gets the
    // same number.
    const int32_t draw = vke::rand() % 400;
    vke::srand(seed);
    if (c.type == 18)
      launcher.UpdateSam();
    else
      launcher.UpdateFortress();
    const std::vector<CUnit*> missiles = Launched(2);
    ASSERT_EQ(missiles.size(), 1u) << c.type << " level " << c.level;
    EXPECT_EQ(missiles[0]->state, 2);
    EXPECT_EQ(missiles[0]->parent, &launcher);
    // With base 250 a draw of 100 gives 350, which reads 349 after the step. With base -100 a draw
    // of 50 would give -50, which is raised to 0 and means no wait.
    const int32_t reload = std::max(0, draw + c.base);
    // The countdown runs in the step of the launch too.
    EXPECT_EQ(launcher.work[0], reload > 0 ? reload - 1 : 0) << c.type << " level " << c.level;
    EXPECT_EQ(launcher.keepTarget, 1);
  }
}

TEST_F(GroundTest, WeaponOfDefinitionZeroLaunchesNothing) {
  CUnit& sam = Turret(1, 18, 900, 5);
  sam.definition.weapon2 = 0;
  sam.target = &Unit(2, 0, 60, 60, 1);
  sam.UpdateSam();
  // kFreeFrom is the first slot left free for launches, so an empty one there shows that none took
  // place. The reload must stay at zero too, as it is set by a launch and not by the attempt.
  EXPECT_EQ(g_BattlePart.units[kFreeFrom].GetMesh(), nullptr) << "nothing launched";
  EXPECT_EQ(sam.work[0], 0) << "no launch, no reload";
}

}  // namespace
