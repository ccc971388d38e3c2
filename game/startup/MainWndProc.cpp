/*
 * Turns window messages into the globals that the frame code and the main loop read: mouse
 * position, buttons and wheel, the Shift flag and the quit flag. It also switches keyboard input
 * with the window's focus. Messages without a case go to the default procedure.
 */
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/frame/FrameStep.h"
#include "game/startup/StartUp.h"
#include "platform/ui/Message.h"

namespace {

void ButtonDown(platform::Window* window, int32_t& state) {
  // Bit 1 means held and bit 2 went down. The capture brings the release here even when the
  // pointer has left the window.
  state = 3;
  platform::SetCapture(window);
}

// The went-down bit (2) stays until the editor's frame has read it: a click whose down and up
// both come between two frames is still a press there.
void ButtonUp(int32_t& state, int32_t& clicked) {
  state &= 2;
  clicked = 1;
  platform::ReleaseCapture();
}

}  // namespace

intptr_t MainWndProc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case platform::kWmDestroy:
      // The map is saved before the releases; the flag then ends WinMain's loop at its next test.
      if (g_Map.IsLoaded() && !g_Map.IsTileMode()) g_Map.SaveMapFile();
      g_MsgWindows.Release();
      g_Graphics.Release();
      g_QuitFlag = 1;
      platform::PostQuitMessage(0);
      return 0;
    case platform::kWmActivate: {
      bool active = (wParam & 0xFFFF) != platform::kWaInactive;
      g_Log.Printf(10, "ウィンドウフォーカス移動:");
      g_Log.Printf(10, active ? "アクティブ\n" : "デアクティブ\n");
      g_Input.SetEnabled(kInputKeyboards, active ? 1 : 0);
      return 0;
    }
    case platform::kWmKeyDown:
      if (wParam == platform::kVkShift) g_ShiftHeld = 1;
      if (wParam == platform::kVkEscape) platform::PostMessage(window, platform::kWmClose, 0, 0);
      return 0;
    case platform::kWmKeyUp:
      if (wParam == platform::kVkShift) g_ShiftHeld = 0;
      return 0;
    case platform::kWmMouseMove:
      // The words are signed because a captured pointer can lie left of or above the window,
      // giving negative coordinates.
      g_Mouse.x = platform::LowWordSigned(lParam);
      g_Mouse.y = platform::HighWordSigned(lParam);
      return 0;
    case platform::kWmLButtonDown: ButtonDown(window, g_Mouse.leftState); return 0;
    case platform::kWmRButtonDown: ButtonDown(window, g_Mouse.rightState); return 0;
    case platform::kWmMButtonDown: ButtonDown(window, g_Mouse.middleState); return 0;
    case platform::kWmLButtonUp: ButtonUp(g_Mouse.leftState, g_Mouse.leftClicked); return 0;
    case platform::kWmRButtonUp: ButtonUp(g_Mouse.rightState, g_Mouse.rightClicked); return 0;
    case platform::kWmMButtonUp: ButtonUp(g_Mouse.middleState, g_Mouse.middleClicked); return 0;
    // One step per message whatever the size of the delta, added up until it is read.
    case platform::kWmMouseWheel: g_Mouse.wheel += platform::WheelDeltaOf(wParam) > 0 ? 1 : -1; return 0;
    default: return platform::DefWindowProc(window, message, wParam, lParam);
  }
}
