/*
 * Reads one device into a common record and turns that record into button states. Poll fills axes,
 * hat and raw keys; Update calls it unless told not to, then DeriveButtons works out which virtual
 * buttons are down, and comparing them with the previous held_ gives presses, releases and hold
 * counts. The button queries only look at these results. Setup must have opened a device before a
 * poll can bring in anything, and Release returns the slot to rest. Force effects are created on
 * the first PlayEffect and stopped by timers that Update counts down.
 */
#include "engine/input/InputDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/log/LogSystem.h"
#include "platform/math/DetMath.h"

namespace {

constexpr int32_t kDefaultDeadZone = 200;
constexpr uint32_t kEffectDurationUs = 2000000;
constexpr uint32_t kEffectPeriodUs = 50000;
constexpr uint32_t kEffectGain = 10000;

bool IsKeyboardType(uint32_t type) { return (type & 3) != 0; }
bool IsJoystickType(uint32_t type) { return (type & 4) != 0; }

// Also what Poll reports after a failed read, which makes held keys come up at the update that
// uses it.
void RestState(InputPollRecord& r) {
  std::memset(r.axes, 0, sizeof r.axes);
  r.pointOfView = -1;
  std::memset(r.raw, 0, sizeof r.raw);
}

// Cuts out the centre and stretches the rest back to the full range, so output starts from 0 at
// the edge of the zone instead of jumping. With d = 200, 150 gives 0, 600 gives 400 * 1000 / 800 =
// 500, and 1000 gives 1000. d must stay below 1000, which SetDeadZone ensures.
int32_t ApplyDeadZone(int32_t v, int32_t d) {
  v = std::clamp(v, -1000, 1000);
  if (std::abs(v) < d) return 0;
  int32_t scaled = (v > 0 ? v - d : v + d) * 1000 / (1000 - d);
  return std::clamp(scaled, -1000, 1000);
}

bool Down(const uint8_t* raw, uint8_t index) { return (raw[index] & 0x80) != 0; }

// Fires on the press itself, then pauses until the count reaches 20 and speeds up: every 5 updates
// (20, 25, 30, 35), every 4 from 40, every 3 from 60.
int32_t RepeatOf(uint8_t pressed, int32_t holdCount) {
  if (pressed) return 0x80;
  int32_t h = holdCount;
  bool repeat = h >= 60 ? h % 3 == 0 : h >= 40 ? h % 4 == 0 : h >= 20 ? h % 5 == 0 : false;
  return repeat ? 0x80 : 0;
}

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

}  // namespace

CInputDevice::CInputDevice() {
  RestState(state_);
  for (int b = 0; b < kInputButtons; ++b) keyMap_[b] = static_cast<uint8_t>(b);
  std::memset(held_, 0, sizeof held_);
  std::memset(pressed_, 0, sizeof pressed_);
  std::memset(holdCount_, 0, sizeof holdCount_);
  std::memset(released_, 0, sizeof released_);
  std::memset(&record_, 0, sizeof record_);
  std::memset(effectParameters_, 0, sizeof effectParameters_);
  for (int32_t& d : deadZones_) d = kDefaultDeadZone;
}

CInputDevice::~CInputDevice() { Release(); }

