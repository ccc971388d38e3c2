#pragma once
// SDL virtual joysticks for the input tests: a pad whose axes, buttons and hat the test sets,
// and whose rumble motors record what they were told.
#include <SDL2/SDL.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/input/Keyboard.h"

namespace vketest {

// Holds the joystick and event subsystems for the life of a test.
class SdlJoysticks {
 public:
  SdlJoysticks() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ok_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) == 0;
    platform::ResetKeyboard();
  }
  ~SdlJoysticks() {
    platform::ResetKeyboard();
    if (ok_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

class VirtualPad {
 public:
  struct Options {
    const char* name = "Virtual Pad";
    bool rumble = false;
    Uint16 vendor = 0x1234;
    Uint16 product = 0x5678;
    int axes = 8;
  };

  explicit VirtualPad(const Options& o) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = static_cast<Uint16>(o.axes);
    desc.nbuttons = 32;
    desc.nhats = 1;
    desc.vendor_id = o.vendor;
    desc.product_id = o.product;
    desc.name = o.name;
    desc.userdata = this;
    if (o.rumble) desc.Rumble = &VirtualPad::OnRumble;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return;
    joystick_ = SDL_JoystickOpen(index);
    id_ = joystick_ ? SDL_JoystickInstanceID(joystick_) : -1;
  }
  VirtualPad() : VirtualPad(Options{}) {}
  ~VirtualPad() { Detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool ok() const { return joystick_ != nullptr; }

  // value in the engine's units, -1000..1000; the SDL value chosen reads back exactly.
  void SetAxis(int axis, int32_t value) {
    int64_t v = value >= 0 ? (value * 32767 + 999) / 1000 : -((-value * 32768 + 999) / 1000);
    SetRawAxis(axis, static_cast<Sint16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
  }
  void SetRawAxis(int axis, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick_, axis, v); }
  void SetButton(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
  void SetRawHat(Uint8 hat) { SDL_JoystickSetVirtualHat(joystick_, 0, hat); }
  // -1 centred, else one of the eight multiples of 4500.
  void SetHat(int32_t angle) {
    static const Uint8 kHats[8] = {SDL_HAT_UP,   SDL_HAT_RIGHTUP,  SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN,
                                   SDL_HAT_DOWN, SDL_HAT_LEFTDOWN, SDL_HAT_LEFT,  SDL_HAT_LEFTUP};
    SetRawHat(angle < 0 ? SDL_HAT_CENTERED : kHats[(angle / 4500) % 8]);
  }

  void Detach() {
    if (!joystick_) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

  // (low, high) per call of the rumble motors.
  std::vector<std::pair<Uint16, Uint16>> rumbles;

 private:
  static int SDLCALL OnRumble(void* self, Uint16 low, Uint16 high) {
    static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
    return 0;
  }

  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

// A key event through SDL's queue, as the window's message pump would see it.
inline void PushKey(SDL_Scancode code, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  SDL_PushEvent(&e);
  while (SDL_PollEvent(&e)) platform::HandleKeyboardEvent(e);
}

inline SDL_Scancode ScancodeOfDik(uint8_t dik) {
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
    if (platform::DikFromScancode(s) == dik) return static_cast<SDL_Scancode>(s);
  return SDL_SCANCODE_UNKNOWN;
}

}  // namespace vketest
