// Units that only move, sink or serve the mission as set pieces: vehicles and buildings, ships,
// spaceships, runways, effect units and the scripted toy box, and the smoke of damaged units.
#include <cstdint>

#include "battle/units/FlightMotion.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"

using platform::Vector3;

namespace {

using vec::Add;
using vec::Len;
using vec::Mul;
using vec::Norm;
using vec::Sub;

int32_t Age(const CUnit* u) { return u->userCounter; }
void Place(CUnit* u, const Vector3& p) { u->SetPosition(p.x, p.y, p.z); }

Vector3 AimPointWorld(CUnit* u) {
  Vector3 out{};
  u->LocalToWorld(&out, u->aimPoint.x, u->aimPoint.y, u->aimPoint.z);
  return out;
}

// Drive time of state 100: the placement value can be large enough to overflow in 32 bits.
bool DriveOver(const CUnit* u) { return static_cast<int64_t>(Age(u)) > static_cast<int64_t>(u->params[1]) * 60; }

// Sinking and falling both speed up from 120 steps into the state, to a limit.
float SinkRate(const CUnit* u) {
  // Zero up to age 120, 0.05 at age 170, and held at 0.1 from age 220 on.
  float c = static_cast<float>(Age(u) - 120) * 0.001f;
  if (c < 0) c = 0;
  if (c > 0.1f) c = 0.1f;
  return c;
}

void Tilt(CUnit* u, float pitch, float roll) {
  const Vector3 r = u->GetRotation();
  u->SetRotation(r.x + pitch, r.y, r.z + roll);
}

// Moves the unit s along its direction and stores s as its speed, so speed here is distance per
// step.
void Cruise(CUnit* u, float s) {
  const Vector3 p = Add(u->GetWorldPosition(), Mul(u->GetDirection(), s));
  Place(u, p);
  u->SetSpeed(s);
}

// Picks one hostile unit per interval, walking the pool round-robin from the cursor in work[0],
// and launches weapon2 at it when it is near and high enough.
void ToyboxBattery(CUnit* u) {
  // Level 1 acts every 60 steps and level 3 every 40; from level 4 on the floor of 30 holds.
  int32_t interval = 10 * (7 - u->level);
  if (interval < 30) interval = 30;
  if (Age(u) % interval != 0) return;
  CBattlePart& b = g_BattlePart;
  // The damage code may have left a value outside the pool in the cursor.
  int32_t cursor = ((u->work[0] % kUnitPoolSize) + kUnitPoolSize) % kUnitPoolSize;
  CUnit* found = nullptr;
  for (int32_t tries = 0; tries < kUnitPoolSize; ++tries) {
    cursor = (cursor + 1) % kUnitPoolSize;
    CUnit* c = &b.units[cursor];
    if (u->IsHostileTarget(c) && c->side != u->side && c->side > 0) {
      found = c;
      break;
    }
  }
  // Stored even when the unit found turns out to be too far or too low, so the next try goes on to
  // another candidate instead of sticking to this one.
  u->work[0] = cursor;
  if (!found) return;
  const Vector3 own = u->GetWorldPosition();
  const Vector3 there = found->GetWorldPosition();
  const Vector3 d = Sub(there, own);
  const float dist = Len(d);
  if (dist > 700) return;
  u->target = found;
  // The height needed grows with distance: a target 500 away must be above 10.
  if (!(there.y > 5 + dist * 0.01f)) return;
  // Both numbers are drawn before the IsLocalUnit check, so the random sequence advances equally
  // whether or not this machine launches the object.
  const int32_t r1 = vke::rand() % 200;
  const int32_t r2 = vke::rand() % 200;
  // A unit vector to the target plus 1 upwards and up to 1 of sideways scatter, so the shot leaves
  // steeply and not straight at the target.
  const Vector3 v = Add(Norm(d), {(r1 - 100) * 0.01f, 1, (r2 - 100) * 0.01f});
  u->keepTarget = 1;
  if (!b.IsLocalUnit(u->networkId) || u->definition.weapon2 == 0) return;
  Vector3 wing{};
  u->LocalToWorld(&wing, u->definition.wingPos.x, u->definition.wingPos.y, u->definition.wingPos.z);
  CUnit* m = b.LaunchObject({wing, v, u, u->definition.weapon2});
  if (!m) return;
  m->side = 2;
  Vector3 angles{};
  VectorsToAngles(&angles, &v, nullptr);
  m->SetRotation(angles.x, angles.y, angles.z);
  m->SetScale(0.2f, 0.2f, 0.2f);
  m->SetState(kStateReleased, -1);
}

}  // namespace

