/*
 * Checks the battle's service calls: engine sounds, unlocks, unit ownership, subtree removal,
 * event mode, fading, target queries, ray tests and the statistics copy. The tests work on the
 * global battle part; the base fixture clears its unit pool before each one, and further fields
 * are set where a test depends on them. The engine tests add a sound system on the manual audio
 * backend, place aircraft, call UpdateEngineSounds and then ask per unit and channel whether a
 * buffer sounds. The other tests lay out fields or units, call a service and compare the result
 * with what it left behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/PackageDefs.h"
#include "engine/session/Session.h"
#include "engine/session/SessionProtocol.h"
#include "engine/sound/Sound.h"
#include "platform/audio/AudioDevice.h"
#include "tests/battle/ThinkFixture.h"
#include "tests/engine/MeshTestUtil.h"
#include "tests/engine/SoundFixtures.h"

using thinktest::Place;
using thinktest::ThinkTest;

namespace {

// Sound slot of each engine channel, indexed by channel: channel 0 plays from slot 9, channel 3
// from slot 7. The order must match the one UpdateEngineSounds uses, because GetStatus takes a
// handle together with its slot.
constexpr int32_t kEngineSlots[4] = {9, 8, 10, 7};

class EngineSoundTest : public ThinkTest {
 protected:
  void SetUp() override {
    // The base set-up also sets the engine sound handles to 999, so a handle left by an earlier
    // test is not taken for a sound.
    ThinkTest::SetUp();
    // Selected before Create, and switched back in TearDown after Release, so the sound system
    // spends its whole life on one backend.
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    ASSERT_EQ(g_Sound.Create(nullptr), 0);
    const std::string wave = soundtest::Wave(soundtest::Samples16(std::vector<int16_t>(4410, 1000)));
    for (int32_t slot : kEngineSlots)
      ASSERT_EQ(g_Sound.CreateBuffers(slot, soundtest::Bytes(wave), wave.size(), 8, 0), 0);
    // Step 0 is even, and the engine update does its work on even steps. Unit 0 is the view unit,
    // heard on channels 0 to 2, while other aircraft use channel 3.
    g_BattlePart.stepFrame = 0;
    g_BattlePart.viewMode = 2;
    g_BattlePart.focusUnit = 0;
    g_BattlePart.cameraPos = {0, 0, 0};
    g_BattlePart.cameraMotion = {0, 0, 0};
  }
  void TearDown() override {
    g_Sound.Release();
    platform::SetAudioBackend(platform::AudioBackend::Sdl);
    ThinkTest::TearDown();
  }
  // Calling this again for the same index overwrites position, speed and the placed fields but
  // does not reset the slot, so a state set earlier stays.
  CUnit& Aircraft(int32_t index, float z, float speed = 1.0f) {
    CUnit& u = Add(index, {0, 0, z});
    u.enginePos = {0, 0, -1};
    u.SetSpeed(speed);
    return u;
  }
  // A negative handle and 999 both mean that no sound is held, and they are ruled out before
  // GetStatus is asked. For a real handle the status bit of value 2 decides.
  bool Sounding(int32_t index, int32_t channel) {
    int32_t h = g_BattlePart.engineSoundHandles[index][channel];
    return h >= 0 && h != 999 && (g_Sound.GetStatus(kEngineSlots[channel], h) & 2) != 0;
  }
};

}  // namespace

TEST_F(EngineSoundTest, TheFourNearestAircraftAreHeard) {
  Aircraft(0, 5);  // the view unit: its three engine layers
  // Units 1 to 4 stand 100, 200, 300 and 400 from the camera. The view unit counts as one of the
  // four, which leaves room for units 1 to 3.
  for (int32_t i = 1; i <= 4; ++i) Aircraft(i, 100.0f * i);
  g_BattlePart.UpdateEngineSounds(0);
  EXPECT_TRUE(Sounding(0, 0) && Sounding(0, 1) && Sounding(0, 2));
  EXPECT_FALSE(Sounding(0, 3));
  for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(Sounding(i, 3)) << "aircraft " << i;
  EXPECT_FALSE(Sounding(4, 3));
  for (int32_t i = 1; i <= 3; ++i) EXPECT_FALSE(Sounding(i, 0));

  // Odd steps change nothing; the fifth comes in when it passes the fourth.
  g_BattlePart.units[4].SetPosition(0, 0, 50);
  // Unit 4 now stands at 50, ahead of units 1 and 2 at 100 and 200, so unit 3 at 300 has to give
  // way, but not before the even step 2.
  g_BattlePart.stepFrame = 1;
  g_BattlePart.UpdateEngineSounds(0);
  EXPECT_FALSE(Sounding(4, 3));
  g_BattlePart.stepFrame = 2;
  g_BattlePart.UpdateEngineSounds(0);
  EXPECT_TRUE(Sounding(4, 3));
  EXPECT_FALSE(Sounding(3, 3));

  // From fade level 251 on everything is stopped.
  g_BattlePart.UpdateEngineSounds(250);
  EXPECT_TRUE(Sounding(0, 0));
  g_BattlePart.UpdateEngineSounds(251);
  for (int32_t i = 0; i <= 4; ++i)
    for (int32_t c = 0; c < 4; ++c) EXPECT_FALSE(Sounding(i, c)) << "aircraft " << i << " channel " << c;
}

TEST_F(EngineSoundTest, StillOrCrawlingAircraftStaySilent) {
  Aircraft(0, 5);
  struct Case {
    float speed;
    bool heard;
  } cases[] = {{0.0f, false}, {1e-30f, false}, {1e-7f, false}, {0.05f, true}, {0.5f, true}};
  for (const Case& c : cases) {
    // The same slot is reused and nothing stops its sound between cases. The silent speeds
    // therefore come first, and the last case leaves the engine sounding.
    Aircraft(1, 30, c.speed);
    g_BattlePart.UpdateEngineSounds(0);
    EXPECT_EQ(Sounding(1, 3), c.heard) << "speed " << c.speed;
  }
  // A crashing aircraft and one without an engine are silent too.
  Aircraft(1, 30);
  // The unit sounds at this point, so state 998 must stop a running sound and not merely keep a
  // new one from starting.
  g_BattlePart.units[1].state = 998;
  g_BattlePart.UpdateEngineSounds(0);
  EXPECT_FALSE(Sounding(1, 3));
}

TEST_F(EngineSoundTest, StopUnitSoundStopsOneChannelOrAll) {
  Aircraft(0, 5);
  Aircraft(1, 30);
  g_BattlePart.UpdateEngineSounds(0);
  ASSERT_TRUE(Sounding(0, 1) && Sounding(1, 3));
  g_BattlePart.StopUnitSound(0, 1);
  EXPECT_FALSE(Sounding(0, 1));
  EXPECT_TRUE(Sounding(0, 0));
  g_BattlePart.StopUnitSound(0, 4);  // no such channel
  // An index beyond the pool or below zero is ignored even with channel -1, which for a valid unit
  // stands for all four channels.
  g_BattlePart.StopUnitSound(4096, -1);
  g_BattlePart.StopUnitSound(-1, -1);
  EXPECT_TRUE(Sounding(0, 0) && Sounding(1, 3));
  g_BattlePart.StopUnitSound(0, -1);
  for (int32_t c = 0; c < 4; ++c) EXPECT_FALSE(Sounding(0, c));
  EXPECT_TRUE(Sounding(1, 3));

  // A remote unit removed by its countdown, and a child removed with its carrier, stop their
  // engines first.
  CUnit& child = Aircraft(2, 40);
  CUnit& carrier = Add(3, {0, 0, 0, 2, kUnitAttrGround | kUnitAttrTargetable});
  child.CObject3D::SetParent(&carrier);
  // An even step, since otherwise the update would return without starting the child's engine.
  g_BattlePart.stepFrame = 2;
  g_BattlePart.UpdateEngineSounds(0);
  ASSERT_TRUE(Sounding(2, 3));
  // A countdown of 1 runs out within this one Think, so the slot is released there and its sound
  // has to end in the same call.
  g_BattlePart.units[1].removeCountdown = 1;
  g_BattlePart.units[1].Think();
  EXPECT_FALSE(Sounding(1, 3));
  EXPECT_EQ(g_BattlePart.RemoveChildren(&carrier), 1);
  EXPECT_FALSE(Sounding(2, 3));
}

TEST_F(ThinkTest, ProvideWeaponReportsWhatIsNew) {
  // With both tables cleared nothing is owned yet. The shared briefing name is what ties
  // definition 6 to 5 as another colour.
  std::memset(g_UnitDefinitions, 0, sizeof g_UnitDefinitions);
  std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  std::strcpy(g_UnitDefinitions[5].briefingName, "F-1");
  std::strcpy(g_UnitDefinitions[6].briefingName, "F-1");  // a second colour of 5
  std::strcpy(g_UnitDefinitions[7].briefingName, "F-2");
  g_UnitDefinitions[8].attributeBits = kUnitAttrWeapon;
  // The cases build on one another, so their order matters. The notice gathers bit 1 for an
  // aircraft, 2 for a colour and 4 for a weapon: 1 after definition 5, 1 | 2 = 3 after 6, 3 | 4 =
  // 7 after 8. A call that unlocks nothing returns 0, whatever was gathered before.
  struct Case {
    const char* what;
    int32_t definition;
    int32_t demo;
    int32_t result;
  } cases[] = {
      {"new aircraft", 5, 0, 1}, {"owned", 5, 0, 0},       {"new colour (the new aircraft bit stays)", 6, 0, 3},
      {"weapon", 8, 0, 7},       {"in the demo", 7, 1, 0}, {"out of range", 1024, 0, 0},
      {"negative", -1, 0, 0},
  };
  g_BattlePart.unlockNotice = 0;
  for (const Case& c : cases) {
    g_BattlePart.demoMode = c.demo;
    EXPECT_EQ(g_BattlePart.ProvideWeapon(c.definition), c.result) << c.what;
  }
  g_BattlePart.demoMode = 0;
  EXPECT_TRUE(IdSetContains(g_GameRecord, 6));
  EXPECT_FALSE(IdSetContains(g_GameRecord, 7));
  // With the notice cleared the result is 1 and not 7. Definition 7 still counts as new because
  // the demo call did not enter it in the record.
  g_BattlePart.unlockNotice = 0;
  EXPECT_EQ(g_BattlePart.ProvideWeapon(7), 1);
}

TEST_F(ThinkTest, IsLocalUnitComparesTheOwnerWithTheOwnMember) {
  g_BattlePart.networkGame = 0;
  EXPECT_EQ(g_BattlePart.IsLocalUnit(-1), 1);
  EXPECT_EQ(g_BattlePart.IsLocalUnit(7 << 16), 1);
  // Before the member list names this program, no id is its own, -1 included.
  g_BattlePart.networkGame = 1;
  // The session is global and may hold an id from an earlier test, so this check runs only while
  // it has none.
  if (g_Session.GetOwnId() == -1) {
    EXPECT_EQ(g_BattlePart.IsLocalUnit(-1), 0);
  }

  SessionMemberList list{};
  list.receiver = 3;
  list.count = 4;
  uint8_t bytes[kSessionMemberListSize];
  WriteSessionMemberList(bytes, list);
  // The session takes its own id from the list's receiver field, here 3.
  g_Session.OnMemberList(bytes);
  ASSERT_EQ(g_Session.GetOwnId(), 3);
  g_BattlePart.networkGame = 1;
  // The upper 16 bits of a unit id name the owner. (3 << 16) | 5 belongs to member 3, while
  // 0x7FFF0003 belongs to 0x7FFF and plain 3 to member 0, so a 3 in the lower half does not count.
  struct Case {
    int32_t id;
    int32_t local;
  } cases[] = {{(3 << 16) | 5, 1}, {3 << 16, 1}, {(2 << 16) | 5, 0}, {-1, 0}, {0x7FFF0003, 0}, {3, 0}};
  for (const Case& c : cases) EXPECT_EQ(g_BattlePart.IsLocalUnit(c.id), c.local) << std::hex << c.id;
  // The fixture leaves networkGame alone, so it is put back for the tests that follow.
  g_BattlePart.networkGame = 0;
}

TEST_F(ThinkTest, RemoveChildrenReleasesTheWholeSubtreeOnly) {
  CUnit& ship = Add(1, {0, 0, 0, 2, kUnitAttrGround | kUnitAttrTargetable});
  CUnit& turret = Add(2, {0, 0, 0});
  CUnit& barrel = Add(3, {0, 0, 0});
  CUnit& other = Add(4, {0, 0, 0});
  turret.CObject3D::SetParent(&ship);
  barrel.CObject3D::SetParent(&turret);
  // The barrel hangs on the turret, not on the ship, so a count of 2 shows that the removal goes
  // down through the levels. The ship itself is not counted and keeps its mesh.
  EXPECT_EQ(g_BattlePart.RemoveChildren(&ship), 2);
  EXPECT_NE(ship.GetMesh(), nullptr);
  EXPECT_EQ(turret.GetMesh(), nullptr);
  EXPECT_EQ(barrel.GetMesh(), nullptr);
  EXPECT_NE(other.GetMesh(), nullptr);
  EXPECT_EQ(g_BattlePart.RemoveChildren(&ship), 0);
}

TEST_F(ThinkTest, LeavingEventModeReleasesOnlyEnemyWeaponsInFlight) {
  constexpr uint32_t kWeapon = kUnitAttrWeapon;
  // To be released a unit must be a weapon, on the enemy side and without a parent. Each of the
  // other units below fails at least one of these.
  CUnit& enemyShot = Add(1, {0, 0, 0, 2, kWeapon});
  CUnit& ownShot = Add(2, {0, 0, 0, 1, kWeapon});
  CUnit& carrier = Add(3, {0, 0, 0, 2});
  CUnit& onPylon = Add(4, {0, 0, 0, 2, kWeapon});
  onPylon.CObject3D::SetParent(&carrier);
  CUnit& aircraft = Add(5, {0, 0, 0, 2});

  g_BattlePart.eventMode = 0;
  g_BattlePart.SetEventMode(0);  // not on: nothing is released
  EXPECT_NE(enemyShot.GetMesh(), nullptr);
  g_BattlePart.SetEventMode(1);
  EXPECT_EQ(g_BattlePart.eventMode, 1);
  EXPECT_NE(enemyShot.GetMesh(), nullptr);
  // The checks follow both calls, so the -1 must not keep the next call from leaving the mode and
  // releasing the shot.
  g_BattlePart.SetEventMode(-1);
  g_BattlePart.SetEventMode(0);
  EXPECT_EQ(g_BattlePart.eventMode, 0);
  EXPECT_EQ(enemyShot.GetMesh(), nullptr);
  EXPECT_NE(ownShot.GetMesh(), nullptr);
  EXPECT_NE(onPylon.GetMesh(), nullptr);
  EXPECT_NE(aircraft.GetMesh(), nullptr);
}

TEST_F(ThinkTest, SetFadeWritesOnlyOverNonNegativeValues) {
  g_BattlePart.fadeLevel = 0;
  g_BattlePart.fadeTarget = -1;
  g_BattlePart.fadeStep = 5;
  // Each field is guarded by its own old value: level 0 and step 5 are replaced, while the target
  // of -1 stays. The new step is negative, so the next call cannot change it any more.
  g_BattlePart.SetFade(255, 0, -16);
  EXPECT_EQ(g_BattlePart.fadeLevel, 255);
  EXPECT_EQ(g_BattlePart.fadeTarget, -1);
  EXPECT_EQ(g_BattlePart.fadeStep, -16);
  g_BattlePart.SetFade(1, 2, 3);
  EXPECT_EQ(g_BattlePart.fadeLevel, 1);
  EXPECT_EQ(g_BattlePart.fadeTarget, -1);
  EXPECT_EQ(g_BattlePart.fadeStep, -16);

  // Held to what the overlay can show; a step keeps its sign.
  g_BattlePart.fadeTarget = 0;
  g_BattlePart.fadeStep = 0;
  // Level and target are held to 0..255, so the -1 given for the target is stored as 0. The step
  // INT32_MIN becomes -255, which then blocks the 0 of the following call.
  g_BattlePart.SetFade(INT32_MAX, -1, INT32_MIN);
  EXPECT_EQ(g_BattlePart.fadeLevel, 255);
  EXPECT_EQ(g_BattlePart.fadeTarget, 0);
  EXPECT_EQ(g_BattlePart.fadeStep, -255);
  g_BattlePart.SetFade(INT32_MIN, INT32_MAX, 0);
  EXPECT_EQ(g_BattlePart.fadeLevel, 0);
  EXPECT_EQ(g_BattlePart.fadeTarget, 255);
  EXPECT_EQ(g_BattlePart.fadeStep, -255);
}

TEST_F(ThinkTest, QueriesFindThePlayerAndTheNearestEnemy) {
  CUnit& self = Add(0, {10, 20, 30, 1});
  platform::Vector3 out, out2;
  // The position is returned and also written to both output vectors; one component of each is
  // checked.
  platform::Vector3 p = g_BattlePart.GetPlayerPosition(&out, &out2);
  EXPECT_FLOAT_EQ(p.x, 10);
  EXPECT_FLOAT_EQ(out.y, 20);
  EXPECT_FLOAT_EQ(out2.z, 30);

  EXPECT_EQ(g_BattlePart.FindNearestEnemy(&self), nullptr);
  Add(1, {10, 20, 300, 1});  // own side
  Add(2, {10, 20, 400, 0});  // an object
  // At distance 70 this would be the nearest, but it is on the event layer and the searcher is
  // not.
  CUnit& layered = Add(3, {10, 20, 100});
  layered.flags |= kUnitFlagEventLayer;
  CUnit& far = Add(4, {10, 20, 500});
  // The true distance is about 470.0003 against 470 for the unit before it. Both truncate to 470,
  // and the earlier slot wins; at z 499 the distance is 469 and this unit wins.
  CUnit& tie = Add(5, {10, 20.5f, 500});  // the same truncated distance
  EXPECT_EQ(g_BattlePart.FindNearestEnemy(&self), &far);
  tie.SetPosition(10, 20, 499);
  EXPECT_EQ(g_BattlePart.FindNearestEnemy(&self), &tie);
}

TEST_F(ThinkTest, HitTestsTakeLargeUnitsOnly) {
  CMesh cube;
  const std::string x = meshtest::CubeX(-5, 5);
  ASSERT_EQ(cube.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CUnit& small = Add(1, {0, 0, 100});
  small.SetMesh(&cube);
  CUnit& large = Add(2, {0, 0, 200});
  large.SetMesh(&cube);
  // Size is read from the definition, while weapon and ghost are read from the unit's own
  // attributes. The shot below is large by definition and is still passed over.
  large.definition.attributeBits = kUnitAttrLarge;
  CUnit& shot = Add(3, {0, 0, 150, 2, kUnitAttrWeapon});
  shot.SetMesh(&cube);
  shot.definition.attributeBits = kUnitAttrLarge;

  // The segment runs through all three cubes. The large one spans z 195 to 205, so its near face
  // at 195 is the expected point.
  platform::Vector3 point, normal, s{1.3f, 0.7f, 0}, e{1.3f, 0.7f, 300};
  EXPECT_EQ(g_BattlePart.HitTestUnits(nullptr, &point, &normal, s, e), &large);
  EXPECT_NEAR(point.z, 195, 1e-3);
  // The first argument is a unit to leave out, and without the large one nothing is left to hit.
  EXPECT_EQ(g_BattlePart.HitTestUnits(&large, &point, &normal, s, e), nullptr);

  platform::Vector3 a{50, 0, 0}, b{50, 0, 300};
  // Start and end points in pairs, closed by a pair of nulls. The first segment at x 50 misses,
  // the second hits and gives 1; with no hit the result is -1.
  const platform::Vector3* list[] = {&a, &b, &s, &e, nullptr, nullptr};
  CUnit* hit = nullptr;
  EXPECT_EQ(g_BattlePart.HitTestUnitsList(nullptr, &point, &normal, list, &hit), 1);
  EXPECT_EQ(hit, &large);
  large.attributes |= kUnitAttrGhost;
  EXPECT_EQ(g_BattlePart.HitTestUnitsList(nullptr, &point, &normal, list, &hit), -1);
}

TEST_F(ThinkTest, GetStatusCopiesTheCounters) {
  // Rising values make a shifted or swapped counter show up in the comparison of the whole
  // structure.
  for (int32_t i = 0; i < 27; ++i) g_BattlePart.statistics.counters[i] = i * 3;
  MissionStatistics out{};
  g_BattlePart.GetStatus(&out);
  EXPECT_EQ(std::memcmp(&out, &g_BattlePart.statistics, sizeof out), 0);
}
