// Weapon units: the pylon phase, shells against surface and air units, the blast and the
// report to the shooter.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FlightTestUtil.h"
#include "battle/data/Mission.h"
#include "battle/effects/Effect.h"
#include "battle/script/Script.h"
#include "tests/common/TestUtil.h"

using namespace flighttest;

namespace {

constexpr int32_t kBomb = 23;
constexpr int32_t kTank = 11;

class WeaponTest : public MeshFlightTest {
 protected:
  void SetUp() override {
    MeshFlightTest::SetUp();
    g_UnitDefinitions[kBomb].attributeBits = 0x8 | 0x1000;
    g_UnitDefinitions[kBomb].typeCode = 55;
    g_UnitDefinitions[kBomb].reload = 60;
    g_UnitDefinitions[kTank].attributeBits = 0x1;
    g_UnitDefinitions[kShell].strAir = 30;
    g_UnitDefinitions[kShell].strGround = 20;
  }
  CUnit& Target(int32_t index, int32_t definition, platform::Vector3 at) { return Solid(index, definition, at); }
  CUnit& Shell(int32_t index, CUnit* shooter, platform::Vector3 at, int32_t age) {
    CUnit& s = PlaceUnit(index, kShell);
    s.SetMesh(&mesh_);
    s.side = shooter->side;
    s.parent = shooter;
    s.SetPosition(at.x, at.y, at.z);
    s.SetDirection(0, 0, 1);
    s.SetSpeed(2);
    s.SetScale(0.1f, 0.1f, 1);
    s.userCounter = age;
    return s;
  }
  // The player's aircraft, far below the scene.
  CUnit& Shooter() {
    CUnit& u = Target(0, kFighter, {0, -500, 0});
    u.side = 1;
    return u;
  }
  // Effects in use of one type, in pool order.
  static std::vector<CEffect*> Effects(int32_t type) {
    std::vector<CEffect*> out;
    for (CEffect& e : g_BattlePart.effects)
      if ((e.GetSpriteTexture() || e.GetMesh()) && e.effectType == type) out.push_back(&e);
    return out;
  }
  // Units of one definition in the pool.
  static int32_t CountOf(int32_t definition) {
    int32_t n = 0;
    for (int32_t i = 0; i < g_BattlePart.unitCount; ++i) {
      const CUnit& u = g_BattlePart.units[i];
      if ((u.GetMesh() || u.GetSpriteTexture()) && u.definitionId == definition) ++n;
    }
    return n;
  }
  static void ReleaseAll(int32_t definition) {
    for (int32_t i = 0; i < g_BattlePart.unitCount; ++i) {
      CUnit& u = g_BattlePart.units[i];
      if (u.definitionId == definition && (u.GetMesh() || u.GetSpriteTexture())) u.CObject3D::Reset();
    }
  }
  // The generator's state after n further draws from now, the generator itself left as it was.
  static uint32_t StateAfter(int32_t n) {
    const uint32_t saved = vke::GetRandState();
    for (int32_t i = 0; i < n; ++i) vke::rand();
    const uint32_t out = vke::GetRandState();
    vke::srand(saved);
    return out;
  }
  // A missile of the shooter flying along +z from the origin.
  CUnit& Missile(int32_t index, CUnit* shooter, float speed) {
    CUnit& w = PlaceUnit(index, kMissile);
    w.SetMesh(&mesh_);
    w.side = shooter->side;
    w.parent = shooter;
    std::strcpy(w.name, shooter->name);  // a weapon is named after its carrier's group
    w.SetPosition(0, 0, 0);
    w.SetSpeed(speed);
    w.definition.strAir = 30;
    w.definition.strGround = 20;
    return w;
  }
  // Heads of definition kHead, guided and locking by themselves, and definition 12 an aircraft.
  static constexpr int32_t kHead = 24;
  void DefineHeads() {
    g_UnitDefinitions[kHead].attributeBits = 0x8 | 0x4000;
    g_UnitDefinitions[kHead].typeCode = 54;
    g_UnitDefinitions[kHead].rangeAir = 3000;
    g_UnitDefinitions[12].attributeBits = 0x2;
  }
  // The shooter's missile in slot 6, which splits into that many heads.
  CUnit& Splitter(CUnit& shooter, int32_t heads) {
    CUnit& w = Missile(6, &shooter, 1.0f);
    w.attributes |= 0x10000;
    w.definition.weapon2 = kHead;
    w.definition.multiHeadFirst = heads;
    w.definition.rangeAir = 3000;
    return w;
  }
};

TEST_F(WeaponTest, ReloadReadiesAMissileOnItsStepAndABombOneLater) {
  g_UnitDefinitions[kMissile].reload = 60;
  struct Case {
    int32_t definition, readyStep;
  } cases[] = {{kMissile, 60}, {kBomb, 61}};
  for (const Case& c : cases) {
    CUnit& w = PlaceUnit(3, c.definition);
    w.state = 0;
    int32_t ready = -1;
    for (int32_t step = 1; step <= 80 && ready < 0; ++step) {
      if (c.definition == kMissile)
        w.UpdateMissile();
      else
        w.UpdateBomb();
      if (w.state == 1) ready = step;
    }
    EXPECT_EQ(ready, c.readyStep) << c.definition;
    // Ready stays ready on the pylon.
    for (int i = 0; i < 5; ++i) c.definition == kMissile ? w.UpdateMissile() : w.UpdateBomb();
    EXPECT_EQ(w.state, 1);
  }
}

TEST_F(WeaponTest, ZeroReloadStaysReady) {
  g_UnitDefinitions[kMissile].reload = 0;
  CUnit& w = PlaceUnit(3, kMissile);
  w.state = 0;
  for (int i = 0; i < 6; ++i) w.UpdateMissile();
  EXPECT_EQ(w.state, 1);
}

TEST_F(WeaponTest, OldShellsPassSurfaceUnitsButHitAircraft) {
  CUnit& shooter = Shooter();
  struct Case {
    int32_t definition, age;
    bool hit;
  } cases[] = {{kTank, 10, true}, {kTank, 36, false}, {kFighter, 36, true}, {kFighter, 1, false}};
  for (const Case& c : cases) {
    CUnit& t = Target(5, c.definition, {0, 0, 1.5f});
    CUnit& s = Shell(6, &shooter, {0, 0, 0}, c.age);
    s.UpdateShell();
    EXPECT_EQ(t.hp < 1000, c.hit) << c.definition << " age " << c.age;
    if (c.hit) {
      EXPECT_EQ(s.GetMesh(), nullptr);  // a hit ends the shell
      EXPECT_EQ(shooter.hitIndicator, 60);
    }
    shooter.hitIndicator = 0;
  }
}

TEST_F(WeaponTest, BlastWithoutRadiusStillReachesThree) {
  CUnit& shooter = Shooter();
  CUnit& near = Target(5, kTank, {2.5f, 0, 0});
  CUnit& far = Target(6, kTank, {3.5f, 0, 0});
  CUnit& w = PlaceUnit(7, kMissile);
  w.side = 1;
  w.parent = &shooter;
  w.definition.strGround = 50;
  EXPECT_EQ(w.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 1), 1);
  EXPECT_LT(near.hp, 1000);
  EXPECT_EQ(far.hp, 1000);
}

