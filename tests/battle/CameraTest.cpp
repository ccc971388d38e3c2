// The battle camera: its small services, the common end, the shots and the director on a
// fixture of a few units, and the mends for followed slots that are gone and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "battle/data/Mission.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "tests/engine/MeshTestUtil.h"

using platform::Vector3;

namespace {

// Camera tests on the global battle state. Each one starts from the player alone in slot 0, no
// ground and an all-zero random table, so what the camera draws is fixed until a test fills the
// table. TearDown releases slots 0 to 7 only: a test that places a unit higher up leaves it to the
// tests after it.
class Camera : public meshtest::Rec {
 protected:
  // The order matters: the texture must exist before Unit hands it out as a sprite, and the player
  // must stand in slot 0 with its speed set before the camera block is initialised from it.
  void SetUp() override {
    Rec::SetUp();
    auto b = meshtest::Bmp(8, 8, 0xFFFFFF);
    ASSERT_EQ(tex_.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
    g_Replay.Rewind(0);
    CBattlePart& c = g_BattlePart;
    c.missionIndex = 0;
    g_MissionSlots[0].environment = EnvironmentRecord{};
    g_MissionSlots[0].environment.groundValue = 0;  // no ground: no height limits
    c.eventMode = 0;
    c.replayPlayback = 0;
    c.focusUnit = c.focusUnit2 = 0;
    c.cameraPos = c.cameraOffset = c.swayOffset = c.swayGoal = {0, 0, 0};
    c.shake = 0;
    c.cameraRoll = c.cameraRollGoal = 0;
    c.swayPhase = 0;
    c.stepFrame = 0;
    c.randomCursor = 0;
    std::memset(c.randomTable, 0, sizeof c.randomTable);
    c.unitCount = 0;
    // The player flying along +z at height 100.
    Unit(0, {0, 100, 0}, 1, kUnitAttrAircraft);
    c.units[0].SetSpeed(0.5f);
    c.InitCameraBlock(&c.units[0]);
  }
  // The units hold a pointer to tex_, a member of this fixture, so they let go of it here, before
  // the fixture and its texture are destroyed. Each slot needs both resets: the base one for the
  // scene node, the other for the unit's own fields.
  void TearDown() override {
    for (int32_t i = 0; i < 8; ++i) {
      g_BattlePart.units[i].CObject3D::Reset();
      g_BattlePart.units[i].Reset();
    }
    g_BattlePart.unitCount = 0;
    g_MissionSlots[0].environment = EnvironmentRecord{};
    Rec::TearDown();
  }
  // Sets up slot i afresh and raises the unit count to cover it, never lowering it. Slots skipped
  // on the way stay free though they are below the count: after Unit(3) on a new fixture, slots 1
  // and 2 are counted but empty.
  CUnit& Unit(int32_t i, Vector3 p, int32_t side, uint32_t attributes) {
    CUnit& u = g_BattlePart.units[i];
    u.CObject3D::Reset();
    u.Reset();
    u.SetSprite(&tex_);
    u.SetPosition(p.x, p.y, p.z);
    u.side = side;
    u.attributes = attributes;
    if (g_BattlePart.unitCount <= i) g_BattlePart.unitCount = i + 1;
    return u;
  }
  // Call it inside a test, since SetUp switches the ground off again.
  static void Ground() { g_MissionSlots[0].environment.groundValue = -1; }
  // The eye as handed to the graphics, which can differ from cameraPos: near the ground it is
  // lifted while cameraPos keeps its value.
  static Vector3 Eye() {
    Vector3 e;
    g_Graphics.GetCameraPosition(&e);
    return e;
  }
  CTexture tex_;
};

TEST_F(Camera, ZoomGlidesAndTheGoalIsHeld) {
  CBattlePart& c = g_BattlePart;
  c.SetViewMode(20);
  c.SetCameraZoom(30, 30);
  // A current angle of -1 leaves the angle at 30 and changes only the goal.
  c.SetCameraZoom(-1, 20);
  EXPECT_FLOAT_EQ(c.viewAngle, 30 * 0.0174533f);
  EXPECT_FLOAT_EQ(c.viewAngleGoal, 20 * 0.0174533f);
  c.modeFrames = 1;  // past the first update, which zooms itself
  c.UpdateCamera();
  // One update moves the angle a sixteenth of the way to the goal: (15 * 30 + 20) / 16 = 29.375
  // degrees.
  EXPECT_FLOAT_EQ(c.viewAngle, (15 * 30 * 0.0174533f + 20 * 0.0174533f) * 0.0625f);
  struct {
    int32_t goal;
    // The goal is held between 5 and 45 degrees, here in radians: 60 becomes 45 and 2 becomes 5.
    // The test reads it after an update.
    float held;
  } cases[] = {{60, 0.785398f}, {2, 0.0872664f}, {179, 0.785398f}, {100000, 0.785398f}};
  for (auto k : cases) {
    c.SetCameraZoom(0, k.goal);
    c.UpdateCamera();
    EXPECT_FLOAT_EQ(c.viewAngleGoal, k.held) << k.goal;
  }
  // A script angle beyond a half turn is held at 179 degrees.
  c.SetCameraZoom(100000, -1);
  EXPECT_FLOAT_EQ(c.viewAngle, 179 * 0.0174533f);
}

TEST_F(Camera, ShakeKeepsTheStrongestRequestByDistance) {
  CBattlePart& c = g_BattlePart;
  c.cameraPos = {0, 0, 0};
  // With this direction the look point is (0, 0, 30). The second request is 60 away and counts
  // half, 10 / 2 = 5, which beats the 4 held. The third is at the point itself, but its full 3 is
  // below 5 and changes nothing.
  c.cameraDir = {0, 0, 1};
  c.AddCameraShake(0, 10, 30, 4);  // 10 from the look point 30 ahead
  EXPECT_FLOAT_EQ(c.shake, 4);
  c.AddCameraShake(0, 0, 90, 10);  // 60 from it: half
  EXPECT_FLOAT_EQ(c.shake, 5);
  c.AddCameraShake(0, 0, 30, 3);
  EXPECT_FLOAT_EQ(c.shake, 5);
}

TEST_F(Camera, EventCameraRefusals) {
  CBattlePart& c = g_BattlePart;
  Unit(3, {0, 100, 10}, 1, kUnitAttrWeapon);
  struct {
    const char* name;
    // Each row differs in one value from mode 2, frame 10, the player followed and unit 3 asked
    // for, so a refusal has a single cause.
    int32_t mode, frames, focus, unit;
  } refused[] = {{"another unit followed", 2, 10, 3, 3},
                 {"too early in the shot", 2, 4, 0, 3},
                 {"cockpit", 0, 10, 0, 3},
                 {"chase", 1, 10, 0, 3},
                 {"fixed eye", 3, 10, 0, 3},
                 {"free slot", 2, 10, 0, 6},
                 {"outside the pool", 2, 10, 0, 5000}};
  for (auto r : refused) {
    c.viewMode = r.mode;
    c.modeFrames = r.frames;
    c.focusUnit = r.focus;
    c.cameraOffset = {1, 2, 3};
    EXPECT_EQ(c.StartEventCamera(r.unit, 0, 0, 0), -1) << r.name;
    // A refusal must leave the running shot alone: its frame count, its focus and its offset.
    EXPECT_EQ(c.modeFrames, r.frames) << r.name;
    EXPECT_EQ(c.focusUnit, r.focus) << r.name;
    EXPECT_EQ(c.cameraOffset.x, 1) << r.name;
  }
  c.viewMode = 5;
  // Five frames are enough, while the four in the table above are too early.
  c.modeFrames = 5;
  c.focusUnit = 0;
  EXPECT_EQ(c.StartEventCamera(3, 1, 90, 2), 0);
  // The 90 frames asked for are what remains up to 360, the count at which the director test sees
  // a shot end: 360 - 90 = 270.
  EXPECT_EQ(c.modeFrames, 270);
  EXPECT_EQ(c.focusUnit, 3);
  EXPECT_FLOAT_EQ(c.cameraOffset.y, 10);
}

TEST_F(Camera, SetViewModeAndFocus) {
  CBattlePart& c = g_BattlePart;
  g_Settings.battleView = 7;  // any non-zero preference is the chase view
  c.SetViewMode(5);
  EXPECT_EQ(c.cinematic, 1);
  c.focusUnit = 3;
  // -1 takes the view from the player's preference and puts the focus back on the player, but
  // leaves cinematic as it was. During replay playback the preference is passed over and the view
  // is 2.
  c.SetViewMode(-1);
  EXPECT_EQ(c.viewMode, 1);
  EXPECT_EQ(c.cinematic, 1);
  EXPECT_EQ(c.focusUnit, 0);
  c.replayPlayback = 1;
  c.SetViewMode(-1);
  EXPECT_EQ(c.viewMode, 2);
  g_Settings.battleView = 0;
  CUnit& w = Unit(4, {0, 0, 0}, 1, 0);
  // This unit is not an element of the pool, so it has no slot number and the second focus falls
  // back to 0.
  CUnit outside;
  c.SetCameraFocus(&w, &outside);
  EXPECT_EQ(c.GetViewUnit(), 4);
  EXPECT_EQ(c.focusUnit2, 0);
}

TEST_F(Camera, CursorWrapsAt224AfterTheJitter) {
  CBattlePart& c = g_BattlePart;
  c.SetViewMode(12);  // no step: only the jitter draws
  c.cinematic = 0;
  // The jitter draws three bytes per update. 227 + 3 = 230 wraps to 230 - 224 = 6, so the excess
  // is carried over, not dropped; 220 + 3 = 223 is still below the limit and stays.
  c.randomCursor = 227;
  c.UpdateCamera();
  EXPECT_EQ(c.randomCursor, 6);
  c.randomCursor = 220;
  c.UpdateCamera();
  EXPECT_EQ(c.randomCursor, 223);
}

TEST_F(Camera, EyeHeightNearTheGround) {
  CBattlePart& c = g_BattlePart;
  struct {
    int32_t ground;
    float y, eye;
  } cases[] = {{1, -2, 0.5f}, {1, 0.25f, 0.75f}, {1, 1, 1}, {1, 3, 3}, {0, -2, -2}};
  for (auto k : cases) {
    g_MissionSlots[0].environment.groundValue = k.ground ? -1 : 0;
    c.SetViewMode(20);
    // On its first update mode 20 places the eye itself, 4 above the unit, and would overwrite the
    // position set below.
    c.modeFrames = 1;
    c.cameraPos = {5, k.y, 5};
    c.UpdateCamera();
    EXPECT_FLOAT_EQ(Eye().y, k.eye) << k.y;
    // Only the drawn eye is lifted. If the lift were written back to cameraPos, it would feed into
    // the next update.
    EXPECT_FLOAT_EQ(c.cameraPos.y, k.y);
  }
}

TEST_F(Camera, TwoShotEndsBeyond390AtFrame60) {
  CBattlePart& c = g_BattlePart;
  // The eye sits 50 behind the player, away from F, and 2 above: |eye - F| = sqrt(4 + (54 + f)^2).
  for (auto k : {std::pair<float, int32_t>{336.1f, 1}, {335.9f, 0}}) {
    Unit(2, {0, 100, -k.first}, 2, kUnitAttrAircraft);
    c.SetViewMode(16);
    c.focusUnit2 = 2;
    c.modeFrames = 59;
    c.UpdateCamera();
    EXPECT_EQ(c.viewMode != 16, k.second) << k.first;
  }
}

TEST_F(Camera, FollowedWeaponCrashingReturnsToThePlayer) {
  CBattlePart& c = g_BattlePart;
  CUnit& w = Unit(5, {0, 100, 40}, 1, kUnitAttrWeapon);
  c.SetViewMode(18);
  c.focusUnit = 5;
  c.cameraOffset = {1, 1, 1};
  w.state = kStateCrashing;
  c.modeFrames = 10;
  c.UpdateCamera();
  EXPECT_EQ(c.focusUnit, 0);
  EXPECT_EQ(c.cameraOffset.x, 0);
  // The new shot is drawn as 2 plus a byte modulo 8, so it can be any from 2 to 9.
  EXPECT_GE(c.viewMode, 2);
  EXPECT_LE(c.viewMode, 9);
  EXPECT_EQ(c.modeFrames, 0);
}

TEST_F(Camera, DirectorMayKeepTheShotAfterTwelveEqualDraws) {
  CBattlePart& c = g_BattlePart;
  std::memset(c.randomTable, 3, sizeof c.randomTable);  // 2 + 3 mod 8 = 5
  c.SetViewMode(5);
  c.modeFrames = 360;
  c.UpdateCamera();
  EXPECT_EQ(c.viewMode, 5);
  EXPECT_EQ(c.modeFrames, 0);
  // One different byte among the redraws lets it move on.
  std::memset(c.randomTable, 3, sizeof c.randomTable);
  // This byte gives 2 + 4 = 6. The cursor goes back to 0 below so that the redraws pass index 10
  // again.
  c.randomTable[10] = 4;
  c.randomCursor = 0;
  c.modeFrames = 360;
  c.UpdateCamera();
  EXPECT_EQ(c.viewMode, 6);
}

TEST_F(Camera, RoundHandsOverInBattleOnly) {
  CBattlePart& c = g_BattlePart;
  for (int32_t event : {0, 1}) {
    c.eventMode = event;
    c.SetViewMode(24);
    c.UpdateCamera();
    EXPECT_EQ(c.modeFrames, 160);
    // The count stands at 160 after the first update, so 201 more would take it to 361, past the
    // 360 of a shot.
    for (int32_t n = 0; n < 201; ++n) c.UpdateCamera();
    EXPECT_EQ(c.viewMode == 24, event) << event;
  }
  // Cut-scene views stay in the event layer.
  for (int32_t mode : {20, 21, 22, 23}) {
    // eventMode is still 1 here, left by the last pass of the loop above.
    c.SetViewMode(mode);
    for (int32_t n = 0; n < 400; ++n) c.UpdateCamera();
    EXPECT_EQ(c.viewMode, mode);
  }
}

TEST_F(Camera, EveryModeGivesAFiniteViewForTwoUpdates) {
  CBattlePart& c = g_BattlePart;
  Ground();
  Unit(1, {30, 100, 60}, 2, kUnitAttrAircraft);
  Unit(2, {-20, 0, 80}, 2, kUnitAttrGround);
  c.units[0].target = &c.units[1];
  // 37 is odd, so the table holds every byte value exactly once.
  for (int32_t i = 0; i < 256; ++i) c.randomTable[i] = static_cast<uint8_t>(i * 37 + 11);
  const int32_t modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (int32_t focus : {0, 1}) {
    for (int32_t mode : modes) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " focus " << focus);
      c.SetViewMode(mode);
      c.focusUnit = mode <= 1 ? 0 : focus;
      // With focus 1, mode 17 gets the same unit as both subjects, the case where a direction
      // between them would have no length.
      c.focusUnit2 = mode == 17 ? 1 : 2;
      c.cameraPos = {0, 100, -10};
      // The first update places the shot, the second runs it on from there.
      for (int32_t n = 0; n < 2; ++n) {
        c.UpdateCamera();
        Vector3 e = Eye(), d;
        g_Graphics.GetCameraDirection(&d);
        ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z));
        ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
        ASSERT_GT(platform::Vec3LengthSq(&d), 0);
        ASSERT_GE(c.viewMode, 0);
        ASSERT_TRUE(std::isfinite(c.cameraRoll) && std::fabs(c.cameraRoll) <= platform::kPi);
      }
    }
  }
}

