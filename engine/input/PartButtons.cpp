#include "engine/input/PartButtons.h"

#include "engine/archive/Records.h"
#include "engine/input/Input.h"

void ReadPartButtons(PartButtons& out) {
  int32_t pad = g_Settings.padDevice;
  for (int b = 0; b < kLogicalButtons; ++b) {
    out.held[b] = g_Input.IsDown(kKeyboardGroup, b);
    out.pressed[b] = g_Input.IsPressed(kKeyboardGroup, b);
    out.repeat[b] = g_Input.IsRepeat(kKeyboardGroup, b);
    if (pad > 0) {
      out.held[b] |= g_Input.IsDown(pad, b);
      out.pressed[b] |= g_Input.IsPressed(pad, b);
      out.repeat[b] |= g_Input.IsRepeat(pad, b);
    }
  }
  if (pad > 0) {
    for (int b = 0; b < 4; ++b) {
      if (int32_t v = g_Input.IsDown(pad, b + 4)) out.held[b] = v;
      if (int32_t v = g_Input.IsPressed(pad, b + 4)) out.pressed[b] = v;
      if (int32_t v = g_Input.IsRepeat(pad, b + 4)) out.repeat[b] = v;
    }
  }
}
