#pragma once
// The test backend of the input devices: keyboards and pads whose state a test writes, with
// every force-feedback call recorded. Put it in place with SetInputBackend.
#include <memory>
#include <string>
#include <vector>

#include "platform/input/InputBackend.h"

namespace platform {

struct ScriptedEffect {
  EffectParameters parameters{};  // as last set
  int32_t starts = 0;
  int32_t stops = 0;
  int32_t updates = 0;
  bool playing = false;  // until stopped, or until a test sets it false (the effect ran out)
  bool released = false;
};

struct ScriptedDevice {
  InputDeviceRecord record{};
  bool attached = true;
  // Faults to act out.
  bool failOpen = false;
  bool failFormat = false;
  bool failAcquire = false;
  InputResult readResult = InputResult::kOk;
  bool autocenterWorks = true;
  bool failCreate[2] = {false, false};  // by effect kind
  // State a test writes.
  uint8_t keys[256] = {};
  JoystickState joystick{};
  int32_t ffAxes = 0;
  // What the device saw.
  int32_t opens = 0;
  int32_t acquires = 0;
  int32_t reads = 0;
  int32_t autocenterOffCalls = 0;
  bool open = false;
  std::vector<std::shared_ptr<ScriptedEffect>> effects;
};

class ScriptedInput : public InputBackend {
 public:
  // The index of the new device; its instance id is unique, its product id follows the name.
  int AddKeyboard(const char* name = "Keyboard");
  int AddPad(const char* name = "Pad", int32_t ffAxes = 0);
  ScriptedDevice& Device(int index) { return *devices_[static_cast<size_t>(index)]; }
  int Count() const { return static_cast<int>(devices_.size()); }

  bool initWorks = true;
  int32_t inits = 0;
  int32_t shutdowns = 0;

  bool Init() override;
  void Shutdown() override;
  void Enumerate(InputEnumeration kind, const std::function<bool(const InputDeviceRecord&)>& report) override;
  std::unique_ptr<InputDevice> Open(const uint32_t instanceGuid[4]) override;

 private:
  int Add(const char* name, uint32_t type, int32_t ffAxes);
  std::vector<std::unique_ptr<ScriptedDevice>> devices_;
};

// A joystick state at rest: axes centred, hats centred, no button down.
JoystickState RestingJoystick();

}  // namespace platform
