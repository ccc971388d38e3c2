/*
 * Scripts raw keyboard and pad state through ScriptedRig, lets CInput poll it with UpdateAll, and
 * checks the buttons, axes, hold counts and force feedback that come out. The rig has to exist,
 * with its pads added, before CInput::Init, which gives the keyboard slot 0 and the pads the slots
 * after it. UpdateAll(0) reads the devices while UpdateAll(1) works on from the last state. Raw
 * pad button 0 arrives as button 8, since the lower numbers include directions from the hat.
 * Messages are checked by running a step with the game log open and reading the file back.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "platform/input/Keyboard.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/InputRig.h"

using vketest::ScriptedRig;

namespace {

// The slot of the first pad that sets up successfully, behind the keyboard in slot 0. The rig
// numbers its pads from 0, so rig pad 0 is normally this slot.
constexpr int kPad = 1;

// Runs body with the game log open and returns what it wrote.
template <class Body>
std::string LogOf(Body body) {
  vketest::ScopedTempDir dir;
  g_Log.Open("input.log");
  body();
  // Closed before reading, so that what was written is in the file.
  g_Log.Close();
  return vketest::ReadFile("input.log");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// The first pad fails while its format is set and the second while it is opened. Neither uses up a
// slot, so the third ends in slot 1 and slot 2 stays empty.
TEST(InputDevice, FailedSetupLeavesTheSlotToTheNextDevice) {
  ScriptedRig rig;
  rig.AddPad(false);
  rig.AddPad(false);
  rig.AddPad(false);
  rig.Pad(0).failFormat = true;
  rig.Pad(1).failOpen = true;
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  EXPECT_EQ(input.GetType(kPad), 4);
  EXPECT_EQ(input.GetType(2), 0);
  EXPECT_FALSE(input.GetDevice(2)->HasDevice());
  rig.Button(2, 0, true);
  // Rig pad 0 is one of the failed ones. Its button 1 would show as 9, and no slot may report it.
  rig.Button(0, 1, true);
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(kPad, 8), 128);
  EXPECT_EQ(input.IsDown(kInputAll, 9), 0);
}

// A hat angle of 0 is a real direction and shows as button 4, so a state filled with zeros would
// hold that button down. Devices that are empty or cleared must have the hat at rest instead.
TEST(InputDevice, EmptyAndClearedDevicesHoldNoHatButton) {
  CInputDevice empty;
  empty.SetEnabled(1);
  empty.Update(0);
  for (int b = 0; b < kInputButtons; ++b) EXPECT_EQ(empty.IsDown(b), 0) << b;

  ScriptedRig rig;
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  rig.Hat(0, 0);
  rig.Axis(0, 0, 1000);
  input.UpdateAll(0);
  ASSERT_EQ(input.IsDown(kPad, 4), 128);
  input.ClearState(-1);
  EXPECT_EQ(input.GetAxis(kPad, 100), 0);
  input.UpdateAll(1);  // the cleared state, not a fresh read
  EXPECT_EQ(input.IsDown(kPad, 4), 0);
  EXPECT_EQ(input.IsDown(kPad, 3), 0);
  // The rig still holds the hat. The clear also dropped the memory of the press, so a fresh read
  // counts as a new one.
  input.UpdateAll(0);
  EXPECT_EQ(input.IsPressed(kPad, 4), 128);  // still held: pressed again
}

// The rig lets the button go, but the skipped poll does not read it, so the button stays down. The
// frame still counts: the press is no longer new and the hold count goes to 2.
TEST(InputDevice, SkippedPollKeepsTheLastRead) {
  ScriptedRig rig;
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  rig.Button(0, 0, true);
  input.UpdateAll(0);
  rig.Button(0, 0, false);
  int reads = rig.Pad(0).reads;
  input.UpdateAll(1);
  EXPECT_EQ(rig.Pad(0).reads, reads);
  EXPECT_EQ(input.IsDown(kPad, 8), 128);
  EXPECT_EQ(input.IsPressed(kPad, 8), 0);
  EXPECT_EQ(input.GetDevice(kPad)->GetHoldCount(8), 2);
}

// The count wraps to 0 on the 256th update with the key still down. A zero hold count therefore
// does not mean released; IsDown answers that.
TEST(InputDevice, HoldCountWrapsAfter255) {
  ScriptedRig rig;
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  rig.Key(platform::kDikX, true);
  for (int i = 0; i < 255; ++i) input.UpdateAll(0);
  EXPECT_EQ(input.GetDevice(0)->GetHoldCount(9), 255);
  input.UpdateAll(0);
  EXPECT_EQ(input.GetDevice(0)->GetHoldCount(9), 0);
  EXPECT_EQ(input.IsDown(0, 9), 128);
}

TEST(InputDevice, LostDeviceReadsAsRestAndIsAcquiredAgain) {
  ScriptedRig rig;
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  rig.Button(0, 0, true);
  rig.Axis(0, 0, -1000);
  rig.Key(platform::kDikZ, true);
  input.UpdateAll(0);
  ASSERT_EQ(input.IsDown(kInputAll, 8), 128);

  rig.Pad(0).readResult = platform::InputResult::kInputLost;
  rig.backend.Device(0).readResult = platform::InputResult::kInputLost;
  int acquires = rig.Pad(0).acquires;
  std::string log = LogOf([&] {
    for (int i = 0; i < 3; ++i) input.UpdateAll(0);
  });
  // One attempt to acquire per update, so three for three updates, while the log mentions each
  // loss just once.
  EXPECT_EQ(rig.Pad(0).acquires, acquires + 3);
  EXPECT_EQ(input.IsDown(kInputAll, 8), 0);
  EXPECT_EQ(input.GetAxis(kPad, 100), 0);
  EXPECT_EQ(input.IsDown(kPad, 2), 0);
  EXPECT_EQ(Count(log, "ジョイスティックデバイスが入力フォーカスを失いました。復帰を試みます。\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "キーボードデバイスが入力フォーカスを失いました。復帰を試みます。\r\n"), 1u) << log;

  rig.Pad(0).readResult = platform::InputResult::kOk;
  input.UpdateAll(0);
  // The updates without a device counted as a release, so the button, held all along, reads as
  // newly pressed.
  EXPECT_EQ(input.IsPressed(kPad, 8), 128);
}

// Effects are created at the first PlayEffect, both at once, but only the one asked for starts.
// Later calls change the existing effect, so auto-centring is switched off a single time.
TEST(InputDevice, FirstEffectCreatesBothAndPlays) {
  ScriptedRig rig;
  rig.AddPad(true);
  rig.Pad(0).ffAxes = 3;  // counts as 2
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  int32_t direction[2] = {-1, 1};
  std::string log = LogOf([&] { EXPECT_EQ(input.PlayEffect(kPad, 0, direction, 20000, 10), 0); });
  EXPECT_TRUE(Contains(log, "対応しているフォースフィードバック：Sine\r\n"));
  EXPECT_TRUE(Contains(log, "対応しているフォースフィードバック：Constant\r\n"));
  const auto& pad = rig.Pad(0);
  EXPECT_EQ(pad.autocenterOffCalls, 1);
  ASSERT_EQ(pad.effects.size(), 2u);
  const auto& periodic = *pad.effects[0];
  const auto& constant = *pad.effects[1];
  EXPECT_EQ(periodic.parameters.kind, platform::EffectKind::kPeriodic);
  EXPECT_EQ(periodic.parameters.periodUs, 50000u);
  EXPECT_EQ(periodic.parameters.durationUs, 2000000u);
  EXPECT_EQ(periodic.parameters.gain, 10000u);
  EXPECT_EQ(periodic.parameters.axes, 2);
  EXPECT_EQ(periodic.parameters.magnitude, 10000);  // clamped
  EXPECT_EQ(periodic.parameters.direction[0], -1);
  EXPECT_EQ(periodic.parameters.direction[1], 1);
  EXPECT_EQ(periodic.starts, 1);
  EXPECT_EQ(constant.parameters.kind, platform::EffectKind::kConstant);
  EXPECT_EQ(constant.starts, 0);

  // The timer keeps the larger of what is left and what is asked: 10 against 4 stays 10, and 25
  // replaces it. Stopping with magnitude 0 leaves the timer at 25, and the restart asking for 1
  // frame does not shorten it.
  struct Step {
    int32_t magnitude, frames;
    bool withDirection;
    int32_t timer, starts, stops;
  } steps[] = {
      {-30000, 4, false, 10, 1, 0},  // playing: new magnitude, longer timer kept
      {5000, 25, true, 25, 1, 0},
      {0, 0, false, 25, 1, 1},     // magnitude 0 stops a playing effect
      {3000, 1, false, 25, 2, 1},  // a stopped effect starts again
  };
  int32_t newDirection[2] = {1, 0};
  for (const Step& s : steps) {
    EXPECT_EQ(input.PlayEffect(kPad, 0, s.withDirection ? newDirection : nullptr, s.magnitude, s.frames), 0);
    EXPECT_EQ(periodic.parameters.magnitude, std::clamp(s.magnitude, -10000, 10000));
    EXPECT_EQ(input.GetDevice(kPad)->GetEffectTimer(0), s.timer);
    EXPECT_EQ(periodic.starts, s.starts);
    EXPECT_EQ(periodic.stops, s.stops);
  }
  EXPECT_EQ(periodic.parameters.direction[0], 1);  // kept from the last call that gave one
  EXPECT_EQ(periodic.parameters.direction[1], 0);
  EXPECT_EQ(pad.autocenterOffCalls, 1);

  // The timer loses one per update: 24 updates take 25 down to 1 with the effect still playing,
  // and one more reaches 0 and stops it.
  for (int i = 0; i < 24; ++i) input.UpdateAll(0);
  EXPECT_TRUE(periodic.playing);
  input.UpdateAll(0);
  EXPECT_FALSE(periodic.playing);
  EXPECT_EQ(input.GetDevice(kPad)->GetEffectTimer(0), 0);
}

// Creation runs in order. If the periodic effect fails, the constant one is not made either; if
// the constant one fails, the periodic one stays usable. A pad that keeps its auto-centring gets a
// log line and still plays.
TEST(InputDevice, EffectCreationFailures) {
  struct Case {
    const char* name;
    int32_t ffAxes;
    bool failPeriodic, failConstant, autocenterWorks;
    int32_t result0, result1;
    size_t effects;
    bool autocenterLogged, failureLogged;
  } cases[] = {
      {"no force feedback", 0, false, false, false, -1, -1, 0, true, true},
      {"periodic fails", 2, true, false, true, -1, -1, 0, false, true},
      {"constant fails", 2, false, true, true, 0, -1, 1, false, true},
      {"auto-centre stays on", 2, false, false, false, 0, 0, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRig rig;
    rig.AddPad(false);
    rig.Pad(0).ffAxes = c.ffAxes;
    rig.Pad(0).failCreate[0] = c.failPeriodic;
    rig.Pad(0).failCreate[1] = c.failConstant;
    rig.Pad(0).autocenterWorks = c.autocenterWorks;
    CInput input;
    ASSERT_EQ(input.Init(nullptr, nullptr), 0);
    int32_t r0 = 0, r1 = 0;
    std::string log = LogOf([&] {
      r0 = input.PlayEffect(kPad, 0, nullptr, 10000, 5);
      r1 = input.PlayEffect(kPad, 1, nullptr, 10000, 5);
    });
    EXPECT_EQ(r0, c.result0);
    EXPECT_EQ(r1, c.result1);
    EXPECT_EQ(rig.Pad(0).effects.size(), c.effects);
    EXPECT_EQ(Contains(log, "オートセンター解除失敗\r\n"), c.autocenterLogged);
    // Two failing calls but one message.
    EXPECT_EQ(Count(log, "エフェクトを生成失敗[Pad]\r\n"), c.failureLogged ? 1u : 0u);
    input.UpdateAll(0);  // timers of effects that do not exist do nothing
  }
}

// The keyboard is a device, so the attempt is made and its failure logged under its name. Slot 5
// is empty and gives -1 without a word in the log.
TEST(InputDevice, KeyboardAndEmptySlotsPlayNoEffect) {
  ScriptedRig rig;
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  std::string log = LogOf([&] {
    EXPECT_EQ(input.PlayEffect(0, 0, nullptr, 10000, 5), -1);
    EXPECT_EQ(input.PlayEffect(5, 0, nullptr, 10000, 5), -1);
  });
  EXPECT_TRUE(Contains(log, "エフェクトを生成失敗[Keyboard]\r\n"));
  EXPECT_EQ(Count(log, "エフェクトを生成失敗"), 1u);
}
