/*
 * Checks how pad, keyboard and recording become the player's control values, and what take-off and
 * a whole replayed battle make of them. ControlTest puts scripted device values through the input
 * manager and reads them back with ReadPlayerInput, which also writes a frame to the replay when
 * the input is live. ReplayRunTest builds on it: it lays out the same small battle, flies it from
 * formulas and hashes the world after each step. Input must be started before a pad value is set,
 * and a changed value is seen only after the next input update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "tests/battle/ThinkFixture.h"

using thinktest::Place;
using thinktest::ThinkTest;
using PlayerInput = CUnit::PlayerInput;

namespace {

class ControlTest : public ThinkTest {
 protected:
  void SetUp() override {
    ThinkTest::SetUp();
    player = &Add(0, {0, 0, 0, 1, kUnitAttrAircraft | kUnitAttrTargetable, "_T_PLAYER"});
    // Ten is past the age of six from which buttons count, so tests that do not set an age get
    // their buttons read.
    player->userCounter = 10;
    g_Settings.padDevice = 1;
  }
  // Call this before Axes or Buttons: until then the fixture has no pad device for Pad to return.
  void StartPad() {
    StartInput(true);
    // Logical buttons 8..31 on the pad buttons of the same number.
    for (int32_t b = 8; b < 32; ++b) g_Input.SetKey(1, b, b);
  }
  // Pad axes x, y, z, rotation x, y, z (-1000..1000), then one input update.
  void Axes(const std::vector<int32_t>& v) {
    // Takes at most six values. With fewer, the remaining axes keep what they had.
    platform::JoystickState& s = Pad().joystick;
    int32_t* axes[6] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz};
    for (size_t i = 0; i < v.size(); ++i) *axes[i] = v[i];
    g_Input.UpdateAll(0);
  }
  void Buttons(std::initializer_list<int32_t> down) {
    // Every button is released first, so the list given is the complete set held down after the
    // update.
    for (auto& b : Pad().joystick.buttons) b = 0;
    for (int32_t b : down) Pad().joystick.buttons[b] = 0x80;
    g_Input.UpdateAll(0);
  }
  // Live reads also append a frame to the replay, so a test that looks at the recording has to
  // rewind it first.
  PlayerInput Read() {
    PlayerInput in{};
    player->ReadPlayerInput(&in);
    return in;
  }
  CUnit* player = nullptr;
};

// The expected list must hold six values, one for each axis in the order x, y, z, rotation x, y,
// z.
void ExpectInputs(const PlayerInput& in, const std::vector<float>& want, const char* what) {
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(in.axis[k], want[static_cast<size_t>(k)]) << what << ", in" << k;
}

}  // namespace

TEST_F(ControlTest, PadTypesSwapAndInversions) {
  StartPad();
  player->state = 5;  // no throttle buttons or limits
  // Six different values, so the expected lists show where each axis ends up: 300 becomes 0.3 and
  // -400 becomes -0.4.
  Axes({300, -200, 500, 100, -400, 700});
  // The swap exchanges z and rotation z first, and the inversions then act on the places:
  // horizontal on the last, vertical on the third. With all of them on, 0.5 and 0.7 change places
  // and become -0.7 and -0.5. Pad type 3 afterwards moves these two into the fourth and fifth
  // places. Types outside 0..3 pass all six axes through.
  struct Case {
    const char* what;
    int32_t padType, swap, invertH, invertV;
    std::vector<float> in;
  } cases[] = {
      {"flight stick", 2, 0, 0, 0, {0.3f, -0.2f, 0.5f, 0, 0, 0.7f}},
      {"two-axis pad", 0, 0, 0, 0, {0.3f, -0.2f, 0, 0.1f, -0.4f, 0}},
      {"three-axis pad", 1, 0, 0, 0, {0.3f, -0.2f, 0.5f, 0.1f, -0.4f, 0}},
      {"two-stick pad looks around", 3, 0, 0, 0, {0.3f, -0.2f, 0, 0.7f, 0.5f, 0}},
      {"unknown pad type", 7, 0, 0, 0, {0.3f, -0.2f, 0.5f, 0.1f, -0.4f, 0.7f}},
      {"negative pad type", -1, 0, 0, 0, {0.3f, -0.2f, 0.5f, 0.1f, -0.4f, 0.7f}},
      {"swap", 2, 1, 0, 0, {0.3f, -0.2f, 0.7f, 0, 0, 0.5f}},
      {"invert horizontal", 2, 0, 1, 0, {0.3f, -0.2f, 0.5f, 0, 0, -0.7f}},
      {"invert vertical", 2, 0, 0, 1, {0.3f, -0.2f, -0.5f, 0, 0, 0.7f}},
      {"swap, then both inverted", 2, 1, 1, 1, {0.3f, -0.2f, -0.7f, 0, 0, -0.5f}},
      {"two-stick pad after the swap", 3, 1, 0, 0, {0.3f, -0.2f, 0, 0.5f, 0.7f, 0}},
  };
  for (const Case& c : cases) {
    g_Settings.padType = c.padType;
    g_Settings.stickSwap = c.swap;
    g_Settings.stickInvertH = c.invertH;
    g_Settings.stickInvertV = c.invertV;
    ExpectInputs(Read(), c.in, c.what);
  }

  // A pad number with no device behind it is no controller: the keyboard alone is read.
  g_Settings.padType = 2;
  g_Settings.stickSwap = g_Settings.stickInvertH = g_Settings.stickInvertV = 0;
  // Only pad 1 exists here. The axes set above are still deflected, so zeros show that they are
  // not read.
  for (int32_t number : {0, 5, 99, -4}) {
    g_Settings.padDevice = number;
    ExpectInputs(Read(), {0, 0, 0, 0, 0, 0}, "no controller");
  }
}

TEST_F(ControlTest, AnalogValuesAreQuantisedAndRecorded) {
  StartPad();
  player->state = 5;
  g_Settings.padType = 2;
  // Bytes are hundredths of full deflection, for x, y, z and rotation z. A raw 19 is 1.9
  // hundredths and is stored as 1, 9 is stored as 0 and 999 as 99.
  struct Case {
    int32_t x, y, z, rz;
    int8_t bytes[4];
  } cases[] = {
      {19, -19, 0, 0, {1, -1, 0, 0}},  // truncation towards zero
      {9, -9, 999, -999, {0, 0, 99, -99}},
      {1000, -1000, 1000, -1000, {100, -100, 100, -100}},
  };
  for (const Case& c : cases) {
    // Starts the recording over, so that the frame read back below is the one this case writes.
    g_Replay.Rewind(0);
    Axes({c.x, c.y, c.z, 0, 0, c.rz});
    PlayerInput in = Read();
    int8_t got[4];
    ASSERT_EQ(g_Replay.ReadFrame(nullptr, nullptr, got, nullptr), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], c.bytes[k]) << "axis value " << c.x << ", byte " << k;
    // The live value is the byte times 0.01, not the raw axis. Live play and playback thus work
    // with the same number, which keeps a replay from drifting.
    EXPECT_FLOAT_EQ(in.axis[0], c.bytes[0] * 0.01f);
    EXPECT_FLOAT_EQ(in.axis[5], c.bytes[3] * 0.01f);
  }
  // The keyboard's stick adds to the pad's and the sum is held to -1..1.
  g_Replay.Rewind(0);
  Keyboard().keys[0xCD] = 0x80;  // right arrow
  Axes({600, 0, 0, 0, 0, 0});
  EXPECT_FLOAT_EQ(Read().axis[0], 1.0f);
}

TEST_F(ControlTest, ButtonsStartAtAgeSixAndSteerTheThrottle) {
  StartPad();
  player->state = 0;
  Buttons({16});
  // One below the limit: button 16 is down but neither appears as held nor moves the throttle.
  player->userCounter = 5;
  PlayerInput in = Read();
  EXPECT_EQ(in.held[16], 0);
  EXPECT_FLOAT_EQ(in.axis[2], 0.0f);
  player->userCounter = 6;
  EXPECT_NE(Read().held[16], 0);

  // Throttle is the third input with its sign turned, so full acceleration is -1. The limits apply
  // to the throttle: a maximum of 0.5 turns -1 into -0.5, and a minimum of 0.2 gives -0.2 with
  // nothing pressed.
  struct Case {
    const char* what;
    std::vector<int32_t> buttons;
    int32_t z;  // analog throttle
    int32_t padType;
    float throttleMin, throttleMax;
    float in2, in5;
  } cases[] = {
      {"16 accelerates", {16}, 0, 2, -1, 1, -1, 0},
      {"10 accelerates", {10}, 0, 2, -1, 1, -1, 0},
      {"17 decelerates and wins over 16", {16, 17}, 0, 2, -1, 1, 1, 0},
      {"11 decelerates", {11}, 0, 2, -1, 1, 1, 0},
      {"18 yaws right", {18}, 0, 2, -1, 1, 0, 1},
      {"19 wins over 18", {18, 19}, 0, 2, -1, 1, 0, -1},
      {"analog throttle", {}, -400, 2, -1, 1, -0.4f, 0},
      {"limit: full throttle capped", {16}, 0, 2, -1, 0.5f, -0.5f, 0},
      {"limit: idle raised", {}, 0, 2, 0.2f, 1, -0.2f, 0},
      {"two-axis pad ignores the analog throttle", {}, -400, 0, -1, 1, 0, 0},
      {"two-axis pad still takes button 16", {16}, -400, 0, -1, 1, -1, 0},
      {"two-axis pad still takes button 17", {17}, -400, 0, -1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    g_Settings.padType = c.padType;
    player->throttleMin = c.throttleMin;
    player->throttleMax = c.throttleMax;
    // Buttons are set without an update of their own; Axes makes one update that takes in both.
    for (auto& b : Pad().joystick.buttons) b = 0;
    for (int32_t b : c.buttons) Pad().joystick.buttons[b] = 0x80;
    Axes({0, 0, c.z, 0, 0, 0});
    in = Read();
    EXPECT_FLOAT_EQ(in.axis[2], c.in2) << c.what;
    EXPECT_FLOAT_EQ(in.axis[5], c.in5) << c.what;
  }
}

TEST_F(ControlTest, PlaybackTakesOnlyTheRecordingAndNothingPastItsEnd) {
  StartPad();
  player->state = 5;
  g_Settings.padType = 2;
  // Recorded: button 9 and analog bytes, one of them beyond what a live run can store.
  int32_t held[32] = {}, pressed[32] = {};
  held[9] = pressed[9] = 128;
  // On playback the bytes are held to -100..100: -120 gives -1.0 and 101 gives 1.0, while 50 and
  // 20 give 0.5 and 0.2.
  const int8_t bytes[4] = {50, -120, 20, 101};
  g_Replay.RecordFrame(held, pressed, bytes, 0, 0, 0);
  // Rewinding with 1 prepares for reading; together with the flag below it makes ReadPlayerInput
  // take its frame from the recording.
  g_Replay.Rewind(1);
  g_BattlePart.replayPlayback = 1;

  // Live: stick up (button 0), button 28 and a full stick: none of it reaches the world.
  Buttons({28});
  Axes({0, -1000, 800, 0, 0, 0});
  PlayerInput in = Read();
  EXPECT_EQ(in.held[0], 0);
  EXPECT_EQ(in.held[28], 0);
  EXPECT_EQ(in.held[9], 128);
  EXPECT_EQ(in.pressed[9], 128);
  ExpectInputs(in, {0.5f, -1.0f, 0.2f, 0, 0, 1.0f}, "recorded frame");

  in = Read();
  for (int b = 0; b < 32; ++b) EXPECT_EQ(in.held[b] | in.pressed[b], 0) << "button " << b << " past the end";
  ExpectInputs(in, {0, 0, 0, 0, 0, 0}, "past the end");
}

TEST_F(ControlTest, TakeOffWaitsRollsLiftsAndHandsOver) {
  StartInput(false);
  player->state = 100;
  player->userCounter = 0;
  int32_t steps = 0;
  // The bound of 1000 ends the loop if the state never changes.
  while (player->state == 100 && steps < 1000) {
    player->Think();
    ++steps;
  }
  EXPECT_EQ(steps, 182);  // ages 0..181; 181 is the first above 180
  EXPECT_EQ(player->state, 101);
  EXPECT_FLOAT_EQ(player->GetSpeed(), 0.001f);

  float z = player->GetPosition().z;
  // The age started over with the new state. This first step sets the speed to 1/600 and moves the
  // aircraft by just that much, still level.
  player->Think();  // age 0
  EXPECT_FLOAT_EQ(player->GetSpeed(), 1.0f / 600.0f);
  EXPECT_FLOAT_EQ(player->GetPosition().z, z + 1.0f / 600.0f);
  EXPECT_FLOAT_EQ(player->GetDirection().y, 0.0f);

  while (player->userCounter <= 200) player->Think();
  platform::Vector3 d = player->GetDirection();
  EXPECT_GT(d.y, 0.0f);
  EXPECT_NEAR(platform::Vec3Length(&d), 1.0f, 1e-5f);
  platform::Vector3 v = player->GetVelocity(nullptr);
  EXPECT_FLOAT_EQ(v.y, d.y);
  EXPECT_NEAR(player->GetRotation().x, std::asin(d.y), 1e-4f);

  while (player->userCounter <= 450) player->Think();
  EXPECT_EQ(player->state, 101);
  EXPECT_FLOAT_EQ(player->GetSpeed(), 0.6f);
  player->Think();  // age 451 hands over to the flight model
  EXPECT_EQ(player->state, 0);
  EXPECT_LT(player->GetDirection().y, 0.36f);
}

namespace {

// A small battle flown by scripted pad input: the player and three enemy fighters.
class ReplayRunTest : public ControlTest {
 protected:
  // Both the pool and the random generator go back to a fixed start, since a difference in either
  // would change the hashes. ClearPool also turns playback off.
  void Lay() {
    ClearPool();
    vke::srand(0);
    for (int32_t i = 0; i < 4; ++i) {
      CUnit& u = Add(i, {100.0f * i, 300, 400.0f * i, i == 0 ? 1 : 2, kUnitAttrAircraft | kUnitAttrTargetable,
                         i == 0 ? "_T_PLAYER" : "_T_ENEMY"});
      u.definition.stability = 70;
      u.definition.mobility = 80;
      u.definition.power = 900;
      u.definition.typeCode = 11;
      u.SetSpeed(0.5f);
      u.SetVelocity({0, 0, 1});
      u.userCounter = 10;
    }
    player = &g_BattlePart.units[0];
    g_Settings.padDevice = 1;
    g_Settings.padType = 2;
  }
  // Steps of pad input from a pattern; each step thinks every unit and hashes the world.
  std::vector<uint64_t> Fly(int32_t pattern) {
    std::vector<uint64_t> hashes;
    for (int32_t step = 0; step < 240; ++step) {
      platform::JoystickState& s = Pad().joystick;
      // The remainders keep the axes in range: x runs over -1000..1000 and y over -700..700.
      s.x = ((step * 37 + pattern * 101) % 2001) - 1000;
      s.y = ((step * 53 + pattern * 7) % 1401) - 700;
      s.z = ((step * 11 + pattern) % 601) - 300;
      s.rz = ((step * 29 + pattern * 3) % 1001) - 500;
      for (auto& b : s.buttons) b = 0;
      // Button 12 is down for 6 of every 40 steps, and button 16 for 9 of every 50.
      if ((step + pattern) % 40 < 6) s.buttons[12] = 0x80;
      if ((step + pattern) % 50 > 40) s.buttons[16] = 0x80;
      if (pattern && step % 3 == 0) s.buttons[28] = s.buttons[2] = 0x80;  // live only: never recorded
      g_Input.UpdateAll(0);
      for (int32_t i = 0; i < g_BattlePart.unitCount; ++i) g_BattlePart.units[i].Think();
      hashes.push_back(WorldHash());
    }
    return hashes;
  }
};

}  // namespace

TEST_F(ReplayRunTest, TwoRunsAndTheReplayGiveTheSameWorldAtEveryStep) {
  StartPad();
  Lay();
  g_Replay.Rewind(0);
  const std::vector<uint64_t> first = Fly(0);
  Lay();
  g_Replay.Rewind(0);
  EXPECT_EQ(Fly(0), first);

  // Playback of the recording, with other live input on the pad.
  Lay();
  g_Replay.Rewind(1);
  // Must come after Lay, which clears this flag; set earlier, the run would fly on live input.
  g_BattlePart.replayPlayback = 1;
  // Pattern 5 gives other axis and button values than pattern 0, so equal hashes can only come
  // from the recording.
  const std::vector<uint64_t> replayed = Fly(5);
  ASSERT_EQ(replayed.size(), first.size());
  // Stops at the first step that differs, which is where the cause has to be sought.
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(replayed[i], first[i]) << "step " << i;
  // The world did move: the hashes are not all one.
  EXPECT_NE(first.front(), first.back());
}
