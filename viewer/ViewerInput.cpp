/*
 * Turns one window message into edits of the viewer's state plus a returned command that names at
 * most one follow-up action, its value and a mouse capture change. Button clicks are tested
 * against the position stored by the last mouse move, not the coordinates in the click message.
 * The command is carried out afterwards, when the state already holds the new values.
 */
#include "viewer/ViewerInput.h"

#include "platform/ui/Window.h"
#include "viewer/ViewerLayout.h"

// The boxes don't overlap, so the loop order is free: the copies button covers y from 442 to below
// 458, and y = 458 falls to the environment button.
int32_t ViewerButtonAt(float x, float y) {
  for (int32_t panel : {kPanelLoadButton, kPanelCopiesButton, kPanelEnvironmentButton}) {
    const ViewerSpriteLayout& l = kViewerPanels[panel];
    // The sprite hit test: inclusive at the box's origin, exclusive at its far corner.
    float lx = x - l.x, ly = y - l.y;
    if (lx >= 0 && lx < l.boxW && ly >= 0 && ly < l.boxH) return panel;
  }
  return -1;
}

ViewerCommand ViewerHandleMessage(ViewerState& s, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ViewerCommand c;
  switch (message) {
    case platform::kWmDestroy:
      s.quit = 1;
      c.action = ViewerAction::Destroyed;
      return c;
    case platform::kWmKeyDown:
      switch (wParam) {
        case platform::kVkTab:
          // Steps through four combinations: from both on, Tab gives grid off, then grid on
          // without hit text, then both off, then both on.
          s.grid = !s.grid;
          if (s.grid) s.hitDisplay = !s.hitDisplay;
          break;
        case platform::kVkShift: s.topView = 1; break;
        case platform::kVkControl: s.bottomView = 1; break;
        case platform::kVkEscape:
        case platform::kVkF12: c.action = ViewerAction::Close; break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
          c.action = ViewerAction::SetDetail;
          // '0' gives 1, '1' gives 0.75 and '4' gives 0.
          c.value = 1.0f - 0.25f * static_cast<float>(wParam - '0');
          break;
        case 'S': c.action = ViewerAction::Save; break;
        case 'T': c.action = ViewerAction::Transform; break;
        case 'W': c.action = ViewerAction::ToggleWireframe; break;
        default: break;
      }
      return c;
    case platform::kWmKeyUp:
      if (wParam == platform::kVkShift) s.topView = 0;
      if (wParam == platform::kVkControl) s.bottomView = 0;
      return c;
    case platform::kWmMouseMove:
      SetViewerMouse(s, platform::LowWordSigned(lParam), platform::HighWordSigned(lParam));
      c.action = ViewerAction::UpdateView;
      return c;
    case platform::kWmLButtonDown:
      switch (ViewerButtonAt(s.mouseX, s.mouseY)) {
        case kPanelLoadButton: c.action = ViewerAction::Load; break;
        case kPanelCopiesButton:
          if (s.copies < kViewerMaxCopies) ++s.copies;
          break;
        case kPanelEnvironmentButton:
          // Flipped here because SetEnvironment carries no value and goes by the state.
          s.environment = !s.environment;
          c.action = ViewerAction::SetEnvironment;
          break;
        default:
          c.action = ViewerAction::ScaleModel;
          c.value = 1.5f;
          break;
      }
      c.capture = 1;
      return c;
    case platform::kWmRButtonDown:
      if (ViewerButtonAt(s.mouseX, s.mouseY) == kPanelCopiesButton) {
        if (s.copies > 0) --s.copies;
      } else {
        // Undoes a left click's 1.5; the load and environment buttons land here too.
        c.action = ViewerAction::ScaleModel;
        c.value = 2.0f / 3;
      }
      c.capture = 1;
      return c;
    case platform::kWmLButtonUp:
    case platform::kWmRButtonUp: c.capture = -1; return c;
    case platform::kWmMouseWheel:
      c.action = ViewerAction::ScaleModel;
      if (platform::WheelDeltaOf(wParam) > 0) {
        // Zoom and model scale share the factor, and a notch back restores both up to rounding.
        s.zoom *= 2.0f / 3;
        c.value = 2.0f / 3;
      } else {
        s.zoom *= 1.5f;
        c.value = 1.5f;
      }
      return c;
    default: c.action = ViewerAction::Default; return c;
  }
}
