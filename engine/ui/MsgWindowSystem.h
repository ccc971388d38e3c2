#pragma once
// The message-window manager. Only the call the screens' frame shape makes exists so far.
#include <cstdint>

class CMsgWindowSystem {
 public:
  // Arrays of 32 logical buttons, non-zero = set.
  int32_t UpdateAll(const int32_t* held, const int32_t* pressed, const int32_t* repeat) {
    (void)held;
    (void)pressed;
    (void)repeat;
    return 0;
  }
};

extern CMsgWindowSystem g_MsgWindows;
