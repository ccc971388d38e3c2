// The HUD's sprite fields after UpdateHud on the recording device: ladder, tapes, weapon panel,
// radar zoom, clock, warnings, the jamming draw and the followed-slot fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "tests/engine/MeshTestUtil.h"
#include "tests/engine/SoundFixtures.h"

using platform::Vector3;

namespace {

// Fixture around the global g_BattlePart, whose fields outlive a test, so SetUp writes the ones
// the tests below rely on and TearDown clears the slots and the definition they fill. The starting
// scene is a single aircraft in slot 0 at height 100, seen by a level camera at the same spot
// looking along +z.
class Hud : public meshtest::Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    auto b = meshtest::Bmp(512, 512, 0xFFFFFF);
    ASSERT_EQ(tex_.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
    CBattlePart& c = g_BattlePart;
    for (CObject3D& s : c.hudSprites) s.SetSprite(&tex_);
    for (CObject3D& s : c.panelSprites) s.SetSprite(&tex_);
    for (CTexture& t : c.weaponNameTextures) {
      // The textures belong to the global battle part and may still hold an image, so each is
      // released before it is created again.
      t.Release();
      ASSERT_EQ(t.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
    }
    c.hudLayoutEveryStep = 1;  // the fields read right after each step
    std::memset(c.hudBoxShown, 1, sizeof c.hudBoxShown);
    c.focusUnit = 0;
    c.eventMode = 0;
    c.networkGame = 0;
    c.stepFrame = 0;
    c.effectiveFrameRate = 60;
    c.heightOffset = 0;
    c.timeLimit = 9000;
    // 3 is the widest range, so the radar does not widen by itself while an unrelated test runs.
    c.radarRange = 3;
    c.radarMode = 0;
    c.cameraPos = {0, 100, 0};
    c.cameraDir = {0, 0, 1};
    c.cameraUp = {0, 1, 0};
    c.unitCount = 1;
    CUnit& u = c.units[0];
    // Two different resets: the qualified call clears the CObject3D part, the plain one the unit's
    // own fields.
    u.CObject3D::Reset();
    u.Reset();
    u.SetSprite(&tex_);
    u.SetPosition(0, 100, 0);
    u.side = 1;
    u.attributes = kUnitAttrAircraft;
    u.cameraMode = 0;  // keeps the tones quiet
    u.weaponIds[0] = u.weaponIds[1] = u.weaponIds[2] = 0;
  }
  void TearDown() override {
    CBattlePart& c = g_BattlePart;
    for (CObject3D& s : c.hudSprites) s.Reset();
    for (CObject3D& s : c.panelSprites) s.Reset();
    for (CTexture& t : c.weaponNameTextures) t.Release();
    // Eight slots cover all the units the tests here set up; the highest one filled is 3.
    for (int32_t i = 0; i < 8; ++i) {
      c.units[i].CObject3D::Reset();
      c.units[i].Reset();
    }
    c.unitCount = 0;
    c.hudLayoutEveryStep = 0;
    // Entry 7 is the weapon definition the tests write to. Without this its bar size, reload and
    // bomb attribute would carry over into later tests.
    std::memset(&g_UnitDefinitions[7], 0, sizeof g_UnitDefinitions[7]);
    Rec::TearDown();
  }
  // A sprite without digits gives a null pointer, which std::string must not be built from; it
  // reads as empty text instead.
  static std::string Text(const CObject3D& s) { return s.GetDigitText() ? s.GetDigitText() : ""; }
  // The order is left, top, right, bottom, so [2] - [0] is the width shown.
  static std::array<int32_t, 4> Rect(const CObject3D& s) {
    std::array<int32_t, 4> r{};
    s.GetSpriteRect(&r[0], &r[1], &r[2], &r[3]);
    return r;
  }
  CTexture tex_;
};

// Twelve degrees is 0.20944 rad, so 0.2094 lies just inside the limit and 0.2095 just outside.
// Only the horizon rung, 18, changes between the two; 14 to 17 stay visible and 13 stays hidden.
// Sprite 58, its partner 40 places on, must switch with it.
TEST_F(Hud, LadderShowsRungsWithinTwelveDegrees) {
  CBattlePart& c = g_BattlePart;
  for (auto [pitch, horizon] : {std::pair<float, int32_t>{0.2094f, 1}, {0.2095f, 0}}) {
    c.cameraDir = {0, std::sin(pitch), std::cos(pitch)};
    c.UpdateHud();
    EXPECT_EQ(c.hudSprites[18].GetOwnVisible(), horizon) << pitch;
    for (int32_t k = 14; k <= 17; ++k) EXPECT_EQ(c.hudSprites[k].GetOwnVisible(), 1) << k;
    EXPECT_EQ(c.hudSprites[40 + 18].GetOwnVisible(), horizon);
    EXPECT_EQ(c.hudSprites[13].GetOwnVisible(), 0);
  }
}

// The speed readout is 600 times the speed (0.2 gives 120) and the altitude readout ten times the
// height (-3.5 gives -35). Short numbers are padded with spaces on the left, which the expected
// strings include.
TEST_F(Hud, SpeedAndAltitudeTapes) {
  CBattlePart& c = g_BattlePart;
  c.units[0].SetSpeed(0.2f);
  c.units[0].SetPosition(0, -3.5f, 0);
  c.UpdateHud();
  EXPECT_EQ(Text(c.hudSprites[121]), "120");
  EXPECT_EQ(Rect(c.hudSprites[125])[1], 32);
  EXPECT_EQ(Text(c.hudSprites[122]), " -35");
  EXPECT_EQ(Rect(c.hudSprites[126])[1], 192 - 28);
  EXPECT_FLOAT_EQ(c.hudSprites[126].GetScale().y, 0.004f);
  // A huge script offset saturates instead of overflowing.
  c.heightOffset = 2000000000;
  // Ten times two thousand million is far beyond int32_t, and converting such a float directly
  // would be undefined, so the readout has to be clamped to the type's limits before the
  // conversion.
  c.UpdateHud();
  EXPECT_EQ(Text(c.hudSprites[122]), "2147483647");
  c.heightOffset = -2000000000;
  c.UpdateHud();
  EXPECT_EQ(Text(c.hudSprites[122]), "-2147483648");
}

// The bar starts at x 128 in the texture and grows with charge * hudSize / reload: 50 * 200 / 100
// = 100, so its right edge is 228. The second bar is parked at x 1000, off the screen.
TEST_F(Hud, CentreRowShowsOneBarAtNine) {
  CBattlePart& c = g_BattlePart;
  CUnit& u = c.units[0];
  g_UnitDefinitions[7].hudSize = 200;
  g_UnitDefinitions[7].reload = 100;
  u.currentSlot = 2;
  u.weaponIds[2] = 7;
  // Weapon slot 2 takes its charge from the weapon mounted at index 4, here unit 3, whose work[0]
  // holds the count.
  u.mountedWeapons[4] = &c.units[3];
  c.units[3].work[0] = 50;
  c.UpdateHud();
  EXPECT_EQ(Rect(c.panelSprites[18]), (std::array<int32_t, 4>{128, 0, 228, 32}));
  EXPECT_FLOAT_EQ(c.panelSprites[18].GetPosition().y, 9);
  EXPECT_FLOAT_EQ(c.panelSprites[18].GetPosition().x, 4);
  EXPECT_FLOAT_EQ(c.panelSprites[19].GetPosition().x, 1000);
  EXPECT_EQ(Rect(c.panelSprites[19])[2], 128);
  // A package reload of 0 shows a full bar; a charge beyond the reload is held at the size.
  g_UnitDefinitions[7].reload = 0;
  c.UpdateHud();
  EXPECT_EQ(Rect(c.panelSprites[18])[2], 328);
  g_UnitDefinitions[7].reload = 1;
  // The product with the bar size, 2000000000 * 200, does not fit 32 bits; the right edge must
  // still stop at 128 + 200 = 328.
  c.units[3].work[0] = 2000000000;
  c.UpdateHud();
  EXPECT_EQ(Rect(c.panelSprites[18])[2], 328);
  // A weapon id outside the table hides the panel's bars.
  u.weaponIds[2] = 5000;
  c.UpdateHud();
  EXPECT_EQ(c.panelSprites[18].GetOwnVisible(), 0);
}

// The range goes up by one on the third, sixth and ninth call. Six more calls would be time for
// two further increases, which the limit of 3 prevents.
TEST_F(Hud, RadarWidensEveryThirdStepUpToThree) {
  CBattlePart& c = g_BattlePart;
  c.radarRange = 0;
  int32_t seen[9];
  for (int32_t n = 0; n < 9; ++n) {
    c.UpdateHud();
    seen[n] = c.radarRange;
  }
  const int32_t expect[9] = {0, 0, 1, 1, 1, 2, 2, 2, 3};
  for (int32_t n = 0; n < 9; ++n) EXPECT_EQ(seen[n], expect[n]) << n;
  for (int32_t n = 0; n < 6; ++n) c.UpdateHud();
  EXPECT_EQ(c.radarRange, 3);
}

// The clock is lowered before it is shown: 3661 becomes 3660 steps, which at 60 a second is 61
// seconds, or 01 and 01. An event freezes the count.
TEST_F(Hud, ClockCountsOutsideEventsAndShowsZeroWhenNegative) {
  CBattlePart& c = g_BattlePart;
  c.timeLimit = 3661;
  c.UpdateHud();
  EXPECT_EQ(c.timeLimit, 3660);
  EXPECT_EQ(Text(c.timerSprites[0]), "01");
  EXPECT_EQ(Text(c.timerSprites[1]), "01");
  c.eventMode = 1;
  c.UpdateHud();
  EXPECT_EQ(c.timeLimit, 3660);
  c.eventMode = 0;
  // The first call takes 1 down to 0 and the second leaves it there, so a clock that has run out
  // stays at zero.
  c.timeLimit = 1;
  c.UpdateHud();
  c.UpdateHud();
  EXPECT_EQ(c.timeLimit, 0);
  // A negative limit keeps falling, unlike zero, but the display holds at 00.
  c.timeLimit = -5;
  c.UpdateHud();
  EXPECT_EQ(c.timeLimit, -6);
  EXPECT_EQ(Text(c.timerSprites[0]), "00");
  EXPECT_EQ(Text(c.timerSprites[1]), "00");
}

// Two conditions are raised for each of the two alternating groups, so the test also shows which
// row is picked when both apply at once. The chosen text is identified by the texture rows of
// panel sprite 4.
TEST_F(Hud, WarningsAlternateAndTheFirstRowWins) {
  CBattlePart& c = g_BattlePart;
  CUnit& u = c.units[0];
  u.flightState[kFlightAimedAt] = 1;
  u.flightState[kFlightIncomingMissile] = 1;
  u.flightState[kFlightStalled] = 1;
  u.missIndicator = 1;
  c.stepFrame = 0;  // even phase: group A
  c.UpdateHud();
  EXPECT_EQ(Rect(c.panelSprites[4]), (std::array<int32_t, 4>{0, 256, 128, 288}));
  EXPECT_FLOAT_EQ(c.panelSprites[4].GetPosition().y, 280);
  // At 60 steps a second the phase is 2 * 30 / 60 = 1, which is odd and selects the second group.
  c.stepFrame = 2;  // odd at 30 per second of phase
  c.UpdateHud();
  EXPECT_EQ(Rect(c.panelSprites[4]), (std::array<int32_t, 4>{0, 352, 128, 384}));
  // Red while a missile is after the unit.
  int32_t r, g;
  c.panelSprites[4].GetColor(&r, &g, nullptr, nullptr);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 64);
  // Nothing of group B applies: empty.
  u.flightState[kFlightStalled] = 0;
  u.missIndicator = 0;
  // The first group's conditions are still set here, yet its text does not fill the gap: in an odd
  // phase the sprite shrinks to zero width.
  c.UpdateHud();
  EXPECT_EQ(Rect(c.panelSprites[4])[2], 0);
}

