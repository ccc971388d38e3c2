/*
 * Checks the game's random generator and the rules a single CUnit answers for: defaults, hit
 * points, states, weapon range, hostility and thrust offset. The plain unit tests borrow the
 * global pool's units[1] and reset it before they end, since the next test gets the same object.
 * UnitRange owns its two units instead, but writes to the global definition table and clears it
 * afterwards. The last test runs nm over the built libraries to see which symbols they import.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"

namespace {

using platform::Vector3;

TEST(Random, SeedZeroGivesTheGameSequence) {
  vke::srand(0);
  const int32_t expected[] = {38, 7719, 21238, 2437};
  for (int32_t e : expected) EXPECT_EQ(vke::rand(), e);
  // Reseeding restarts the sequence; the state read is the last state written.
  vke::srand(0);
  vke::rand();
  // One step from zero leaves 2531011, and its upper bits, 2531011 / 65536 = 38, are the first
  // value expected above.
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

TEST(Unit, HitPointRatioAndRefills) {
  CUnit& u = g_BattlePart.units[1];
  struct Case {
    int32_t hp, max;
    float ratio;
  } cases[] = {{1, 1000, 0.011f}, {0, 1000, 0}, {-5, 100, 0}, {500, 1000, 0.5f}, {3, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    u.hp = c.hp;
    u.maxHp = c.max;
    EXPECT_FLOAT_EQ(u.GetHpRatio(), c.ratio) << c.hp << "/" << c.max;
  }
  u.hp = 40;
  u.maxHp = 80;
  // Points of -1 with a maximum of 0 keep the maximum of 80 and refill the points to it.
  u.SetHp(-1, 0);
  EXPECT_EQ(u.hp, 80);
  EXPECT_EQ(u.maxHp, 80);
  EXPECT_EQ(u.GetHpLoss(), 0);
  // The return value is the new ratio, held between 0 and 1: -150 % of 80 stops at 0, 25 % then
  // adds 20, and 500 % stops at 80.
  EXPECT_FLOAT_EQ(u.AddHpPercent(-150), 0);
  EXPECT_EQ(u.hp, 0);
  EXPECT_FLOAT_EQ(u.AddHpPercent(25), 0.25f);
  EXPECT_FLOAT_EQ(u.AddHpPercent(500), 1);
  // Large values are worked in 64 bits.
  u.SetHp(0x7FFFFFF0, 0x7FFFFFF0);
  // Starts from 1 so that the 90 %, 1932735268 after truncation, fits below the maximum and is not
  // capped.
  u.hp = 1;
  u.AddHpPercent(90);
  EXPECT_EQ(u.hp, 1 + static_cast<int32_t>(int64_t{90} * 0x7FFFFFF0 / 100));
  u.Reset();
}

TEST(Unit, StateRequestsAndDirectChanges) {
  CUnit& u = g_BattlePart.units[1];
  u.userCounter = 50;
  EXPECT_EQ(u.RequestState(100), 0);
  EXPECT_EQ(u.state, 0);
  EXPECT_EQ(u.pendingState, 100);
  EXPECT_EQ(u.statePending, 1);
  // A direct change returns the state it replaces, 0 here and 998 next. A counter of -1 keeps the
  // 50, and 0 overwrites it.
  EXPECT_EQ(u.SetState(998, -1), 0);
  EXPECT_EQ(u.userCounter, 50);
  EXPECT_EQ(u.SetState(999, 0), 998);
  EXPECT_EQ(u.pendingState, 999);
  EXPECT_EQ(u.userCounter, 0);
  EXPECT_EQ(u.SetWeaponStopped(3, 1), 0);
  EXPECT_EQ(u.weaponStopped[3], 1);
  EXPECT_EQ(u.SetWeaponStopped(4, 1), -1);
  EXPECT_EQ(u.SetWeaponStopped(-1, 1), -1);
  // Slots run from 0 to 3; the two refused calls must leave the array as the first call set it.
  const int8_t none[4] = {0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(u.weaponStopped, none, 4), 0);
  u.Reset();
}

class UnitRange : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_UnitDefinitions, 0, sizeof g_UnitDefinitions);
    // GetWeaponRange is expected to return a third of these: 100 for air and 30 for ground.
    g_UnitDefinitions[20].rangeAir = 300;
    g_UnitDefinitions[20].rangeGround = 90;
    for (CUnit* u : {&a_, &b_}) u->Reset();
    std::strcpy(a_.name, "_T_PLAYER");
    std::strcpy(b_.name, "_T_ENEMY");
    a_.weaponIds[0] = 20;
    a_.ammo[0].count = 4;
    b_.attributes = kUnitAttrAircraft;
    a_.SetMesh(&mesh_);
    b_.SetMesh(&mesh_);
    a_.side = 1;
    b_.side = 2;
  }
  void TearDown() override { std::memset(g_UnitDefinitions, 0, sizeof g_UnitDefinitions); }
  // Declared before the units, so it is destroyed after them.
  CMesh mesh_;
  CUnit a_, b_;
};

TEST_F(UnitRange, WeaponRangeByTargetKindTeamJammingLockAndAmmunition) {
  struct Case {
    const char* what;
    void (*edit)(CUnit& self, CUnit& other);
    int32_t range;
  } cases[] = {
      {"air", [](CUnit&, CUnit&) {}, 100},
      {"ground", [](CUnit&, CUnit& o) { o.attributes = kUnitAttrGround; }, 30},
      {"same team, other side", [](CUnit& s, CUnit& o) { std::strcpy(o.name, s.name); }, 0},
      {"no name", [](CUnit& s, CUnit&) { s.name[0] = 0; }, 0},
      {"jammed", [](CUnit& s, CUnit&) { s.flightState[kFlightJammed] = 4; }, 0},
      {"unlockable", [](CUnit&, CUnit& o) { o.attributes |= kUnitAttrUnlock; }, 0},
      {"no rounds", [](CUnit& s, CUnit&) { s.ammo[0].count = 0; }, 0},
      {"slot out of range", [](CUnit& s, CUnit&) { s.currentSlot = 3; }, 0},
      {"bad weapon id", [](CUnit& s, CUnit&) { s.weaponIds[0] = 5000; }, 0},
      {"a weapon asks for itself",
       [](CUnit& s, CUnit&) {
         // A weapon uses its own definition, not the table entry of a slot, and needs no rounds:
         // 600 / 3 = 200.
         s.attributes = kUnitAttrWeapon;
         s.ammo[0].count = 0;
         s.definition.rangeAir = 600;
       },
       200},
  };
  for (const Case& c : cases) {
    // Starts each case from the same pair again, so that edits do not pile up.
    SetUp();
    c.edit(a_, b_);
    EXPECT_EQ(a_.GetWeaponRange(&b_), c.range) << c.what;
  }
  EXPECT_EQ(a_.GetWeaponRange(nullptr), 0);
}

TEST_F(UnitRange, HostileTargetsDifferInSideShareTheLayerAndAreNotWeaponsOrKin) {
  struct Case {
    const char* what;
    void (*edit)(CUnit& self, CUnit& other);
    int32_t hostile;
  } cases[] = {
      {"enemy", [](CUnit&, CUnit&) {}, 1},
      {"same side", [](CUnit&, CUnit& o) { o.side = 1; }, 0},
      {"other layer", [](CUnit&, CUnit& o) { o.flags |= kUnitFlagEventLayer; }, 0},
      {"both in the event layer",
       [](CUnit& s, CUnit& o) {
         // What counts is that both flags agree, not that they are clear: with only one unit in
         // the event layer the result above is 0.
         s.flags |= kUnitFlagEventLayer;
         o.flags |= kUnitFlagEventLayer;
       },
       1},
      {"already hit by it", [](CUnit& s, CUnit& o) { o.lastAttacker = &s; }, 0},
      {"a weapon", [](CUnit&, CUnit& o) { o.attributes = kUnitAttrWeapon; }, 0},
      {"its parent", [](CUnit& s, CUnit& o) { s.parent = &o; }, 0},
      {"no mesh", [](CUnit&, CUnit& o) { o.CObject3D::Reset(); }, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    c.edit(a_, b_);
    EXPECT_EQ(a_.IsHostileTarget(&b_), c.hostile) << c.what;
  }
  EXPECT_EQ(a_.IsHostileTarget(&a_), 0);
}

TEST(Unit, ThrustVectorOffsetBySingleOrTwinEngines) {
  CUnit& u = g_BattlePart.units[1];
  u.definition.vector = 60;
  u.SetControlInputs(0.3f, 0.5f, -0.9f);
  Vector3 v;
  u.GetVectorOffset(&v, 0);
  // A vector of 60 scales by 0.6, and half of the negated second input is -0.25, so x is -0.15.
  // With a single engine the third input has no effect on y.
  EXPECT_FLOAT_EQ(v.x, 0.6f * -0.5f * 0.5f);
  EXPECT_FLOAT_EQ(v.y, 0);
  // A second engine position switches to the twin formula. Two thirds of the first input, 0.2, is
  // added for engine 1 and subtracted for engine 0, giving x of -0.03 and -0.27; the third input
  // now moves y.
  u.enginePos2 = {-1, 0, -2};
  u.GetVectorOffset(&v, 1);
  EXPECT_FLOAT_EQ(v.x, 0.6f * (0.3f * 2.0f / 3.0f - 0.25f));
  EXPECT_FLOAT_EQ(v.y, 0.6f * -0.9f / 3.0f);
  u.GetVectorOffset(&v, 0);
  EXPECT_FLOAT_EQ(v.x, 0.6f * (-0.25f - 0.3f * 2.0f / 3.0f));
  u.Reset();
}

// The battle and the game libraries never call the C library's generator: a replay needs every
// draw to come from the game's own.
TEST(Random, NoLibraryCallsTheCLibraryGenerator) {
  const char* bin = std::getenv("VKE_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  for (const char* lib : {"/battle/libbattle.a", "/game/libgame.a"}) {
    const std::string path = std::string(bin) + lib;
    // Opened only to see whether the library exists; a missing one skips the rest of the test.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
    } else {
      GTEST_SKIP() << path << " is not built";
    }
    // nm -u lists the undefined symbols, the names a library expects from elsewhere.
    std::string cmd = "nm -u " + path + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    int32_t lines = 0;
    while (std::fgets(line, sizeof line, p)) {
      ++lines;
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
      // The leading space makes the whole name match: "U rand" is caught, but "U srand" is left to
      // the next check, and a mangled name that merely contains rand passes.
      EXPECT_NE(s.substr(s.size() >= 5 ? s.size() - 5 : 0), " rand") << lib;
      EXPECT_NE(s.substr(s.size() >= 6 ? s.size() - 6 : 0), " srand") << lib;
    }
    pclose(p);
    // No output at all would pass the checks above without testing anything, so at least one line
    // is required.
    EXPECT_GT(lines, 0) << lib;
  }
}

}  // namespace
