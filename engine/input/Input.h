#pragma once
// The input manager. Only the calls the frame step makes exist so far; devices come with the
// input service itself.
#include <cstdint>

class CInput {
 public:
  void UpdateAll(int32_t skipPoll);
  // Device or group (-2 keyboards, -3 pads, -1 all), virtual button 0..31: 128 or 0.
  int32_t IsDown(int32_t device, int32_t button);
  int32_t IsPressed(int32_t device, int32_t button);
  int32_t IsRepeat(int32_t device, int32_t button);
};

extern CInput g_Input;