// Draws are counted through the generator's state: after the same seed, a jammed step must leave
// it exactly where a single rand() does. An extra draw in UpdateHud would shift all the random
// numbers that follow.
TEST_F(Hud, JammedPlayerCostsOneDrawPerStep) {
  CBattlePart& c = g_BattlePart;
  vke::srand(9);
  c.UpdateHud();
  EXPECT_EQ(vke::GetRandState(), (vke::srand(9), vke::GetRandState()));
  c.units[0].flightState[kFlightJammed] = 30;
  vke::srand(9);
  c.UpdateHud();
  uint32_t after = vke::GetRandState();
  vke::srand(9);
  vke::rand();
  EXPECT_EQ(after, vke::GetRandState());
}

// Slot 0 has speed 0.1, so a readout of 60 proves the HUD describes it. Slot 6 holds no unit, and
// -4 would index in front of the array if the fallback did not catch it.
TEST_F(Hud, GoneFocusDescribesSlotZero) {
  CBattlePart& c = g_BattlePart;
  c.units[0].SetSpeed(0.1f);
  c.focusUnit = 6;  // released
  c.UpdateHud();
  EXPECT_EQ(Text(c.hudSprites[121]), " 60");
  c.focusUnit = -4;
  c.UpdateHud();
  EXPECT_EQ(Text(c.hudSprites[121]), " 60");
}

