/*
 * Drives the unit and effect pools of g_BattlePart: taking slots, creating and launching units
 * with their children, counting them by side and kind, loading models, spawning effects and
 * hashing the world. A slot's mesh or sprite marks it as used, so the tests fill and free slots by
 * setting or resetting these directly. Results are checked against small independent models, such
 * as a copy of the random generator and a plain scan for a free effect. Pools, definitions and
 * statistics are global, so loops over several cases clear the pools before each one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "battle/world/WorldHash.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "tests/battle/UnitPoolFixture.h"
#include "tools/dpdtool/DpdPack.h"

namespace {

using platform::Vector3;
using pooltest::Pool;
using S = MissionStatistics;

// An independent copy of the game's generator, to predict the spawners' draws.
struct Lcg {
  // Starts at 0, so the game's generator must also stand at 0 when a test begins to compare draws.
  uint32_t s = 0;
  int32_t Next() {
    // Unsigned on purpose: the product passes 32 bits and has to wrap.
    s = s * 214013u + 2531011u;
    // Bits 16 to 30 give 0 to 32767. From seed 0 the state becomes 2531011, so the first draw is
    // 2531011 / 65536 = 38.
    return static_cast<int32_t>((s >> 16) & 0x7FFF);
  }
};

// Takes a slot without creating a unit, so nothing is counted or loaded. The slots can share one
// mesh, since it only has to be set.
void MarkUsed(CUnit& u, int32_t slot) {
  u.SetMesh(&g_BattlePart.meshCacheA[1023]);
  u.userId = slot;
}

TEST_F(Pool, AllocUnitTakesTheFirstFreeSlotAndCountsTheHighestUsedOne) {
  CBattlePart& b = g_BattlePart;
  // Without this permission slot 0 is passed over and the first unit would get id 1, not 0.
  b.PermitPlayerSlot();
  for (int32_t i = 0; i < 10; ++i) {
    CUnit* u = Create(2, 5);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->userId, i);
  }
  EXPECT_EQ(b.GetUnitCount(), 10);
  // Resetting the base part alone drops the mesh, and that is enough to free the slot.
  b.units[5].CObject3D::Reset();
  CUnit* again = b.AllocUnit();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, &b.units[5]);
  EXPECT_EQ(again->userId, 5);
  // The count is the highest used slot plus one, so filling the gap at 5 leaves it at 10.
  EXPECT_EQ(b.GetUnitCount(), 10);
}

TEST_F(Pool, AllocUnitGivesSlotZeroOnlyUnderThePlayersPermission) {
  CBattlePart& b = g_BattlePart;
  EXPECT_EQ(b.AllocUnit(), &b.units[1]);
  b.PermitPlayerSlot();
  CUnit* player = Create(1, 5);
  EXPECT_EQ(player, &b.units[0]);
  // A player without a mesh (failed model, removed wreck) keeps its slot: its own pylon weapon
  // and any later launch go elsewhere.
  player->CObject3D::Reset();
  CUnit* shot = Launch(6);
  ASSERT_NE(shot, nullptr);
  // Slot 1 went to the plain AllocUnit at the start and slot 0 is still the player's, so 2 is the
  // first one free.
  EXPECT_EQ(shot, &b.units[2]);
}

TEST_F(Pool, AllocUnitWithAFullPoolGivesNoneAndStillRecounts) {
  CBattlePart& b = g_BattlePart;
  for (int32_t i = 0; i < kUnitPoolSize; ++i) MarkUsed(b.units[i], i);
  // Set far below the truth, so a failed call that rewrote the count would be noticed.
  b.unitCount = 1;
  EXPECT_EQ(b.AllocUnit(), nullptr);
  EXPECT_EQ(Create(2, 5), nullptr);
  EXPECT_EQ(Launch(5), nullptr);
  EXPECT_EQ(b.GetUnitCount(), 1);  // nothing was taken, so nothing above the old count changed
  b.units[4095].CObject3D::Reset();
  EXPECT_EQ(b.AllocUnit(), &b.units[4095]);
  // Slot 4095 is the last one, so taking it brings the count to 4095 + 1.
  EXPECT_EQ(b.GetUnitCount(), kUnitPoolSize);
}

TEST_F(Pool, AllocEffectInAFullPoolRecyclesTheSlotAfterTheCursor) {
  CBattlePart& b = g_BattlePart;
  // A sprite in each slot leaves none free, so AllocEffect has to give up one in use.
  for (CEffect& e : b.effects) e.SetSprite(&b.effectTextures[0]);
  struct Case {
    int32_t cursor, slot;
  } cases[] = {{100, 101}, {kEffectPoolSize - 1, 0}};
  for (const Case& c : cases) {
    b.effectCursor = c.cursor;
    CEffect* e = b.AllocEffect();
    EXPECT_EQ(e, &b.effects[c.slot]) << c.cursor;
    EXPECT_EQ(b.effectCursor, c.slot);
    // The recycled effect comes back without its old sprite, so the caller starts from an empty
    // one.
    EXPECT_EQ(e->GetSpriteTexture(), nullptr);
    // Fills the slot again; otherwise the second case would no longer meet a full pool.
    e->SetSprite(&b.effectTextures[0]);
  }
  // With free slots the cursor moves past the one returned.
  // Let go outside a step: as when the pool is emptied, the occupancy starts again.
  b.effects[7].Reset();
  g_EffectOccupancy.Clear();
  b.effectCursor = 5;
  // Slots 5 and 6 still have sprites, so the search from the cursor reaches 7.
  EXPECT_EQ(b.AllocEffect(), &b.effects[7]);
  EXPECT_EQ(b.effectCursor, 8);
}

// The slot a search of every slot from the cursor gives, and the cursor after it.
struct EffectAnswer {
  int32_t slot, cursor;
  bool operator==(const EffectAnswer&) const = default;
};
EffectAnswer ScanForEffect(const CBattlePart& b) {
  // One full lap starting at the cursor, so slots in front of it are tried last.
  for (int32_t n = 0; n < kEffectPoolSize; ++n) {
    const int32_t i = (b.effectCursor + n) % kEffectPoolSize;
    if (!b.effects[i].GetSpriteTexture() && !b.effects[i].GetMesh()) return {i, (i + 1) % kEffectPoolSize};
  }
  // In a full pool the cursor stops on the slot it gives, while after a free slot it stands one
  // past it. The test below tells the two outcomes apart by whether slot and cursor are equal.
  const int32_t next = (b.effectCursor + 1) % kEffectPoolSize;
  return {next, next};
}

// Flashes and rings that live 10 and 27 steps fill the pool and run over it, and the steps in
// between let some go: every effect taken is the one the search of the whole pool would give.
TEST_F(Pool, EffectsTakenFromAFillingAndSteppedPoolAreTheScansAnswers) {
  CBattlePart& b = g_BattlePart;
  // A fixed seed, separate from the game's generator, so the mix of effects is the same on each
  // run.
  std::mt19937 random(7);
  int32_t refilled = 0;  // steps that took freed slots and then ran over a full pool
  for (int32_t step = 0; step < 26; ++step) {
    const int32_t count = step == 0 ? 9000 : static_cast<int32_t>(700 + random() % 300);
    bool foundFree = false, overFull = false;
    for (int32_t k = 0; k < count; ++k) {
      // Has to be worked out before the spawn, which takes the slot and moves the cursor.
      const EffectAnswer expected = ScanForEffect(b);
      (expected.slot == expected.cursor ? overFull : foundFree) = true;
      CEffect* e = random() % 3 ? b.SpawnFlash({0, 0, 0}) : b.SpawnRing({0, 0, 0}, {0, 1, 0}, 0);
      const EffectAnswer got{static_cast<int32_t>(e - b.effects), b.effectCursor};
      ASSERT_EQ(got, expected) << "step " << step << ", effect " << k;
    }
    // Only steps that met both outcomes count, and the first three are left out because the pool
    // is still being filled.
    refilled += foundFree && overFull && step > 2;
    g_EffectOccupancy.StepPool(b.effects, b.effectCursor);
  }
  // Makes sure the hard case really came up: without it the test could pass on steps that never
  // reused a freed slot.
  EXPECT_GE(refilled, 10);
}

// With flag 0x4 a friend has 300 points at difficulty 0 and 200 at 1, but 75 and 100 in event
// mode, where it isn't counted either. An enemy at difficulty 0 has 75. Flag 0x20 and an OBJECT
// definition both give side 0 and 9999 points.
TEST_F(Pool, CreateUnitSetsHitPointsSideLevelNameAndCountingByKindFlagsDifficultyAndEventMode) {
  struct Case {
    int32_t kind;
    uint32_t attributes, flags;
    int32_t difficulty, eventMode, level;
    int32_t hp, side, outLevel;
    const char* name;
    bool counted;
  } cases[] = {
      {2, 0x1, 0, 2, 0, 0, 100, 2, 5, "_T_ENEMY", true},
      {2, 0x1, 0, 2, 0, 9, 100, 2, 10, "_T_ENEMY", true},
      {2, 0x1, 0, 0, 0, 0, 75, 2, 1, "_T_ENEMY", true},
      {1, 0x1, 0x4, 0, 0, 0, 300, 1, 1, "_T_PLAYER", true},
      {1, 0x1, 0x4, 1, 0, 0, 200, 1, 1, "_T_PLAYER", true},
      {1, 0x1, 0x4, 0, 1, 0, 75, 1, 1, "_T_PLAYER", false},
      {1, 0x1, 0x4, 1, 1, 0, 100, 1, 1, "_T_PLAYER", false},
      {2, 0x1, 0x20, 2, 0, 0, 9999, 0, 5, "_T_OBJECT", false},
      {-1, 0x1, 0x1, 2, 0, 0, 100, -1, 1, "_T_OBJECT", false},
      {2, 0x11, 0, 2, 0, 0, 9999, 0, 5, "_T_OBJECT", false},  // an OBJECT definition
  };
  for (const Case& c : cases) {
    pooltest::ClearPools();
    Def(5, c.attributes);
    g_GameRecord.difficulty = static_cast<int16_t>(c.difficulty);
    g_BattlePart.eventMode = c.eventMode;
    CUnit* u = Create(c.kind, 5, c.flags, c.level);
    ASSERT_NE(u, nullptr);
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags " << c.flags << " difficulty " << c.difficulty
                                    << " event " << c.eventMode);
    EXPECT_EQ(u->hp, c.hp);
    EXPECT_EQ(u->maxHp, c.hp);
    EXPECT_EQ(u->side, c.side);
    EXPECT_EQ(u->level, c.outLevel);
    EXPECT_STREQ(u->name, c.name);
    EXPECT_EQ((u->flags & kUnitFlagNotCounted) == 0, c.counted);
    // Follows the kind asked for and not the side that results: the objects made with kind 2 have
    // side 0 and still carry the flag.
    EXPECT_EQ((u->flags & kUnitFlagPriorityAir) != 0, c.kind == 2);
    // Side 0 and -1 have no group of their own; they look at the enemy counters, which must then
    // stay 0.
    const int32_t group = c.side == 1 ? S::kFriend : S::kEnemy;
    EXPECT_EQ(Stat(group, S::kAlive, S::kAll), c.counted ? 1 : 0);
    EXPECT_EQ(Stat(group, S::kTotal, S::kGround), c.counted ? 1 : 0);
    EXPECT_EQ(u->duck, 1);
    EXPECT_EQ(u->defensive, 1);
    EXPECT_EQ(u->definitionId, 5);
    EXPECT_EQ(u->spawnDefinitionId, 5);
  }
}

TEST_F(Pool, CreateUnitFlagsBecomeTargetGuardInvulnerabilityAndFriendFireControl) {
  UnitDefinition& d = Def(5, 0x1);
  d.fcsGround = 30;
  d.enginePos = {0.5f, 0, -1};
  CUnit* u = Create(1, 5, kUnitFlagTarget | kUnitFlagGuard | kUnitFlagInvulnerableStart | kUnitFlagFriend);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->isTarget, 1);
  EXPECT_EQ(u->isGuard, 1);
  EXPECT_EQ(u->invulnerableFrames, 300);
  // Four times the definition's 30, written into the unit's own copy of the definition.
  EXPECT_EQ(u->definition.fcsGround, 120);
  EXPECT_EQ(g_UnitDefinitions[5].fcsGround, 30);  // the shared definition is untouched
  // The second engine position mirrors the first across the middle: x changes sign.
  EXPECT_FLOAT_EQ(u->enginePos2.x, -0.5f);
  EXPECT_GE(u->randomDelay, 20);
  EXPECT_LE(u->randomDelay, 79);
}

TEST_F(Pool, CreateUnitGivesAirUnitsAmmunitionByPayloadReloadAndPylons) {
  CBattlePart& b = g_BattlePart;
  UnitDefinition& air = Def(10, kUnitAttrAircraft);
  air.payload = 40;
  air.pylonBits = 0x3;
  air.power = 500;
  air.weapon2 = 23;
  Def(20, kUnitAttrWeapon).reload = 8;
  Def(21, kUnitAttrWeapon).reload = 10;
  Def(22, kUnitAttrWeapon).reload = 5;
  Def(23, kUnitAttrWeapon).reload = 0;
  // The player's choice, used by units created with kUnitFlagPlayerLoadout; the enemy further down
  // is armed from its definition.
  b.weapons[0] = 20, b.weapons[1] = 21, b.weapons[2] = 22;

  CUnit* u = Create(1, 10, kUnitFlagPlayerLoadout);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->weaponIds[0], 20);
  EXPECT_EQ(u->weaponIds[1], 21);
  EXPECT_EQ(u->weaponIds[2], 0);  // no centre pylon
  EXPECT_EQ(u->ammo[0].count, 500);
  EXPECT_EQ(u->ammo[0].max, 500);
  EXPECT_EQ(u->ammo[0].perMount, 2);
  // More reload means fewer rounds, but 500 x 8 / 10 would be 400: slot 1 gets half of what the
  // main slot would.
  EXPECT_EQ(u->ammo[1].count, 200);
  EXPECT_EQ(u->ammo[1].perMount, 2);
  EXPECT_EQ(u->ammo[2].count, 0);
  EXPECT_EQ(u->ammo[2].perMount, 0);
  EXPECT_FLOAT_EQ(u->GetSpeed(), 1.3f);
  EXPECT_FLOAT_EQ(u->GetPosition().y, 0.4f);  // raised for kinds other than enemy
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(b.engineSoundHandles[u->userId][c], kEngineSoundNone) << c;
  // Each unit slot owns four flames in a row, starting at its id times 4.
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(b.engineFlames[u->userId * 4 + k].GetParent(), u);

  // The placed loadout is UNIT_WEAPON2 in slot 0; a weapon that never reloads has no rounds.
  CUnit* enemy = Create(2, 10);
  ASSERT_NE(enemy, nullptr);
  EXPECT_EQ(enemy->weaponIds[0], 23);
  // A reload of 0 must not be used as a divisor; it gives no rounds, yet the weapon stays mounted.
  EXPECT_EQ(enemy->ammo[0].count, 0);
  EXPECT_EQ(enemy->ammo[0].perMount, 2);
  EXPECT_EQ(enemy->ammo[1].perMount, 0);
  EXPECT_FLOAT_EQ(enemy->GetPosition().y, 0.0f);
  // The event layer arms both main and sub with UNIT_WEAPON2.
  CUnit* event = Create(2, 10, kUnitFlagEventLayer);
  EXPECT_EQ(event->weaponIds[0], 23);
  EXPECT_EQ(event->weaponIds[1], 23);

  // The payload is counted in 64 bits and clamped.
  air.payload = 0x7FFFFFFF;
  // Changes weapon 20 in the table itself. With the largest payload and the shortest reload the
  // product no longer fits in 32 bits.
  g_UnitDefinitions[20].reload = 1;
  CUnit* big = Create(1, 10, kUnitFlagPlayerLoadout);
  EXPECT_EQ(big->ammo[0].count, 0x7FFFFFFF);
}

// Holds up to three child records and the null-ended list that points at them. The definition
// keeps a plain pointer to the list, so the object has to outlive the units made from it and must
// not be moved after Use.
struct ChildList {
  ChildDefinition records[3];
  ChildDefinition* list[kChildrenPerUnit] = {};
  void Use(int32_t owner, std::vector<ChildDefinition> children) {
    for (size_t i = 0; i < children.size(); ++i) {
      records[i] = children[i];
      list[i] = &records[i];
    }
    g_UnitDefinitions[owner].children = list;
  }
};

TEST_F(Pool, CreateUnitHangsChildrenOnTheParentInItsSpace) {
  Def(30, kUnitAttrGround);
  Def(31, kUnitAttrGround);
  Def(32, kUnitAttrGround | kUnitAttrObject);
  ChildList children;
  children.Use(30, {{{0, 1, 2}, {0, 0, 0}, 31}, {{1, 0, 0}, {0, 0.5f, 0}, 32}});
  UnitSpawnParams p{};
  p.kind = 2;
  p.definition = 30;
  p.level = 3;
  p.label = 12;
  p.flags = kUnitFlagTarget | kUnitFlagGuard;
  Vector3 c = g_Map.GetCentre(nullptr);
  p.position = {c.x + 100, 0, c.z + 200};
  p.rotation = {0, 1.5707964f, 0};
  CUnit* ship = g_BattlePart.CreateUnit(p);
  ASSERT_NE(ship, nullptr);
  // Slot 0 stays unused without the player's permission, so the ship and its two children bring
  // the count to 4.
  ASSERT_EQ(g_BattlePart.GetUnitCount(), 4);
  CUnit& turret = g_BattlePart.units[2];
  CUnit& mast = g_BattlePart.units[3];
  EXPECT_EQ(turret.definitionId, 31);
  EXPECT_EQ(turret.CObject3D::GetParent(), ship);
  EXPECT_EQ(turret.parent, ship);
  EXPECT_EQ(turret.label, 12);
  EXPECT_EQ(mast.label, 0);  // an OBJECT child has no label
  EXPECT_EQ(turret.level, ship->level);
  // PriorityAir is masked out because each unit of kind 2 gets it anyway; what remains must be the
  // parent's Target flag alone.
  EXPECT_EQ(turret.flags & ~kUnitFlagPriorityAir, kUnitFlagTarget);  // Guard is not handed down
  // The same offset the first child has in the list, turned and moved with the ship.
  Vector3 expected{};
  ship->LocalToWorld(&expected, 0, 1, 2);
  Vector3 world = turret.GetWorldPosition();
  EXPECT_NEAR(world.x, expected.x, 1e-4);
  EXPECT_NEAR(world.y, expected.y, 1e-4);
  EXPECT_NEAR(world.z, expected.z, 1e-4);
  // The ship is turned a quarter, so its +z offset lies along x.
  EXPECT_NEAR(std::fabs(expected.x - c.x - 100), 2, 1e-3);

  pooltest::ClearPools();
  EXPECT_NE(Create(2, 30, kUnitFlagNoChildren), nullptr);
  // Slot 0 and the ship itself: the flag keeps both children away.
  EXPECT_EQ(g_BattlePart.GetUnitCount(), 2);
}

TEST_F(Pool, CreateUnitRefusesChildrenBeyondTheFieldInLoopsOrTooDeep) {
  Vector3 centre{};
  g_Map.GetCentre(&centre);
  Def(30, kUnitAttrGround);
  Def(31, kUnitAttrGround);
  ChildList far;
  far.Use(30, {{{10, 0, 0}, {0, 0, 0}, 31}, {{-10, 0, 0}, {0, 0, 0}, 31}});
  CUnit* edge = Create(2, 30, 0, 0, {centre.x + 1495, 0, centre.z});
  ASSERT_NE(edge, nullptr);
  // The first child, 1505 from the centre, was released; the second, at 1485, took its slot.
  EXPECT_EQ(g_BattlePart.units[2].definitionId, 31);
  EXPECT_NEAR(g_BattlePart.units[2].GetWorldPosition().x - centre.x, 1485, 1e-3);
  EXPECT_EQ(g_BattlePart.units[3].GetMesh(), nullptr);
  // The ship and the second child. The one released beyond the field leaves no trace in the
  // statistics.
  EXPECT_EQ(Stat(S::kEnemy, S::kTotal, S::kAll), 2);

  // A definition that holds itself, a two-step loop and a chain deeper than 16.
  pooltest::ClearPools();
  ChildList self, a, b2;
  Def(40, kUnitAttrGround);
  self.Use(40, {{{0, 0, 0}, {0, 0, 0}, 40}});
  EXPECT_NE(Create(2, 40, 0, 0, centre), nullptr);
  // The definition would be its own child, so the child is refused and the parent stands alone in
  // slot 1.
  EXPECT_EQ(g_BattlePart.GetUnitCount(), 2);
  Def(41, kUnitAttrGround);
  Def(42, kUnitAttrGround);
  a.Use(41, {{{0, 0, 0}, {0, 0, 0}, 42}});
  b2.Use(42, {{{0, 0, 0}, {0, 0, 0}, 41}});
  EXPECT_NE(Create(2, 41, 0, 0, centre), nullptr);
  // The pools weren't cleared, so this is the earlier 2 plus units 41 and 42; the step back to 41
  // is refused.
  EXPECT_EQ(g_BattlePart.GetUnitCount(), 4);
  // Made at full size at once: a vector that grew would move the lists the definitions already
  // point to.
  std::vector<ChildList> chain(20);
  for (int32_t i = 0; i < 20; ++i) {
    Def(50 + i, kUnitAttrGround);
    chain[i].Use(50 + i, {{{0, 0, 0}, {0, 0, 0}, 51 + i}});
  }
  pooltest::ClearPools();
  EXPECT_NE(Create(2, 50, 0, 0, centre), nullptr);
  // The first unit and 16 levels below it make 17, and the empty slot 0 counts as one more.
  EXPECT_EQ(g_BattlePart.GetUnitCount(), 1 + 17);
  // One log line each for the self reference, the two-step loop and the chain that is too deep.
  EXPECT_EQ(Count(Log(), "子ユニット"), 3);
}

TEST_F(Pool, LaunchedWeaponsInheritTheLockedTargetByTheirRanges) {
  Def(10, kUnitAttrAircraft);
  Def(11, kUnitAttrAircraft);
  Def(12, kUnitAttrGround);
  // A weapon takes over the target if the shooter keeps its lock and the weapon has a range for
  // that kind of target, air or ground. The bombs take it even with no range and, in the last row,
  // without the lock.
  struct Case {
    uint32_t weaponAttributes;
    int32_t rangeAir, rangeGround, targetDefinition, keep;
    bool inherits;
  } cases[] = {
      {kUnitAttrWeapon, 0, 100, 11, 1, false},
      {kUnitAttrWeapon, 100, 0, 11, 1, true},
      {kUnitAttrWeapon, 100, 0, 12, 1, false},
      {kUnitAttrWeapon, 0, 100, 12, 1, true},
      {kUnitAttrWeapon, 100, 100, 11, 0, false},
      {kUnitAttrWeapon | kUnitAttrBomb, 0, 0, 11, 1, true},
      {kUnitAttrWeapon | kUnitAttrBomb, 0, 0, 12, 0, true},
  };
  for (const Case& c : cases) {
    pooltest::ClearPools();
    UnitDefinition& w = Def(20, c.weaponAttributes);
    w.rangeAir = c.rangeAir;
    w.rangeGround = c.rangeGround;
    CUnit* shooter = Create(1, 10);
    CUnit* target = Create(2, c.targetDefinition);
    shooter->target = target;
    shooter->keepTarget = c.keep;
    CUnit* shot = Launch(20, shooter, {0, 0, 2});
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->target == target, c.inherits) << c.weaponAttributes << " " << c.rangeAir << " " << c.keep;
    EXPECT_EQ(shot->side, 1);
    EXPECT_STREQ(shot->name, "_T_PLAYER");
    EXPECT_FLOAT_EQ(shot->GetSpeed(), 2.0f);
    EXPECT_EQ(shot->parent, shooter);
    EXPECT_EQ(shot->flags & kUnitFlagNotCounted, 0u);  // launches are never counted
    // The shooter alone: its shot is on the same side but adds nothing.
    EXPECT_EQ(Stat(S::kFriend, S::kTotal, S::kAll), 1);
  }
}

TEST_F(Pool, CountingFollowsSideKindTargetAndTheCountedFlag) {
  struct Case {
    int32_t side;
    uint32_t attributes, flags;
    int32_t eventMode;
    int32_t group, kind;  // group -1: nothing counted
    bool target;
  } cases[] = {
      {1, kUnitAttrAircraft, kUnitFlagNotCounted, 0, S::kFriend, S::kAir, false},
      {2, kUnitAttrGround, kUnitFlagNotCounted | kUnitFlagTarget, 0, S::kEnemy, S::kGround, true},
      {3, kUnitAttrFacility | kUnitAttrGround, kUnitFlagNotCounted, 0, S::kEnemy, S::kGround, false},
      {0, kUnitAttrGround, kUnitFlagNotCounted, 0, -1, 0, false},
      {-1, kUnitAttrGround, kUnitFlagNotCounted, 0, -1, 0, false},
      {2, kUnitAttrWeapon, kUnitFlagNotCounted, 0, -1, 0, false},
      {2, kUnitAttrGround, kUnitFlagNotCounted, 1, -1, 0, false},
      {2, kUnitAttrGround, 0, 0, -1, 0, false},  // already counted
  };
  for (const Case& c : cases) {
    pooltest::ClearPools();
    // Filled in by hand, because CreateUnit would already have counted it.
    CUnit& u = g_BattlePart.units[3];
    u.side = c.side;
    u.attributes = u.definition.attributeBits = c.attributes;
    u.flags = c.flags;
    u.isTarget = c.target ? 1 : 0;
    g_BattlePart.eventMode = c.eventMode;
    g_BattlePart.CountUnit(&u);
    SCOPED_TRACE(testing::Message() << "side " << c.side << " attributes " << c.attributes << " flags " << c.flags);
    for (int32_t i = 0; i < 27; ++i) {
      // Takes the counter's index apart into group, counter and kind: 13 is group 1, counter 1,
      // kind 1.
      const int32_t group = i / 9, counter = i / 3 % 3, kind = i % 3;
      // One unit raises the total and the alive counter, each under all kinds and under its own. A
      // target raises the same four in the target group as well; destroyed stays at 0.
      bool hit = c.group >= 0 && counter != S::kDestroyed && (kind == 0 || kind == c.kind) &&
                 (group == c.group || (c.target && group == S::kTarget));
      EXPECT_EQ(g_BattlePart.statistics.counters[i], hit ? 1 : 0) << i;
    }
    // The row without the flag was never added here, so taking it away again would drive the
    // counters below 0.
    if (!(c.flags & kUnitFlagNotCounted)) continue;
    g_BattlePart.UncountUnit(&u);
    g_BattlePart.UncountUnit(&u);  // the second does nothing
    for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(g_BattlePart.statistics.counters[i], 0) << i;
    if (c.group >= 0) {
      // Uncounting sets the flag again, so the unit could be counted anew, and the second call
      // sees that there is nothing to take back.
      EXPECT_NE(u.flags & kUnitFlagNotCounted, 0u);
    }
  }
}

TEST_F(Pool, DestroyedUnitsMoveFromAliveToDestroyedAndCountKills) {
  CBattlePart& b = g_BattlePart;
  Def(3, kUnitAttrAircraft);
  // Definitions 3 and 8 share this name, so a kill of 8 is expected under 3.
  std::strcpy(g_UnitDefinitions[3].briefingName, "ZEKE");
  Def(8, kUnitAttrAircraft);
  std::strcpy(g_UnitDefinitions[8].briefingName, "ZEKE");
  Def(9, kUnitAttrFacility | kUnitAttrGround);
  Def(12, kUnitAttrGround);
  CUnit* ace = Create(2, 8, kUnitFlagTarget);
  CUnit* weapon = b.AllocUnit();
  MarkUsed(*weapon, weapon->userId);
  // Mounted by hand: the loss of the plane has to free this slot as well and clear the pointer to
  // it.
  ace->mountedWeapons[1] = weapon;
  b.OnUnitDestroyed(ace);
  EXPECT_EQ(Stat(S::kEnemy, S::kDestroyed, S::kAir), 1);
  EXPECT_EQ(Stat(S::kEnemy, S::kAlive, S::kAll), 0);
  EXPECT_EQ(Stat(S::kTarget, S::kDestroyed, S::kAll), 1);
  EXPECT_EQ(b.killsByDefinition[3], 1);  // counted under the first definition of that name
  EXPECT_EQ(b.killsByDefinition[8], 0);
  EXPECT_EQ(g_GameRecord.killsAir, 1);
  EXPECT_EQ(weapon->GetMesh(), nullptr);
  EXPECT_EQ(ace->mountedWeapons[1], nullptr);
  b.OnUnitDestroyed(ace);  // once only
  EXPECT_EQ(Stat(S::kEnemy, S::kDestroyed, S::kAll), 1);

  b.OnUnitDestroyed(Create(2, 9));
  b.OnUnitDestroyed(Create(2, 12));
  EXPECT_EQ(g_GameRecord.killsFacility, 1);
  EXPECT_EQ(g_GameRecord.killsVehicle, 1);
  // In a replay the player's record stays as it was, while the mission statistics go on. That
  // gives 3 ground units destroyed, the facility and two vehicles, but one recorded vehicle kill.
  b.replayPlayback = 1;
  b.OnUnitDestroyed(Create(2, 12));
  EXPECT_EQ(g_GameRecord.killsVehicle, 1);
  EXPECT_EQ(Stat(S::kEnemy, S::kDestroyed, S::kGround), 3);
  b.OnUnitDestroyed(Create(1, 12));
  EXPECT_EQ(Stat(S::kFriend, S::kDestroyed, S::kAll), 1);
  EXPECT_EQ(Stat(S::kFriend, S::kAlive, S::kAll), 0);

  // Event mode leaves the counters alone; the kill bytes stop at 255.
  CUnit* cut = Create(2, 12);
  b.eventMode = 1;
  b.OnUnitDestroyed(cut);
  EXPECT_EQ(Stat(S::kEnemy, S::kDestroyed, S::kGround), 3);
  b.eventMode = 0;
  // The largest value of a byte; one more kill would otherwise wrap it to 0.
  b.killsByDefinition[3] = 255;
  b.OnUnitDestroyed(Create(2, 3));
  EXPECT_EQ(b.killsByDefinition[3], 255);
}

TEST_F(Pool, SetLabelRelabelsTheUnitsBelowByDefinitionSkippingMountedWeapons) {
  CBattlePart& b = g_BattlePart;
  const Vector3 c = g_Map.GetCentre(nullptr);
  CUnit* ship = Create(2, 30, 0, 0, c);
  CUnit* gunA = Create(2, 31, 0, 0, c, ship);
  CUnit* gunB = Create(2, 32, 0, 0, c, ship);
  CUnit* barrel = Create(2, 31, 0, 0, c, gunA);
  ASSERT_TRUE(gunA && gunB && barrel);
  CUnit* pylon = b.AllocUnit();
  MarkUsed(*pylon, pylon->userId);
  // In the tree the weapon looks like another child of the ship. The mountedWeapons entry is what
  // sets it apart and keeps its label.
  pylon->CObject3D::SetParent(ship);
  ship->mountedWeapons[4] = pylon;
  CUnit* other = Create(2, 31);
  b.SetLabel(ship, 31, 7);
  EXPECT_EQ(gunA->label, 7);
  // The barrel hangs below gunA and not directly on the ship, so the search goes down more than
  // one level.
  EXPECT_EQ(barrel->label, 7);
  EXPECT_EQ(gunB->label, 0);
  EXPECT_EQ(other->label, 0);
  // -1 matches any definition below the ship. The ship's own label stays 0 all the same.
  b.SetLabel(ship, -1, 9);
  EXPECT_EQ(gunA->label, 9);
  EXPECT_EQ(gunB->label, 9);
  EXPECT_EQ(barrel->label, 9);
  EXPECT_EQ(pylon->label, 0);
  EXPECT_EQ(ship->label, 0);
}

TEST_F(Pool, SpriteStylesChooseTheShape) {
  CBattlePart& b = g_BattlePart;
  // Shape mode 3 builds a unit quad and then draws as mode 0; -1 is a plain sprite.
  auto shape = [](const CUnit* u) {
    if (!(u->GetFlags() & kNodeShapeSprite)) return -1;
    if (u->GetShapeMode() == 0 && u->GetSpriteVertices()[0].x == -1) return 3;
    return u->GetShapeMode();
  };
  struct Case {
    int32_t style, created, launched;
  } cases[] = {{0x10, 3, 3}, {0x30, 16, 16}, {0x50, -1, 3}};
  // The table shows that creating and launching agree for 0x10 and 0x30 but not for 0x50, which
  // gives a plain sprite when created and a quad when launched.
  for (const Case& c : cases) {
    pooltest::ClearPools();
    g_UnitDefinitionFiles[14].textureStyle = c.style;
    CUnit* made = Create(2, 14);
    CUnit* shot = Launch(14);
    ASSERT_TRUE(made && shot);
    EXPECT_EQ(made->GetSpriteTexture(), &b.textureCacheA[14]);
    EXPECT_EQ(made->GetMesh(), nullptr);
    EXPECT_EQ(shape(made), c.created) << c.style;
    EXPECT_EQ(shape(shot), c.launched) << c.style;
  }
}

// Adds an archive with one cube model and two small bitmaps, and points several definitions at
// them. Definition 7 uses another texture name than the rest and 9 names a model the archive
// doesn't have.
class PoolModels : public Pool {
 protected:
  void SetUp() override {
    Pool::SetUp();
    std::string cube = meshtest::CubeX(-1, 1, {{1, 1, 1, 1, ""}});
    std::vector<uint8_t> bmp = meshtest::Bmp(8, 8, 0x808080);
    std::vector<dpdpack::Entry> entries = {
        {1, 1, "m.x", {cube.begin(), cube.end()}}, {2, 1, "t.bmp", bmp}, {3, 1, "h.bmp", bmp}};
    std::string error;
    ASSERT_TRUE(dpdpack::WriteArchive(tmp_.path() + "/u.dpd", entries, error)) << error;
    ASSERT_EQ(g_DataLink.Open("u.dpd"), 1);
    // Definition 0 gets the same texture name as 5 and 6, so the sharing test can show that it is
    // passed over.
    for (int32_t d : {0, 5, 6, 7, 9, 12, 13}) {
      UnitDefinitionFiles& f = g_UnitDefinitionFiles[d];
      std::strcpy(f.modelFile, "m.x");
      std::strcpy(f.textureSmall, "t.bmp");
      std::strcpy(f.hudNameFile, "h.bmp");
    }
    std::strcpy(g_UnitDefinitionFiles[7].textureSmall, "h.bmp");
    std::strcpy(g_UnitDefinitionFiles[9].modelFile, "missing.x");
  }
};

TEST_F(PoolModels, DefinitionsShareASmallTextureByNameButNeverThePlayersEntry) {
  CBattlePart& b = g_BattlePart;
  EXPECT_EQ(b.SharedTextureIndex(5), 5);
  EXPECT_EQ(b.SharedTextureIndex(6), 5);
  EXPECT_EQ(b.SharedTextureIndex(7), 7);
  g_UnitDefinitionFiles[6].textureStyle = 1;  // another style is another picture
  // The shared index is remembered, so a changed style has no effect until the models are
  // forgotten.
  b.ForgetUnitModels();
  EXPECT_EQ(b.SharedTextureIndex(6), 6);
  g_UnitDefinitionFiles[6].textureStyle = 0;
  b.ForgetUnitModels();

  CUnit* u = Create(2, 6);
  ASSERT_NE(u, nullptr);
  CMesh& mesh = b.meshCacheA[6];
  EXPECT_EQ(u->GetMesh(), &mesh);
  EXPECT_GT(mesh.GetVertexCount(), 0);
  // The mesh is definition 6's own, but its texture is the one stored under 5. That is why entry 6
  // of the first texture cache keeps a width of 1, while its own name picture in the second is
  // loaded.
  EXPECT_EQ(mesh.GetTexture(0), &b.textureCacheA[5]);
  EXPECT_EQ(mesh.userWord, 6);
  EXPECT_EQ(b.textureCacheA[5].GetWidth(), 8);
  EXPECT_EQ(b.textureCacheA[6].GetWidth(), 1);
  EXPECT_EQ(b.textureCacheB[6].GetWidth(), 8);
  // A second unit of the definition reads nothing again.
  const int32_t reads = Count(Log(), "を読み込みます");
  Create(2, 6);
  EXPECT_EQ(Count(Log(), "を読み込みます"), reads);
}

TEST_F(PoolModels, AFailedModelLeavesAMeshlessUnitAndIsNotReadAgain) {
  CUnit* first = Launch(9);
  CUnit* second = Launch(9);
  ASSERT_TRUE(first && second);
  // -1 vertices marks a load that failed. The second launch finds the mark and doesn't try the
  // file again, so the log shows a single attempt.
  EXPECT_EQ(g_BattlePart.meshCacheA[9].GetVertexCount(), -1);
  EXPECT_EQ(Count(Log(), "missing.x]を読み込みます"), 1);
  EXPECT_EQ(first->definitionId, 9);
}

TEST_F(PoolModels, WeaponsThatLeadBackStopAndBadIndicesAreRefused) {
  CBattlePart& b = g_BattlePart;
  // 12 and 13 name each other as weapons, so loading one leads to the other and back, and has to
  // stop there.
  g_UnitDefinitions[12].weapon1 = 13;
  g_UnitDefinitions[13].weapon2 = 12;
  g_UnitDefinitions[13].weapon1 = 12;
  EXPECT_EQ(b.LoadUnitModel(nullptr, 12, 0), nullptr);
  // No unit was passed in, so the null result tells nothing; a filled mesh for 13 shows that the
  // weapon was followed.
  EXPECT_GT(b.meshCacheA[13].GetVertexCount(), 0);
  EXPECT_EQ(b.LoadUnitModel(&b.units[3], 1024, 0), nullptr);
  EXPECT_EQ(b.LoadUnitModel(nullptr, -1, 0), nullptr);
  EXPECT_EQ(Create(2, -5), nullptr);
  EXPECT_EQ(Launch(4096), nullptr);
  EXPECT_EQ(b.GetUnitCount(), 0);
  // One message for each bad index: 1024, -1, -5 and 4096. None of the four calls took a slot.
  EXPECT_EQ(Count(Log(), "範囲外"), 4);
}

// Repeats the spawners' draws with the copied generator and the same float arithmetic, so most
// values are compared exactly. A draw added, dropped or moved shifts all the later ones, which
// would also make recorded random sequences come out differently.
TEST_F(Pool, SpawnersDrawInTheirOrderFromTheSeed) {
  CBattlePart& b = g_BattlePart;
  Lcg r;
  b.SpawnSmoke({1, 2, 3}, {0, 0, 1}, 2, 7);
  for (int32_t i = 0; i < 2; ++i) {
    const CEffect& e = b.effects[i];
    // The first draw from seed 0 is 38, which is even, so the first puff has type 4.
    const int32_t type = r.Next() % 2 == 0 ? 4 : 3;
    const float speed = static_cast<float>(r.Next() % 10 + 5) * 0.005f;
    const float dx = static_cast<float>(r.Next() % 10 - 4) * 0.5f;
    const float dy = static_cast<float>(r.Next() % 10 - 4) * 0.5f;
    // The last of five draws for each puff. The 1 added here is the z of the direction given to
    // SpawnSmoke.
    const float dz = static_cast<float>(r.Next() % 10 - 4) * 0.5f + 1;
    EXPECT_EQ(e.effectType, type);
    EXPECT_EQ(e.GetSpriteTexture(), &b.effectTextures[type]);
    EXPECT_EQ(e.GetSpeed(), speed);
    Vector3 d = const_cast<CEffect&>(e).GetDirection();
    EXPECT_EQ(d.x, dx);
    EXPECT_EQ(d.y, dy);
    EXPECT_EQ(d.z, dz);
    EXPECT_EQ(e.GetScale().x, 0.125f);
    EXPECT_EQ(e.GetScale().z, 4.0f);
    EXPECT_EQ(e.GetPosition().y, 2.0f);
    EXPECT_EQ(e.effectParam, 7);
    // A starting value that no expectation below matches, so an alpha that was never written
    // fails.
    int32_t a = -2;
    e.GetColor(nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, type == 4 ? 0 : 255);
  }
  EXPECT_EQ(vke::GetRandState(), r.s);
  b.SpawnSmoke({0, 0, 0}, {0, 0, 0}, 1, 0);
  EXPECT_EQ(b.effectCursor, 22);
  // The cursor went from 2 to 22, so this call made 20 puffs of five draws each.
  for (int32_t i = 0; i < 100; ++i) r.Next();
  EXPECT_EQ(vke::GetRandState(), r.s);
  b.SpawnSmoke({0, 0, 0}, {0, 0, 0}, 3, 0);
  EXPECT_FLOAT_EQ(b.effects[22].GetScale().x, 0.24f);
  for (int32_t i = 0; i < 10; ++i) r.Next();

  // Debris of kind 1 is always type 6 but still draws its type.
  CEffect* debris = b.SpawnDebris({0, 0, 0}, 1);
  // Debris of kind 1 ignores this draw, yet it has to be made to stay in step.
  r.Next();
  // Drawn in the order z, y, x. The declarators of one declaration are evaluated from left to
  // right, so the three values can't change places.
  const int32_t r1 = r.Next(), r2 = r.Next(), r3 = r.Next();
  EXPECT_EQ(debris->effectType, 6);
  Vector3 d = debris->GetDirection();
  EXPECT_EQ(d.z, static_cast<float>(r1 % 11 - 5) * 0.025f);
  EXPECT_EQ(d.y, static_cast<float>(r2 % 10) * 0.005f);
  EXPECT_EQ(d.x, static_cast<float>(r3 % 11 - 5) * 0.025f);

  CEffect* flash = b.SpawnFlash({1, 2, 3});
  EXPECT_EQ(flash->GetScale().x, r.Next() % 2 == 0 ? 0.5f : -0.5f);
  // The height is raised by 256: 2 + 256 = 258.
  EXPECT_EQ(flash->GetPosition().y, 258.0f);
  EXPECT_EQ(flash->effectType, 14);
  EXPECT_EQ(vke::GetRandState(), r.s);

  CEffect* ring = b.SpawnRing({0, 0, 0}, {0, 1, 0}, 0);
  int32_t red, green, blue, alpha;
  ring->GetColor(&red, &green, &blue, &alpha);
  EXPECT_EQ(ring->effectType, 13);
  EXPECT_EQ(ring->effectParam, 1);
  EXPECT_EQ(red, 64);
  EXPECT_EQ(green, 255);
  EXPECT_EQ(alpha, 0);
}

TEST_F(Pool, UnitsAreLocalOutsideNetworkPlayAndByOwnerInside) {
  CBattlePart& b = g_BattlePart;
  // Outside network play the owner in the upper half is ignored, so even an id of member 3 is
  // local.
  EXPECT_EQ(b.IsLocalUnit(0x00030005), 1);
  b.networkGame = 1;
  EXPECT_EQ(b.IsLocalUnit(0x00130005), 0);  // member 19's unit
  // Network play numbers every allocation, and a created unit uses two serials.
  CUnit* u = Create(2, 5);
  EXPECT_EQ(u->networkId & 0xFFFF, 1);
  EXPECT_EQ(b.networkSerial, 2);
}

TEST_F(Pool, TheSameCreationSequenceGivesTheSameWorld) {
  // Sets up the same start each time: empty pools, seed 0 and the same definitions. Anything left
  // from the first run that reached the second would change its hash.
  auto run = [this] {
    pooltest::ClearPools();
    vke::srand(0);
    Def(10, kUnitAttrAircraft).power = 300;
    Def(12, kUnitAttrGround);
    Def(20, kUnitAttrWeapon | kUnitAttrProjectile);
    g_BattlePart.PermitPlayerSlot();
    CUnit* player = Create(1, 10, kUnitFlagPlayerLoadout);
    for (int32_t i = 0; i < 5; ++i) Create(2, 12, 0, i, {static_cast<float>(i), 0, 3});
    Launch(20, player, {0, 1, 1});
    g_BattlePart.SpawnSmoke({0, 0, 0}, {0, 1, 0}, 1, 0);
    // The generator's state is compared along with the hash, so a draw that left no mark on the
    // world is noticed too.
    return std::make_pair(WorldHash(), vke::GetRandState());
  };
  auto first = run();
  auto second = run();
  EXPECT_EQ(first, second);
  // The seed was 0, so another value shows that the sequence did draw random numbers.
  EXPECT_NE(first.second, 0u);
}

// x86-64 and ARM64 make NaNs of different sign (0/0, the root of a negative): two worlds that
// differ only in a NaN's bits hash alike, in a unit's floats and vectors and in an effect's.
TEST_F(Pool, EveryNaNHashesAlike) {
  Def(12, kUnitAttrGround);
  CUnit* u = Create(2, 12);
  ASSERT_NE(u, nullptr);
  CEffect* e = g_BattlePart.SpawnFlash({0, 0, 0});
  ASSERT_NE(e, nullptr);
  // Writes one bit pattern into a unit's float, vector and position and into an effect's speed and
  // position, then hashes the world. With a dump it also returns the text that shows where two
  // worlds differ.
  auto hashWith = [&](uint32_t bits, std::string* dump) {
    // Copies the bits unchanged; a numeric conversion would turn the pattern into an ordinary
    // number.
    const float v = std::bit_cast<float>(bits);
    u->rollInput = v;
    u->positionCorrection = {v, 1.0f, v};
    u->SetPosition(0.0f, v, 0.0f);
    e->SetSpeed(v);
    e->SetPosition(v, 0.0f, 0.0f);
    return dump ? WorldHashDump(*dump) : WorldHash();
  };
  std::string want;
  const uint64_t quiet = hashWith(0x7fc00000u, &want);
  // Negative NaNs, NaNs with other payload bits and the signalling pattern 0x7f800001.
  for (uint32_t bits : {0xffc00000u, 0x7fc00001u, 0xffd55555u, 0x7f800001u, 0xffffffffu}) {
    std::string dump;
    EXPECT_EQ(hashWith(bits, &dump), quiet) << std::hex << bits;
    EXPECT_TRUE(dump == want) << "the dumps differ for " << std::hex << bits;
  }
  // Infinity differs from that last pattern in a single bit but is no NaN, so it must keep a hash
  // of its own, and so must 0.
  EXPECT_NE(hashWith(0x7f800000u, nullptr), quiet);
  EXPECT_NE(hashWith(0u, nullptr), quiet);
}

}  // namespace
