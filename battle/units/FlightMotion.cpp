/*
 * Limits and steps the values a flying unit is steered by, from stick inputs and engine value to
 * path direction, indicator words and stall speed. No state is kept between calls: results are
 * returned or written into the unit passed in. BlendPath weighs the old direction by pathInertia,
 * the kind of value StepInertia keeps within 5..45, so a higher inertia makes the path follow the
 * nose more slowly.
 */
#include "battle/units/FlightMotion.h"

#include <cmath>

#include "battle/units/Unit.h"

int32_t TruncateToInt(float v) {
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31. Values from there up must saturate before the
  // cast, which is undefined once the result does not fit.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

float MoveTowards(float v, float goal, float step) {
  float d = goal - v;
  if (std::fabs(d) < step) return goal;
  return d > 0.0f ? v + step : v - step;
}

void ClampControlInputs(CUnit* unit) {
  unit->rollInput = Clamp(unit->rollInput, -1.0f, 1.0f);
  unit->pitchInput = Clamp(unit->pitchInput, -0.7f, 1.0f);
  unit->yawInput = Clamp(unit->yawInput, -1.0f, 1.0f);
}

int32_t StepEngine(int32_t level, int32_t goal) {
  int64_t d = static_cast<int64_t>(goal) - level;
  int64_t next = (d < 250 && d > -250) ? goal : d > 0 ? level + 250 : level - 250;
  return static_cast<int32_t>(next < 0 ? 0 : next > 20000 ? 20000 : next);
}

float StepInertia(float k, float goal) {
  if (goal < k) k -= 2.0f;
  if (goal > k) k += 2.0f;
  return Clamp(k, 5.0f, 45.0f);
}

void BlendPath(CUnit* unit, const platform::Vector3& facing) {
  float k = unit->pathInertia;
  platform::Vector3& d = unit->moveDirection;
  d.x = (k * d.x + facing.x) / (k + 1.0f);
  d.y = (k * d.y + facing.y) / (k + 1.0f);
  d.z = (k * d.z + facing.z) / (k + 1.0f);
}

void CountDownIndicators(CUnit* unit) {
  // The other flightState words are not counted down here. A word at 0 stays at 0.
  for (int32_t word : {0, 1, 2, 3, 6})
    if (unit->flightState[word] != 0) --unit->flightState[word];
  for (int16_t* v : {&unit->damageIndicator, &unit->killIndicator, &unit->hitIndicator, &unit->missIndicator,
                     &unit->foxIndicator, &unit->lockIndicator, &unit->flightWord})
    if (*v != 0) --*v;
}

int32_t TargetKind(const CUnit* target) {
  if (!target) return 0;
  if (target->attributes & 0x2) return 1;
  if (target->attributes & 0x4) return 3;
  if (target->attributes & 0x1) return 2;
  return 0;
}

float StallSpeed(float stability, float mobility, float height, float stallHeight, int32_t zeroGravity) {
  if (zeroGravity) return 0.0f;
  if (height >= stallHeight) return 0.3f + (height - stallHeight) * 0.005f;
  // Float, not integer division: an integer ratio is 0 whenever S < M.
  float q = stability * 10.0f / std::fmax(mobility, 1.0f);
  if (q < 0.0f) q = 0.0f;
  if (q > 1.0f) return 0.3f / q;
  // Stability 2 and mobility 40 give q = 0.5 and 0.3 / 0.827, about 0.36. At q = 2 the branch
  // above gives 0.15.
  return 0.3f / (q * 0.33333334f + 0.66f);
}