// Returns 1 whether or not the device could be opened; HasDevice tells if the slot was filled.
int32_t CInputDevice::Setup(const platform::InputDeviceRecord& record, platform::InputBackend* backend, void* window) {
  Release();
  quiet_ = false;
  window_ = window;
  if (!backend) return 1;
  device_ = backend->Open(record.instanceGuid);
  if (!device_) return 1;
  g_Log.Printf(999, "[%s]-[%s]    ", record.instanceName, record.productName);
  record_ = record;
  // Both texts come from outside; the copies keep their terminator whatever they held.
  record_.instanceName[platform::kInputNameSize - 1] = 0;
  record_.productName[platform::kInputNameSize - 1] = 0;

  for (int b = 0; b < kInputButtons; ++b) keyMap_[b] = static_cast<uint8_t>(b);
  bool formatted = false;
  if (IsKeyboardType(record.type)) {
    g_Log.Printf(999, "キーボード系デバイス\n");
    formatted = device_->SetFormat(record.type);
    // Pairs of virtual button and raw key index. Buttons not listed keep the map's identity value,
    // so 16 reads raw key 16.
    static constexpr uint8_t kKeys[][2] = {{8, 0x2C},  {9, 0x2D},  {10, 0x2E}, {11, 0x2F}, {12, 0x1E}, {13, 0x1F},
                                           {14, 0x20}, {15, 0x21}, {24, 0x01}, {25, 0x39}, {26, 0x9D}, {27, 0x1D},
                                           {28, 0x3B}, {29, 0x3C}, {30, 0x3D}, {31, 0x3E}};
    for (const auto& k : kKeys) keyMap_[k[0]] = k[1];
  } else if (IsJoystickType(record.type)) {
    g_Log.Printf(999, "ジョイスティック系デバイス\n");
    formatted = device_->SetFormat(record.type);
    // The pad's first two buttons answer as 8 and 9. Buttons 10 to 15 stay unbound until SetKey
    // gives them a raw index, and 16 to 31 read the pad button of the same number.
    keyMap_[8] = 0;
    keyMap_[9] = 1;
    for (int b = 10; b <= 15; ++b) keyMap_[b] = kKeyNone;
  }
  if (!formatted) {
    // The slot stays empty, so the next device found may take it.
    device_.reset();
    std::memset(&record_, 0, sizeof record_);
    for (int b = 0; b < kInputButtons; ++b) keyMap_[b] = static_cast<uint8_t>(b);
    return 1;
  }
  ClearState();
  device_->Acquire();
  enabled_ = 1;
  return 1;
}

// Clearing effectsCreated_ lets the next PlayEffect build the effects anew for whatever device the
// slot then holds.
void CInputDevice::ReleaseEffects() {
  for (auto& e : effects_) e.reset();
  effectTimers_[0] = effectTimers_[1] = 0;
  effectsCreated_ = 0;
}

int32_t CInputDevice::Release() {
  ReleaseEffects();
  if (!device_) return 1;
  device_->Unacquire();
  device_.reset();
  // A released slot is empty: its old type would still count it as a keyboard or a pad, and
  // its last read would hold its keys on every later update.
  std::memset(&record_, 0, sizeof record_);
  RestState(state_);
  ClearState();
  std::memset(pressed_, 0, sizeof pressed_);
  std::memset(released_, 0, sizeof released_);
  std::memset(holdCount_, 0, sizeof holdCount_);
  lost_ = false;
  quiet_ = false;
  return 0;
}

void CInputDevice::GetGuid(uint32_t out[4]) const { std::memcpy(out, record_.instanceGuid, 16); }

int32_t CInputDevice::GetKey(int32_t button) const {
  if (button < 0 || button >= kInputButtons) return kKeyNone;
  return keyMap_[button];
}

// Returns the former raw index, or -1 when an argument is out of range. A raw of 255 is kKeyNone
// and unbinds the button.
int32_t CInputDevice::SetKey(int32_t button, int32_t raw) {
  if (button < 0 || button >= kInputButtons || raw < 0 || raw > 255) return -1;
  int32_t old = keyMap_[button];
  keyMap_[button] = static_cast<uint8_t>(raw);
  return old;
}

int32_t CInputDevice::SetDeadZone(int32_t axis, int32_t value) {
  // 1000 would divide by zero when the axis is scaled.
  value = std::clamp(value, 0, 999);
  if (axis < 0) {
    for (int32_t& d : deadZones_) d = value;
    return value;
  }
  if (axis >= kInputAxes) return -1;
  int32_t old = deadZones_[axis];
  deadZones_[axis] = value;
  return old;
}

int32_t CInputDevice::GetDeadZone(int32_t axis) const { return axis >= 0 && axis < kInputAxes ? deadZones_[axis] : -1; }

