#include "battle/effects/Effects.h"

int32_t UpdateEffect(CEffect*) { return -1; }
int32_t DrawSpecialSprite(CEffect*, const platform::Vector3*, const platform::Vector3*) { return -1; }
void UpdateRain(CObject3D*, const CameraRecord*) {}
void UpdateSnow(CObject3D*, const CameraRecord*) {}
void HashEffects(CWorldHash*, CEffect*) {}