TEST_F(Camera, ShotPlacements) {
  CBattlePart& c = g_BattlePart;
  // ROUND: 25 out on a circle 10 above, the angle from the frame count.
  c.SetViewMode(24);
  c.UpdateCamera();
  c.UpdateCamera();
  float t = 161 * 0.00625f;
  EXPECT_FLOAT_EQ(c.cameraPos.x, 25 * std::cos(t));
  EXPECT_FLOAT_EQ(c.cameraPos.y, 110);
  // Close orbit: the angle runs by the step frame in radians per second, smoothly.
  c.SetViewMode(5);
  c.stepFrame = 30;
  c.UpdateCamera();
  // 30 steps at 60 per second are 0.5 radians. A division in whole numbers would give 0 and make
  // the orbit jump once a second.
  EXPECT_FLOAT_EQ(c.cameraPos.x, 5 * std::cos(0.5f));
  // FIXED: 4 above the unit, looking along it.
  c.SetViewMode(20);
  c.UpdateCamera();
  EXPECT_FLOAT_EQ(c.cameraPos.y, 104);
  EXPECT_FLOAT_EQ(c.cameraDir.z, 1);
  // SIDE slides back along the left side by one unit per second.
  c.SetViewMode(23);
  c.UpdateCamera();
  float z1 = c.cameraPos.z;
  for (int n = 0; n < 60; ++n) c.UpdateCamera();
  // Sixty small steps add up rounding errors, hence the tolerance.
  EXPECT_NEAR(c.cameraPos.z, z1 - 1, 1e-4);
  EXPECT_FLOAT_EQ(c.cameraPos.x, -4);
  // Chase view: behind and above, then the cockpit at the unit without a mesh.
  c.SetViewMode(1);
  c.UpdateCamera();
  EXPECT_FLOAT_EQ(c.cameraPos.y, 100.8f);
  EXPECT_FLOAT_EQ(c.cameraPos.z, -6);
  EXPECT_EQ(c.units[0].cameraMode, 1);
  c.SetViewMode(0);
  c.UpdateCamera();
  EXPECT_FLOAT_EQ(c.cameraPos.y, 100);
}

