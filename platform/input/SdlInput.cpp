/*
 * Puts SDL joysticks and the keyboard table behind the InputBackend interface. Pads can be listed
 * or opened only after Init has succeeded; the keyboard needs no Init. Each JoystickDevice shares
 * a PadLink with the effects it creates, so clearing the handles there cuts the effects off as
 * well. A pad whose haptic device opens gets HapticEffects, otherwise one with rumble motors gets
 * RumbleEffects. Open pads register with the backend, which lets Shutdown close their handles
 * before SDL goes down.
 */
#include "platform/input/SdlInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input/Keyboard.h"
#include "platform/system/Encoding.h"

namespace platform {
namespace {

// The length a rumble effect gets when its duration is zero.
constexpr uint32_t kEffectLengthMs = 2000;

// Taking the array by reference keeps sizeof at the full array size. A null name from SDL becomes
// empty text.
void CopyName(char (&dst)[kInputNameSize], const char* utf8) {
  std::string text = Utf8ToCp932(utf8 ? utf8 : "");
  CopyTextBounded(dst, sizeof dst, text.c_str());
}

// Words 0 to 2 carry the first 12 bytes of SDL's GUID (bus, vendor, product), word 3 the
// device index, so two pads of one make enumerated together stay two devices.
void InstanceGuidOf(int index, uint32_t out[4]) {
  SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
  std::memcpy(out, guid.data, 12);
  out[3] = static_cast<uint32_t>(index);
}

bool SameGuid(const uint32_t a[4], const uint32_t b[4]) { return std::memcmp(a, b, 16) == 0; }

// Sint16 runs from -32768 to 32767, so each sign has its own divisor and both ends reach exactly
// 1000 in size. For example, 16384 gives 500 and -32768 gives -1000.
int32_t ScaleAxis(Sint16 v) { return v >= 0 ? v * 1000 / 32767 : v * 1000 / 32768; }

int32_t HatAngle(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return -1;
  }
}

// The signed difference stays right when the 32-bit tick counter wraps: now 0xFFFFFFF0 and end
// 0x10 differ by 32, so the end is still ahead. It holds for spans below 2^31 ms; equal times
// count as ended.
bool TicksBefore(uint32_t now, uint32_t end) { return static_cast<int32_t>(end - now) > 0; }

// What a pad's effects share with the pad: its SDL handles while they are open, and the two
// rumble motors (constant force on the low-frequency one, the periodic effect on the other).
struct PadLink {
  SDL_Joystick* joystick = nullptr;
  SDL_Haptic* haptic = nullptr;
  // Set only when no haptic device is open, so a pad is driven in one way or the other.
  bool rumble = false;
  // In this and the next two arrays, index 0 is the periodic effect and 1 the constant force.
  Uint16 level[2] = {0, 0};
  bool playing[2] = {false, false};
  // The SDL tick at which the motor's effect runs out.
  uint32_t end[2] = {0, 0};

  bool Alive() const { return joystick != nullptr; }

  // One SDL call sets both motors and replaces the rumble before it, so both levels are worked out
  // anew each time. Sending just one would silence the other. With nothing playing, the levels and
  // the time are all zero, which stops the motors.
  bool SendRumble() {
    if (!joystick) return false;
    uint32_t now = SDL_GetTicks();
    Uint16 out[2] = {0, 0};
    uint32_t remaining = 0;
    for (int k = 0; k < 2; ++k) {
      if (playing[k] && TicksBefore(now, end[k])) {
        out[k] = level[k];
        // SDL takes a single duration for both motors, so the longer one is sent: 300 ms and 500
        // ms left give 500.
        remaining = std::max(remaining, end[k] - now);
      }
    }
    // Low-frequency motor first.
    return SDL_JoystickRumble(joystick, out[1], out[0], remaining) == 0;
  }
};

class HapticEffect : public InputEffect {
 public:
  HapticEffect(std::shared_ptr<PadLink> link, int id, const SDL_HapticEffect& desc, uint32_t lengthMs)
      : link_(std::move(link)), id_(id), desc_(desc), lengthMs_(lengthMs) {}
  // Closing a haptic device already destroys its effects, so the id is freed here only while the
  // device is still open.
  ~HapticEffect() override {
    if (link_->haptic && SDL_WasInit(SDL_INIT_HAPTIC)) SDL_HapticDestroyEffect(link_->haptic, id_);
  }
  // The kind must be the one the effect was created with, because SDL cannot change the type of an
  // existing effect.
  bool SetParameters(const EffectParameters& p) override {
    if (!link_->haptic) return false;
    Fill(desc_, p);
    lengthMs_ = p.durationUs / 1000;
    return SDL_HapticUpdateEffect(link_->haptic, id_, &desc_) == 0;
  }
  bool Start() override {
    if (!link_->haptic || SDL_HapticRunEffect(link_->haptic, id_, 1) != 0) return false;
    started_ = true;
    startTicks_ = SDL_GetTicks();
    return true;
  }
  bool Stop() override {
    started_ = false;
    return link_->haptic && SDL_HapticStopEffect(link_->haptic, id_) == 0;
  }
  // A device that cannot report effect status is judged by the time since Start. The unsigned
  // subtraction gives the right elapsed time across a tick wrap.
  bool IsPlaying() override {
    if (!link_->haptic) return false;
    if (SDL_HapticQuery(link_->haptic) & SDL_HAPTIC_STATUS) return SDL_HapticGetEffectStatus(link_->haptic, id_) == 1;
    return started_ && SDL_GetTicks() - startTicks_ < lengthMs_;
  }

