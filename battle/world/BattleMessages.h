#pragma once
// Payloads of the battle's session messages, written field by field in little-endian order.
#include <cstdint>

#include "platform/math/Math.h"

// Battle message types.
constexpr int32_t kMessageLaunch = 12;
constexpr int32_t kMessageAttachedLaunch = 14;
constexpr int32_t kMessageDamage = 20;

// Launch (types 12 and 14): the new unit's id, the firing unit's id, position, velocity
// (direction times speed) and the definition as 16 bits; two bytes not used.
constexpr int32_t kLaunchMessageSize = 36;
void EncodeLaunchMessage(uint8_t* out, int32_t unitId, int32_t firingId, const platform::Vector3& position,
                         const platform::Vector3& velocity, int32_t definition);

// Damage (type 20): the id of the unit hit, the attacker's id, the damage and the weapon
// definition as 16 bits each.
constexpr int32_t kDamageMessageSize = 12;
void EncodeDamageMessage(uint8_t* out, int32_t unitId, int32_t attackerId, int32_t damage, int32_t weapon);
