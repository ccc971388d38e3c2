// Computer aircraft: the reaction delay, take-off, the manoeuvre choice, obstacle avoidance and
// the throttle rules.
#include <cmath>
#include <vector>

#include "FlightTestUtil.h"

using namespace flighttest;

namespace {

class AircraftTest : public MeshFlightTest {
 protected:
  // An enemy fighter high over the field, flying along +z.
  CUnit& Enemy(int32_t index, int32_t level) {
    CUnit& u = PlaceUnit(index);
    u.level = level;
    u.SetPosition(2500, 1500, -2500);  // over the middle of the field
    u.SetDirection(0, 0, 1);
    u.SetUpVector(0, 1, 0);
    u.SetSpeed(0.8f);
    return u;
  }
  // A seed whose first draws, mod 100, are the given values.
  static uint32_t SeedFor(std::vector<int32_t> draws) {
    for (uint32_t seed = 1;; ++seed) {
      vke::srand(seed);
      bool match = true;
      for (int32_t d : draws) match = match && vke::rand() % 100 == d;
      if (match) return seed;
    }
  }
  // One think step as the dispatch runs it: the behaviour, then the age and a requested state.
  void Step(CUnit& u) {
    u.UpdateAircraft();
    ++u.userCounter;
    if (u.statePending) {
      u.state = u.pendingState;
      u.statePending = 0;
      u.userCounter = 0;
    }
  }
};

TEST_F(AircraftTest, ReactionDelayByLevel) {
  struct Case {
    int32_t level, steps;
  } cases[] = {{10, 12}, {1, 66}};
  for (const Case& c : cases) {
    CUnit& u = Enemy(3, c.level);
    u.state = 1;
    u.work[0] = 0;  // the manoeuvre would end at once, once the unit reacts
    int32_t changed = -1;
    for (int32_t i = 0; i < 100 && changed < 0; ++i) {
      const int32_t age = u.userCounter;
      Step(u);
      if (u.userCounter == 0) changed = age;
    }
    EXPECT_EQ(changed, c.steps) << c.level;
  }
}

TEST_F(AircraftTest, TakeOffWaitAndRun) {
  CUnit& u = Enemy(3, 5);
  u.state = 100;
  u.params[1] = 5;
  int32_t requested = -1;
  for (int32_t i = 0; i < 400 && requested < 0; ++i) {
    Step(u);
    if (u.state == 101) requested = i + 1;
  }
  EXPECT_EQ(requested, 301);
  // The run reaches 0.6 at age 359.
  while (u.userCounter < 359) Step(u);
  u.UpdateAircraft();
  EXPECT_NEAR(u.GetSpeed(), 0.6f, 1e-6);
  EXPECT_EQ(u.state, 101);
}

TEST_F(AircraftTest, WaitingForThePlayerToComeNear) {
  CUnit& player = PlaceUnit(0);
  player.SetPosition(2500, 1500, -500);
  CUnit& u = Enemy(3, 5);
  u.state = 100;
  u.params[1] = 1;
  u.params[2] = 1;
  for (int32_t i = 0; i < 200; ++i) Step(u);
  EXPECT_EQ(u.state, 100);
  EXPECT_EQ(u.target, &player);
  player.SetPosition(2500, 1500, -2400);
  for (int32_t i = 0; i < 70; ++i) Step(u);
  EXPECT_EQ(u.state, 101);
}

TEST_F(AircraftTest, SlowAircraftAskForFullPower) {
  CUnit& u = Enemy(3, 5);
  u.state = 5;
  u.userCounter = 200;
  u.work[0] = 1000;
  u.SetSpeed(0.2f);
  u.UpdateAircraft();
  EXPECT_EQ(u.throttleInput, 1.0f);  // the command -1 is full power
}

TEST_F(AircraftTest, RemoteUnitsNeverChooseManoeuvres) {
  g_BattlePart.networkGame = 1;
  CUnit& u = Enemy(3, 5);
  u.networkId = 0x00050003;  // another member's
  u.state = 1;
  u.work[0] = 0;
  for (int32_t i = 0; i < 200; ++i) Step(u);
  EXPECT_EQ(u.state, 1);
  EXPECT_EQ(u.level, -1);
  g_BattlePart.networkGame = 0;
}

TEST_F(AircraftTest, ManoeuvreChoiceByBranchAndDraws) {
  enum Target { kNone, kUnitInFront, kUnitBehind };
  struct Case {
    const char* name;
    int32_t lockedBy, inRange, duck;
    float playerDistance;
    Target target;
    int32_t level;
    std::vector<int32_t> draws;  // r, then r2 where the branch takes one
    int32_t next;
  } cases[] = {
      {"evade r<10", 1, 0, 0, 100, kNone, 5, {9}, 10},
      {"evade r<30", 1, 0, 0, 100, kNone, 5, {29}, 1},
      {"evade r<90", 1, 0, 0, 100, kNone, 5, {89}, 4},
      {"evade else", 1, 0, 0, 100, kNone, 5, {90}, 5},
      {"in range does not evade", 1, 1, 0, 100, kNone, 5, {24}, 5},
      {"duck far", 0, 0, 1, 351, kNone, 5, {99}, 7},
      {"duck near", 0, 0, 1, 349, kNone, 5, {99, 5}, 10},
      {"front attack", 0, 0, 0, 100, kUnitInFront, 5, {24}, 5},
      {"front r2<30", 0, 0, 0, 100, kUnitInFront, 5, {25, 29}, 10},
      {"front r2<40", 0, 0, 0, 100, kUnitInFront, 5, {25, 39}, 1},
      {"front r2<80", 0, 0, 0, 100, kUnitInFront, 5, {25, 79}, 4},
      {"front else", 0, 0, 0, 100, kUnitInFront, 5, {25, 80}, 5},
      {"behind r2<10", 0, 0, 0, 100, kUnitBehind, 5, {25, 9}, 10},
      {"behind r2<25", 0, 0, 0, 100, kUnitBehind, 5, {25, 24}, 1},
      {"behind r2<50", 0, 0, 0, 100, kUnitBehind, 5, {25, 49}, 3},
      {"behind r2<60", 0, 0, 0, 100, kUnitBehind, 5, {25, 59}, 4},
      {"no target, level 1", 0, 0, 0, 100, kNone, 1, {4}, 5},
      {"no target, r2 else", 0, 0, 0, 100, kNone, 1, {5, 60}, 5},
      {"no target, r2<40", 0, 0, 0, 100, kNone, 10, {50, 39}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& player = PlaceUnit(0);
    player.SetPosition(2500, 1500, -2500 + c.playerDistance);
    CUnit& u = Enemy(3, c.level);
    u.state = 1;
    u.userCounter = 100;  // past the reaction delay
    u.work[0] = 0;        // the turn has ended
    u.duck = c.duck;
    u.flightState[1] = c.lockedBy;
    u.flightState[6] = c.inRange;
    if (c.target != kNone) {
      // Beside the player, facing the unit or facing away from it.
      CUnit& t = PlaceUnit(5);
      t.SetPosition(2500, 1500, -2000);
      t.SetRotation(0, c.target == kUnitInFront ? 3.1415927f : 0.0f, 0);
      u.target = &t;
    }
    vke::srand(SeedFor(c.draws));
    for (size_t i = 0; i < c.draws.size(); ++i) vke::rand();
    const int32_t duration = 120 + vke::rand() % 240;
    vke::srand(SeedFor(c.draws));
    u.UpdateAircraft();
    EXPECT_EQ(u.statePending, 1);
    EXPECT_EQ(u.pendingState, c.next);
    EXPECT_EQ(u.work[0], duration) << "the duration is the draw after the branch's";
  }
}

// A LARGE unit ahead in each probe's box: the goal moves away from it, the unit brakes and
// flies with its raised skill.
TEST_F(AircraftTest, LargeObstaclesSteerTheGoalAndBrake) {
  constexpr int32_t kBlock = 30;
  g_UnitDefinitions[kBlock].attributeBits = 0x1 | 0x20;
  const platform::Vector3 at{2500, 1500, -2500};
  struct Case {
    const char* name;
    platform::Vector3 obstacle;  // from the unit, which faces +z
    platform::Vector3 goal;      // relative to the unit
  } cases[] = {
      {"dead ahead", {0, 0, 100}, {0, 0, -25}},  // away, divided by the box's extent
      {"below", {0, -40, 180}, {0, 100, 100}},        {"up left", {-40, 40, 180}, {100, -100, 100}},
      {"up right", {40, 40, 180}, {-100, -100, 100}}, {"clear", {0, 0, 400}, {0, 0, 500}},  // the home point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& u = Enemy(3, 10);  // reacts within the scan's step
    u.definition.power = 50;  // cruising at 0.8 needs no full power
    u.state = 5;
    u.userCounter = 13;  // the scan runs on the steps of the unit's phase
    u.work[0] = 1000;
    u.homePosition = {at.x, at.y, at.z + 500};
    Solid(8, kBlock, {at.x + c.obstacle.x, at.y + c.obstacle.y, at.z + c.obstacle.z});
    u.UpdateAircraft();
    const bool avoided = c.obstacle.z < 300;
    EXPECT_EQ(u.behaviourWord, avoided ? 10 : 0);
    EXPECT_NEAR(u.homeVector.x - at.x, c.goal.x, 1e-2);
    EXPECT_NEAR(u.homeVector.y - at.y, c.goal.y, 1e-2);
    EXPECT_NEAR(u.homeVector.z - at.z, c.goal.z, 1e-2);
    EXPECT_EQ(u.throttleInput < 0, avoided) << "braking above 0.4 asks for idle";
  }
}

TEST_F(AircraftTest, TunnelSegmentsAndTheUnitsOwnBox) {
  constexpr int32_t kBlock = 30;
  g_UnitDefinitions[kBlock].attributeBits = 0x1 | 0x20;
  const platform::Vector3 at{2500, 1500, -2500};
  // The lower segment runs through (0, -20, 100).
  CUnit& u = Enemy(3, 10);
  u.state = 5;
  u.userCounter = 13;
  u.work[0] = 1000;
  u.homePosition = at;
  CUnit& tunnel = Solid(8, kBlock, {at.x, at.y - 20, at.z + 100});
  tunnel.attributes |= 0x80;
  u.UpdateAircraft();
  EXPECT_EQ(u.behaviourWord, 10);
  EXPECT_NEAR(u.homeVector.y - at.y, 100, 1e-2);
  EXPECT_NEAR(u.homeVector.z - at.z, 100, 1e-2);

  // A LARGE aircraft alone with its own box flies to its goal.
  ResetPool();
  g_UnitDefinitions[kFighter].attributeBits |= 0x20;
  CUnit& big = Solid(3, kFighter, at);
  big.state = 5;
  big.userCounter = 13;
  big.work[0] = 1000;
  big.level = 10;
  big.SetSpeed(0.8f);
  big.homePosition = {at.x, at.y, at.z + 500};
  big.UpdateAircraft();
  EXPECT_EQ(big.behaviourWord, 0);
  EXPECT_EQ(big.homeVector.z, at.z + 500);
}

TEST_F(AircraftTest, GunAndMissileRulesAtATarget) {
  constexpr int32_t kBombDef = 23;
  g_UnitDefinitions[kMissile].rangeAir = 3000;  // reach 1000
  g_UnitDefinitions[kBombDef].attributeBits = 0x8 | 0x1000;
  g_UnitDefinitions[kBombDef].rangeAir = 3000;
  struct Case {
    const char* name;
    platform::Vector3 target;  // from the unit, which faces +z
    int32_t level, age, weapon2, delay;
    bool gun, missile;
  } cases[] = {
      {"gun in reach", {0, 0, 100}, 10, 20, kMissile, 0, true, true},
      {"beyond 140", {0, 0, 150}, 10, 20, kMissile, 0, false, true},
      {"outside the cone", {60, 0, 100}, 10, 20, kMissile, 0, false, true},
      {"behind", {0, 0, -100}, 10, 20, kMissile, 0, false, true},
      {"off duty at level 1", {0, 0, 100}, 1, 60, kMissile, 0, false, true},
      {"on duty at level 2", {0, 0, 100}, 2, 130, kMissile, 0, true, true},
      {"missile waits out its delay", {0, 0, 500}, 10, 20, kMissile, 5, false, false},
      {"no bomb at an aircraft", {0, 0, 500}, 10, 20, kBombDef, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& u = Enemy(3, c.level);
    u.definition.weapon2 = c.weapon2;
    u.definition.gunSpeed = 5;
    u.state = 5;
    u.userCounter = c.age;
    u.work[0] = 1000;
    u.randomDelay = c.delay;
    CUnit& t = PlaceUnit(5);
    t.SetPosition(2500 + c.target.x, 1500 + c.target.y, -2500 + c.target.z);
    t.SetSpeed(0);
    u.target = &t;
    u.UpdateAircraft();
    int32_t shells = 0;
    for (int32_t i = 0; i < g_BattlePart.unitCount; ++i)
      shells += g_BattlePart.units[i].definitionId == kShell && g_BattlePart.units[i].userId == i;
    EXPECT_EQ(shells > 0, c.gun);
    // A shot sets 240 steps to the next; the lock code shortens that to 23 out of its cone.
    EXPECT_EQ(u.randomDelay >= 20, c.missile);
  }
}

TEST_F(AircraftTest, SkidTurnsByTheRollAndEndsAt60) {
  struct Case {
    int32_t state;
    float roll;
    bool right;
  } cases[] = {{20, 0.3f, true}, {20, -0.3f, false}, {21, 0.3f, false}, {21, -0.3f, true}};
  for (const Case& c : cases) {
    ResetPool();
    CUnit& u = Enemy(3, 10);
    u.SetRotation(0, 0, c.roll);
    u.state = c.state;
    u.userCounter = 58;
    u.target = &PlaceUnit(5);
    u.target->SetPosition(2500, 1500, -2300);
    const platform::Vector3 p0 = u.GetPosition();
    u.UpdateAircraft();
    EXPECT_EQ(u.GetDirection().x > 0, c.right) << c.state << " " << c.roll;
    EXPECT_NEAR(u.GetPosition().z - p0.z, 0.8f, 1e-4) << "moved along its path, not its nose";
    EXPECT_EQ(u.statePending, 0);
    u.userCounter = 60;
    u.UpdateAircraft();
    EXPECT_EQ(u.statePending, 1) << "the skid ends and the next manoeuvre is chosen";
  }
}

// Only a target farther than 300 cuts the skid short; without one the unit skids on.
TEST_F(AircraftTest, SkidEndsAtOnceOnlyWithAFarTarget) {
  struct Case {
    const char* name;
    bool target;
    float distance;
    bool endsAtOnce;
  } cases[] = {{"no target", false, 0, false}, {"near target", true, 200, false}, {"far target", true, 400, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& u = Enemy(3, 10);
    u.state = 20;
    u.userCounter = 10;
    if (c.target) {
      u.target = &PlaceUnit(5);
      u.target->SetPosition(2500, 1500, -2500 + c.distance);
    }
    const platform::Vector3 p0 = u.GetPosition();
    u.UpdateAircraft();
    EXPECT_EQ(u.statePending, c.endsAtOnce ? 1 : 0);
    if (!c.endsAtOnce) {
      EXPECT_NEAR(u.GetPosition().z - p0.z, 0.8f, 1e-4) << "skidding along its path";
    }
  }
}

TEST_F(AircraftTest, ScriptedStatesMoveTheirOwnWay) {
  // 103: zero commands until its time is up, then a manoeuvre.
  CUnit& cruiser = Enemy(3, 10);
  cruiser.state = 103;
  cruiser.params[1] = 2;
  cruiser.userCounter = 179;
  cruiser.throttleInput = 0.5f;
  cruiser.UpdateAircraft();
  EXPECT_EQ(cruiser.throttleInput, 0.0f);
  EXPECT_EQ(cruiser.statePending, 0);
  cruiser.userCounter = 180;
  cruiser.UpdateAircraft();
  EXPECT_EQ(cruiser.statePending, 1);

  // 110: straight up, faster with age, state 2 above 200.
  ResetPool();
  CUnit& climber = Enemy(3, 10);
  climber.state = 110;
  climber.SetPosition(0, 100, 0);
  climber.userCounter = 300;
  climber.UpdateAircraft();
  EXPECT_NEAR(climber.GetSpeed(), 1.0f, 1e-6);
  EXPECT_GT(climber.GetDirection().y, 0.999f);
  EXPECT_NEAR(climber.GetPosition().y, 101, 1e-3);
  EXPECT_EQ(climber.statePending, 0);
  climber.SetPosition(0, 201, 0);
  climber.UpdateAircraft();
  EXPECT_EQ(climber.pendingState, 2);

  // 102: home from the words, along its path, then 10.
  ResetPool();
  CUnit& wave = Enemy(3, 10);
  wave.state = 102;
  wave.params[2] = 3500;
  wave.params[3] = 2500;
  wave.defensive = 1;
  wave.userCounter = 61;
  wave.UpdateAircraft();
  EXPECT_EQ(wave.homePosition.x, 3500);
  EXPECT_EQ(wave.homePosition.z, -2500);
  EXPECT_EQ(wave.defensive, 0);
  EXPECT_EQ(wave.pendingState, 10);
}

TEST_F(AircraftTest, CrashedAndDestroyedAircraftExpire) {
  CUnit& u = Enemy(3, 10);
  CUnit& pylon = PlaceUnit(4, kMissile);
  u.mountedWeapons[0] = &pylon;
  u.state = 998;
  u.userCounter = 300;
  u.UpdateAircraft();
  EXPECT_EQ(u.GetOwnVisible(), 0);
  EXPECT_EQ(u.mountedWeapons[0], &pylon) << "the pylons stay for 300 steps";
  u.userCounter = 301;
  u.UpdateAircraft();
  EXPECT_EQ(u.mountedWeapons[0], nullptr);
  u.userCounter = 3601;
  u.UpdateAircraft();
  EXPECT_EQ(u.GetMesh(), nullptr) << "removed";

  // The crashed wreck smokes on until it is removed, before and after its pylons go.
  for (int32_t age : {299, 301, 3000}) {
    ResetPool();
    CUnit& crashed = Enemy(3, 10);
    crashed.state = 998;
    crashed.userCounter = age;
    vke::srand(7);
    const uint32_t before = vke::GetRandState();
    crashed.UpdateAircraft();
    EXPECT_NE(vke::GetRandState(), before) << "smoke draws at age " << age;
  }

  // 999: a smoke burst on every sixth step.
  for (int32_t age : {6, 7}) {
    ResetPool();
    CUnit& wreck = Solid(3, kFighter, {2500, 1500, -2500});
    wreck.state = 999;
    wreck.userCounter = age;
    int32_t before = 0, after = 0;
    for (const CEffect& e : g_BattlePart.effects) before += e.GetSpriteTexture() != nullptr;
    wreck.UpdateAircraft();
    for (const CEffect& e : g_BattlePart.effects) after += e.GetSpriteTexture() != nullptr;
    EXPECT_EQ(after > before, age % 6 == 0) << age;
  }
}

TEST_F(AircraftTest, LevelOffAndCircle) {
  // 201 rolls back to within 3 degrees of level.
  CUnit& u = Enemy(3, 10);
  u.state = 201;
  u.SetRotation(0, 0, 1.0f);
  for (int32_t i = 0; i < 600; ++i) Step(u);
  EXPECT_EQ(u.state, 201);
  EXPECT_LT(std::fabs(u.GetRotation().z), 0.06f);

  // 210 flies for its circle round the point of words 0 and 1.
  ResetPool();
  CUnit& c = Enemy(3, 10);
  c.state = 210;
  c.params[0] = 1000;
  c.params[1] = -2000;
  c.userCounter = 13;  // a scan step: the goal is taken
  c.UpdateAircraft();
  const float t = 0.013f;
  EXPECT_NEAR(c.homeVector.x, 1000 + 200 * std::cos(t), 1e-2);
  EXPECT_NEAR(c.homeVector.z, -2000 + 200 * std::sin(t), 1e-2);
  EXPECT_NEAR(c.homeVector.y, 100 + 50 * std::sin(3 * t), 1e-2);
}

}  // namespace