TEST_F(WeaponTest, ComputerWeaponsHurtOnlyWhatTheyAimAt) {
  CUnit& firer = Target(4, kFighter, {0, 50, 0});
  firer.side = 1;
  CUnit& aimed = Target(5, kTank, {100, 0, 0});
  CUnit& bystander = Target(6, kTank, {1, 0, 0});
  firer.target = &aimed;
  CUnit& w = PlaceUnit(7, kMissile);
  w.side = 1;
  w.parent = &firer;
  w.definition.strGround = 50;
  w.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 0);
  EXPECT_EQ(bystander.hp, 1000);
  firer.target = nullptr;
  CUnit& w2 = PlaceUnit(8, kMissile);  // a weapon hits a unit once
  w2.side = 1;
  w2.parent = &firer;
  w2.definition.strGround = 50;
  w2.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 0);
  EXPECT_LT(bystander.hp, 1000);
}

TEST_F(WeaponTest, HitsReportToTheShooter) {
  CUnit& shooter = Shooter();
  CUnit& hit = Target(5, kTank, {0, 0, 0});
  hit.label = 7;
  CUnit& w = PlaceUnit(7, kMissile);
  w.side = 1;
  w.parent = &shooter;
  w.ReportHitToOwner(&hit, 40, 2, 7);
  EXPECT_EQ(shooter.hitIndicator, 60);
  EXPECT_EQ(shooter.lastHitKind, 2);
  EXPECT_EQ(shooter.lastHitLabel, 7);
  EXPECT_EQ(shooter.lastHitIndex, 5);
  EXPECT_EQ(shooter.lastHitDamage, 40);
  // A running hit indicator ignores harmless hits; the own side records no damage.
  shooter.lastHitLabel = 0;
  w.ReportHitToOwner(&hit, 0, 2, 9);
  EXPECT_EQ(shooter.lastHitLabel, 0);
  w.ReportHitToOwner(&hit, 40, 1, 3);
  EXPECT_EQ(shooter.lastHitDamage, 0);
  hit.hp = 0;
  shooter.hitIndicator = 0;
  w.ReportHitToOwner(&hit, 40, 2, 7);
  EXPECT_EQ(shooter.killIndicator, 60);
}