  static void Fill(SDL_HapticEffect& e, const EffectParameters& p) {
    std::memset(&e, 0, sizeof e);
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_CARTESIAN;
    dir.dir[0] = p.direction[0];
    // With one axis the second component is ignored, whatever the caller left there.
    dir.dir[1] = p.axes > 1 ? p.direction[1] : 0;
    // Maps -10000..10000 to -32767..32767 and keeps the sign; 5000 becomes 16383. Clamping first
    // keeps the product within int and the result within Sint16.
    Sint16 level = static_cast<Sint16>(std::clamp(p.magnitude, -10000, 10000) * 32767 / 10000);
    Uint32 length = p.durationUs / 1000;
    if (p.kind == EffectKind::kPeriodic) {
      e.type = SDL_HAPTIC_SINE;
      e.periodic.direction = dir;
      e.periodic.length = length;
      // SDL wants milliseconds in a 16-bit field, so 16000 us becomes 16 and anything beyond 65535
      // ms is capped rather than wrapped.
      e.periodic.period = static_cast<Uint16>(std::min<uint32_t>(p.periodUs / 1000, 0xFFFF));
      e.periodic.magnitude = level;
    } else {
      e.type = SDL_HAPTIC_CONSTANT;
      e.constant.direction = dir;
      e.constant.length = length;
      e.constant.level = level;
    }
  }

 private:
  std::shared_ptr<PadLink> link_;
  int id_;
  SDL_HapticEffect desc_;
  uint32_t lengthMs_;
  bool started_ = false;
  uint32_t startTicks_ = 0;
};

// Level, end time and playing flag live in the link's slot for the motor, not in the object, so
// effects of the same kind on one pad work on the same slot.
class RumbleEffect : public InputEffect {
 public:
  RumbleEffect(std::shared_ptr<PadLink> link, int motor, uint32_t lengthMs)
      : link_(std::move(link)), motor_(motor), lengthMs_(lengthMs ? lengthMs : kEffectLengthMs) {}
  ~RumbleEffect() override {
    if (link_->playing[motor_]) Stop();
  }
  bool SetParameters(const EffectParameters& p) override {
    // A motor has no direction, so the sign is dropped: -5000 gives 5000 * 65535 / 10000 = 32767.
    link_->level[motor_] = static_cast<Uint16>(std::min(std::abs(p.magnitude), 10000) * 65535 / 10000);
    lengthMs_ = p.durationUs ? p.durationUs / 1000 : kEffectLengthMs;
    // While stopped, the level is just stored for the next Start. While playing, it is sent at
    // once, but the end time stays as Start set it.
    return !link_->playing[motor_] || link_->SendRumble();
  }
  bool Start() override {
    link_->playing[motor_] = true;
    // Must be set before SendRumble, which leaves out a motor whose end has passed. Starting again
    // while playing begins the full length anew.
    link_->end[motor_] = SDL_GetTicks() + lengthMs_;
    return link_->SendRumble();
  }
  bool Stop() override {
    link_->playing[motor_] = false;
    return link_->SendRumble();
  }
  // Nothing clears the flag when the time runs out, so the end time has to be checked as well.
  bool IsPlaying() override { return link_->playing[motor_] && TicksBefore(SDL_GetTicks(), link_->end[motor_]); }

