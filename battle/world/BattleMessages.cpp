#include "battle/world/BattleMessages.h"

#include <cstring>

namespace {

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  PutU32(p, v);
}

// The wire keeps 16 bits: out-of-range values saturate rather than wrap into another meaning
// (100000 damage would arrive as a heal).
int16_t Saturate16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void EncodeLaunchMessage(uint8_t* out, int32_t unitId, int32_t firingId, const platform::Vector3& position,
                         const platform::Vector3& velocity, int32_t definition) {
  PutU32(out, static_cast<uint32_t>(unitId));
  PutU32(out + 4, static_cast<uint32_t>(firingId));
  PutF32(out + 8, position.x);
  PutF32(out + 12, position.y);
  PutF32(out + 16, position.z);
  PutF32(out + 20, velocity.x);
  PutF32(out + 24, velocity.y);
  PutF32(out + 28, velocity.z);
  PutU16(out + 32, static_cast<uint16_t>(definition));
  PutU16(out + 34, 0);
}

void EncodeDamageMessage(uint8_t* out, int32_t unitId, int32_t attackerId, int32_t damage, int32_t weapon) {
  PutU32(out, static_cast<uint32_t>(unitId));
  PutU32(out + 4, static_cast<uint32_t>(attackerId));
  PutU16(out + 8, static_cast<uint16_t>(Saturate16(damage)));
  PutU16(out + 10, static_cast<uint16_t>(weapon));
}
