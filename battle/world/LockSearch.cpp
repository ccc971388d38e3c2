// The player's lock-on candidates: the next farther or nearer enemy from a reference unit,
// optionally within the forward cone and only where the selected weapon can engage it.
#include <cmath>

#include "battle/data/PackageDefs.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"

using platform::Vector3;

namespace {

float Distance(const Vector3& a, const Vector3& b) {
  Vector3 d;
  platform::Vec3Subtract(&d, &a, &b);
  return platform::Vec3Length(&d);
}

}  // namespace

// Forward returns the nearest candidate beyond the reference, otherwise the farthest one before
// it, so repeated calls step outward or inward. With a cone, candidates at 100, 200 and 300 and
// the reference at 200, forward gives 300 and backward 100. Past the last one the result is null.
CUnit* CBattlePart::FindLockTarget(CUnit* unit, CUnit* reference, float cone, int32_t forward, int32_t weaponCheck) {
  if (!unit) return nullptr;
  const UnitDefinition* weapon = nullptr;
  if (weaponCheck) {
    int32_t slot = unit->currentSlot;
    int32_t id = slot >= 0 && slot < 3 ? unit->weaponIds[slot] : 0;
    // An id beyond the table (a damaged slot) can lock nothing.
    if (id < 0 || id >= kUnitDefinitionCount) return nullptr;
    weapon = &g_UnitDefinitions[id];
  }
  platform::Matrix inverse;
  unit->GetInverseWorldMatrix(&inverse);
  const Vector3 q = unit->GetWorldPosition();
  const bool inCone = cone != 0.0f;
  // Caps the forward search only; the backward one is bounded by r.
  const float limit = inCone ? 10000.0f : 250.0f;
  // Without a reference, forward starts from the nearest candidate and backward from the farthest
  // within 10000.
  float r = forward ? 0.0f : 10000.0f;
  if (reference) r = Distance(q, reference->AimPointInWorld());

  CUnit* found = nullptr;
  float best = 0.0f;
  g_UnitIndex.ForEach(CUnitIndex::kTargetable, unitCount, [&](int32_t i) {
    CUnit& c = units[i];
    if (!c.GetMesh() || c.side <= 0 || c.side == unit->side || !(c.attributes & kUnitAttrTargetable)) return true;
    if (weapon) {
      // A target that is neither aircraft nor ground passes whatever the weapon's ranges are.
      if (c.attributes & kUnitAttrAircraft) {
        if (weapon->rangeAir == 0) return true;
      } else if (c.attributes & kUnitAttrGround) {
        if (weapon->rangeGround == 0) return true;
      }
    }
    const Vector3 aim = c.AimPointInWorld();
    const float d = Distance(q, aim);
    if (d > 667.0f && !c.important) return true;
    if (inCone) {
      Vector3 l;
      platform::Vec3TransformCoord(&l, &aim, &inverse);
      // The depth test comes first: it drops targets behind the unit and keeps the divisions from
      // a zero z. At depth 100 a target may lie 38 to the side and 30 up or down.
      if (!(l.z > 0.0f) || std::fabs(l.x) / l.z > 0.38f || std::fabs(l.y) / l.z > 0.3f) return true;
    }
    if (forward) {
      if (d > r && d < limit && (!found || d < best)) {
        found = &c;
        best = d;
      }
    } else if (d < r && (!found || d > best)) {
      found = &c;
      best = d;
    }
    return true;
  });
  return found;
}