// A kill through each hit path reaches the shooter with the victim's label and the damage, and a
// script waiting on "getdestroy" for the shooter sees it.
TEST_F(WeaponTest, KillsReachTheShooterAndTheScriptThroughEveryHitPath) {
  enum Path { kShellHit, kWeaponHit, kBlast };
  struct Case {
    const char* name;
    Path path;
    int32_t damage;
  } cases[] = {{"shell", kShellHit, 20}, {"missile", kWeaponHit, 20}, {"blast", kBlast, 50}};
  vketest::ScopedTempDir dir;
  std::memset(&g_MissionSlots[40], 0, sizeof g_MissionSlots[40]);
  std::strcpy(g_MissionSlots[40].logFile, "mission_log.txt");
  g_BattlePart.missionIndex = 40;
  g_BattlePart.eventMode = 0;
  vketest::WriteFile("script.txt", vketest::CrLf({"#w", "waitframe 1", "getdestroy L3", "jump R0 == 0 w", "set F0 = R0",
                                                  "set F1 = R2", "waitframe -1"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& shooter = Shooter();
    shooter.label = 3;
    auto script = std::make_unique<CScript>();
    ASSERT_EQ(script->Load("script.txt"), 0);
    int32_t frame = 0;
    script->Run(++frame);
    g_UnitDefinitions[12].attributeBits = 0x1;
    CUnit& victim = Target(5, c.path == kShellHit ? kTank : 12,
                           c.path == kShellHit ? platform::Vector3{0, 0, 1.5f}
                           : c.path == kBlast  ? platform::Vector3{2.5f, 0, 0}
                                               : platform::Vector3{0, 0, 4});
    victim.label = 7;
    victim.hp = 10;
    if (c.path == kShellHit) {
      Shell(6, &shooter, {0, 0, 0}, 10).UpdateShell();
    } else {
      CUnit& w = Missile(6, &shooter, 1.0f);
      w.definition.strGround = c.damage;
      if (c.path == kWeaponHit)
        w.TestWeaponHit({0.3f, 0.2f, 0}, {0.3f, 0.2f, 2.5f}, 1.0f);
      else
        w.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 0);
    }
    ASSERT_EQ(victim.hp, 0);
    EXPECT_EQ(shooter.killIndicator, 60);
    EXPECT_EQ(shooter.lastHitLabel, 7);
    EXPECT_EQ(shooter.lastHitDamage, c.damage);
    EXPECT_EQ(shooter.lastHitIndex, 5);
    for (int32_t i = 0; i < 3; ++i) script->Run(++frame);
    EXPECT_EQ(script->flagValues[0], 60);
    EXPECT_EQ(script->flagValues[1], 7);
  }
}

// An enemy shell hitting the player asks the HUD for the damage alarm's repeats.
TEST_F(WeaponTest, HitsOnThePlayerSetTheDamageAlarm) {
  struct Case {
    const char* name;
    int32_t hp, damage, running, repeats;
  } cases[] = {
      {"graze", 1000, 5, 0, 1},
      {"heavy hit", 1000, 50, 0, 2},
      {"below a quarter", 300, 100, 0, 4},
      {"a graze keeps a running alarm", 1000, 5, 4, 4},
      {"harmless", 1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    CUnit& player = Target(0, kFighter, {0, 0, 1.5f});
    player.side = 1;
    player.hp = c.hp;
    player.flightState[kFlightAlarm] = c.running;
    CUnit& enemy = Target(4, kFighter, {0, 500, 0});
    CUnit& s = Shell(6, &enemy, {0, 0, 0}, 10);
    s.definition.strAir = c.damage;
    s.UpdateShell();
    ASSERT_EQ(s.GetMesh(), nullptr) << "the shell hit";
    EXPECT_GT(player.hp, 0);
    EXPECT_EQ(player.flightState[kFlightAlarm], c.repeats);
  }
}

// Each row: a unit just beyond the segment's end (a direct hit within the step's reach, which
// the precise test would miss) or across the segment (a precise hit on its box).
TEST_F(WeaponTest, WeaponHitByTestKindAndTarget) {
  enum Place { kAhead, kInPath };
  struct Case {
    const char* name;
    Place place;
    uint32_t attributes;
    int32_t side;
    uint32_t flags;
    int32_t result;
    bool hurt;
  } cases[] = {
      {"direct", kAhead, 0x2, 2, 0, 3, true},
      {"direct needs a side", kAhead, 0x2, 0, 0, 0, false},
      {"large takes the precise test", kAhead, 0x2 | 0x20, 2, 0, 0, false},
      {"precise", kInPath, 0x1, 2, 0, 3, true},
      {"barrier", kInPath, 0x1, 2, 0x400, 3, false},
      {"no side", kInPath, 0x1, 0, 0, 3, false},
      {"ghost", kInPath, 0x1 | 0x800000, 2, 0, 0, false},
      {"other layer", kInPath, 0x1, 2, 0x1000000, 0, false},
      {"weapon", kInPath, 0x1 | 0x8, 2, 0, 0, false},
  };
  CUnit& shooter = Shooter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPool();
    Shooter();
    g_UnitDefinitions[12].attributeBits = c.attributes;
    CUnit& t = Target(5, 12, c.place == kAhead ? platform::Vector3{0.5f, 0, 4.5f} : platform::Vector3{0, 0, 4});
    t.side = c.side;
    t.flags = c.flags;
    CUnit& w = Missile(6, &shooter, c.place == kAhead ? 5.0f : 1.0f);
    // Off the face's diagonal, where its two triangles meet.
    const platform::Vector3 end = c.place == kAhead ? platform::Vector3{0, 0, 2} : platform::Vector3{0.3f, 0.2f, 2.5f};
    EXPECT_EQ(w.TestWeaponHit({end.x, end.y, 0}, end, 1.0f), c.result);
    EXPECT_EQ(t.hp < 1000, c.hurt);
    EXPECT_EQ(w.statePending != 0, c.result != 0) << "a hit asks for state 999, a miss changes nothing";
    const std::vector<CEffect*> rings = Effects(13);
    ASSERT_EQ(rings.size(), c.result ? 1u : 0u);
    if (!c.result) continue;
    EXPECT_EQ(w.pendingState, 999);
    EXPECT_EQ(shooter.lastHitDamage > 0, c.hurt) << "every hit is reported, with what it dealt";
    int32_t r = 0, g = 0, b = 0;
    rings[0]->GetColor(&r, &g, &b, nullptr);
    EXPECT_EQ(r, (c.flags & 0x400) ? 64 : 255) << "a barrier shows a green ring";
    const platform::Vector3 at = rings[0]->GetPosition();
    if (c.place == kInPath)  // a surface unit's ring stands off its face by half the normal
      EXPECT_NEAR(at.z, 1.5f, 1e-4);
    else  // a direct hit rings at the aim point
      EXPECT_NEAR(at.z, 4.5f, 1e-4);
  }
}

// A missile passing an enemy: the fuse keeps the nearest distance and fires once the enemy
// draws away while the weapon is within the blast radius.
TEST_F(WeaponTest, NearFuseDetonatesWhenTheDistanceGrowsInsideTheBlast) {
  struct Case {
    std::vector<float> distances;
    int32_t blast;
    int32_t detonatesAt;  // index into distances, -1 never
    int32_t closest;
  } cases[] = {
      {{50, 40, 30, 35}, 40, 3, 30},
      {{50, 40, 30, 35}, 30, -1, 30},  // the closest pass must be below the radius
      {{50, 50, 60}, 60, 2, 50},
      {{20, 30}, 10, -1, 20},
  };
  CUnit& shooter = Shooter();
  g_UnitDefinitions[12].attributeBits = 0x2 | 0x400000;
  for (const Case& c : cases) {
    ResetPool();
    Shooter();
    CUnit& enemy = Target(5, 12, {0, 0, 0});
    CUnit& w = Missile(6, &shooter, 0.1f);
    w.attributes |= 0x20000;
    w.definition.rangeBlast = c.blast;
    int32_t fired = -1;
    for (size_t i = 0; i < c.distances.size() && fired < 0; ++i) {
      enemy.SetPosition(c.distances[i], 0, 0);
      if (w.TestWeaponHit({0, 0, 0}, {0, 0, 0.1f}, 1.0f) == 1) fired = static_cast<int32_t>(i);
    }
    EXPECT_EQ(fired, c.detonatesAt) << c.blast;
    EXPECT_EQ(w.work[1], c.closest);
  }
}

// The top speed comes from the definition's speed; one from damaged data does not overflow.
TEST_F(WeaponTest, AMissileSpeedsUpToItsTopSpeed) {
  struct Case {
    int32_t speed;
    float after;
  } cases[] = {{100, 1.5f}, {50, 1.0f}, {std::numeric_limits<int32_t>::max(), 1.5f}};
  CUnit& shooter = Shooter();
  for (const Case& c : cases) {
    CUnit& w = Missile(6, &shooter, 0.5f);
    w.definition.speed = c.speed;
    w.definition.power = 10000;
    w.SetDirection(0, 0, 1);
    w.state = kStateReleased;
    w.userCounter = 3;
    w.UpdateMissile();
    EXPECT_FLOAT_EQ(w.GetSpeed(), c.after) << c.speed;
  }
}

// A missile is guided when its two ranges do not add up to zero, whatever their size.
TEST_F(WeaponTest, AMissileWithRangesTurnsTowardItsTarget) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t air, ground;
    bool turns;
  } cases[] = {{0, 0, false}, {100, -100, false}, {0, 5, true}, {kMin, kMin, true}, {kMax, kMax, true}};
  CUnit& shooter = Shooter();
  CUnit& target = Target(5, kTank, {50, 0, 50});
  for (const Case& c : cases) {
    CUnit& w = Missile(6, &shooter, 0.5f);
    w.definition.rangeAir = c.air;
    w.definition.rangeGround = c.ground;
    w.definition.mobility = 1000;
    w.target = &target;
    w.SetDirection(0, 0, 1);
    w.state = kStateReleased;
    w.userCounter = 30;
    w.UpdateMissile();
    EXPECT_EQ(w.GetDirection().x > 0.001f, c.turns) << c.air << " " << c.ground;
  }
}

