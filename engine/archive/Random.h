#pragma once
// The game's one pseudo-random generator. The battle's replays reproduce a battle only with this
// generator and the same order of draws, so world code never calls the C library's rand.
#include <cstdint>

namespace vke {

// Next draw, 0..32767.
int32_t rand();
void srand(uint32_t seed);
// The generator's state, for the world hash and for tests.
uint32_t GetRandState();

}  // namespace vke
