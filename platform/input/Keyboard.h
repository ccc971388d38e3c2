#pragma once
// The system keyboard as a 256-byte table indexed by DIK scan code (128 while down), kept from
// the window's key events. Pushed SDL events do not change SDL's own keyboard state, so the
// table is the only source the input devices read.
#include <cstdint>

union SDL_Event;

namespace platform {

// Scan codes the engine names.
constexpr uint8_t kDikEscape = 0x01;
constexpr uint8_t kDikReturn = 0x1C;
constexpr uint8_t kDikLeftControl = 0x1D;
constexpr uint8_t kDikA = 0x1E;
constexpr uint8_t kDikS = 0x1F;
constexpr uint8_t kDikD = 0x20;
constexpr uint8_t kDikF = 0x21;
constexpr uint8_t kDikLeftShift = 0x2A;
constexpr uint8_t kDikZ = 0x2C;
constexpr uint8_t kDikX = 0x2D;
constexpr uint8_t kDikC = 0x2E;
constexpr uint8_t kDikV = 0x2F;
constexpr uint8_t kDikRightShift = 0x36;
constexpr uint8_t kDikLeftAlt = 0x38;
constexpr uint8_t kDikSpace = 0x39;
constexpr uint8_t kDikF1 = 0x3B;
constexpr uint8_t kDikF2 = 0x3C;
constexpr uint8_t kDikF3 = 0x3D;
constexpr uint8_t kDikF4 = 0x3E;
constexpr uint8_t kDikNumpad7 = 0x47;
constexpr uint8_t kDikNumpad8 = 0x48;
constexpr uint8_t kDikNumpad9 = 0x49;
constexpr uint8_t kDikNumpad4 = 0x4B;
constexpr uint8_t kDikNumpad5 = 0x4C;
constexpr uint8_t kDikNumpad6 = 0x4D;
constexpr uint8_t kDikNumpad1 = 0x4F;
constexpr uint8_t kDikNumpad2 = 0x50;
constexpr uint8_t kDikNumpad3 = 0x51;
constexpr uint8_t kDikNumpadEnter = 0x9C;
constexpr uint8_t kDikRightControl = 0x9D;
constexpr uint8_t kDikRightAlt = 0xB8;
constexpr uint8_t kDikUp = 0xC8;
constexpr uint8_t kDikLeft = 0xCB;
constexpr uint8_t kDikRight = 0xCD;
constexpr uint8_t kDikDown = 0xD0;

// The DIK code of an SDL scancode; 0 for keys without one.
uint8_t DikFromScancode(int sdlScancode);

// Key events from the window's message pump. HandleKeyboardEvent takes any event and answers
// whether it was a key event; FeedKey is the same for a bare scancode.
bool HandleKeyboardEvent(const SDL_Event& event);
void FeedKey(int sdlScancode, bool down);

// The current table, and a reset to all keys up (focus loss, tests).
const uint8_t* KeyboardTable();
void ResetKeyboard();
// What a device's read sees: the keys held now and those that went down since the last take
// (a tap shorter than a frame), which the take forgets.
void TakeKeyboardTable(uint8_t out[256]);

}  // namespace platform
