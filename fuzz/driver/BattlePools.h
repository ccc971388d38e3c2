#pragma once
// For the targets that fill the battle's pools without starting a battle: everything an input
// put there set back as a new battle finds it, so that no input changes what the next does.
// Only what an input can have touched is set back (the whole pools take longer than an input).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "battle/effects/Effects.h"
#include "battle/world/BattlePart.h"

namespace fuzzpool {

// The unit slots the pool handed out and those below written (set by the target itself), the
// effects handed out, the effect pool's marks, the engine flames, the counts, statistics and
// kills.
inline void Reset(int32_t written = 0) {
  CBattlePart& b = g_BattlePart;
  const int32_t units = std::clamp(std::max({written, b.unitsTaken, b.unitCount}), 0, kUnitPoolSize);
  for (int32_t i = 0; i < units; ++i) {
    b.units[i].CObject3D::Reset();
    b.units[i].Reset();
  }
  for (int32_t k = 0; k < std::clamp(b.effectsTaken, 0, kEffectPoolSize); ++k) {
    CEffect& e = b.effects[k];
    e.CObject3D::Reset();
    e.effectType = 0;
    e.effectParam = 0;
  }
  b.unitsTaken = 0;
  b.effectsTaken = 0;
  g_EffectOccupancy.Clear();
  for (int32_t i = 0; i < units * 4 && i < kUnitPoolSize * 4; ++i) b.engineFlames[i].CObject3D::SetParent(nullptr);
  b.unitCount = 0;
  b.effectCursor = 0;
  b.statistics = {};
  std::memset(b.killsByDefinition, 0, sizeof b.killsByDefinition);
}

}  // namespace fuzzpool