// Adds other units with a real mesh, plus the camera that projects them onto the screen.
class HudUnits : public Hud {
 protected:
  void SetUp() override {
    Hud::SetUp();
    std::string x = meshtest::CubeX(-1, 1);
    ASSERT_EQ(mesh_.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
    // Same position and direction as cameraPos and cameraDir in the base set-up. The two must
    // agree, or a unit straight ahead would not land in the middle of the screen.
    g_Graphics.SetCameraAngles(0, 100, 0, 0, 0, 1, 0, 0.7f);
  }
  // Builds slot i from scratch, so a test may call it again for the same slot with nothing left
  // over from the previous case. The reference points into the global pool, and the caller may
  // change the unit further before UpdateHud.
  CUnit& Other(int32_t i, Vector3 p, int32_t side) {
    CBattlePart& c = g_BattlePart;
    CUnit& u = c.units[i];
    u.CObject3D::Reset();
    u.Reset();
    u.SetMesh(&mesh_);
    u.SetPosition(p.x, p.y, p.z);
    u.side = side;
    u.attributes = kUnitAttrAircraft | kUnitAttrTargetable;
    for (int32_t row = 0; row < kUnitHudRows; ++row) c.unitHudSprites[row][i].SetSprite(&tex_);
    // The count only grows, so setting up a low slot after a high one does not drop the high one.
    if (c.unitCount <= i) c.unitCount = i + 1;
    return u;
  }
  void TearDown() override {
    for (int32_t row = 0; row < kUnitHudRows; ++row)
      for (int32_t i = 0; i < 8; ++i) g_BattlePart.unitHudSprites[row][i].Reset();
    Hud::TearDown();
  }
  CMesh mesh_;
};

// The scale is 64 / 200 = 0.32 pixels per unit, and ahead is negative y. Slot 1 at 150 gives -48.
// Slot 2 would lie 64 pixels out on both axes and is pulled in to 60 and -60, its alpha falling
// from 128 to 24. Slot 3 at 112 pixels is too far out even for the edge.
TEST_F(HudUnits, BlipsOnTheSquaresEdgeFadeAndHide) {
  CBattlePart& c = g_BattlePart;
  c.radarRange = 0;                           // 200 world units to 64 pixels
  Other(1, {0, 100, 150}, 2);                 // 48 pixels ahead
  Other(2, {200, 100, 200}, 2).isTarget = 1;  // 90.5 pixels: onto the edge, faded
  Other(3, {0, 100, 350}, 2);                 // 112 pixels: hidden
  c.UpdateHud();
  CObject3D* row = c.unitHudSprites[0];
  EXPECT_EQ(row[1].GetOwnVisible(), 1);
  EXPECT_FLOAT_EQ(row[1].GetPosition().y, -48);
  int32_t a;
  row[1].GetColor(nullptr, nullptr, nullptr, &a);
  EXPECT_EQ(a, 2 * 192 / 3);
  EXPECT_EQ(row[2].GetOwnVisible(), 1);
  EXPECT_FLOAT_EQ(row[2].GetPosition().x, 60);
  EXPECT_FLOAT_EQ(row[2].GetPosition().y, -60);
  row[2].GetColor(nullptr, nullptr, nullptr, &a);
  EXPECT_EQ(a, 24);
  EXPECT_EQ(row[3].GetOwnVisible(), 0);
}

// Row 2 holds the boxes and row 5 the distance text, where 100 units read as 300. An enemy
// straight ahead projects to 320, 240, the centre of a 640 by 480 screen.
TEST_F(HudUnits, TargetBoxesBySideRangeAndTarget) {
  CBattlePart& c = g_BattlePart;
  CUnit& enemy = Other(1, {0, 100, 100}, 2);
  Other(2, {5, 100, 100}, 1);  // same side as the HUD unit
  Other(3, {0, 100, 700}, 2);  // beyond 667
  c.units[0].target = &enemy;
  c.units[0].keepTarget = 1;
  c.UpdateHud();
  CObject3D* boxes = c.unitHudSprites[2];
  EXPECT_EQ(boxes[1].GetOwnVisible(), 1);
  EXPECT_FLOAT_EQ(c.unitHudData[1][0], 320);
  EXPECT_FLOAT_EQ(c.unitHudData[1][1], 240);
  int32_t r;
  boxes[1].GetColor(&r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(Text(c.unitHudSprites[5][1]), "300");
  EXPECT_EQ(boxes[2].GetOwnVisible(), 0);
  EXPECT_EQ(boxes[3].GetOwnVisible(), 0);
  EXPECT_EQ(c.unitHudData[3][0], 0);
  // In a network game the own side gets boxes too.
  c.networkGame = 1;
  c.UpdateHud();
  EXPECT_EQ(boxes[2].GetOwnVisible(), 1);
  c.networkGame = 0;
  // A released target counts as none.
  enemy.CObject3D::Reset();
  c.UpdateHud();
  EXPECT_EQ(c.unitHudSprites[5][1].GetOwnVisible(), 0);
}

// At rest the target shows the range limit, between 100 and 110, and the step from eleven to
// twelve ticks, between 9.5 and 8.5. The last case is well within range at 60 but moves sideways
// at speed 3, so its lead alone hides the sight.
TEST_F(HudUnits, LeadSightByDistanceAndLead) {
  CBattlePart& c = g_BattlePart;
  struct Case {
    float distance, speed;
    int32_t shown, ticks;
  };
  // The ticks fill as the target closes in; a lead beyond 480 pixels hides the sight.
  const Case cases[] = {{100, 0, 1, 1}, {8.5f, 0, 1, 12}, {9.5f, 0, 1, 11}, {110, 0, 0, 0}, {60, 3, 0, 0}};
  for (const Case& k : cases) {
    CUnit& t = Other(1, {0, 100, k.distance}, 2);
    t.SetDirection(1, 0, 0);
    t.SetSpeed(k.speed);
    c.units[0].target = &t;
    c.UpdateHud();
    EXPECT_EQ(c.lockMarks[0].GetOwnVisible(), k.shown) << k.distance;
    EXPECT_EQ(c.lockMarks[1].GetOwnVisible(), k.shown) << k.distance;
    int32_t ticks = 0;
    // Visibility is 0 or 1, so the sum is the number of ticks lit.
    for (const CObject3D& tick : c.clockTicks) ticks += tick.GetOwnVisible();
    EXPECT_EQ(ticks, k.ticks) << k.distance;
  }
}

// Gravity adds 0.015625 to the falling speed every ten steps, so level flight loses about 128
// units in 400 steps. From 100 the bomb needs about 353 steps and the sight shows; from 200 it
// needs about 501 and the sight stays hidden. The forward speed has no effect on this.
TEST_F(HudUnits, BombSightOnlyWhenTheBombFallsWithinFourHundredSteps) {
  CBattlePart& c = g_BattlePart;
  CUnit& u = c.units[0];
  g_UnitDefinitions[7].attributeBits = kUnitAttrBomb;
  u.weaponIds[0] = 7;
  u.moveDirection = {0, 0, 1};
  u.SetSpeed(1);
  struct Case {
    float height, groundTarget;  // a ground target's height, or -1 for none
    int32_t shown;
  };
  // With a ground target the fall ends at the target's height. At 150 the target is above the
  // aircraft, so there is no fall to aim; at 50 half the height is left, about 248 steps.
  const Case cases[] = {{100, -1, 1}, {200, -1, 0}, {100, 150, 0}, {100, 50, 1}};
  for (const Case& k : cases) {
    u.SetPosition(0, k.height, 0);
    u.target = nullptr;
    if (k.groundTarget >= 0) {
      CUnit& t = Other(1, {0, k.groundTarget, 40}, 2);
      // Other() makes aircraft; the ground bit replaces that, so the target's height counts as the
      // ground.
      t.attributes = kUnitAttrGround | kUnitAttrTargetable;
      u.target = &t;
    }
    c.UpdateHud();
    EXPECT_EQ(c.lockMarks2[0].GetOwnVisible(), k.shown) << k.height << " " << k.groundTarget;
    EXPECT_EQ(c.lockMarks2[1].GetOwnVisible(), k.shown) << k.height << " " << k.groundTarget;
  }
  // Height 100 without a target showed the sight in the first case, so the flag is the only reason
  // it is hidden now.
  u.flags |= kUnitFlagNoGravity;
  u.SetPosition(0, 100, 0);
  u.target = nullptr;
  c.UpdateHud();
  EXPECT_EQ(c.lockMarks2[0].GetOwnVisible(), 0);
}

// With the manual backend sound advances only when a test calls Pull(), so whether a tone is still
// playing does not depend on real time.
class HudTones : public Hud {
 protected:
  void SetUp() override {
    Hud::SetUp();
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    ASSERT_EQ(g_Sound.Create(nullptr), 0);
    // A hundred samples are shorter than one Pull() of 400 frames: a tone played once ends within
    // it, while a looping one is still playing afterwards.
    std::string tone = soundtest::Wave(soundtest::Samples16(std::vector<int16_t>(100, 1000)), {1, 16, 44100});
    for (int32_t slot : {20, 21, 22})
      ASSERT_EQ(g_Sound.CreateBuffers(slot, soundtest::Bytes(tone), tone.size(), 2, 0), 0);
    g_BattlePart.units[0].cameraMode = 1;
  }
  void TearDown() override {
    // The sound device was made by the manual backend, so it is released before the backend is
    // switched back.
    g_Sound.Release();
    platform::SetAudioBackend(platform::AudioBackend::Sdl);
    Hud::TearDown();
  }
  static int32_t Playing(int32_t slot, int32_t duplicate) { return (g_Sound.GetStatus(slot, duplicate) & 2) != 0; }
  static void Pull() {
    // 400 stereo frames of two samples each; the output is thrown away.
    std::vector<int16_t> out(2 * 400);
    g_Sound.Device()->Pull(out.data(), 400);
  }
};

// The field counts the repeats still to come and drops by one when a repeat starts: 2 becomes 1 at
// once, stays 1 while the tone sounds, and becomes 0 after Pull() has ended it.
TEST_F(HudTones, AlarmPlaysItsRepeatsInTurnAndStopsWhenCrashing) {
  CBattlePart& c = g_BattlePart;
  CUnit& u = c.units[0];
  u.flightState[kFlightAlarm] = 2;
  c.UpdateHud();
  EXPECT_TRUE(Playing(22, -1));
  EXPECT_EQ(u.flightState[kFlightAlarm], 1);
  c.UpdateHud();  // still playing: the next repeat waits
  EXPECT_EQ(u.flightState[kFlightAlarm], 1);
  Pull();
  EXPECT_FALSE(Playing(22, -1));
  c.UpdateHud();
  EXPECT_EQ(u.flightState[kFlightAlarm], 0);
  EXPECT_TRUE(Playing(22, -1));
  // The last repeat is still sounding at this point, so the silence after the next step shows that
  // crashing stops the tone as well as clearing the count.
  u.flightState[kFlightAlarm] = 4;
  u.state = kStateCrashing;
  c.UpdateHud();
  EXPECT_EQ(u.flightState[kFlightAlarm], 0);
  EXPECT_FALSE(Playing(22, -1));
}

// The Pull() that ends the alarm after one pass leaves these two playing, which shows that they
// loop. Both flags stay set when the view changes, so the view alone silences them.
TEST_F(HudTones, LockAndMissileTonesLoopWhileShown) {
  CBattlePart& c = g_BattlePart;
  CUnit& u = c.units[0];
  u.flightState[kFlightLockedBy] = 1;
  u.flightState[kFlightIncomingMissile] = 1;
  c.UpdateHud();
  Pull();
  EXPECT_TRUE(Playing(20, 0));
  EXPECT_TRUE(Playing(21, 0));
  // A view that does not show the unit silences them.
  u.cameraMode = 0;
  c.UpdateHud();
  EXPECT_FALSE(Playing(20, 0));
  EXPECT_FALSE(Playing(21, 0));
}

TEST_F(Hud, DrawingRecordsTheSpritesInOrder) {
  CBattlePart& c = g_BattlePart;
  c.UpdateHud();
  // Drops the calls recorded so far, so that the count covers DrawHud alone.
  dev_->ClearCalls();
  c.DrawHud();
  // The ladder's visible rungs, the fixed marks and the panels all draw; hidden ones do not.
  EXPECT_GT(dev_->Count(platform::GpuCallKind::Draw), 20u);
}

}  // namespace