 private:
  std::shared_ptr<PadLink> link_;
  int motor_;
  uint32_t lengthMs_;
};

class KeyboardDevice : public InputDevice {
 public:
  bool SetFormat(uint32_t type) override { return (type & 0xFF) == kInputTypeKeyboard; }
  bool Acquire() override { return true; }
  void Unacquire() override {}
  InputResult ReadKeyboard(uint8_t keys[256]) override {
    // The take uses up short taps, so when two devices read the keyboard, a tap already released
    // is seen by the first reader only.
    TakeKeyboardTable(keys);
    return InputResult::kOk;
  }
  InputResult ReadJoystick(JoystickState&) override { return InputResult::kFailed; }
  int32_t ForceFeedbackAxes() override { return 0; }
  const char* EffectName(EffectKind) override { return nullptr; }
  bool SetAutocenter(bool) override { return false; }
  std::unique_ptr<InputEffect> CreateEffect(const EffectParameters&) override { return nullptr; }
};

class JoystickDevice;

class Backend : public InputBackend {
 public:
  bool Init() override;
  void Shutdown() override;
  void Enumerate(InputEnumeration kind, const std::function<bool(const InputDeviceRecord&)>& report) override;
  std::unique_ptr<InputDevice> Open(const uint32_t instanceGuid[4]) override;

  bool HapticReady() const { return haptic_; }
  void Register(JoystickDevice* d) { open_.push_back(d); }
  // Quietly does nothing for a device that is not in the list.
  void Unregister(JoystickDevice* d) { open_.erase(std::remove(open_.begin(), open_.end(), d), open_.end()); }
  bool IsOpenByAnother(SDL_JoystickID id, const JoystickDevice* self) const;

 private:
  bool joystick_ = false;
  bool haptic_ = false;
  // Not owned: a device adds itself in its constructor and takes itself out in its destructor.
  std::vector<JoystickDevice*> open_;
};

// Never destroyed: devices held by other globals unregister during exit.
Backend& TheBackend() {
  static Backend* backend = new Backend;
  return *backend;
}

// One open pad, owning its SDL handles through link_. Once closed by Shutdown it cannot be
// acquired again and has to be opened anew through the backend.
class JoystickDevice : public InputDevice {
 public:
  explicit JoystickDevice(SDL_Joystick* joystick) : link_(std::make_shared<PadLink>()) {
    SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    // All 16 bytes are kept so that Acquire can recognise the same model after a replug.
    std::memcpy(guid_, guid.data, 16);
    Attach(joystick);
    TheBackend().Register(this);
  }
  ~JoystickDevice() override {
    TheBackend().Unregister(this);
    Close();
  }

  // Closes the SDL handles; after SDL itself was shut down they are gone already.
  void Close() {
    // The haptic device was opened from the joystick, so SDL needs it closed first.
    if (link_->haptic && SDL_WasInit(SDL_INIT_HAPTIC)) SDL_HapticClose(link_->haptic);
    if (link_->joystick && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(link_->joystick);
    // Effects look at these shared pointers before they call SDL, so clearing them makes their
    // later calls fail instead of using closed handles.
    link_->haptic = nullptr;
    link_->joystick = nullptr;
    link_->rumble = false;
    acquired_ = false;
  }

  // -1 is SDL's invalid id, so a closed device never counts as the holder of an attached pad.
  SDL_JoystickID InstanceId() const { return link_->joystick ? SDL_JoystickInstanceID(link_->joystick) : -1; }

  bool SetFormat(uint32_t type) override { return (type & 0xFF) == kInputTypeJoystick; }

  // A pad pulled out and plugged in again comes back under a new SDL instance: take the
  // first attached pad of the same GUID that no other device holds.
  bool Acquire() override {
    if (!link_->joystick) return false;
    if (!SDL_JoystickGetAttached(link_->joystick)) {
      // Lets SDL notice the replugged pad before the list is searched.
      SDL_JoystickUpdate();
      int found = -1;
      for (int i = 0; i < SDL_NumJoysticks() && found < 0; ++i) {
        SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
        if (std::memcmp(g.data, guid_, 16) == 0 &&
            !TheBackend().IsOpenByAnother(SDL_JoystickGetDeviceInstanceID(i), this))
          found = i;
      }
      if (found < 0) return false;
      // Opened before the old handles are closed, so a failure here leaves the device as it was
      // and Acquire can be tried again.
      SDL_Joystick* fresh = SDL_JoystickOpen(found);
      if (!fresh) return false;
      // Haptic effects belong to the old device; rumble effects carry over.
      bool hadHaptic = link_->haptic != nullptr;
      Close();
      // Old haptic effects keep the old link with its null handles and fail from now on; the
      // caller must create new ones. Without haptics the link stays, so rumble effects drive the
      // new pad with their levels and end times intact.
      if (hadHaptic) link_ = std::make_shared<PadLink>();
      Attach(fresh);
    }
    acquired_ = true;
    return true;
  }
  void Unacquire() override { acquired_ = false; }

  InputResult ReadKeyboard(uint8_t*) override { return InputResult::kFailed; }

  InputResult ReadJoystick(JoystickState& s) override {
    // kFailed means the handle is closed for good, while kInputLost below can be cured by Acquire.
    if (!link_->joystick) return InputResult::kFailed;
    // Comes before the attached check so that a pad pulled out since the last read is noticed in
    // this one.
    SDL_JoystickUpdate();
    if (!acquired_ || !SDL_JoystickGetAttached(link_->joystick)) return InputResult::kInputLost;
    SDL_Joystick* j = link_->joystick;
    int32_t axes[8] = {};
    // Axes the pad lacks stay at 0, which is centred. A pad with four axes fills x, y, z and rx.
    int n = std::min(SDL_JoystickNumAxes(j), 8);
    for (int a = 0; a < n; ++a) axes[a] = ScaleAxis(SDL_JoystickGetAxis(j, a));
    s.x = axes[0];
    s.y = axes[1];
    s.z = axes[2];
    s.rx = axes[3];
    s.ry = axes[4];
    s.rz = axes[5];
    s.slider[0] = axes[6];
    s.slider[1] = axes[7];
    int hats = std::min(SDL_JoystickNumHats(j), 4);
    // Runs over all four entries, as the button loop does over all 32, so nothing stale is left in
    // the caller's state.
    for (int h = 0; h < 4; ++h) s.pov[h] = h < hats ? HatAngle(SDL_JoystickGetHat(j, h)) : -1;
    int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int b = 0; b < 32; ++b) s.buttons[b] = b < buttons && SDL_JoystickGetButton(j, b) ? 0x80 : 0;
    return InputResult::kOk;
  }