// Moves vehicles and buildings by state: driving ahead, closing in on a parent to attach to it, or
// smoking once past kStateBurning. RequestState only files the change, so the rest of the step
// still runs under the old state.
int32_t CUnit::UpdateDefault() {
  if (state == kStateTakeOff) {
    Place(this, Add(GetWorldPosition(), Mul(GetDirection(), 0.1f)));
    if (DriveOver(this)) RequestState(kStateStandard);
  } else if (state == kStateTakeOffRun) {
    if (!parent) return 0;
    const Vector3 d = Sub(parent->GetWorldPosition(), GetWorldPosition());
    // The approach step of 0.05 is shorter than this radius of 0.1, so the unit cannot jump across
    // the parent and miss the attachment.
    if (Len(d) < 0.1f) {
      // A refused parent (a loop, too deep a chain) leaves the unit where it is, still waiting.
      if (CObject3D::SetParent(parent) == 0) {
        // Once attached, the transform is relative to the parent, so zero position and rotation
        // put the unit exactly on it.
        RequestState(kStateStandard);
        SetPosition(0, 0, 0);
        SetScale(1, 1, 1);
        SetRotation(0, 0, 0);
      }
    } else {
      Place(this, Add(GetWorldPosition(), Mul(Norm(d), 0.05f)));
    }
  } else if (state > kStateBurning) {
    if (!(flags & kUnitFlagObject)) EmitDamageSmoke();
  }
  // A parent that is set but not linked in the node hierarchy does not carry the unit along, so
  // the unit follows at its own speed.
  if (parent && !CObject3D::GetParent()) {
    const Vector3 own = GetWorldPosition();
    Place(this, Add(own, Mul(Norm(Sub(parent->GetWorldPosition(), own)), GetSpeed())));
  }
  return 0;
}

// A ship sails at 0.05 in the standard state, coasts to rest when stationary or parked, and sinks
// in any other state.
int32_t CUnit::UpdateShip() {
  // From 0.05 this loss brings the ship to rest in 250 steps.
  float s = GetSpeed() - 0.0002f;
  if (s < 0) s = 0;
  if (Age(this) > 7000) RequestState(kStateStationary);
  if (state == kStateStandard) {
    s = 0.05f;
  } else if (state != kStateStationary && state != kStateParked) {
    const float c = SinkRate(this);
    Vector3 p = GetWorldPosition();
    p.y -= c * 0.1f;
    Place(this, p);
    Tilt(this, c * 0.025f, c * 0.033333335f);
    // Smoke stops once the aim point has gone below height 0.
    if (AimPointWorld(this).y >= 0) EmitDamageSmoke();
    if (Age(this) > 1200) {
      g_BattlePart.RemoveChildren(this);
      CObject3D::Reset();
      // Returns before Cruise, which would otherwise write a position and speed into the node just
      // reset.
      return 0;
    }
  }
  Cruise(this, s);
  return 0;
}

