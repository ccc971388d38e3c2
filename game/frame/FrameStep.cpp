#include "game/frame/FrameStep.h"

#include <cstdio>
#include <cstring>

#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "platform/system/Clock.h"

int32_t g_PartCode = kPartTitle;
int32_t g_FrameRate = 30;
int32_t g_FpuResult = kFpuCaution;
MouseRecord g_Mouse;

namespace {

PartFrameRoutine g_routines[8];
int32_t g_previousTime = 0;
int32_t g_load = 0;

void (*g_idleWait)(uint32_t ms) = platform::Sleep;

// The whole milliseconds from t until the frame after f1 is due: the first later time whose
// frame number, in the same 32-bit arithmetic as RunFrame's, differs from f1. Within one frame
// period and a millisecond, so the wrap of the product cannot keep it waiting.
uint32_t MsToNextFrame(int32_t t, uint32_t f1, uint32_t rate) {
  const uint32_t limit = 1000u / rate + 1;
  for (uint32_t d = 1; d <= limit; ++d)
    if ((static_cast<uint32_t>(t) + d) * rate / 1000u != f1) return d;
  return limit;
}

int32_t NowMs() {
  uint64_t freq = platform::PerformanceFrequency();
  return static_cast<int32_t>(static_cast<uint32_t>(platform::PerformanceCounter() * 1000u / freq));
}

}  // namespace

void SetPartRoutine(int32_t code, PartFrameRoutine routine) {
  if (code >= 0 && code < 8) g_routines[code] = routine;
}

void InitMouseState() { std::memset(&g_Mouse, 0, sizeof g_Mouse); }

void ResetFrameStep() {
  g_previousTime = 0;
  g_load = 0;
}

int32_t GetFrameLoad() { return g_load; }

void SetFrameIdleWait(void (*wait)(uint32_t ms)) { g_idleWait = wait ? wait : platform::Sleep; }

int32_t RunFrame() {
  int32_t t = NowMs();
  switch (g_Settings.frameRate) {
    case 0: g_FrameRate = 60; break;
    case 1: g_FrameRate = 30; break;
    case 2: g_FrameRate = 20; break;
    case 3: g_FrameRate = 15; break;
    default: break;
  }
  g_Sound.SetUpdateSteps(60 / g_FrameRate);

  uint32_t rate = static_cast<uint32_t>(g_FrameRate);
  uint32_t f0 = static_cast<uint32_t>(g_previousTime) * rate / 1000u;
  uint32_t f1 = static_cast<uint32_t>(t) * rate / 1000u;
  g_previousTime = t;
  if (f1 - f0 >= 2) {
    // Late: this frame runs at the next lower rate, so the part takes one more logic step.
    if (g_FrameRate == 60)
      g_FrameRate = 30;
    else if (g_FrameRate == 30)
      g_FrameRate = 20;
    else if (g_FrameRate == 20)
      g_FrameRate = 15;
  } else if (f1 == f0) {
    g_idleWait(MsToNextFrame(t, f1, rate));
    return 0;
  }

  g_Input.UpdateAll(0);
  g_Sound.Update(t);
  g_Session.Update();
  g_Graphics.SetInScene(1);

  int32_t result = 0;
  if (g_PartCode == kPartQuit) {
    result = 1;
  } else if (g_PartCode >= 0 && g_PartCode < 8 && g_routines[g_PartCode]) {
    g_PartCode = g_routines[g_PartCode]();
    if (g_PartCode == kPartQuit) result = 1;
  }

  if (g_Settings.showFrameRate) {
    char text[64];
    g_Graphics.SetFont("ＭＳ ゴシック", 16, 0xFFFF8080);
    if (g_FpuResult == kFpuNormal)
      std::snprintf(text, sizeof text, "%dframe/s :%3d%%", g_Graphics.GetFps(), g_load);
    else
      std::snprintf(text, sizeof text, "FPS[%d] %3d%%", g_Graphics.GetFps(), g_load);
    g_Graphics.DrawText(0, 0, text);
  }

  g_Graphics.SetInScene(0);
  int32_t tEnd = NowMs();
  g_Graphics.Present();
  g_load = (tEnd - t) * g_FrameRate / 10;
  return result;
}