  int32_t ForceFeedbackAxes() override {
    // SDL answers errors with a negative count, which is reported as no force feedback.
    if (link_->haptic) return std::max(SDL_HapticNumAxes(link_->haptic), 0);
    return link_->rumble ? 2 : 0;
  }

  // The texts are literals, so the pointer stays valid after the device is gone.
  const char* EffectName(EffectKind kind) override {
    if (link_->haptic) {
      unsigned bits = SDL_HapticQuery(link_->haptic);
      if (kind == EffectKind::kPeriodic) return (bits & SDL_HAPTIC_SINE) ? "Sine" : nullptr;
      return (bits & SDL_HAPTIC_CONSTANT) ? "Constant" : nullptr;
    }
    if (link_->rumble) return kind == EffectKind::kPeriodic ? "Rumble (high frequency)" : "Rumble (low frequency)";
    return nullptr;
  }

  bool SetAutocenter(bool on) override {
    if (link_->haptic) {
      // Without a controllable spring, switching it off counts as done and switching it on fails.
      if (!(SDL_HapticQuery(link_->haptic) & SDL_HAPTIC_AUTOCENTER)) return !on;
      return SDL_HapticSetAutocenter(link_->haptic, on ? 100 : 0) == 0;
    }
    // Rumble motors have no spring to switch off.
    return link_->rumble;
  }

  std::unique_ptr<InputEffect> CreateEffect(const EffectParameters& p) override {
    if (link_->haptic) {
      // A null name means the device cannot play this kind, so SDL is not asked to create it.
      if (!EffectName(p.kind)) return nullptr;
      SDL_HapticEffect desc;
      HapticEffect::Fill(desc, p);
      int id = SDL_HapticNewEffect(link_->haptic, &desc);
      if (id < 0) return nullptr;
      // Gain belongs to the whole haptic device, so the newest effect's value applies to its older
      // effects too. The scale goes from 10000 to 100: 7500 becomes 75.
      if (SDL_HapticQuery(link_->haptic) & SDL_HAPTIC_GAIN)
        SDL_HapticSetGain(link_->haptic, static_cast<int>(std::min<uint32_t>(p.gain, 10000) / 100));
      return std::make_unique<HapticEffect>(link_, id, desc, p.durationUs / 1000);
    }
    if (!link_->rumble) return nullptr;
    auto effect = std::make_unique<RumbleEffect>(link_, p.kind == EffectKind::kPeriodic ? 0 : 1, p.durationUs / 1000);
    // The constructor takes no level; without this call the effect would start with whatever level
    // the motor's slot already held.
    effect->SetParameters(p);
    return effect;
  }

