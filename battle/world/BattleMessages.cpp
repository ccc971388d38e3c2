/*
 * Packs launch and damage messages into fixed-size payloads and unpacks launches, each field at a
 * hard-coded offset, so the encoder and decoder must change together.
 */
#include "battle/world/BattleMessages.h"

#include <cstring>

#include "platform/system/Bytes.h"

void EncodeLaunchMessage(const LaunchMessage& m, uint8_t out[kLaunchPayloadSize]) {
  // The fields end at byte 34 of 36; clearing first gives the last two bytes a defined value.
  std::memset(out, 0, kLaunchPayloadSize);
  platform::PutI32(out + 0, m.unitId);
  platform::PutI32(out + 4, m.firingId);
  platform::PutF32(out + 8, m.position.x);
  platform::PutF32(out + 12, m.position.y);
  platform::PutF32(out + 16, m.position.z);
  platform::PutF32(out + 20, m.velocity.x);
  platform::PutF32(out + 24, m.velocity.y);
  platform::PutF32(out + 28, m.velocity.z);
  platform::PutI16(out + 32, m.definition);
}

bool DecodeLaunchMessage(const uint8_t* p, int32_t size, LaunchMessage* out) {
  // On false, out is left untouched.
  if (!p || !out || size != kLaunchPayloadSize) return false;
  out->unitId = platform::GetI32(p + 0);
  out->firingId = platform::GetI32(p + 4);
  out->position = {platform::GetF32(p + 8), platform::GetF32(p + 12), platform::GetF32(p + 16)};
  out->velocity = {platform::GetF32(p + 20), platform::GetF32(p + 24), platform::GetF32(p + 28)};
  out->definition = platform::GetI16(p + 32);
  return true;
}

void EncodeDamageMessage(int32_t unitId, int32_t attackerId, int32_t damage, int32_t weapon,
                         uint8_t out[kDamagePayloadSize]) {
  platform::PutI32(out + 0, unitId);
  platform::PutI32(out + 4, attackerId);
  // Clamped before the cast: 40000 travels as 32767, where a bare cast would turn it into -25536.
  platform::PutI16(out + 8, static_cast<int16_t>(damage < -32768 ? -32768 : damage > 32767 ? 32767 : damage));
  platform::PutI16(out + 10, static_cast<int16_t>(weapon));
}
