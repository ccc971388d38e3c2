/*
 * Drives CInput through a rig that stands in for the keyboard and pads, and checks what it reports
 * for buttons, axes, key maps, groups, effects and bad indices. A test attaches its pads, calls
 * Init, changes raw state on the rig and runs UpdateAll before it reads the result, because button
 * and axis queries answer from the last update. Tests on the InputOnRig fixture run once per
 * backend, and the later plain tests build the rig they need themselves. A rig has to be in place
 * before Init and outlive the CInput that uses it, so it is declared first throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "platform/input/Keyboard.h"
#include "platform/system/MessageBox.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/InputRig.h"

using vketest::InputRig;
using vketest::ScriptedRig;

namespace {

// Slot numbers when the rig has a single keyboard: it takes slot 0 and the first pad slot 1. With
// two keyboards the pad moves to slot 2, so TwoKeyboardsAndOnePad uses plain numbers instead.
constexpr int kKeyboard = 0;
constexpr int kPad = 1;

// Step 0 makes UpdateAll poll the devices afresh, so hold counts, repeats and effect durations
// advance by one per round. Later steps of a frame are covered in
// KeyTapShorterThanAFrameIsOnePress.
void Frames(CInput& input, int n) {
  for (int i = 0; i < n; ++i) input.UpdateAll(0);
}

// The edge cases run against the scripted backend and against SDL's virtual joysticks.
class InputOnRig : public ::testing::TestWithParam<std::string> {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a rig that is not
  // ready.
  void SetUp() override {
    rig = vketest::MakeInputRig(GetParam());
    ASSERT_TRUE(rig->Ready());
  }
  // Attaches the pads asked for, then starts the manager.
  void Start(int pads = 1, bool forceFeedback = false) {
    // Pads go in before Init because Init is what enumerates them; one attached later has to be
    // handed to AddDevice.
    for (int i = 0; i < pads; ++i) rig->AddPad(forceFeedback);
    input = std::make_unique<CInput>();
    ASSERT_EQ(input->Init(nullptr, nullptr), 0);
  }

  // Members are destroyed in reverse order, so this has to stay above input.
  std::unique_ptr<InputRig> rig;
  std::unique_ptr<CInput> input;  // released before the rig
};

// The parameter doubles as the test name suffix, so a new backend name may hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, InputOnRig, ::testing::Values("scripted", "sdl"),
                         [](const auto& info) { return info.param; });

}  // namespace

TEST_P(InputOnRig, KeyboardComesFirstThenPads) {
  Start(2);
  // Type 3 is a keyboard, 4 a pad and 0 an empty slot.
  EXPECT_EQ(input->GetType(kKeyboard), 3);
  EXPECT_EQ(input->GetType(1), 4);
  EXPECT_EQ(input->GetType(2), 4);
  EXPECT_EQ(input->GetType(3), 0);
}

TEST_P(InputOnRig, StickButtonsSwitchWithHysteresis) {
  Start();
  // Device -1 and axis -1 address all of them. A dead zone of 0 keeps scaling out of the way, so
  // the raw values below meet the thresholds unchanged.
  input->SetDeadZone(-1, -1, 0);
  // A direction goes down beyond 500 and is let go below 400; in between it keeps its state. So
  // -450 stays held after -600, while -500 after the release at -399 is not enough and -501 is.
  // Negative values drive buttons 2 (axis 0) and 0 (axis 1), positive ones 3 and 1.
  struct Case {
    int axis;
    int button;
    std::vector<std::pair<int32_t, bool>> steps;  // axis value, button held after it
  } cases[] = {
      {0, 2, {{0, false}, {-600, true}, {-450, true}, {-400, true}, {-399, false}, {-500, false}, {-501, true}}},
      {0, 3, {{500, false}, {501, true}, {400, true}, {399, false}, {450, false}}},
      {1, 0, {{-501, true}, {-399, false}, {1000, false}}},
      {1, 1, {{1000, true}, {400, true}, {399, false}, {-1000, false}}},
  };
  for (const Case& c : cases) {
    for (const auto& [value, held] : c.steps) {
      rig->Axis(0, c.axis, value);
      Frames(*input, 1);
      EXPECT_EQ(input->IsDown(kPad, c.button) != 0, held) << "button " << c.button << " at " << value;
    }
    // The first case ends with its button still held, so the stick is centred and a frame run
    // before the next case starts.
    rig->Axis(0, c.axis, 0);
    Frames(*input, 1);
  }
}

TEST_P(InputOnRig, HatGivesButtonsFourToSeven) {
  Start();
  // Angles are hundredths of a degree clockwise from up. An exact diagonal gives two buttons, as
  // 4500 gives up and right (0b1001). A near miss gives one: 4400 is up, 4600 is right. 36000 and
  // -2 lie outside the range and give none.
  struct Case {
    int32_t angle;
    unsigned buttons;  // bit n = virtual button 4 + n (4 up, 5 down, 6 left, 7 right)
  } cases[] = {
      {-1, 0},         {0, 0b0001},     {4500, 0b1001},  {9000, 0b1000},  {13500, 0b1010},
      {18000, 0b0010}, {22500, 0b0110}, {27000, 0b0100}, {31500, 0b0101}, {36000, 0},
      {35999, 0b0001}, {4400, 0b0001},  {4600, 0b1000},  {100, 0b0001},   {-2, 0},
  };
  for (const Case& c : cases) {
    // A rig that cannot report free angles is left with the eight multiples of 4500 from 0 to
    // 31500.
    if (!rig->AnyAngle() && (c.angle < -1 || c.angle % 4500 != 0 || c.angle > 31500)) continue;
    rig->Hat(0, c.angle);
    Frames(*input, 1);
    unsigned got = 0;
    for (int n = 0; n < 4; ++n)
      if (input->IsDown(kPad, 4 + n)) got |= 1u << n;
    EXPECT_EQ(got, c.buttons) << c.angle;
  }
}

TEST_P(InputOnRig, DeadZonesScaleWhatIsLeft) {
  Start();
  // The range beyond the dead zone is stretched back to 0..1000: (|raw| - zone) * 1000 / (1000 -
  // zone), with the sign kept. Zone 200 and raw 600 give 400 * 1000 / 800 = 500; zone 100 and raw
  // -550 give -500. A raw value equal to the zone still reads 0.
  struct Case {
    int32_t deadZone, set;  // set: the value asked for; the dead zone stays within 0..999
    int axis;
    int32_t raw, value;
  } cases[] = {
      {200, 200, 0, 600, 500},   {200, 200, 0, 150, 0},     {200, 200, 0, -600, -500},  {200, 200, 0, 200, 0},
      {200, 200, 0, 1000, 1000}, {0, 0, 1, -1000, -1000},   {999, 1000, 0, 1000, 1000}, {999, 5000, 0, 998, 0},
      {0, -7, 2, 300, 300},      {100, 100, 3, -550, -500}, {500, 500, 4, 750, 500},
  };
  for (const Case& c : cases) {
    // The limit of 999 keeps the divisor at 1 or more, so even the widest dead zone lets full
    // deflection through as 1000.
    input->SetDeadZone(kPad, c.axis, c.set);
    EXPECT_EQ(input->GetDevice(kPad)->GetDeadZone(c.axis), c.deadZone);
    rig->Axis(0, c.axis, c.raw);
    Frames(*input, 1);
    // GetAxis takes codes from 100 up, whereas SetDeadZone and GetDeadZone take the bare axis
    // index.
    EXPECT_EQ(input->GetAxis(kPad, 100 + c.axis), c.value) << "axis " << c.axis << " raw " << c.raw;
    rig->Axis(0, c.axis, 0);
  }
}

TEST_P(InputOnRig, RotationZAndSliderShareAxisFiveWithinRange) {
  Start();
  input->SetDeadZone(kPad, 5, 0);
  // The two raw values are added and then clamped to -1000..1000: 300 + 400 is 700, 800 + 800
  // stops at 1000, and opposite full deflections cancel out.
  struct Case {
    int32_t rz, slider, value;
  } cases[] = {{300, 400, 700}, {800, 800, 1000}, {-1000, -1000, -1000}, {1000, -1000, 0}};
  for (const Case& c : cases) {
    rig->Axis(0, 5, c.rz);
    rig->Axis(0, 6, c.slider);
    Frames(*input, 1);
    EXPECT_EQ(input->GetAxis(kPad, 105), c.value);
  }
}

TEST_P(InputOnRig, HeldButtonRepeatsOnTheSchedule) {
  Start();
  rig->Button(0, 0, true);  // pad button 0 is virtual button 8
  rig->Key(platform::kDikZ, true);
  std::vector<int> padFrames, keyFrames;
  for (int frame = 1; frame <= 70; ++frame) {
    Frames(*input, 1);
    if (input->IsRepeat(kPad, 8)) padFrames.push_back(frame);
    if (input->IsRepeat(kKeyboard, 8)) keyFrames.push_back(frame);
    EXPECT_EQ(input->IsPressed(kPad, 8) != 0, frame == 1);
  }
  // The first frame counts as a repeat, the next comes at frame 20, and then the gap shrinks: 5
  // frames up to 40, 4 up to 60, and 3 after that.
  const std::vector<int> expected = {1, 20, 25, 30, 35, 40, 44, 48, 52, 56, 60, 63, 66, 69};
  EXPECT_EQ(padFrames, expected);
  EXPECT_EQ(keyFrames, expected);
  rig->Button(0, 0, false);
  // The frame after letting go reports the release edge as 128 and has already put the hold count
  // back to 0, so a new press starts the schedule from the beginning.
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(kPad, 8), 0);
  EXPECT_EQ(input->GetDevice(kPad)->IsReleased(8), 128);
  EXPECT_EQ(input->GetDevice(kPad)->GetHoldCount(8), 0);
  EXPECT_EQ(input->IsRepeat(kPad, 8), 0);
}

TEST_P(InputOnRig, ArrowsAndKeypadDriveTheKeyboardAxes) {
  Start(0);
  using namespace platform;
  // Left and up are negative. Keys on one axis add up before the clamp, so right with keypad 6
  // stays at 1000 and up with down gives 0. The keypad corners move both axes at once, and keypad
  // 5 forces both to 0 even with arrows held.
  struct Case {
    std::vector<uint8_t> keys;
    int32_t x, y;
  } cases[] = {
      {{kDikUp}, 0, -1000},
      {{kDikDown}, 0, 1000},
      {{kDikLeft}, -1000, 0},
      {{kDikRight, kDikNumpad6}, 1000, 0},  // clamped
      {{kDikUp, kDikDown}, 0, 0},
      {{kDikNumpad7}, -1000, -1000},
      {{kDikNumpad9}, 1000, -1000},
      {{kDikNumpad1}, -1000, 1000},
      {{kDikNumpad3, kDikNumpad2}, 1000, 1000},
      {{kDikNumpad5, kDikLeft, kDikUp}, 0, 0},
      {{kDikNumpad8, kDikNumpad4}, -1000, -1000},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    for (uint8_t k : c.keys) rig->Key(k, true);
    Frames(*input, 1);
    EXPECT_EQ(input->GetAxis(kKeyboard, 100), c.x) << c.keys.size();
    EXPECT_EQ(input->GetAxis(kKeyboard, 101), c.y) << c.keys.size();
    EXPECT_EQ(input->GetAxis(kKeyboard, 102), 0);
    // No frame is needed after letting go: the next case's update sees its own keys alone.
    for (uint8_t k : c.keys) rig->Key(k, false);
  }
  // The arrows are the keyboard's stick: up is button 0.
  rig->Key(kDikUp, true);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(kKeyboard, 0), 128);
  EXPECT_EQ(input->IsDown(kKeyboard, 4), 0);  // no hat
}

TEST_P(InputOnRig, DefaultKeyMaps) {
  Start();
  // Key 255 means that nothing is assigned. The pad starts with its raw buttons 0 and 1 on virtual
  // buttons 8 and 9, leaves 10 to 15 unassigned, and maps the listed buttons from 16 up to their
  // own numbers. The keyboard does the same for the listed numbers without a default key, such as
  // 16, 23 and 40.
  struct Case {
    int button;
    int32_t keyboard, pad;
  } cases[] = {
      {8, 0x2C, 0},    {9, 0x2D, 1},    {10, 0x2E, 255}, {11, 0x2F, 255}, {12, 0x1E, 255},
      {13, 0x1F, 255}, {14, 0x20, 255}, {15, 0x21, 255}, {16, 16, 16},    {23, 23, 23},
      {24, 0x01, 24},  {25, 0x39, 25},  {26, 0x9D, 26},  {27, 0x1D, 27},  {28, 0x3B, 28},
      {29, 0x3C, 29},  {30, 0x3D, 30},  {31, 0x3E, 31},  {40, 40, 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input->GetKey(kKeyboard, c.button), c.keyboard) << c.button;
    EXPECT_EQ(input->GetKey(kPad, c.button), c.pad) << c.button;
  }
  // Raw keys and pad buttons reach their virtual buttons.
  rig->Key(platform::kDikRightControl, true);
  rig->Button(0, 17, true);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(kKeyboard, 26), 128);
  EXPECT_EQ(input->IsDown(kPad, 17), 128);
  // Button 10 has no key by default, so the held raw button must not show up there.
  EXPECT_EQ(input->IsDown(kPad, 10), 0);
}

TEST_P(InputOnRig, GroupsOrButtonsAndSumAxes) {
  Start();
  rig->Key(platform::kDikZ, true);
  Frames(*input, 1);
  // 128 is the value for down, for a group as for a single device.
  EXPECT_EQ(input->IsDown(kInputKeyboards, 8), 128);
  EXPECT_EQ(input->IsDown(kInputPads, 8), 0);
  EXPECT_EQ(input->IsDown(kInputAll, 8), 128);
  EXPECT_EQ(input->IsPressed(-9, 8), 128);  // any other negative index is every device
  rig->Key(platform::kDikZ, false);
  rig->Button(0, 0, true);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(kInputKeyboards, 8), 0);
  EXPECT_EQ(input->IsDown(kInputPads, 8), 128);

  rig->Key(platform::kDikLeft, true);
  rig->Axis(0, 0, -1000);
  Frames(*input, 1);
  // The keyboard and the pad both push fully left here. Their sum of -2000 is clamped to -1000,
  // and in the next step -1000 and 1000 cancel to 0.
  EXPECT_EQ(input->GetAxis(kInputAll, 100), -1000);
  EXPECT_EQ(input->GetAxis(kInputKeyboards, 100), -1000);
  rig->Axis(0, 0, 1000);
  Frames(*input, 1);
  EXPECT_EQ(input->GetAxis(kInputAll, 100), 0);
}

TEST_P(InputOnRig, DisabledKeyboardsAreSilentWhilePadsWork) {
  Start();
  EXPECT_EQ(input->SetEnabled(kInputKeyboards, 0), 0);
  rig->Key(platform::kDikZ, true);
  rig->Key(platform::kDikLeft, true);
  // Raw button 1 is virtual button 9, which the disabled keyboards do not touch, so the group of
  // all devices must still report it.
  rig->Button(0, 1, true);
  Frames(*input, 3);
  EXPECT_EQ(input->IsDown(kInputAll, 8), 0);
  EXPECT_EQ(input->IsPressed(kKeyboard, 8), 0);
  EXPECT_EQ(input->IsRepeat(kKeyboard, 8), 0);
  EXPECT_EQ(input->GetAxis(kKeyboard, 100), 0);
  EXPECT_EQ(input->IsDown(kInputAll, 9), 128);
  // It kept updating all the while.
  EXPECT_EQ(input->SetEnabled(kKeyboard, 1), 0);
  // SetEnabled on one device returns the state it had before: 0 for the call that switches the
  // keyboard back on, 1 for this repeat.
  EXPECT_EQ(input->SetEnabled(kKeyboard, 1), 1);
  EXPECT_EQ(input->IsDown(kKeyboard, 8), 128);
  // The press edge belonged to the first of the three frames run while disabled, so enabling the
  // keyboard does not bring it back. The hold count of 3 below comes from those same frames.
  EXPECT_EQ(input->IsPressed(kKeyboard, 8), 0);
  EXPECT_EQ(input->GetDevice(kKeyboard)->GetHoldCount(8), 3);
}

TEST_P(InputOnRig, LearnKeySwapsWithTheButtonThatHadTheKey) {
  Start();
  rig->Key(platform::kDikSpace, true);
  // No frame has run since the key went down: LearnKey takes its own reading of the device. Space
  // belonged to button 25, which receives button 8's old key 0x2C in exchange, so no key ends up
  // on two buttons.
  input->LearnKey(kKeyboard, 8);
  EXPECT_EQ(input->GetKey(kKeyboard, 8), 0x39);
  EXPECT_EQ(input->GetKey(kKeyboard, 25), 0x2C);
  EXPECT_EQ(input->IsDown(kKeyboard, 8), 0);  // buttons wait for the next update
  rig->Key(platform::kDikSpace, false);

  // Nothing held: nothing changes.
  input->LearnKey(kPad, 12);
  EXPECT_EQ(input->GetKey(kPad, 12), 255);
  // Two pad buttons held: the higher one is learnt; button 8 had none of them.
  rig->Button(0, 3, true);
  rig->Button(0, 20, true);
  input->LearnKey(kPad, 8);
  EXPECT_EQ(input->GetKey(kPad, 8), 20);
  // Raw button 20 sat on virtual button 20, which now gets raw button 0, the one button 8 had
  // before.
  EXPECT_EQ(input->GetKey(kPad, 20), 0);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(kPad, 8), 128);
}

TEST_P(InputOnRig, SeventeenthDeviceIsNotAdded) {
  Start(16);  // with the keyboard, 17 devices
  for (int n = 0; n < kInputDevices; ++n) EXPECT_EQ(input->GetType(n), n == 0 ? 3 : 4) << n;
  // Rig pads count from 0 and slots from the keyboard, so pad 14 lands in slot 15, the last one,
  // and pad 15 would need slot 16.
  rig->Button(15, 0, true);  // the pad that found no slot
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(kInputPads, 8), 0);
  rig->Button(14, 0, true);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(15, 8), 128);
  // The count of opens exists on the scripted rig alone; the cast gives null for the other backend
  // and the check is passed over.
  if (auto* scripted = dynamic_cast<ScriptedRig*>(rig.get())) {
    EXPECT_EQ(scripted->Pad(15).opens, 0);
  }
}

TEST_P(InputOnRig, ForceFeedbackPadsComeBeforeOtherPads) {
  // Start gives its pads the same kind, so this test attaches its own. The plain pad comes first
  // on purpose: slot order must follow force feedback rather than the order of attachment.
  rig->AddPad(false);
  rig->AddPad(true);
  input = std::make_unique<CInput>();
  ASSERT_EQ(input->Init(nullptr, nullptr), 0);
  EXPECT_EQ(input->GetType(3), 0);  // found by both pad enumerations, added once
  // Rig pad 1 has force feedback and answers in slot 1; rig pad 0 is pushed back to slot 2.
  rig->Button(1, 0, true);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(1, 8), 128);
  EXPECT_EQ(input->IsDown(2, 8), 0);
  rig->Button(0, 1, true);
  Frames(*input, 1);
  EXPECT_EQ(input->IsDown(2, 9), 128);
  EXPECT_EQ(input->IsDown(1, 9), 0);
}

TEST_P(InputOnRig, EffectsReachTheForceFeedbackPad) {
  Start(1, true);
  int32_t direction[2] = {1, -1};
  // The arguments after the direction are the strength, where 10000 is full, and the duration in
  // frames. Effects 0 and 1 exist; other numbers return -1.
  EXPECT_EQ(input->PlayEffect(kPad, 0, direction, 10000, 10), 0);
  EXPECT_EQ(input->PlayEffect(kPad, 1, nullptr, 5000, 3), 0);
  EXPECT_EQ(input->PlayEffect(kPad, 2, nullptr, 5000, 3), -1);
  if (auto* sdl = dynamic_cast<vketest::SdlRig*>(rig.get())) {
    auto& rumbles = sdl->pads[0]->rumbles;
    ASSERT_FALSE(rumbles.empty());
    // Effect 1 drives the first motor value and effect 0 the second. Strength 5000 of 10000
    // becomes half of 65535, cut to 32767, and 10000 becomes 65535.
    EXPECT_EQ(rumbles.back(), std::make_pair(Uint16(32767), Uint16(65535)));
    Frames(*input, 3);  // the constant force runs out
    EXPECT_EQ(rumbles.back(), std::make_pair(Uint16(0), Uint16(65535)));
    // Three frames have passed already, so seven more finish the ten asked for by effect 0.
    Frames(*input, 7);
    EXPECT_EQ(rumbles.back(), std::make_pair(Uint16(0), Uint16(0)));
  } else {
    auto& pad = static_cast<ScriptedRig&>(*rig).Pad(0);
    ASSERT_EQ(pad.effects.size(), 2u);
    EXPECT_TRUE(pad.effects[0]->playing && pad.effects[1]->playing);
    Frames(*input, 3);
    EXPECT_FALSE(pad.effects[1]->playing);
    EXPECT_TRUE(pad.effects[0]->playing);
    Frames(*input, 7);
    EXPECT_FALSE(pad.effects[0]->playing);
  }
}

// Key events pushed through SDL's queue between two frames, the devices updated as a frame does
// (a poll, then its further logic steps on the same read): a tap whose down and up both come
// before the frame is one press, seen by the frame's first step only and released at the next
// frame; a held key does what it did.
TEST(Input, KeyTapShorterThanAFrameIsOnePress) {
  vketest::SdlRig rig;
  ASSERT_TRUE(rig.Ready());
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  // The expected values belong to the frame's first step. The second step repeats held but must
  // show neither edge, since it works on the same read.
  struct Step {
    const char* keys;  // before the frame: 'd' down, 'u' up
    int32_t held, pressed, released;
  };
  // In the tap case the key is already up when the frame polls, yet held and pressed are both 128,
  // and the release waits for the next frame. In the case that ends held, the last down keeps the
  // button on, so no release comes until the later up.
  struct Case {
    const char* name;
    std::vector<Step> frames;
  } cases[] = {
      {"tap", {{"du", 128, 128, 0}, {"", 0, 0, 128}, {"", 0, 0, 0}}},
      {"two taps", {{"dudu", 128, 128, 0}, {"", 0, 0, 128}}},
      {"tap, then held", {{"dud", 128, 128, 0}, {"", 128, 0, 0}, {"u", 0, 0, 128}}},
      {"held", {{"d", 128, 128, 0}, {"", 128, 0, 0}, {"", 128, 0, 0}, {"u", 0, 0, 128}, {"", 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const Step& s = c.frames[f];
      for (const char* k = s.keys; *k; ++k) rig.Key(platform::kDikZ, *k == 'd');
      for (int step = 0; step < 2; ++step) {
        input.UpdateAll(step);
        int32_t held[32], pressed[32];
        // Asking for 32 buttons covers button 8, the Z key. An output that is not wanted may be
        // null.
        input.ReadButtons(kInputKeyboards, 32, held, pressed, nullptr);
        EXPECT_EQ(held[8], s.held) << f << " " << step;
        EXPECT_EQ(pressed[8], step == 0 ? s.pressed : 0) << f << " " << step;
        EXPECT_EQ(input.GetDevice(kKeyboard)->IsReleased(8), step == 0 ? s.released : 0) << f << " " << step;
      }
    }
  }
}

// Scripted-only cases: several keyboards, faults, and what the SDL backend cannot act out.

TEST(Input, TwoKeyboardsAndOnePad) {
  // The scripted rig brings one keyboard of its own as backend device 0. The added one becomes
  // device 1 and the pad comes after both.
  ScriptedRig rig;
  rig.backend.AddKeyboard("Second");
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  ASSERT_EQ(input.GetType(1), 3);
  ASSERT_EQ(input.GetType(2), 4);
  for (int keyboard : {0, 1}) {
    rig.backend.Device(keyboard).keys[platform::kDikZ] = 0x80;
    input.UpdateAll(0);
    EXPECT_EQ(input.IsDown(kInputKeyboards, 8), 128) << keyboard;
    EXPECT_EQ(input.IsDown(kInputPads, 8), 0);
    // Let go before the next round, so that the group's answer rests on one keyboard at a time.
    rig.backend.Device(keyboard).keys[platform::kDikZ] = 0;
  }
  rig.Button(0, 0, true);
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(kInputKeyboards, 8), 0);
  EXPECT_EQ(input.IsDown(kInputPads, 8), 128);
  // Group writes reach only the group.
  EXPECT_EQ(input.SetKey(kInputPads, 30, 2), 0);
  EXPECT_EQ(input.GetKey(2, 30), 2);
  // 0x3D is the keyboard's default for button 30, untouched by the write to the pads.
  EXPECT_EQ(input.GetKey(0, 30), 0x3D);
}

// The one-pass read must give what the per-button calls give, for every device and group,
// through presses, holds long enough to repeat, releases and a disabled device.
TEST(Input, ReadButtonsMatchesTheSingleCalls) {
  ScriptedRig rig;
  rig.backend.AddKeyboard("Second");
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  const uint8_t keys[] = {platform::kDikZ, platform::kDikX, platform::kDikUp, platform::kDikF1};
  for (int frame = 0; frame < 90; ++frame) {
    // Key k changes phase every k + 3 frames and is down for three phases out of four. The writes
    // alternate between the two keyboards, so their states drift apart and the groups have
    // something to merge.
    for (int k = 0; k < 4; ++k) rig.backend.Device(frame % 2).keys[keys[k]] = (frame / (k + 3)) % 4 != 0 ? 0x80 : 0;
    // Thirty frames held in a row reach the repeats at 20, 25 and 30, and the twenty frames off
    // give a release.
    rig.Button(0, 1, frame % 50 < 30);
    rig.Axis(0, 1, frame % 7 < 3 ? -1000 : 0);
    if (frame == 60) input.SetEnabled(1, 0);
    input.UpdateAll(0);
    // Besides the live devices this takes in empty slots (3 and 15), the first index out of range
    // (16), the three groups and an arbitrary negative index.
    for (int32_t device : {0, 1, 2, 3, 15, 16, kInputAll, kInputKeyboards, kInputPads, -9}) {
      int32_t held[40], pressed[40], repeat[40];
      // The filler is no valid answer, so an entry that ReadButtons leaves unwritten fails the
      // comparison.
      std::fill(std::begin(repeat), std::end(repeat), 77);
      input.ReadButtons(device, 40, held, pressed, repeat);
      for (int32_t b = 0; b < 40; ++b) {
        ASSERT_EQ(held[b], input.IsDown(device, b)) << frame << " " << device << " " << b;
        ASSERT_EQ(pressed[b], input.IsPressed(device, b)) << frame << " " << device << " " << b;
        ASSERT_EQ(repeat[b], input.IsRepeat(device, b)) << frame << " " << device << " " << b;
      }
      input.ReadButtons(device, 40, nullptr, pressed, nullptr);
      for (int32_t b = 0; b < 40; ++b) ASSERT_EQ(pressed[b], input.IsPressed(device, b));
    }
  }
}

// Empty slots skip their updates once at rest; a device set up in one later reads at once,
// and a released one holds none of the keys it held.
TEST(Input, DeviceAddedToAnIdleSlotReadsAtOnce) {
  ScriptedRig rig;
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  // Two updates bring the empty slots to rest, which is the state in which they skip their work.
  input.UpdateAll(0);
  input.UpdateAll(0);
  // Init has already enumerated, so the new pad is unknown to the manager until its record goes to
  // AddDevice.
  int pad = rig.AddPad(false);
  rig.Button(pad, 0, true);
  platform::InputDeviceRecord record = rig.backend.Device(rig.pads[0]).record;
  ASSERT_EQ(input.AddDevice(record), 1);
  ASSERT_EQ(input.GetType(1), 4);
  // A single update has to deliver both the state and the press edge; a slot still treated as idle
  // would miss them.
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(1, 8), 128);
  EXPECT_EQ(input.IsPressed(1, 8), 128);
  input.Release();
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(kInputAll, 8), 0);
}

TEST(Input, EveryIndexIsChecked) {
  ScriptedRig rig;
  rig.AddPad(true);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  // The button stays held through the calls below, so a bad index that cleared or remapped this
  // pad would show in the final check.
  rig.Button(0, 0, true);
  input.UpdateAll(0);
  ASSERT_EQ(input.IsDown(1, 8), 128);
  // 16 is the first index past the slots, and the largest int32_t catches arithmetic done before
  // the range check.
  for (int32_t device : {16, 17, 1000, 0x7FFFFFFF}) {
    EXPECT_EQ(input.IsDown(device, 8), 0);
    EXPECT_EQ(input.IsPressed(device, 8), 0);
    EXPECT_EQ(input.IsRepeat(device, 8), 0);
    EXPECT_EQ(input.GetAxis(device, 100), 0);
    EXPECT_EQ(input.GetType(device), 0);
    EXPECT_STREQ(input.GetName(device), "");
    EXPECT_EQ(input.GetKey(device, 8), 255);
    EXPECT_EQ(input.SetKey(device, 8, 1), 0);
    EXPECT_EQ(input.SetEnabled(device, 0), 0);
    EXPECT_EQ(input.SetDeadZone(device, 0, 5), 0);
    EXPECT_EQ(input.PlayEffect(device, 0, nullptr, 100, 1), -1);
    EXPECT_EQ(input.GetDevice(device), nullptr);
    // These two return nothing; the point is that they leave the devices alone.
    input.LearnKey(device, 8);
    input.ClearState(device);
  }
  for (int32_t button : {-1, 64, 1000}) {
    EXPECT_EQ(input.IsDown(1, button), 0);
    EXPECT_EQ(input.IsDown(kInputAll, button), 0);
    EXPECT_EQ(input.GetKey(1, button), 255);
    // A bad button on a valid device gives -1, while a bad device above gave 0.
    EXPECT_EQ(input.SetKey(1, button, 3), -1);
    input.LearnKey(1, button);
  }
  // Keys run from 0 to 255, so these are the values just outside on both sides.
  EXPECT_EQ(input.SetKey(1, 8, 256), -1);
  EXPECT_EQ(input.SetKey(1, 8, -1), -1);
  // Valid axis codes are 100 to 105; 99 and 106 are the neighbours, and the bare index 0 is not
  // accepted here.
  for (int32_t axis : {99, 106, 0, -100}) EXPECT_EQ(input.GetAxis(1, axis), 0);
  EXPECT_EQ(input.SetDeadZone(1, 6, 100), -1);
  EXPECT_EQ(input.PlayEffect(1, -1, nullptr, 100, 1), -1);
  EXPECT_EQ(input.PlayEffect(1, 2, nullptr, 100, 1), -1);
  // Nothing above reached the pad.
  EXPECT_EQ(input.IsDown(1, 8), 128);
  // Effects are created by the first valid PlayEffect, so an empty list shows that the refused
  // calls stopped before the device.
  EXPECT_TRUE(rig.Pad(0).effects.empty());
}

TEST(Input, SetDeadZoneForOneOrEveryDevice) {
  ScriptedRig rig;
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  // For one axis of one device the return value is the old dead zone, here the default of 200.
  // With axis -1 it is the 100 just set, and for device -1 it is 0.
  EXPECT_EQ(input.SetDeadZone(1, 2, 300), 200);
  EXPECT_EQ(input.SetDeadZone(1, -1, 100), 100);
  EXPECT_EQ(input.SetDeadZone(-1, 3, 50), 0);
  EXPECT_EQ(input.GetDevice(0)->GetDeadZone(3), 50);
  // Slot 9 is empty but takes the setting as well.
  EXPECT_EQ(input.GetDevice(9)->GetDeadZone(3), 50);
  EXPECT_EQ(input.GetDevice(1)->GetDeadZone(2), 100);
}

TEST(Input, InitFailureShowsTheMessage) {
  ScriptedRig rig;
  rig.backend.initWorks = false;
  std::vector<std::string> boxes;
  // Records caption, text and flags in place of showing a box, and answers OK so that Init can
  // carry on.
  platform::SetMessageBoxHook([&](const char* text, const char* caption, unsigned flags) {
    boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(flags));
    return platform::kIdOk;
  });
  CInput input;
  EXPECT_EQ(input.Init(nullptr, nullptr), 1);
  // The hook refers to the local list, so it is removed before the first ASSERT can leave the
  // test.
  platform::SetMessageBoxHook(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("VantorikEditor3|DirectInput5の初期化に失敗しました。|16"));
  EXPECT_EQ(input.GetType(0), 0);
  // Init gave up before opening the keyboard that the rig offers.
  EXPECT_EQ(rig.backend.Device(0).opens, 0);
}

TEST(Input, EnumerationIsLoggedAndDuplicatesSkipped) {
  vketest::ScopedTempDir dir;
  ScriptedRig rig;
  rig.AddPad(true);
  CInput input;
  g_Log.Open("input.log");
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  // A device already held counts as success, but it is not opened a second time, as the count of
  // opens below shows.
  EXPECT_EQ(input.AddDevice(rig.Pad(0).record), 1);  // already held
  g_Log.Close();
  EXPECT_EQ(rig.Pad(0).opens, 1);
  std::string log = vketest::ReadFile("input.log");
  // The pad has force feedback and is found by both pad enumerations, yet it is listed once.
  const std::string expected = std::string("\r\n--------- 入力デバイスを列挙します --------\r\n") +
                               "[Keyboard]-[Keyboard]    キーボード系デバイス\r\n" +
                               "[Pad]-[Pad]    ジョイスティック系デバイス\r\n" +
                               "--------- 入力デバイスの列挙終了 --------\r\n";
  // A search rather than an exact match, because the log also holds its own opening and closing
  // lines.
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

TEST(Input, ReleaseClosesDevicesAndTheService) {
  ScriptedRig rig;
  rig.AddPad(true);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  // One call creates both effects, which gives Release something to free.
  input.PlayEffect(1, 0, nullptr, 100, 5);
  ASSERT_EQ(rig.Pad(0).effects.size(), 2u);
  input.Release();
  EXPECT_FALSE(rig.Pad(0).open);
  EXPECT_FALSE(rig.backend.Device(0).open);
  EXPECT_TRUE(rig.Pad(0).effects[0]->released);
  EXPECT_EQ(rig.backend.shutdowns, 1);
  // Updating after Release must still work, with no device left to read.
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(kInputAll, 4), 0);
}

TEST(Input, UnpluggedPadComesBackWhenPluggedInAgain) {
  vketest::SdlRig rig;
  ASSERT_TRUE(rig.Ready());
  rig.AddPad(false);
  CInput input;
  ASSERT_EQ(input.Init(nullptr, nullptr), 0);
  rig.Button(0, 0, true);
  input.UpdateAll(0);
  ASSERT_EQ(input.IsDown(kPad, 8), 128);
  rig.pads[0]->Detach();
  // Losing the pad counts as letting go: the held button drops and its release edge is reported in
  // the same update.
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(kPad, 8), 0);
  EXPECT_EQ(input.GetDevice(kPad)->IsReleased(8), 128);
  rig.pads[0] = std::make_unique<vketest::VirtualPad>();
  rig.Button(0, 0, true);
  // The button has to be back by the second update, in the same slot and without another Init.
  input.UpdateAll(0);
  input.UpdateAll(0);
  EXPECT_EQ(input.IsDown(kPad, 8), 128);
}