int32_t CInputDevice::SetEnabled(int32_t flag) {
  int32_t old = enabled_;
  enabled_ = flag;
  return old;
}

// Returns 1 only when the slot has no device. A failed read still returns 0 and fills out with the
// rest state, so the caller sees nothing held. When input was lost, the device is acquired again
// here and the read is left to a later poll.
int32_t CInputDevice::Poll(InputPollRecord& out) {
  if (!device_) return 1;
  if (IsKeyboardType(record_.type)) {
    uint8_t keys[256];
    platform::InputResult r = device_->ReadKeyboard(keys);
    if (r != platform::InputResult::kOk) {
      if (r == platform::InputResult::kInputLost) {
        if (!lost_) g_Log.Printf(999, "キーボードデバイスが入力フォーカスを失いました。復帰を試みます。\n");
        lost_ = true;
        device_->Acquire();
      }
      RestState(out);
      return 0;
    }
    lost_ = false;
    std::memcpy(out.raw, keys, sizeof out.raw);
    int32_t x = 0, y = 0;
    struct Direction {
      uint8_t key;
      int8_t dx, dy;
    };
    static constexpr Direction kDirections[] = {
        {0xC8, 0, -1},  {0xD0, 0, 1},  {0xCB, -1, 0}, {0xCD, 1, 0},  // arrows
        {0x48, 0, -1},  {0x50, 0, 1},  {0x4B, -1, 0}, {0x4D, 1, 0},  // keypad 8 2 4 6
        {0x47, -1, -1}, {0x49, 1, -1}, {0x4F, -1, 1}, {0x51, 1, 1},  // keypad 7 9 1 3
    };
    for (const Direction& d : kDirections) {
      // The directions add up, so opposite keys cancel, and the right arrow with keypad 6 makes
      // 2000, which the clamp below brings to 1000.
      if (!Down(keys, d.key)) continue;
      x += d.dx * 1000;
      y += d.dy * 1000;
    }
    if (Down(keys, 0x4C)) x = y = 0;  // keypad 5 centres
    std::memset(out.axes, 0, sizeof out.axes);
    out.axes[0] = std::clamp(x, -1000, 1000);
    out.axes[1] = std::clamp(y, -1000, 1000);
    out.pointOfView = -1;
    return 0;
  }

  platform::JoystickState js;
  platform::InputResult r = device_->ReadJoystick(js);
  if (r != platform::InputResult::kOk) {
    if (r == platform::InputResult::kInputLost) {
      if (!lost_) g_Log.Printf(999, "ジョイスティックデバイスが入力フォーカスを失いました。復帰を試みます。\n");
      lost_ = true;
      device_->Acquire();
    }
    RestState(out);
    return 0;
  }
  lost_ = false;
  // Rotation Z and the slider share axis 5; together they may pass the range.
  const int32_t raw[kInputAxes] = {js.x, js.y, js.z, js.rx, js.ry, std::clamp(js.rz + js.slider[0], -1000, 1000)};
  for (int a = 0; a < kInputAxes; ++a) out.axes[a] = ApplyDeadZone(raw[a], deadZones_[a]);
  std::memset(out.raw, 0, sizeof out.raw);
  for (int b = 0; b < 32; ++b) out.raw[b] = (js.buttons[b] & 0x80) ? 0x80 : 0;
  out.pointOfView = js.pov[0];
  return 0;
}

