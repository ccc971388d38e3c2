#pragma once
// Payloads of the battle's session messages, written and read field by field, little-endian.
#include <cstdint>

#include "platform/math/Math.h"

constexpr int32_t kBattleMessageLaunch = 12;
constexpr int32_t kBattleMessageLaserLaunch = 14;
constexpr int32_t kBattleMessageMask = 3;
constexpr int32_t kLaunchPayloadSize = 36;

// Types 12 and 14.
struct LaunchMessage {
  int32_t unitId;    // network id of the new unit
  int32_t firingId;  // network id of the firing unit
  platform::Vector3 position;
  platform::Vector3 velocity;  // direction times speed
  int16_t definition;
};

void EncodeLaunchMessage(const LaunchMessage& message, uint8_t out[kLaunchPayloadSize]);
// False when the payload is not a launch payload's size.
bool DecodeLaunchMessage(const uint8_t* payload, int32_t size, LaunchMessage* out);

constexpr int32_t kBattleMessageDamage = 20;
constexpr int32_t kDamagePayloadSize = 12;

// Type 20. The damage saturates to 16 bits rather than wrapping into another value.
void EncodeDamageMessage(int32_t unitId, int32_t attackerId, int32_t damage, int32_t weapon,
                         uint8_t out[kDamagePayloadSize]);