TEST_F(WeaponTest, BlastBurstsFollowTheirDrawsOnAFlattenedShell) {
  for (int32_t blast : {6, 20}) {
    ResetPool();
    CUnit& w = PlaceUnit(7, kMissile);
    w.definition.rangeBlast = blast;
    vke::srand(99);
    const int32_t r1 = vke::rand() % 11 - 5, r2 = vke::rand() % 11 - 5, r3 = vke::rand() % 11 - 5;
    vke::srand(99);
    // Each burst: three position draws, its parameter, and two puffs of five draws each.
    const uint32_t expected = StateAfter(8 * blast * 14);
    const platform::Vector3 p{100, 1, 50};
    w.ExplodeWeapon(p, {0, 0, 1}, 1);
    EXPECT_EQ(vke::GetRandState(), expected) << blast;
    std::vector<CEffect*> puffs = Effects(3), more = Effects(4);
    puffs.insert(puffs.end(), more.begin(), more.end());
    ASSERT_EQ(puffs.size(), static_cast<size_t>(16 * blast));
    for (CEffect* e : puffs) {
      const platform::Vector3 q = e->GetPosition();
      EXPECT_GE(q.y, 0.0f);
      const bool centre = q.x == p.x && q.y == p.y && q.z == p.z;  // three zero draws
      if (q.y > 0 && !centre) {
        EXPECT_NEAR(std::hypot(q.x - p.x, 2 * (q.y - p.y), q.z - p.z), blast, 1e-3);
      }
    }
    // The first burst's offset takes its draws in reverse order.
    const float n = std::sqrt(static_cast<float>(r1 * r1 + r2 * r2 + r3 * r3));
    const platform::Vector3 first = g_BattlePart.effects[0].GetPosition();
    EXPECT_NEAR(first.x, p.x + blast * r3 / n, 1e-3);
    EXPECT_NEAR(first.z, p.z + blast * r1 / n, 1e-3);
  }
}

