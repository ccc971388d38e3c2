/*
 * Plays input devices from memory. Open wraps a ScriptedDevice in a Handle, which answers from the
 * state and fault flags found there and counts calls in the same place. A Handle keeps only a
 * reference, so the ScriptedInput must outlive it; devices sit behind unique_ptr, so their
 * addresses hold while more are added. Effect records are shared between the device and the effect
 * handed out.
 */
#include "platform/input/ScriptedInput.h"

#include <cstring>

#include "platform/system/Encoding.h"

namespace platform {
namespace {

class Effect : public InputEffect {
 public:
  explicit Effect(std::shared_ptr<ScriptedEffect> state) : state_(std::move(state)) {}
  // The device's list still holds the record, so a test can read the counts after the effect is
  // gone.
  ~Effect() override { state_->released = true; }
  bool SetParameters(const EffectParameters& p) override {
    state_->parameters = p;
    ++state_->updates;
    return true;
  }
  bool Start() override {
    ++state_->starts;
    state_->playing = true;
    return true;
  }
  bool Stop() override {
    ++state_->stops;
    state_->playing = false;
    return true;
  }
  bool IsPlaying() override { return state_->playing; }

 private:
  std::shared_ptr<ScriptedEffect> state_;
};

class Handle : public InputDevice {
 public:
  explicit Handle(ScriptedDevice& d) : d_(d) {
    d_.open = true;
    ++d_.opens;
  }
  ~Handle() override { d_.open = false; }
  // Just the low byte of both type words is compared, so differing higher bits do not cause a
  // refusal.
  bool SetFormat(uint32_t type) override { return !d_.failFormat && (type & 0xFF) == (d_.record.type & 0xFF); }
  bool Acquire() override {
    ++d_.acquires;
    return !d_.failAcquire;
  }
  void Unacquire() override {}
  // Failed reads count too, and they leave the caller's table untouched.
  InputResult ReadKeyboard(uint8_t keys[256]) override {
    ++d_.reads;
    if (d_.readResult == InputResult::kOk) std::memcpy(keys, d_.keys, 256);
    return d_.readResult;
  }
  InputResult ReadJoystick(JoystickState& s) override {
    ++d_.reads;
    if (d_.readResult == InputResult::kOk) s = d_.joystick;
    return d_.readResult;
  }
  int32_t ForceFeedbackAxes() override { return d_.ffAxes; }
  const char* EffectName(EffectKind kind) override {
    if (d_.ffAxes <= 0) return nullptr;
    return kind == EffectKind::kPeriodic ? "Sine" : "Constant";
  }
  bool SetAutocenter(bool on) override {
    if (!on) ++d_.autocenterOffCalls;
    return d_.autocenterWorks;
  }
  std::unique_ptr<InputEffect> CreateEffect(const EffectParameters& p) override {
    // The kind's value is the index: 0 periodic, 1 constant.
    if (d_.ffAxes <= 0 || d_.failCreate[static_cast<int>(p.kind)]) return nullptr;
    auto state = std::make_shared<ScriptedEffect>();
    state->parameters = p;
    d_.effects.push_back(state);
    return std::make_unique<Effect>(state);
  }

 private:
  ScriptedDevice& d_;
};

// FNV-1a over the bytes. The cast to unsigned char stops bytes above 0x7F from being sign-extended
// into the upper bits of the hash.
uint32_t NameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return h;
}

}  // namespace

JoystickState RestingJoystick() {
  JoystickState s{};
  // Zero would mean the hat is pushed up, so centred needs -1.
  for (int32_t& p : s.pov) p = -1;
  return s;
}

int ScriptedInput::Add(const char* name, uint32_t type, int32_t ffAxes) {
  auto d = std::make_unique<ScriptedDevice>();
  // Taken before the push, so it is both the position in devices_ and the last word of the
  // instance id. Two pads added as "Pad" share a product id but differ in that word.
  int index = Count();
  d->record.instanceGuid[0] = 0x53435249u;  // "SCRI"
  d->record.instanceGuid[3] = static_cast<uint32_t>(index);
  d->record.productGuid[0] = NameHash(name);
  d->record.productGuid[1] = type;
  d->record.type = type;
  CopyTextBounded(d->record.instanceName, sizeof d->record.instanceName, name);
  CopyTextBounded(d->record.productName, sizeof d->record.productName, name);
  d->joystick = RestingJoystick();
  d->ffAxes = ffAxes;
  devices_.push_back(std::move(d));
  return index;
}

int ScriptedInput::AddKeyboard(const char* name) { return Add(name, kInputTypeKeyboard, 0); }

int ScriptedInput::AddPad(const char* name, int32_t ffAxes) { return Add(name, kInputTypeJoystick, ffAxes); }

bool ScriptedInput::Init() {
  ++inits;
  return initWorks;
}

void ScriptedInput::Shutdown() { ++shutdowns; }

// kJoysticks takes pads with force feedback as well; a pad with ffAxes 0 is left out of
// kForceFeedbackJoysticks only.
void ScriptedInput::Enumerate(InputEnumeration kind, const std::function<bool(const InputDeviceRecord&)>& report) {
  for (const auto& d : devices_) {
    if (!d->attached) continue;
    bool keyboard = (d->record.type & 0xFF) == kInputTypeKeyboard;
    if (kind == InputEnumeration::kKeyboards && !keyboard) continue;
    if (kind != InputEnumeration::kKeyboards && keyboard) continue;
    if (kind == InputEnumeration::kForceFeedbackJoysticks && d->ffAxes <= 0) continue;
    if (!report(d->record)) return;
  }
}

std::unique_ptr<InputDevice> ScriptedInput::Open(const uint32_t instanceGuid[4]) {
  for (const auto& d : devices_) {
    // A detached device is not found even when its id matches.
    if (d->attached && std::memcmp(d->record.instanceGuid, instanceGuid, 16) == 0)
      return d->failOpen ? nullptr : std::make_unique<Handle>(*d);
  }
  return nullptr;
}

}  // namespace platform
