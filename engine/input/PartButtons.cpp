/*
 * Fills one step's buttons from the keyboards, which also clears the output, then merges in the
 * chosen pad.
 */
#include "engine/input/PartButtons.h"

#include "engine/archive/Records.h"
#include "engine/input/Input.h"

void ReadPartButtons(PartButtons& out) {
  int32_t pad = g_Settings.padDevice;
  g_Input.ReadButtons(kKeyboardGroup, kLogicalButtons, out.held, out.pressed, out.repeat);
  // Slot 0 and negative settings mean the keyboards alone.
  if (pad <= 0) return;
  PartButtons p;
  g_Input.ReadButtons(pad, kLogicalButtons, p.held, p.pressed, p.repeat);
  for (int b = 0; b < kLogicalButtons; ++b) {
    out.held[b] |= p.held[b];
    out.pressed[b] |= p.pressed[b];
    out.repeat[b] |= p.repeat[b];
  }
  // The hat's value replaces the direction only when it is nonzero.
  for (int b = 0; b < 4; ++b) {
    if (p.held[b + 4]) out.held[b] = p.held[b + 4];
    if (p.pressed[b + 4]) out.pressed[b] = p.pressed[b + 4];
    if (p.repeat[b + 4]) out.repeat[b] = p.repeat[b + 4];
  }
}
