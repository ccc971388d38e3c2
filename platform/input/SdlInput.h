#pragma once
// The SDL backend of the input devices: the system keyboard (the table of Keyboard.h) and
// every SDL joystick, with force feedback through SDL's haptic devices or, for pads that only
// rumble, through their two rumble motors.
#include "platform/input/InputBackend.h"

namespace platform {

InputBackend& SdlInputBackend();

// The keyboard's instance id: SDL knows one keyboard.
constexpr uint32_t kSystemKeyboardGuid[4] = {0x6279654Bu, 0x64726F61u, 0u, 0u};

}  // namespace platform