TEST_F(WeaponTest, MultiHeadSplitsAndAutoLockPicksAHostileNearTheAimPoint) {
  DefineHeads();
  CUnit& shooter = Shooter();
  CUnit* near[3];
  for (int32_t i = 0; i < 3; ++i) near[i] = &Target(10 + i, 12, {static_cast<float>(20 * i), 0, 100});
  Target(13, 12, {0, 0, 300});  // beyond 100 of the aim point
  CUnit& w = Splitter(shooter, 4);
  vke::srand(5);
  // Per head: three direction draws, then the pick among the three candidates.
  std::vector<int32_t> picks;
  for (int32_t k = 0; k < 4; ++k) {
    for (int32_t j = 0; j < 3; ++j) vke::rand();
    picks.push_back(vke::rand() % 3);
  }
  vke::srand(5);
  w.SplitMultiHead();
  std::vector<CUnit*> heads;
  for (int32_t i = 0; i < g_BattlePart.unitCount; ++i)
    if (g_BattlePart.units[i].definitionId == kHead && g_BattlePart.units[i].GetMesh())
      heads.push_back(&g_BattlePart.units[i]);
  ASSERT_EQ(heads.size(), 4u);
  for (size_t k = 0; k < heads.size(); ++k) {
    EXPECT_EQ(heads[k]->target, near[picks[k]]) << k;
    EXPECT_EQ(heads[k]->state, 2);
    EXPECT_EQ(heads[k]->parent, &shooter) << "a head reports to the shooter";
  }
}

