#include "engine/log/LogSystem.h"
#include "game/frame/FrameStep.h"

int32_t TestFpu() {
  g_FpuResult = kFpuCaution;
  return g_FpuResult;
}
