/*
 * Turns SDL events and posted messages into one queue that the program reads in order. PeekMessage
 * first drains SDL through QueueSdlEvent, then hands out the first message that fits the filter;
 * the caller passes it to TranslateMessage and then to DispatchMessage, which runs the window's
 * procedure. SendMessage bypasses the queue and runs the procedure before it returns. The queue
 * and the raw event hook are shared by the whole program and no lock guards them, so pumping and
 * posting belong on one thread.
 */
#include "platform/ui/Message.h"

#include <SDL2/SDL.h>

#include <deque>

#include "platform/input/Keyboard.h"

namespace platform {
namespace {

std::deque<Msg>& Queue() {
  static std::deque<Msg> queue;
  return queue;
}

RawEventHook g_hook = nullptr;
void* g_hookUser = nullptr;

// Works from the key code, which follows the keyboard layout, not from the scan code. Letters and
// digits are consecutive in SDL, so SDLK_c gives 'A' + 2 = 0x43. Left and right modifiers share
// one code. A result of 0 means the key has no message, which is also the case for the keypad
// digits.
uint32_t VirtualKey(const SDL_Keysym& key) {
  SDL_Keycode k = key.sym;
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return kVkF1 + static_cast<uint32_t>(k - SDLK_F1);
  switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kVkShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kVkControl;
    case SDLK_LALT:
    case SDLK_RALT: return kVkMenu;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_TAB: return kVkTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_BACKSPACE: return kVkBack;
    case SDLK_SPACE: return kVkSpace;
    case SDLK_PAUSE: return kVkPause;
    case SDLK_PAGEUP: return kVkPrior;
    case SDLK_PAGEDOWN: return kVkNext;
    case SDLK_END: return kVkEnd;
    case SDLK_HOME: return kVkHome;
    case SDLK_LEFT: return kVkLeft;
    case SDLK_UP: return kVkUp;
    case SDLK_RIGHT: return kVkRight;
    case SDLK_DOWN: return kVkDown;
    case SDLK_INSERT: return kVkInsert;
    case SDLK_DELETE: return kVkDelete;
    default: return 0;
  }
}

// Reads the button and modifier state SDL holds at the moment of the call, not a state stored with
// the event being turned into a message.
uintptr_t MouseKeys() {
  uintptr_t k = 0;
  uint32_t b = SDL_GetMouseState(nullptr, nullptr);
  if (b & SDL_BUTTON_LMASK) k |= kMkLButton;
  if (b & SDL_BUTTON_RMASK) k |= kMkRButton;
  if (b & SDL_BUTTON_MMASK) k |= kMkMButton;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) k |= kMkShift;
  if (mod & KMOD_CTRL) k |= kMkControl;
  return k;
}

// An event whose id belongs to none of our live windows arrives with a null window and is dropped
// here, so callers can pass a lookup result unchecked.
void Push(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t time) {
  if (!w) return;
  Queue().push_back(Msg{w, message, wParam, lParam, time});
}

// Mouse messages go to the capturing window while there is one.
Window* MouseTarget(uint32_t windowId) {
  if (Window* c = GetCapture(); c && c->IsAlive()) return c;
  return Window::FromId(windowId);
}

void PumpSdl() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) QueueSdlEvent(&e);
}

// The quit message has a null window and would fit no filter by itself; letting it through means a
// loop that peeks for a single window still learns of it.
bool Matches(const Msg& m, Window* filter) { return !filter || m.window == filter || m.message == kWmQuit; }

}  // namespace