// The auto-lock point lies along the jittered direction as drawn, not normalised; and every
// head takes its three draws even when the pool has no slot left for it.
TEST_F(WeaponTest, SplitAimsAlongTheJitteredDirectionAndDrawsForEveryHead) {
  DefineHeads();
  CUnit& shooter = Shooter();
  // Jitter (0.08, 0.08, 0.08): the point is (5.6, 5.6, 75.6) past the target; normalised it
  // would fall 6 short, beyond 100 of the candidate.
  uint32_t seed = 1;
  for (;; ++seed) {
    vke::srand(seed);
    if (vke::rand() % 9 == 8 && vke::rand() % 9 == 8 && vke::rand() % 9 == 8) break;
  }
  CUnit& aimed = PlaceUnit(9);  // no model: never a candidate itself
  aimed.SetPosition(0, 0, 200);
  CUnit& candidate = Target(10, 12, {0, 0, 374});
  CUnit& w = Splitter(shooter, 1);
  w.target = &aimed;
  vke::srand(seed);
  w.SplitMultiHead();
  CUnit* head = nullptr;
  for (int32_t i = 0; i < g_BattlePart.unitCount; ++i)
    if (g_BattlePart.units[i].definitionId == kHead && g_BattlePart.units[i].GetMesh()) head = &g_BattlePart.units[i];
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->target, &candidate);

  ResetPool();
  Shooter();
  CUnit& full = Splitter(shooter, 4);
  for (int32_t i = 1; i < kUnitPoolSize; ++i) g_BattlePart.units[i].userId = i;
  vke::srand(3);
  const uint32_t expected = StateAfter(12);
  full.SplitMultiHead();
  EXPECT_EQ(vke::GetRandState(), expected);
  EXPECT_EQ(CountOf(kHead), 0);
}

TEST_F(WeaponTest, ShellHitsEveryUnitInReachAndTakesTheGunPowerWithoutKindDamage) {
  CUnit& shooter = Shooter();
  shooter.definition.gunPower = 7;
  g_UnitDefinitions[12].attributeBits = 0x2;
  struct Case {
    int32_t kindDamage, gunPower, expected;
  } cases[] = {{30, 7, 30}, {-1, 7, 7}, {-1, -1, 4}};
  for (const Case& c : cases) {
    CUnit& a = Target(5, 12, {0, 0, 1.5f});
    CUnit& b = Target(4, 12, {0.5f, 0, 1.5f});
    shooter.definition.gunPower = c.gunPower;
    CUnit& s = Shell(6, &shooter, {0, 0, 0}, 10);
    s.definition.strAir = c.kindDamage;
    vke::srand(3);
    s.UpdateShell();
    EXPECT_LT(a.hp, 1000);
    EXPECT_LT(b.hp, 1000) << "one shell, two units";
    // Both hits deal the same base damage: 80 to 120 % of it.
    for (CUnit* u : {&a, &b}) {
      EXPECT_GE(1000 - u->hp, c.expected * 8 / 10) << c.kindDamage;
      EXPECT_LE(1000 - u->hp, c.expected * 12 / 10) << c.kindDamage;
    }
  }
}

