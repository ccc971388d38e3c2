#pragma once
// The logical buttons of one logic step, as the battle and the screens read them.
#include <cstdint>

constexpr int kLogicalButtons = 32;
constexpr int32_t kKeyboardGroup = -2;

// The keyboards, ORed with the game pad chosen in the settings; the pad's hat buttons 4 to 7
// stand for the directions 0 to 3.
struct PartButtons {
  int32_t held[kLogicalButtons];
  int32_t pressed[kLogicalButtons];
  int32_t repeat[kLogicalButtons];
};

void ReadPartButtons(PartButtons& out);
