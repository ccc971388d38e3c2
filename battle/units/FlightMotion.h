#pragma once
// Small motion steps shared by the flight model and the script pad's flight.
#include <cstdint>

#include "platform/math/Math.h"

class CUnit;

// Float to integer without undefined behaviour: NaN gives 0, out-of-range values saturate.
int32_t TruncateToInt(float v);
float Clamp(float v, float lo, float hi);
// v moved towards goal by at most step; goal itself when it is closer than step.
float MoveTowards(float v, float goal, float step);
// Roll and yaw within -1..1, pitch within -0.7..1.
void ClampControlInputs(CUnit* unit);
// The engine value 250 per step towards goal, within 0..20000.
int32_t StepEngine(int32_t level, int32_t goal);
// Path inertia 2 per step towards goal (a goal within 2 below it holds it), within 5..45.
float StepInertia(float k, float goal);
// moveDirection = (k x moveDirection + facing) / (k + 1).
void BlendPath(CUnit* unit, const platform::Vector3& facing);
// The per-step countdown of the indicator words.
void CountDownIndicators(CUnit* unit);
// 1 air, 3 facility, 2 surface, 0 other or none.
int32_t TargetKind(const CUnit* target);
// The speed below which an aircraft of this stability and mobility stalls at this height.
float StallSpeed(float stability, float mobility, float height, float stallHeight, int32_t zeroGravity);
// The two muzzle-flash sprites at a gun point in the parent's space.
void SpawnTrailSprites(CUnit* parent, platform::Vector3 point);
// The player's probe `index` struck something at hit (world space) with the surface normal;
// other is the unit struck, or none for the map. Crashes or bounces the unit.
void CollideProbe(CUnit* unit, int32_t index, platform::Vector3 hit, platform::Vector3 normal, CUnit* other);