TEST_F(WeaponTest, GunPodsFireTheirRoundsAndReturnByAmmunition) {
  constexpr int32_t kLaser = 25;
  g_UnitDefinitions[kLaser].attributeBits = 0x8;
  g_UnitDefinitions[kLaser].typeCode = 53;
  struct Case {
    int32_t type, bullet, ammunition;
    int32_t rounds, endAge, next;
  } cases[] = {
      {71, kShell, 2, 69, 201, 0},                               // MACHINEGUN: every even age 42..178
      {71, kShell, 0, 69, 201, 99}, {122, kShell, 1, 20, 0, 0},  // SHOTGUN: one volley
      {70, kShell, 1, 1, 0, 0},                                  // CANNONGUN
      {123, kLaser, 0, 1, 81, 99},                               // LASERGUN: one beam at age 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ResetPool();
    CUnit& carrier = PlaceUnit(1);
    carrier.currentSlot = 2;
    carrier.ammo[2] = {c.ammunition, 1, 3};
    CUnit& pod = PlaceUnit(2, kGunPod);
    pod.definition.typeCode = c.type;
    pod.definition.weapon1 = c.bullet;
    pod.definition.reload = 100;
    pod.parent = &carrier;
    carrier.mountedWeapons[4] = &pod;
    pod.state = 2;
    int32_t rounds = 0, endedAt = -1;
    for (int32_t age = 0; age <= 250 && endedAt < 0; ++age) {
      pod.userCounter = age;
      pod.UpdateGunMount();
      rounds += CountOf(c.bullet);
      if (c.bullet == kLaser && CountOf(kLaser)) {
        CUnit* beam = nullptr;
        for (int32_t i = 0; i < g_BattlePart.unitCount; ++i)
          if (g_BattlePart.units[i].definitionId == kLaser) beam = &g_BattlePart.units[i];
        EXPECT_EQ(age, 1);
        EXPECT_EQ(beam->CObject3D::GetParent(), &carrier) << "the beam rides on its carrier";
      }
      ReleaseAll(c.bullet);
      if (pod.statePending) endedAt = age;
    }
    EXPECT_EQ(rounds, c.rounds);
    EXPECT_EQ(endedAt, c.endAge);
    EXPECT_EQ(pod.pendingState, c.next);
    if (c.type == 71) {
      EXPECT_EQ(pod.work[0], c.ammunition ? 100 : 0) << "the feed grows only with ammunition";
    }
  }
}

// Jamming scatters the aim of a missile with a target (three draws); one without a target
// draws nothing and flies on straight.
TEST_F(WeaponTest, JammingScattersOnlyAMissileWithATarget) {
  for (bool withTarget : {false, true}) {
    SCOPED_TRACE(withTarget);
    ResetPool();
    CUnit& shooter = Shooter();
    CUnit& w = Missile(6, &shooter, 1.0f);
    w.state = 2;
    w.userCounter = 10;
    w.flightState[kFlightJammed] = 4;
    if (withTarget) w.target = &Target(5, kFighter, {0, 0, 300});
    vke::srand(11);
    const uint32_t expected = StateAfter(withTarget ? 3 : 0);
    w.UpdateMissile();
    EXPECT_EQ(vke::GetRandState(), expected);
    EXPECT_EQ(w.flightState[kFlightJammed], 3);
    if (!withTarget) {
      EXPECT_EQ(w.GetDirection().z, 1.0f) << "no wandering";
    }
  }
}

TEST_F(WeaponTest, EcmJamsUnitsWithin150) {
  constexpr int32_t kEcm = 26;
  g_UnitDefinitions[kEcm].attributeBits = 0x8 | 0x1000;
  g_UnitDefinitions[kEcm].typeCode = 65;
  CUnit& inside = Target(5, kFighter, {149, 0, 0});
  CUnit& outside = Target(4, kFighter, {151, 0, 0});
  CUnit& bomb = PlaceUnit(6, kEcm);
  bomb.SetMesh(&mesh_);
  bomb.flags |= 0x80000;  // no gravity: the bomb stays at the origin
  bomb.SetPosition(0, 0, 0);
  bomb.SetSpeed(0);
  bomb.state = 2;
  bomb.userCounter = 3;
  bomb.UpdateBomb();
  EXPECT_EQ(inside.flightState[3], 4);
  EXPECT_EQ(outside.flightState[3], 0);
}

}  // namespace