// Must run while held_ still has the previous update's buttons, because the stick test depends on
// them. Buttons 32 to 63 are cleared and stay 0.
void CInputDevice::DeriveButtons(uint8_t held[kInputButtons]) const {
  std::memset(held, 0, kInputButtons);
  // Stick directions switch on past 500 and off again inside 400, so a stick resting near a
  // threshold does not flicker.
  auto stick = [&](int button, int32_t v, int32_t sign) {
    v *= sign;
    bool was = held_[button] != 0;
    // At 450 a direction that was on stays on and one that was off stays off.
    bool now = was ? v >= 400 : v > 500;
    held[button] = now ? 0x80 : 0;
  };
  stick(0, state_.axes[1], -1);
  stick(1, state_.axes[1], 1);
  stick(2, state_.axes[0], -1);
  stick(3, state_.axes[0], 1);

  int32_t pov = state_.pointOfView;
  if (pov >= 0 && pov <= 35999) {
    // Whole degrees: every direction is far from the thresholds, so float is exact enough.
    const platform::det::SinCosResult sc =
        platform::det::SinCos(static_cast<float>((pov / 100) * 3.14159265358979323846 / 180.0));
    const float c = sc.c, s = sc.s;
    // The angle runs from up through right: 9000 is 90 degrees, s is 1 and button 7 goes down. The
    // limit lies just under 0.7071, the sine and cosine of 45 degrees, so a diagonal such as 4500
    // sets both 4 and 7.
    if (c > 0.7) held[4] = 0x80;
    if (c < -0.7) held[5] = 0x80;
    if (s < -0.7) held[6] = 0x80;
    if (s > 0.7) held[7] = 0x80;
  }

  for (int b = 8; b < 32; ++b) {
    uint8_t key = keyMap_[b];
    if (key != kKeyNone && Down(state_.raw, key)) held[b] = 0x80;
  }
}

// Leaves held_ alone, so the next Update(1) still compares with the last update and finds the
// change as a press or release.
void CInputDevice::PollState() {
  if (device_) Poll(state_);
}

// With skipPoll set, the buttons are derived from whatever state_ already holds, and the counts
// and timers still advance.
void CInputDevice::Update(int32_t skipPoll) {
  if (quiet_ && !device_) return;
  if (!skipPoll) Poll(state_);
  uint8_t now[kInputButtons];
  DeriveButtons(now);
  for (int b = 0; b < kInputButtons; ++b) {
    bool was = held_[b] != 0, is = now[b] != 0;
    pressed_[b] = is && !was ? 0x80 : 0;
    released_[b] = was && !is ? 0x80 : 0;
    holdCount_[b] = is ? static_cast<uint8_t>(holdCount_[b] + 1) : 0;
    held_[b] = now[b];
  }
  for (int n = 0; n < 2; ++n) {
    // When a timer runs out, magnitude 0 stops the playing effect, and frames 0 leaves the timer
    // at 0.
    if (effectTimers_[n] > 0 && --effectTimers_[n] == 0) PlayEffect(n, nullptr, 0, 0);
  }
  // Without a device the read state changes only by clearing, and no timer runs: once all
  // of it is at rest, so is every later update.
  quiet_ = !device_ && effectTimers_[0] == 0 && effectTimers_[1] == 0 && state_.pointOfView == -1 &&
           AllZero(state_.axes, sizeof state_.axes) && AllZero(state_.raw, sizeof state_.raw) &&
           AllZero(held_, sizeof held_) && AllZero(pressed_, sizeof pressed_) && AllZero(released_, sizeof released_) &&
           AllZero(holdCount_, sizeof holdCount_);
}

int32_t CInputDevice::IsDown(int32_t button) const {
  // Disabling a slot hides its states from the queries, but Update goes on tracking them, so after
  // enabling the answers are current.
  if (!enabled_ || button < 0 || button >= kInputButtons) return 0;
  return held_[button];
}

int32_t CInputDevice::IsPressed(int32_t button) const {
  if (!enabled_ || button < 0 || button >= kInputButtons) return 0;
  return pressed_[button];
}

int32_t CInputDevice::IsReleased(int32_t button) const {
  if (!enabled_ || button < 0 || button >= kInputButtons) return 0;
  return released_[button];
}

int32_t CInputDevice::GetHoldCount(int32_t button) const {
  if (!enabled_ || button < 0 || button >= kInputButtons) return 0;
  return holdCount_[button];
}

int32_t CInputDevice::IsRepeat(int32_t button) const {
  if (!enabled_ || button < 0 || button >= kInputButtons) return 0;
  return RepeatOf(pressed_[button], holdCount_[button]);
}