// Same scheme as UpdateShip, but the speed is kept without loss, the descent is half as fast, and
// only the standard and parked states hold it up.
int32_t CUnit::UpdateSpaceship() {
  const float s = GetSpeed();
  if (state != kStateStandard && state != kStateParked) {
    const float c = SinkRate(this);
    Vector3 p = GetWorldPosition();
    p.y -= c * 0.05f;
    Place(this, p);
    Tilt(this, c * 0.0025f, c * 0.014285714f);
    if (AimPointWorld(this).y >= 0) EmitDamageSmoke();
    if (Age(this) > 1200) {
      CBattlePart& b = g_BattlePart;
      const int32_t count = b.GetUnitCount();
      // Marked first: a released child no longer links its own children to this unit.
      static bool marked[kUnitPoolSize];
      // HasAncestor follows the links upwards, so children of children are marked too. The entries
      // below count are rewritten each time, which is why the static array needs no clearing.
      for (int32_t i = 0; i < count && i < kUnitPoolSize; ++i) marked[i] = b.units[i].HasAncestor(this) != 0;
      for (int32_t i = 0; i < count && i < kUnitPoolSize; ++i)
        if (marked[i]) b.units[i].CObject3D::Reset();
      CObject3D::Reset();
      return 0;
    }
  }
  Cruise(this, s);
  return 0;
}

int32_t CUnit::UpdateRunway() {
  if (state == kStateStandard) {
    SetVisible(0);
  } else {
    SetVisible(1);
    EmitDamageSmoke();
  }
  return 0;
}

int32_t CUnit::UpdateEffectUnit() {
  // An effect unit has no end of its own here: it is released when its parent's state passes
  // kStateDying.
  if (parent && parent->state > kStateDying) CObject3D::Reset();
  return 0;
}

// The state chooses the toy: 0 and 1 drive the map value, 10 to 13 jam units, 20 is the battery
// and 30 to 32 spin the object.
int32_t CUnit::UpdateToybox() {
  CBattlePart& b = g_BattlePart;
  const int32_t age = Age(this);
  switch (state) {
    case 0: g_Map.SetValue(0); break;
    case 1: {
      // The map value falls from 4 to 1 over the first steps and stays at 1 until the sound and
      // the state request at age 10.
      if (age == 1) b.SpawnFlash(GetWorldPosition());
      if (age < 2)
        g_Map.SetValue(4);
      else if (age < 4)
        g_Map.SetValue(3);
      else if (age < 6)
        g_Map.SetValue(2);
      else if (age < 8)
        g_Map.SetValue(1);
      if (age == 10) {
        g_Sound.Play(36, 0, 0, 0, 0);
        RequestState(kStateStandard);
      }
      break;
    }
    case 10:
    case 11:
    case 12:
    case 13: {
      Vector3 q{};
      LocalToWorld(&q, 0, 310, 0);
      const int32_t count = b.GetUnitCount();
      for (int32_t i = 0; i < count && i < kUnitPoolSize; ++i) {
        CUnit& u = b.units[i];
        if (!u.GetMesh()) continue;
        // State 10 jams everyone in reach, 11 only side 2, 12 only side 1, and 13 only the unit in
        // slot 0.
        if ((state == 11 && u.side != 2) || (state == 12 && u.side != 1) || (state == 13 && i != 0)) continue;
        // Renewed on every step within 450 of the point. While the word is nonzero, GetWeaponRange
        // gives that unit no range.
        if (Len(Sub(u.GetWorldPosition(), q)) < 450) u.flightState[kFlightJammed] = 4;
      }
      break;
    }
    case 20: ToyboxBattery(this); break;
    case 30:
    case 31:
    case 32: {
      Vector3 r = GetRotation();
      (state == 30 ? r.y : state == 31 ? r.z : r.x) += 0.785398f;
      SetRotation(r.x, r.y, r.z);
      break;
    }
    default: break;
  }
  return 0;
}

int32_t CUnit::EmitDamageSmoke() {
  // The chance in percent: 50 at age 0, 25 at age 150, and 10 from age 240 on.
  int32_t p = (300 - Age(this)) / 6;
  if (p < 10) p = 10;
  if (vke::rand() % 100 >= p) return 0;
  const Vector3 q = (attributes & (0x1u | 0x400000u)) ? AimPointWorld(this) : GetWorldPosition();
  // A second draw against the same chance picks the kind, so kind 0 is half of the puffs at first
  // and a tenth later.
  g_BattlePart.SpawnDebris(q, vke::rand() % 100 < p ? 0 : 1);
  return 1;
}
