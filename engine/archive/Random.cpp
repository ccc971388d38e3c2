/*
 * Steps one shared 32-bit linear congruential state per draw and returns its bits 16 to 30.
 */
#include "engine/archive/Random.h"

namespace vke {

namespace {
uint32_t g_RandState = 0;
}

int32_t rand() {
  g_RandState = g_RandState * 214013u + 2531011u;
  return static_cast<int32_t>((g_RandState >> 16) & 0x7FFF);
}

void srand(uint32_t seed) { g_RandState = seed; }

uint32_t GetRandState() { return g_RandState; }

}  // namespace vke