TEST_F(Camera, ShortViewOnItsOwnFocusKeepsTheDirection) {
  CBattlePart& c = g_BattlePart;
  c.SetViewMode(22);
  c.cameraDir = {0, 0.6f, 0.8f};
  c.UpdateCamera();  // F = P: nothing to look at
  EXPECT_FLOAT_EQ(c.cameraDir.y, 0.6f);
  Vector3 d;
  g_Graphics.GetCameraDirection(&d);
  EXPECT_TRUE(std::isfinite(d.x) && platform::Vec3LengthSq(&d) > 0);
}

TEST_F(Camera, GoneFocusAndBadMarkersFallBack) {
  CBattlePart& c = g_BattlePart;
  // A followed slot released under the shot.
  c.SetViewMode(6);
  c.focusUnit = 7;
  c.focusUnit2 = 4000;
  c.cameraOffset = {3, 3, 3};
  c.modeFrames = 10;
  c.UpdateCamera();
  EXPECT_EQ(c.focusUnit, 0);
  EXPECT_EQ(c.focusUnit2, 0);
  EXPECT_EQ(c.cameraOffset.x, 0);
  EXPECT_EQ(c.modeFrames, 0);
  // Replay markers naming no unit in use count as no event.
  int32_t held[32] = {}, pressed[32] = {};
  int8_t analog[4] = {};
  // A number beyond the pool, a slot that was never filled and a negative one. None may bring up
  // the two-shot, mode 16, which would need that unit as its subject.
  for (int32_t marker : {5000, 6, -3}) {
    g_Replay.Rewind(0);
    for (int32_t f = 0; f < 18; ++f) g_Replay.RecordFrame(held, pressed, analog, 0, 0, 0);
    g_Replay.MarkEvent(marker);
    c.SetViewMode(-1);
    c.replayPlayback = 1;
    c.SetViewMode(2);
    c.modeFrames = 400;
    c.UpdateCamera();
    EXPECT_NE(c.viewMode, 16) << marker;
  }
  // Rolls set by scripts: huge or infinite wrap without looping.
  for (float roll : {1e30f, INFINITY, NAN, -7.0f}) {
    c.SetViewMode(20);
    c.cameraRoll = roll;
    c.cameraRollGoal = roll;
    c.UpdateCamera();
    EXPECT_TRUE(std::isfinite(c.cameraRoll) && std::fabs(c.cameraRoll) <= platform::kPi) << roll;
  }
}

TEST_F(Camera, RandomTableChangesTheShotsButNotTheWorld) {
  CBattlePart& c = g_BattlePart;
  Unit(1, {30, 100, 60}, 2, kUnitAttrAircraft);
  uint64_t hashes[2];
  Vector3 eyes[2];
  for (int32_t run = 0; run < 2; ++run) {
    for (int32_t i = 0; i < 256; ++i) c.randomTable[i] = static_cast<uint8_t>(run ? i * 7 + 1 : 255 - i);
    c.randomCursor = 0;
    c.SetViewMode(2);
    // Both runs must fly the same path from the same point, or the hashes would differ for a
    // reason other than the random table.
    c.units[0].SetPosition(0, 100, 0);
    for (int32_t n = 0; n < 500; ++n) {
      Vector3 p = c.units[0].GetPosition();
      c.units[0].SetPosition(p.x, p.y, p.z + 0.5f);
      c.UpdateCamera();
    }
    hashes[run] = WorldHash();
    eyes[run] = Eye();
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_NE(eyes[0].x == eyes[1].x && eyes[0].y == eyes[1].y && eyes[0].z == eyes[1].z, true);
}

}  // namespace
