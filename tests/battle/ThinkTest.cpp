/*
 * Checks the parts of a unit's step that are shared by the unit types: the automatic target
 * search, the delayed change of state, removal by countdown and the choice of behaviour by type
 * code. The tests lay units into the global pool, set their counters by hand and call Think,
 * mostly once, then look at what the step changed. Age and search countdown work together, so a
 * test sets the age to meet or avoid the step on which a target is dropped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/battle/ThinkFixture.h"

using thinktest::Place;
using thinktest::ThinkTest;

TEST_F(ThinkTest, SearchWaitsByPhaseAndDropsTargetsOnItsPhase) {
  CUnit& u = Add(13, {0, 0, 0, 1, kUnitAttrAircraft | kUnitAttrTargetable, "_T_PLAYER"});
  CUnit& enemy = Add(20, {0, 0, 500});
  u.userCounter = 4;  // past this phase's drop at age 3
  u.Think();
  EXPECT_EQ(u.target, &enemy);
  // Finding a target also sets the countdown to the next search, which then falls by one with each
  // Think.
  EXPECT_EQ(u.searchCountdown, 63);

  // Target lost elsewhere: the next search waits out the countdown.
  u.target = nullptr;
  int32_t steps = 0;
  // Ages 5 to 67 pass here, short of the drop at 103, so the countdown alone decides when the
  // search runs.
  while (!u.target && steps < 100) {
    u.Think();
    ++steps;
  }
  EXPECT_EQ(steps, 63);

  // Drops happen at ages 3, 103, 203 ... and a kept target survives them.
  CUnit& far = Add(21, {0, 0, 2000});
  for (bool keep : {false, true}) {
    u.target = &far;
    u.keepTarget = keep;
    u.searchCountdown = 50;
    u.userCounter = 103;
    u.Think();
    // A dropped target is searched for again at once.
    EXPECT_EQ(u.target, keep ? &far : &enemy) << "keepTarget " << keep;
    // A kept target means no search, so 50 only falls to 49. After a drop the new search sets the
    // countdown back to 63.
    EXPECT_EQ(u.searchCountdown, keep ? 49 : 63);
  }
  u.target = &enemy;
  u.keepTarget = 0;
  // One step after the drop age, where a target is left alone even without keepTarget.
  u.userCounter = 104;
  u.Think();
  EXPECT_EQ(u.target, &enemy);
}

TEST_F(ThinkTest, SearchExclusionsAndPriorities) {
  constexpr uint32_t kAir = kUnitAttrAircraft | kUnitAttrTargetable;
  constexpr uint32_t kSurface = kUnitAttrGround | kUnitAttrTargetable;
  // Distance is measured from 100 ahead of the searcher and halved for a preferred kind.
  // PRIORITY_GROUND: air at 150 counts 50, the surface unit at 180 counts 80 / 2 = 40 and wins.
  // PRIORITY_TARGET: 90 / 2 = 45 beats 50. PRIORITY_NONTARGET: 200 / 2 = 100 beats 150. A unit at
  // 100200 is 100100 away and out of reach.
  struct Case {
    const char* what;
    uint32_t searcherAttributes;
    uint32_t searcherFlags;
    const char* searcherName;
    std::vector<Place> candidates;        // slots 2, 3, ...
    std::vector<void (*)(CUnit&)> tweak;  // applied to the candidate of the same position
    int32_t expected;                     // slot of the target, -1 none
  } cases[] = {
      {"nearest wins", kAir, 0, "_T_PLAYER", {{0, 0, 400}, {0, 0, 300}}, {}, 3},
      {"tie keeps the earlier slot", kAir, 0, "_T_PLAYER", {{0, 0, 400}, {0, 0, 400}}, {}, 2},
      {"surface never picks surface", kSurface, 0, "_T_PLAYER", {{0, 0, 400, 2, kSurface}}, {}, -1},
      {"surface picks air", kSurface, 0, "_T_PLAYER", {{0, 0, 400, 2, kAir}}, {}, 2},
      {"air picks surface", kAir, 0, "_T_PLAYER", {{0, 0, 400, 2, kSurface}}, {}, 2},
      {"same name", kAir, 0, "_T_PLAYER", {{0, 0, 400, 2, kAir, "_T_PLAYER"}}, {}, -1},
      {"spectator", kAir, 0, "_T_PLAYER", {{0, 0, 400, 2, kAir, "観戦中"}}, {}, -1},
      {"spectator with an unnamed searcher", kAir, 0, "", {{0, 0, 400, 2, kAir, "観戦中"}}, {}, 2},
      {"side 0", kAir, 0, "_T_PLAYER", {{0, 0, 400, 0}}, {}, -1},
      {"side -1", kAir, 0, "_T_PLAYER", {{0, 0, 400, -1}}, {}, -1},
      {"not targetable", kAir, 0, "_T_PLAYER", {{0, 0, 400, 2, kUnitAttrAircraft}}, {}, -1},
      {"lazy", kAir, 0, "_T_PLAYER", {{0, 0, 400}}, {[](CUnit& c) { c.lazy = 1; }}, -1},
      {"setmiso", kAir, 0, "_T_PLAYER", {{0, 0, 400}}, {[](CUnit& c) { c.flags |= kUnitFlagNoAutoTarget; }}, -1},
      {"other layer", kAir, 0, "_T_PLAYER", {{0, 0, 400}}, {[](CUnit& c) { c.flags |= kUnitFlagEventLayer; }}, -1},
      {"beyond 100000", kAir, 0, "_T_PLAYER", {{0, 0, 100200}}, {}, -1},
      // Distances are from 100 ahead of the searcher: 180 and 100 below.
      {"plain: surface nearer", kAir, 0, "_T_PLAYER", {{0, 0, 280, 2, kAir}, {0, 0, 200, 2, kSurface}}, {}, 3},
      {"PRIORITY_AIR: 90 beats 100",
       kAir,
       kUnitFlagPriorityAir,
       "_T_PLAYER",
       {{0, 0, 280, 2, kAir}, {0, 0, 200, 2, kSurface}},
       {},
       2},
      {"PRIORITY_GROUND",
       kAir,
       kUnitFlagPriorityGround,
       "_T_PLAYER",
       {{0, 0, 150, 2, kAir}, {0, 0, 180, 2, kSurface}},
       {},
       3},
      {"PRIORITY_TARGET",
       kAir,
       kUnitFlagPriorityTarget,
       "_T_PLAYER",
       {{0, 0, 150}, {0, 0, 190}},
       {nullptr, [](CUnit& c) { c.isTarget = 1; }},
       3},
      {"PRIORITY_NONTARGET",
       kAir,
       kUnitFlagPriorityNonTarget,
       "_T_PLAYER",
       {{0, 0, 250}, {0, 0, 300}},
       {[](CUnit& c) { c.isTarget = 1; }},
       3},
      // Distances are truncated first: 150.7 ties 150.2 and the earlier slot keeps it.
      {"truncated distances tie", kAir, 0, "_T_PLAYER", {{0, 0, 250.7f}, {0, 0, 250.2f}}, {}, 2},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty pool, since candidates of the case before would be found as
    // well.
    SetUp();
    CUnit& u = Add(1, {0, 0, 0, 1, c.searcherAttributes, c.searcherName});
    u.flags = c.searcherFlags;
    // At a drop age the search would be mixed with the dropping of a target.
    u.userCounter = 1;  // off the drop phase
    for (size_t k = 0; k < c.candidates.size(); ++k) {
      CUnit& cand = Add(static_cast<int32_t>(2 + k), c.candidates[k]);
      // The tweak list may be shorter than the candidates or hold nulls; such candidates stay as
      // placed.
      if (k < c.tweak.size() && c.tweak[k]) c.tweak[k](cand);
    }
    u.Think();
    EXPECT_EQ(u.GetTargetIndex(), c.expected) << c.what;
  }
}

TEST_F(ThinkTest, PendingStateAppliesAtStepEndAndRemovalReleasesTheSlot) {
  CUnit& u = Add(5, {0, 0, 0, 2, kUnitAttrTargetable | kUnitAttrAircraft});
  u.state = 0;
  u.userCounter = 40;
  // The request is only noted here. Think runs the step in the old state and switches at its end,
  // where the age starts again at 0 instead of going on to 41.
  u.RequestState(30);
  u.invulnerableFrames = 2;
  u.Think();
  EXPECT_EQ(u.state, 30);
  EXPECT_EQ(u.statePending, 0);
  EXPECT_EQ(u.userCounter, 0);
  EXPECT_EQ(u.invulnerableFrames, 1);
  // The first full step in the new state, which brings the age to 1.
  u.Think();
  EXPECT_EQ(u.userCounter, 1);

  // The first Think counts down to 1 and leaves the unit in place, the second releases it and
  // still returns 0. From then on the slot is empty and Think returns -1.
  u.removeCountdown = 2;
  g_BattlePart.engineSoundHandles[5][3] = 7;  // handles are dropped with the slot's sounds
  EXPECT_EQ(u.Think(), 0);
  EXPECT_NE(u.GetMesh(), nullptr);
  EXPECT_EQ(u.Think(), 0);
  EXPECT_EQ(u.GetMesh(), nullptr);
  EXPECT_EQ(u.definitionId, -1);
  EXPECT_EQ(u.Think(), -1);
}

TEST_F(ThinkTest, EveryTypeCodeReachesItsBehaviour) {
  using B = int32_t (CUnit::*)();
  // BehaviourOf gives a pointer to a member function, which is compared and not called, so no unit
  // has to be set up. Several codes may share a routine.
  struct Case {
    std::vector<int32_t> codes;
    B routine;
  } cases[] = {
      {{11, 12}, &CUnit::UpdateAircraft},
      {{13}, &CUnit::UpdateVtol},
      {{14}, &CUnit::UpdateShip},
      {{16}, &CUnit::UpdateFlak},
      {{17}, &CUnit::UpdateLaserFlak},
      {{18}, &CUnit::UpdateSam},
      {{19}, &CUnit::UpdateAaGun},
      {{20, 21, 22, 23, 24, 25, 26, 27}, &CUnit::UpdateFortress},
      {{28}, &CUnit::UpdateSpaceship},
      {{31}, &CUnit::UpdateEffectUnit},
      {{32}, &CUnit::UpdateToybox},
      {{33}, &CUnit::UpdateRunway},
      {{50, 51, 52}, &CUnit::UpdateShell},
      {{53}, &CUnit::UpdateLaser},
      {{54, 61, 62, 63}, &CUnit::UpdateMissile},
      {{55, 64, 65}, &CUnit::UpdateBomb},
      {{70, 71, 122, 123}, &CUnit::UpdateGunMount},
      {{0, 1, 10, 15, 29, 30, 34, 56, 60, 66, 72, 121, 124, 127, 128, 100000, -1, INT32_MIN}, &CUnit::UpdateDefault},
  };
  // The last row holds gaps between the known codes as well as values far outside them, down to
  // INT32_MIN. They must end in UpdateDefault, so a code may not be used as an index before its
  // range is checked.
  for (const Case& c : cases)
    for (int32_t code : c.codes) EXPECT_TRUE(CUnit::BehaviourOf(code) == c.routine) << "type code " << code;
}
