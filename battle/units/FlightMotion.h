#pragma once
// Small motion steps shared by the flight model and the script pad's flight, and the vector
// arithmetic of the unit behaviours.
#include <cstdint>

#include "platform/math/Math.h"

class CUnit;

namespace vec {
inline platform::Vector3 Add(const platform::Vector3& a, const platform::Vector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline platform::Vector3 Sub(const platform::Vector3& a, const platform::Vector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline platform::Vector3 Mul(const platform::Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const platform::Vector3& a, const platform::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Len(const platform::Vector3& v) { return platform::Vec3Length(&v); }
// A zero vector stays zero.
inline platform::Vector3 Norm(const platform::Vector3& v) {
  platform::Vector3 o;
  platform::Vec3Normalize(&o, &v);
  return o;
}
inline platform::Vector3 Cross(const platform::Vector3& a, const platform::Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
}  // namespace vec

// Saturating, for counters and damage computed in 64 bits.
inline int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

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
