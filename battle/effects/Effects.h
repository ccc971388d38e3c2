#pragma once
// Effect steps and drawing, the sun flare and the weather particles.
#include <cstdint>

#include "battle/effects/Effect.h"
#include "platform/math/Math.h"

class CWorldHash;

// What the weather and the special sprites need of the battle camera.
struct CameraRecord {
  platform::Vector3 position;
  platform::Vector3 direction;
  platform::Vector3 motion;
  float viewAngle;  // radians
};

// One step of the effect's type, then its age + 1. -1 for a free slot, else 0.
int32_t UpdateEffect(CEffect* effect);
// Lays out and draws a pool effect or a sun sprite. -1 for a free slot, else 0.
int32_t DrawSpecialSprite(CEffect* effect, const platform::Vector3* viewDirection,
                          const platform::Vector3* cameraRotation);
void UpdateRain(CObject3D* particle, const CameraRecord* camera);
void UpdateSnow(CObject3D* particle, const CameraRecord* camera);
// The world's part of the effects of the pool.
void HashEffects(CWorldHash* hash, CEffect* pool);
