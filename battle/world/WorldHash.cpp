#include "battle/world/WorldHash.h"

#include <cstring>

#include "battle/effects/Effects.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"

void CWorldHash::Bytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    value_ ^= p[i];
    value_ *= 1099511628211ull;
  }
}

void CWorldHash::U32(uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  Bytes(b, 4);
}

void CWorldHash::I32(int32_t value) { U32(static_cast<uint32_t>(value)); }

void CWorldHash::I16(int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  Bytes(b, 2);
}

void CWorldHash::F32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  U32(bits);
}

void CWorldHash::Vec3(const platform::Vector3& value) {
  F32(value.x);
  F32(value.y);
  F32(value.z);
}

void CWorldHash::UnitRef(const CUnit* unit) {
  const CUnit* base = g_BattlePart.units;
  I32(unit && unit >= base && unit < base + kUnitPoolSize ? static_cast<int32_t>(unit - base) : -1);
}

void CWorldHash::EffectRef(const CEffect* effect) {
  const CEffect* base = g_BattlePart.effects;
  I32(effect && effect >= base && effect < base + kEffectPoolSize ? static_cast<int32_t>(effect - base) : -1);
}

uint64_t WorldHash() {
  CWorldHash hash;
  hash.U32(vke::GetRandState());
  // Units: every slot below the count, so a released slot hashes as what it holds now.
  hash.I32(g_BattlePart.unitCount);
  for (int32_t i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) g_BattlePart.units[i].HashState(&hash);
  // Effects: the busy ones; what drawing writes stays out.
  HashEffects(&hash, g_BattlePart.effects);
  // Script: threads, variables and counters.
  g_BattlePart.script.HashState(&hash);
  // Services: the event layer and the fade, which the script drives.
  hash.I32(g_BattlePart.eventMode);
  hash.I32(g_BattlePart.fadeLevel);
  hash.I32(g_BattlePart.fadeTarget);
  hash.I32(g_BattlePart.fadeStep);
  return hash.Value();
}