void CInputDevice::OrButtons(int32_t count, int32_t* held, int32_t* pressed, int32_t* repeat) const {
  if (!enabled_) return;
  // Arrays may be longer than the button set; entries past 63 are left untouched.
  count = std::min<int32_t>(count, kInputButtons);
  for (int32_t b = 0; b < count; ++b) {
    if (held) held[b] |= held_[b];
    if (pressed) pressed[b] |= pressed_[b];
    if (repeat) repeat[b] |= RepeatOf(pressed_[b], holdCount_[b]);
  }
}

int32_t CInputDevice::GetAxis(int32_t id) const {
  if (!enabled_ || id < kAxisFirst || id >= kAxisFirst + kInputAxes) return 0;
  return state_.axes[id - kAxisFirst];
}

// Keeps the raw keys, so a key that is still down counts as a new press at the next update.
void CInputDevice::ClearState() {
  std::memset(state_.axes, 0, sizeof state_.axes);
  // Centred, not 0: a hat at 0 is held up.
  state_.pointOfView = -1;
  std::memset(held_, 0, sizeof held_);
}

// Returns -1 for bad arguments, no device or no force axes, and -2 when the device does not offer
// or create the effect.
int32_t CInputDevice::CreateEffect(int32_t number, int32_t kind) {
  if (number < 0 || number > 1 || kind < 0 || kind > 1 || !device_) return -1;
  auto k = kind == 0 ? platform::EffectKind::kPeriodic : platform::EffectKind::kConstant;
  const char* name = device_->EffectName(k);
  if (name) g_Log.Printf(999, "対応しているフォースフィードバック：%s\n", name);
  int32_t axes = device_->ForceFeedbackAxes();
  if (axes <= 0) return -1;
  platform::EffectParameters p{};
  p.kind = k;
  p.axes = std::min(axes, 2);
  p.magnitude = 10000;
  p.durationUs = kEffectDurationUs;
  p.periodUs = kind == 0 ? kEffectPeriodUs : 0;
  p.gain = kEffectGain;
  if (!name) return -2;
  std::unique_ptr<platform::InputEffect> effect = device_->CreateEffect(p);
  if (!effect) return -2;
  effects_[number] = std::move(effect);
  effectParameters_[number] = p;
  return 0;
}

int32_t CInputDevice::PlayEffect(int32_t number, const int32_t* direction, int32_t magnitude, int32_t frames) {
  if (number < 0 || number > 1 || !device_) return -1;
  if (!effectsCreated_) {
    // Set before the attempt, so a pad that cannot create effects is not tried again on each call.
    // A failure on effect 0 ends the loop and leaves effect 1 uncreated.
    effectsCreated_ = 1;
    if (!device_->SetAutocenter(false)) g_Log.Printf(999, "オートセンター解除失敗\n");
    for (int n = 0; n < 2; ++n) {
      if (CreateEffect(n, n) == 0) continue;
      effects_[n].reset();
      g_Log.Printf(999, "エフェクトを生成失敗[%s]\n", record_.productName);
      break;
    }
  }
  platform::InputEffect* effect = effects_[number].get();
  if (!effect) return -1;
  platform::EffectParameters& p = effectParameters_[number];
  p.magnitude = std::clamp(magnitude, -10000, 10000);
  // A null direction keeps the one given last.
  if (direction) {
    p.direction[0] = direction[0];
    p.direction[1] = direction[1];
  }
  effect->SetParameters(p);
  if (effect->IsPlaying()) {
    if (p.magnitude == 0) effect->Stop();
  } else {
    effect->Start();
  }
  // The timer is only lengthened: with 30 frames left, a call asking for 10 keeps 30.
  if (frames > effectTimers_[number]) effectTimers_[number] = frames;
  return 0;
}

int32_t CInputDevice::GetEffectTimer(int32_t number) const {
  return number >= 0 && number <= 1 ? effectTimers_[number] : 0;
}
