/*
 * Checks the SDL input backend and the keyboard table against simulated input. A pad test attaches
 * VirtualPad objects, enumerates device records, opens one by its instance GUID, acquires it and
 * compares what it reads with what the pad was set to. The keyboard tests turn SDL scancodes into
 * DIK codes and read a table indexed by them, where 0x80 means down and 0 means up. Backend and
 * table outlive a single test, so the fixture pairs Init with Shutdown, and SdlJoysticks clears
 * the table at both ends of its life.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/input/InputBackend.h"
#include "platform/input/Keyboard.h"
#include "platform/input/SdlInput.h"
#include "tests/platform/InputVirtualPad.h"

using platform::InputDeviceRecord;
using platform::InputEnumeration;
using platform::InputResult;
using platform::JoystickState;
using vketest::VirtualPad;

namespace {

std::vector<InputDeviceRecord> Enumerate(InputEnumeration kind) {
  std::vector<InputDeviceRecord> out;
  // The callback returns true after storing a record so that the enumeration goes on to the next
  // one; the pad counts below rely on it.
  platform::SdlInputBackend().Enumerate(kind, [&](const InputDeviceRecord& r) {
    out.push_back(r);
    return true;
  });
  return out;
}

// The member sdl_ is built before SetUp and destroyed after TearDown, so SDL's joystick subsystem
// is up for both Init and Shutdown of the backend.
class SdlInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
    ASSERT_TRUE(platform::SdlInputBackend().Init());
  }
  void TearDown() override { platform::SdlInputBackend().Shutdown(); }

  // Opens the nth pad in enumeration order, ready to read. It returns null if there are too few
  // pads or Open fails, so callers assert on the result. EXPECT is used inside because gtest's
  // ASSERT macros need a function returning void.
  std::unique_ptr<platform::InputDevice> OpenPad(int nth) {
    auto pads = Enumerate(InputEnumeration::kJoysticks);
    if (nth >= static_cast<int>(pads.size())) return nullptr;
    auto device = platform::SdlInputBackend().Open(pads[static_cast<size_t>(nth)].instanceGuid);
    if (device) {
      EXPECT_TRUE(device->SetFormat(platform::kInputTypeJoystick));
      EXPECT_TRUE(device->Acquire());
    }
    return device;
  }

  vketest::SdlJoysticks sdl_;
};

}  // namespace

// The table pairs SDL scancodes with the DIK codes they must give. The last two entries,
// SDL_SCANCODE_UNKNOWN and F24, have no DIK code and must give 0.
TEST(Keyboard, ScancodesMapToDik) {
  struct Case {
    SDL_Scancode sdl;
    uint8_t dik;
  } cases[] = {
      {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_M, 0x32},        {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},      {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_DOWN, 0xD0},
      {SDL_SCANCODE_LEFT, 0xCB},     {SDL_SCANCODE_RIGHT, 0xCD},  {SDL_SCANCODE_KP_5, 0x4C},
      {SDL_SCANCODE_KP_7, 0x47},     {SDL_SCANCODE_KP_3, 0x51},   {SDL_SCANCODE_KP_0, 0x52},
      {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_ESCAPE, 0x01},
      {SDL_SCANCODE_RETURN, 0x1C},   {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_LCTRL, 0x1D},    {SDL_SCANCODE_RCTRL, 0x9D},  {SDL_SCANCODE_LALT, 0x38},
      {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_UNKNOWN, 0},   {SDL_SCANCODE_F24, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::DikFromScancode(c.sdl), c.dik) << SDL_GetScancodeName(c.sdl);
  // Values just outside the scancode range, at either end, must also give 0 rather than index past
  // the mapping.
  EXPECT_EQ(platform::DikFromScancode(-1), 0);
  EXPECT_EQ(platform::DikFromScancode(SDL_NUM_SCANCODES), 0);
  // No two keys share a code, apart from the two keys ISO and ANSI boards put at one place.
  std::vector<int> seen(256, 0);
  // Scancodes without a DIK code all add to seen[0], which is why the check below starts at 1.
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) ++seen[platform::DikFromScancode(s)];
  for (int d = 1; d < 256; ++d) EXPECT_LE(seen[d], d == 0x2B ? 2 : 1) << d;
}

TEST(Keyboard, PushedEventsReachTheTable) {
  vketest::SdlJoysticks sdl;
  ASSERT_TRUE(sdl.ok());
  // The pointer is fetched once and read after later events, so the table must stay at one address
  // and be updated in place.
  const uint8_t* keys = platform::KeyboardTable();
  vketest::PushKey(SDL_SCANCODE_Z, true);
  vketest::PushKey(SDL_SCANCODE_RCTRL, true);
  EXPECT_EQ(keys[0x2C], 0x80);
  EXPECT_EQ(keys[0x9D], 0x80);
  // Releasing Z must clear its own entry and leave the right Ctrl key, still held, at 0x80.
  vketest::PushKey(SDL_SCANCODE_Z, false);
  EXPECT_EQ(keys[0x2C], 0);
  EXPECT_EQ(keys[0x9D], 0x80);

  SDL_Event other;
  SDL_zero(other);
  other.type = SDL_MOUSEMOTION;
  // An event that is not about a key must be reported as unhandled, so that a caller can pass it
  // on.
  EXPECT_FALSE(platform::HandleKeyboardEvent(other));
  platform::ResetKeyboard();
  EXPECT_EQ(keys[0x9D], 0);
}

TEST_F(SdlInput, KeyboardIsOneDeviceReadFromTheTable) {
  auto keyboards = Enumerate(InputEnumeration::kKeyboards);
  ASSERT_EQ(keyboards.size(), 1u);
  EXPECT_EQ(keyboards[0].type, 3u);
  EXPECT_STREQ(keyboards[0].productName, "キーボード");
  auto device = platform::SdlInputBackend().Open(keyboards[0].instanceGuid);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->SetFormat(3));
  // A keyboard takes its own type, 3, as format and refuses 4, the type that joystick records
  // carry.
  EXPECT_FALSE(device->SetFormat(4));
  // FeedKey writes to the table without going through SDL's event queue, and the device then reads
  // that state without a prior Acquire.
  platform::FeedKey(SDL_SCANCODE_SPACE, true);
  uint8_t keys[256];
  ASSERT_EQ(device->ReadKeyboard(keys), InputResult::kOk);
  EXPECT_EQ(keys[0x39], 0x80);
  EXPECT_EQ(device->ForceFeedbackAxes(), 0);
}

TEST_F(SdlInput, IdenticalPadsStayTwoDevicesAndNamesAreCp932) {
  VirtualPad::Options o;
  // SDL takes names as UTF-8, so the bytes are spelled out and do not depend on the compiler's
  // execution character set, as the plain literal compared below does.
  o.name = "\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89";  // パッド in UTF-8
  VirtualPad a(o), b(o);
  ASSERT_TRUE(a.ok() && b.ok()) << SDL_GetError();
  auto pads = Enumerate(InputEnumeration::kJoysticks);
  // The exact count assumes that no other joystick is attached to the machine running the test.
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_EQ(pads[0].type, 4u);
  EXPECT_STREQ(pads[0].productName, "パッド");
  // Both pads have the same vendor and product, so their product GUIDs agree; the instance GUID
  // has to tell them apart, since Open selects by it.
  EXPECT_EQ(std::memcmp(pads[0].productGuid, pads[1].productGuid, 16), 0);
  EXPECT_NE(std::memcmp(pads[0].instanceGuid, pads[1].instanceGuid, 16), 0);

  // Each record opens its own pad.
  auto first = platform::SdlInputBackend().Open(pads[0].instanceGuid);
  auto second = platform::SdlInputBackend().Open(pads[1].instanceGuid);
  ASSERT_TRUE(first && second);
  first->Acquire();
  second->Acquire();
  // Pressing a button on the second pad alone shows that the two devices are not crossed. This
  // relies on pads being enumerated in the order they were attached.
  b.SetButton(3, true);
  JoystickState s1{}, s2{};
  ASSERT_EQ(first->ReadJoystick(s1), InputResult::kOk);
  ASSERT_EQ(second->ReadJoystick(s2), InputResult::kOk);
  EXPECT_EQ(s1.buttons[3], 0);
  EXPECT_EQ(s2.buttons[3], 0x80);
}

TEST_F(SdlInput, PadsPluggedInLaterAreSeenAtTheNextEnumeration) {
  VirtualPad::Options plain;
  VirtualPad::Options rumble;
  rumble.rumble = true;
  rumble.name = "Rumble Pad";
  VirtualPad a(plain);
  EXPECT_EQ(Enumerate(InputEnumeration::kJoysticks).size(), 1u);
  EXPECT_EQ(Enumerate(InputEnumeration::kForceFeedbackJoysticks).size(), 0u);
  // The second pad arrives while the backend is already running, so Enumerate must look at SDL's
  // devices afresh. Its rumble callback is what puts it in the force feedback list too.
  VirtualPad b(rumble);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(Enumerate(InputEnumeration::kJoysticks).size(), 2u);
  auto ff = Enumerate(InputEnumeration::kForceFeedbackJoysticks);
  ASSERT_EQ(ff.size(), 1u);
  EXPECT_STREQ(ff[0].productName, "Rumble Pad");
}

TEST_F(SdlInput, AxesHatAndButtonsAreScaled) {
  VirtualPad pad;
  ASSERT_TRUE(pad.ok());
  auto device = OpenPad(0);
  ASSERT_TRUE(device);
  // Positive values scale by 1000/32767 and negative ones by 1000/32768, cut towards zero, so both
  // ends reach full range: 16384 gives 500.01, hence 500, and -1 gives -0.03, hence 0.
  struct AxisCase {
    Sint16 sdl;
    int32_t value;
  } axes[] = {{-32768, -1000}, {32767, 1000}, {0, 0}, {16384, 500}, {-16384, -500}, {-1, 0}};
  for (const AxisCase& c : axes) {
    for (int a = 0; a < 8; ++a) pad.SetRawAxis(a, c.sdl);
    JoystickState s{};
    // Nothing pumps SDL between setting the pad and this call, so ReadJoystick itself must refresh
    // the joystick state.
    ASSERT_EQ(device->ReadJoystick(s), InputResult::kOk);
    const int32_t got[8] = {s.x, s.y, s.z, s.rx, s.ry, s.rz, s.slider[0], s.slider[1]};
    for (int a = 0; a < 8; ++a) EXPECT_EQ(got[a], c.value) << "axis " << a << " sdl " << c.sdl;
  }
  // Hat angles are hundredths of a degree, clockwise from up, so right is 9000; a centred or
  // absent hat is -1, since 0 already means up.
  struct HatCase {
    Uint8 sdl;
    int32_t pov;
  } hats[] = {{SDL_HAT_CENTERED, -1},     {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
              {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
              {SDL_HAT_LEFTUP, 31500}};
  for (const HatCase& c : hats) {
    pad.SetRawHat(c.sdl);
    JoystickState s{};
    ASSERT_EQ(device->ReadJoystick(s), InputResult::kOk);
    EXPECT_EQ(s.pov[0], c.pov) << int(c.sdl);
    EXPECT_EQ(s.pov[1], -1);  // the pad has one hat
  }
  pad.SetButton(0, true);
  // Button 31 is the last of the pad's 32 buttons and checks the upper end of the range.
  pad.SetButton(31, true);
  JoystickState s{};
  ASSERT_EQ(device->ReadJoystick(s), InputResult::kOk);
  EXPECT_EQ(s.buttons[0], 0x80);
  EXPECT_EQ(s.buttons[31], 0x80);
  EXPECT_EQ(s.buttons[1], 0);
}

TEST_F(SdlInput, PadWithFewAxesReadsTheRestAsCentred) {
  VirtualPad::Options o;
  o.axes = 2;
  VirtualPad pad(o);
  ASSERT_TRUE(pad.ok());
  auto device = OpenPad(0);
  ASSERT_TRUE(device);
  // Axis 0 is pushed to its end to show that the pad is really being read, while the axes it lacks
  // must stay at 0.
  pad.SetRawAxis(0, 32767);
  JoystickState s{};
  ASSERT_EQ(device->ReadJoystick(s), InputResult::kOk);
  EXPECT_EQ(s.x, 1000);
  EXPECT_EQ(s.z, 0);
  EXPECT_EQ(s.slider[0], 0);
}

TEST_F(SdlInput, UnpluggedPadIsLostUntilPluggedInAgain) {
  auto pad = std::make_unique<VirtualPad>();
  ASSERT_TRUE(pad->ok());
  auto device = OpenPad(0);
  ASSERT_TRUE(device);
  JoystickState s{};
  EXPECT_EQ(device->ReadJoystick(s), InputResult::kOk);
  pad->Detach();
  EXPECT_EQ(device->ReadJoystick(s), InputResult::kInputLost);
  // Acquire must fail while the pad is gone, so a caller can keep retrying it until it succeeds.
  EXPECT_FALSE(device->Acquire());

  // The new pad has the same vendor and product but is a new joystick to SDL. The old device
  // object must find it through Acquire alone, without being opened or given its format again.
  pad = std::make_unique<VirtualPad>();
  ASSERT_TRUE(pad->ok());
  EXPECT_TRUE(device->Acquire());
  pad->SetButton(2, true);
  ASSERT_EQ(device->ReadJoystick(s), InputResult::kOk);
  EXPECT_EQ(s.buttons[2], 0x80);
}

TEST_F(SdlInput, EffectsOfARumblePadReachItsMotors) {
  VirtualPad::Options o;
  o.rumble = true;
  VirtualPad pad(o);
  ASSERT_TRUE(pad.ok());
  auto device = OpenPad(0);
  ASSERT_TRUE(device);
  EXPECT_GT(device->ForceFeedbackAxes(), 0);
  EXPECT_TRUE(device->SetAutocenter(false));
  ASSERT_TRUE(device->EffectName(platform::EffectKind::kPeriodic));
  ASSERT_TRUE(device->EffectName(platform::EffectKind::kConstant));

  platform::EffectParameters periodic{platform::EffectKind::kPeriodic, 2, {0, 0}, 10000, 2000000, 50000, 10000};
  platform::EffectParameters constant = periodic;
  constant.kind = platform::EffectKind::kConstant;
  // The sign of a constant force does not matter to a motor: 5000 of 10000 gives 32767 of 65535.
  constant.magnitude = -5000;
  auto e0 = device->CreateEffect(periodic);
  auto e1 = device->CreateEffect(constant);
  ASSERT_TRUE(e0 && e1);
  EXPECT_TRUE(pad.rumbles.empty());  // nothing sounds before a start

  ASSERT_TRUE(e0->Start());
  EXPECT_TRUE(e0->IsPlaying());
  ASSERT_FALSE(pad.rumbles.empty());
  // The pair is (low, high): the periodic effect drives the high motor and the constant one the
  // low motor.
  EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(0), Uint16(65535)));
  ASSERT_TRUE(e1->Start());
  // Starting the second effect must send both strengths together, or it would silence the first.
  EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(32767), Uint16(65535)));
  periodic.magnitude = 2500;
  // New parameters reach a playing effect at once, without another Start: 2500 * 65535 / 10000 is
  // 16383.75, cut to 16383.
  ASSERT_TRUE(e0->SetParameters(periodic));
  EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(32767), Uint16(16383)));
  ASSERT_TRUE(e0->Stop());
  EXPECT_FALSE(e0->IsPlaying());
  EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(32767), Uint16(0)));
  ASSERT_TRUE(e1->Stop());
  EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(0), Uint16(0)));
}

// Without a rumble callback the pad must report no force feedback axes, and asking for an effect
// or its name gives null rather than an object that does nothing.
TEST_F(SdlInput, PadWithoutForceFeedbackCreatesNoEffect) {
  VirtualPad pad;
  ASSERT_TRUE(pad.ok());
  auto device = OpenPad(0);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->ForceFeedbackAxes(), 0);
  EXPECT_EQ(device->EffectName(platform::EffectKind::kPeriodic), nullptr);
  platform::EffectParameters p{platform::EffectKind::kPeriodic, 2, {0, 0}, 10000, 2000000, 50000, 10000};
  EXPECT_EQ(device->CreateEffect(p), nullptr);
}

TEST_F(SdlInput, ShutdownLeavesOpenDevicesHarmless) {
  VirtualPad pad;
  ASSERT_TRUE(pad.ok());
  auto device = OpenPad(0);
  ASSERT_TRUE(device);
  platform::SdlInputBackend().Shutdown();
  JoystickState s{};
  // After Shutdown the result is kFailed, not the kInputLost of an unplugged pad, so a caller can
  // tell the two apart.
  EXPECT_EQ(device->ReadJoystick(s), InputResult::kFailed);
  // The device is destroyed while the backend is down, so its destructor must not need the backend
  // running. Init then follows to give TearDown's Shutdown a running backend.
  device.reset();
  ASSERT_TRUE(platform::SdlInputBackend().Init());
}