void QueueSdlEvent(const SDL_Event* ev) {
  // The input devices keep their keyboard table from the same events the window sees.
  HandleKeyboardEvent(*ev);
  // A key let go after the focus has left is not reported to this window, so the table must not go
  // on holding it as pressed.
  if (ev->type == SDL_WINDOWEVENT && ev->window.event == SDL_WINDOWEVENT_FOCUS_LOST) ResetKeyboard();
  // Runs after the keyboard table is updated: an event the hook consumes gives no message but
  // still counts for the input devices.
  if (g_hook && g_hook(ev, g_hookUser)) return;
  const SDL_Event& e = *ev;
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      Window* w = Window::FromId(e.window.windowID);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) Push(w, kWmClose, 0, 0, e.window.timestamp);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Push(w, kWmActivate, kWaActive, 0, e.window.timestamp);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Push(w, kWmActivate, kWaInactive, 0, e.window.timestamp);
      break;
    }
    case SDL_QUIT:
      // An interrupt from the terminal: ask every window to close, as its close box would.
      for (uint32_t id = 1; id < 64; ++id)
        if (Window* w = Window::FromId(id)) Push(w, kWmClose, 0, 0, e.quit.timestamp);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint32_t vk = VirtualKey(e.key.keysym);
      if (!vk) break;
      Window* w = Window::FromId(e.key.windowID);
      // Bit 0 is a repeat count of 1 and bits 16 to 23 hold SDL's scan code. Bit 30 says the key
      // was already down, bit 31 that it is being released. Escape, scan code 0x29, gives
      // 0x00290001 when pressed, 0x40290001 when repeated and 0xC0290001 when released.
      intptr_t lp = 1 | (static_cast<intptr_t>(e.key.keysym.scancode & 0xFF) << 16);
      if (e.type == SDL_KEYDOWN && e.key.repeat) lp |= intptr_t{1} << 30;
      if (e.type == SDL_KEYUP) lp |= intptr_t{3} << 30;
      Push(w, e.type == SDL_KEYDOWN ? kWmKeyDown : kWmKeyUp, vk, lp, e.key.timestamp);
      break;
    }
    case SDL_MOUSEMOTION:
      Push(MouseTarget(e.motion.windowID), kWmMouseMove, MouseKeys(), MakePointParam(e.motion.x, e.motion.y),
           e.motion.timestamp);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Stays 0 for the side buttons, which then give no message.
      uint32_t m = 0;
      if (e.button.button == SDL_BUTTON_LEFT) m = down ? kWmLButtonDown : kWmLButtonUp;
      if (e.button.button == SDL_BUTTON_RIGHT) m = down ? kWmRButtonDown : kWmRButtonUp;
      if (e.button.button == SDL_BUTTON_MIDDLE) m = down ? kWmMButtonDown : kWmMButtonUp;
      if (m)
        Push(MouseTarget(e.button.windowID), m, MouseKeys(), MakePointParam(e.button.x, e.button.y),
             e.button.timestamp);
      break;
    }
    case SDL_MOUSEWHEEL: {
      // Only the vertical wheel has a message; tilting sideways is dropped.
      if (e.wheel.y == 0) break;
      // SDL reverses the sign when the system scrolls in the flipped direction; negating undoes
      // that.
      int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      int32_t delta = y * kWheelDelta;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      // The delta is cut to 16 bits before the shift so that its sign does not spread over the
      // higher bits. One notch down is -120, stored as 0xFF88 in the high word, and WheelDeltaOf
      // reads it back as -120.
      uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | MouseKeys();
      Push(MouseTarget(e.wheel.windowID), kWmMouseWheel, wp, MakePointParam(mx, my), e.wheel.timestamp);
      break;
    }
    default: break;
  }
}

bool PeekMessage(Msg* msg, Window* filter, bool remove) {
  PumpSdl();
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Matches(*it, filter)) continue;
    // Copied before the erase, which destroys the queued message. A null msg only asks whether one
    // is waiting.
    if (msg) *msg = *it;
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

void TranslateMessage(const Msg* msg) {
  if (!msg || msg->message != kWmKeyDown) return;
  uint32_t vk = static_cast<uint32_t>(msg->wParam);
  bool printable = (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == kVkSpace || vk == kVkReturn ||
                   vk == kVkBack || vk == kVkTab || vk == kVkEscape;
  if (!printable) return;
  uint32_t ch = vk;
  if (vk >= 'A' && vk <= 'Z' && !(SDL_GetModState() & KMOD_SHIFT)) ch = vk - 'A' + 'a';
  // Put at the front so the character is the next message taken, ahead of a key-up that may
  // already be queued.
  Queue().push_front(Msg{msg->window, kWmChar, ch, msg->lParam, msg->time});
}

intptr_t DispatchMessage(const Msg* msg) {
  // The window may have been destroyed after its message was taken; its object outlives it, so
  // asking is valid. The quit message also ends here, so the caller's loop must recognise it
  // itself.
  if (!msg || !msg->window || !msg->window->IsAlive()) return 0;
  return msg->window->Call(msg->message, msg->wParam, msg->lParam);
}

void PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (window && window->IsAlive()) Queue().push_back(Msg{window, message, wParam, lParam, SDL_GetTicks()});
}

intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!window || !window->IsAlive()) return 0;
  return window->Call(message, wParam, lParam);
}

void PostQuitMessage(int32_t exitCode) {
  // The exit code travels in wParam. Messages queued earlier are still delivered first.
  Queue().push_back(Msg{nullptr, kWmQuit, static_cast<uintptr_t>(exitCode), 0, 0});
}

void SetRawEventHook(RawEventHook hook, void* user) {
  g_hook = hook;
  g_hookUser = user;
}

void DropMessagesFor(Window* window) {
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end();) it = it->window == window ? q.erase(it) : it + 1;
}

}  // namespace platform
