#pragma once
// Two ways to drive the input manager's devices from a test: the scripted backend, and SDL
// with virtual joysticks and key events pushed through SDL's queue. Both start with one
// keyboard, so the keyboard is device 0 and the pads follow in enumeration order.
#include <memory>
#include <string>
#include <vector>

#include "platform/input/InputBackend.h"
#include "platform/input/ScriptedInput.h"
#include "tests/platform/InputVirtualPad.h"

namespace vketest {

class InputRig {
 public:
  virtual ~InputRig() = default;
  virtual bool Ready() const = 0;
  // Before CInput::Init. Returns the pad's number for the calls below.
  virtual int AddPad(bool forceFeedback) = 0;
  virtual void Key(uint8_t dik, bool down) = 0;
  // Axis 0..5 x, y, z, rotation x, y, z; 6 the slider. Values -1000..1000.
  virtual void Axis(int pad, int axis, int32_t value) = 0;
  virtual void Button(int pad, int button, bool down) = 0;
  // -1 or a multiple of 4500 on both rigs; the scripted rig takes any value.
  virtual void Hat(int pad, int32_t angle) = 0;
  virtual bool AnyAngle() const = 0;
};

class ScriptedRig : public InputRig {
 public:
  ScriptedRig() {
    backend.AddKeyboard("Keyboard");
    platform::SetInputBackend(&backend);
  }
  ~ScriptedRig() override { platform::SetInputBackend(nullptr); }
  bool Ready() const override { return true; }
  int AddPad(bool ff) override {
    pads.push_back(backend.AddPad("Pad", ff ? 2 : 0));
    return static_cast<int>(pads.size()) - 1;
  }
  void Key(uint8_t dik, bool down) override { backend.Device(0).keys[dik] = down ? 0x80 : 0; }
  void Axis(int pad, int axis, int32_t v) override {
    platform::JoystickState& s = Pad(pad).joystick;
    int32_t* axes[7] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0]};
    *axes[axis] = v;
  }
  void Button(int pad, int b, bool down) override { Pad(pad).joystick.buttons[b] = down ? 0x80 : 0; }
  void Hat(int pad, int32_t angle) override { Pad(pad).joystick.pov[0] = angle; }
  bool AnyAngle() const override { return true; }

  platform::ScriptedDevice& Pad(int pad) { return backend.Device(pads[static_cast<size_t>(pad)]); }

  platform::ScriptedInput backend;
  std::vector<int> pads;
};

class SdlRig : public InputRig {
 public:
  SdlRig() { platform::SetInputBackend(nullptr); }
  bool Ready() const override { return sdl.ok(); }
  int AddPad(bool ff) override {
    VirtualPad::Options o;
    o.rumble = ff;
    pads.push_back(std::make_unique<VirtualPad>(o));
    return static_cast<int>(pads.size()) - 1;
  }
  void Key(uint8_t dik, bool down) override { PushKey(ScancodeOfDik(dik), down); }
  void Axis(int pad, int axis, int32_t v) override { pads[static_cast<size_t>(pad)]->SetAxis(axis, v); }
  void Button(int pad, int b, bool down) override { pads[static_cast<size_t>(pad)]->SetButton(b, down); }
  void Hat(int pad, int32_t angle) override { pads[static_cast<size_t>(pad)]->SetHat(angle); }
  bool AnyAngle() const override { return false; }

  SdlJoysticks sdl;
  std::vector<std::unique_ptr<VirtualPad>> pads;
};

inline std::unique_ptr<InputRig> MakeInputRig(const std::string& kind) {
  if (kind == "sdl") return std::make_unique<SdlRig>();
  return std::make_unique<ScriptedRig>();
}

}  // namespace vketest