 private:
  // Expects a link without open handles, since it overwrites them. When the haptic device fails to
  // open, the pad falls back to rumble if it has motors.
  void Attach(SDL_Joystick* joystick) {
    link_->joystick = joystick;
    if (TheBackend().HapticReady() && SDL_JoystickIsHaptic(joystick) == 1)
      link_->haptic = SDL_HapticOpenFromJoystick(joystick);
    link_->rumble = !link_->haptic && SDL_JoystickHasRumble(joystick);
  }

  std::shared_ptr<PadLink> link_;
  uint8_t guid_[16];
  // While false, reads answer kInputLost, even for a pad that is plugged in.
  bool acquired_ = false;
};

// Keeps two devices of the same model from both taking over one replugged pad.
bool Backend::IsOpenByAnother(SDL_JoystickID id, const JoystickDevice* self) const {
  for (const JoystickDevice* d : open_)
    if (d != self && d->InstanceId() == id) return true;
  return false;
}

bool Backend::Init() {
  // SDL counts subsystem starts, so a repeated Init must not add one that Shutdown, which quits
  // once, would leave open.
  if (joystick_) return true;
  // Pads keep working while the window is in the background.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  joystick_ = true;
  // Failure is not fatal: pads still read, and rumble goes through the joystick subsystem.
  haptic_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  return true;
}

void Backend::Shutdown() {
  // Handles must be closed while SDL is still up. The device objects belong to their callers and
  // stay registered, but their reads fail from here on.
  for (JoystickDevice* d : open_) d->Close();
  // SDL may have been shut down as a whole already, in which case there is nothing left to quit.
  if (haptic_ && SDL_WasInit(SDL_INIT_HAPTIC)) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  if (joystick_ && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  haptic_ = false;
  joystick_ = false;
}

void Backend::Enumerate(InputEnumeration kind, const std::function<bool(const InputDeviceRecord&)>& report) {
  if (kind == InputEnumeration::kKeyboards) {
    InputDeviceRecord r{};
    std::memcpy(r.instanceGuid, kSystemKeyboardGuid, sizeof r.instanceGuid);
    std::memcpy(r.productGuid, kSystemKeyboardGuid, sizeof r.productGuid);
    r.type = kInputTypeKeyboard;
    CopyTextBounded(r.instanceName, sizeof r.instanceName, "キーボード");
    CopyTextBounded(r.productName, sizeof r.productName, "キーボード");
    // There is one system keyboard, so the answer to go on or stop does not matter.
    report(r);
    return;
  }
  if (!joystick_) return;
  // Lets SDL notice pads plugged in since the last look.
  SDL_JoystickUpdate();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (kind == InputEnumeration::kForceFeedbackJoysticks) {
      // SDL can tell haptic and rumble support only from an open joystick. Opens are counted, so
      // closing the probe does not disturb a pad a device already holds.
      SDL_Joystick* j = SDL_JoystickOpen(i);
      if (!j) continue;
      bool ff = (haptic_ && SDL_JoystickIsHaptic(j) == 1) || SDL_JoystickHasRumble(j);
      SDL_JoystickClose(j);
      if (!ff) continue;
    }
    InputDeviceRecord r{};
    InstanceGuidOf(i, r.instanceGuid);
    SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
    // All 16 bytes and no index, so two pads of one model share the product id while their
    // instance ids differ.
    std::memcpy(r.productGuid, guid.data, sizeof r.productGuid);
    r.type = kInputTypeJoystick;
    const char* name = SDL_JoystickNameForIndex(i);
    CopyName(r.instanceName, name);
    CopyName(r.productName, name);
    if (!report(r)) return;
  }
}

std::unique_ptr<InputDevice> Backend::Open(const uint32_t instanceGuid[4]) {
  if (SameGuid(instanceGuid, kSystemKeyboardGuid)) return std::make_unique<KeyboardDevice>();
  if (!joystick_) return nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    uint32_t id[4];
    // Ids are rebuilt from the current indexes, so an id finds its pad only while the pad keeps
    // the index it was enumerated with.
    InstanceGuidOf(i, id);
    if (!SameGuid(id, instanceGuid)) continue;
    SDL_Joystick* j = SDL_JoystickOpen(i);
    if (!j) return nullptr;
    return std::make_unique<JoystickDevice>(j);
  }
  return nullptr;
}

}  // namespace

InputBackend& SdlInputBackend() { return TheBackend(); }

}  // namespace platform
