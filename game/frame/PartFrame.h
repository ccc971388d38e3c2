#pragma once
// The shape every screen's frame routine follows: start on the first frame, fixed 60 Hz logic
// steps (1 to 4 per drawn frame by the effective frame rate), one draw, and the end routine
// when the part hands over to another.
#include <cstdint>

#include "engine/archive/Records.h"
#include "engine/input/Input.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/frame/FrameStep.h"

constexpr int kLogicalButtons = 32;
constexpr int32_t kKeyboardGroup = -2;

// The logical buttons of one logic step: the keyboards, ORed with the game pad chosen in the
// settings; the pad's hat buttons 4 to 7 stand for the directions 0 to 3.
struct PartButtons {
  int32_t held[kLogicalButtons];
  int32_t pressed[kLogicalButtons];
  int32_t repeat[kLogicalButtons];
};

void ReadPartButtons(PartButtons& out);

// Part is a screen object with:
//   int32_t frameCounter;            0 while the part is not running
//   void Enter();                    reset and start-up (pictures, windows)
//   int32_t Step(const PartButtons&) one 60 Hz step of logic; returns the next part code
//   void Draw();
//   void Leave();                    free pictures, close windows, save what it must
// and optionally
//   void UpdateBackground();         run after every step
//   int32_t IsEntering() const;      the entry test, for parts whose counter restarts at every
//                                    state change (else a counter of 0 means entering)
//   void AfterStep();                run after the counter is increased
//   void AfterDraw();                run after the draw, before the end routine
template <class Part>
int32_t RunPartFrame(Part& part, int32_t ownCode) {
  bool entering;
  if constexpr (requires { part.IsEntering(); })
    entering = part.IsEntering() != 0;
  else
    entering = part.frameCounter == 0;
  if (entering) part.Enter();
  int32_t result = ownCode;
  int32_t accumulator = 0;
  int step = 0;
  do {
    if (step > 0) g_Input.UpdateAll(1);
    PartButtons buttons;
    ReadPartButtons(buttons);
    result = part.Step(buttons);
    if constexpr (requires { part.UpdateBackground(); }) part.UpdateBackground();
    g_MsgWindows.UpdateAll(buttons.held, buttons.pressed, buttons.repeat);
    ++part.frameCounter;
    if constexpr (requires { part.AfterStep(); }) part.AfterStep();
    ++step;
  } while (result == ownCode && (accumulator += g_FrameRate) < 60);
  part.Draw();
  if constexpr (requires { part.AfterDraw(); }) part.AfterDraw();
  if (result != ownCode) {
    part.Leave();
    part.frameCounter = 0;
  }
  return result;
}
