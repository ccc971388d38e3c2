// Weapons in flight: missiles, bombs and gun pods wait on their pylons until released, then fly,
// home, hit and explode by themselves; shells, grenades and lasers are launched free.
#include <algorithm>
#include <cmath>

#include "battle/effects/Effect.h"
#include "battle/units/FlightMotion.h"
#include "battle/units/Unit.h"
#include "battle/world/BattleMessages.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "platform/math/DetMath.h"

using platform::Vector3;

namespace {

// These values are compared with definition.typeCode. A code without a branch of its own in an
// update method takes the general path there: 54 in UpdateMissile steers straight for
// AimPointOf(target).
enum : int32_t {
  kTypeGun = 50,
  kTypeBeam = 51,
  kTypeGrenade = 52,
  kTypeLaser = 53,
  kTypeMissile = 54,
  kTypeBomb = 55,
  kTypePrediction = 61,
  kTypeTornado = 62,
  kTypeHeadCrasher = 63,
  kTypeNapalm = 64,
  kTypeEcm = 65,
  kTypeCannonGun = 70,
  kTypeMachineGun = 71,
  kTypeShotGun = 122,
  kTypeLaserGun = 123,
};

using vec::Add;
using vec::Cross;
using vec::Dot;
using vec::Len;
using vec::Mul;
using vec::Norm;
using vec::Sub;

CUnit* Player() { return &g_BattlePart.units[0]; }
// A pool slot counts as taken while it has a mesh or a sprite. The flight updates ask this again
// after their hit test, before they go on to move the weapon.
bool InUse(const CUnit& u) { return u.GetMesh() != nullptr || u.GetSpriteTexture() != nullptr; }
bool IsAir(const CUnit* u) { return u && (u->attributes & kUnitAttrAircraft); }
bool IsLarge(const CUnit* u) { return u->attributes & kUnitAttrLarge; }

float CameraDistance(const Vector3& p) {
  Vector3 eye{};
  g_Graphics.GetCameraPosition(&eye);
  return Len(Sub(p, eye));
}
// The volume is 0 at the camera and drops by 10 per unit of distance: 30 units away gives -300.
// Callers that divide the result bring it closer to 0, so -300 / 3 plays at -100.
int32_t DistanceVolume(const Vector3& p) { return platform::SaturateToInt32(-10.0 * CameraDistance(p)); }
void PlayAt(int32_t slot, const Vector3& p, int32_t volume, int32_t frequency = 0) {
  g_Sound.Play(slot, 0, volume, g_Graphics.GetSoundPanAt(p.x, p.y, p.z), frequency);
}

// Air units are aimed at where they are; others at their aim point.
Vector3 AimPointOf(CUnit* u) {
  if (IsAir(u)) return u->GetWorldPosition();
  Vector3 out{};
  u->LocalToWorld(&out, u->aimPoint.x, u->aimPoint.y, u->aimPoint.z);
  return out;
}

// A weapon steers when its ranges do not add up to zero; added wide, as the data may hold any.
bool Guided(const UnitDefinition& d) { return static_cast<int64_t>(d.rangeAir) + d.rangeGround != 0; }

// A negative strength is passed on as it is. UpdateShell reads it as a request for a substitute
// damage.
int32_t KindDamage(const CUnit* weapon, const CUnit* hit) {
  return IsAir(hit) ? weapon->definition.strAir : weapon->definition.strGround;
}

// Computer units only hurt what they aim at, unless the player is involved.
bool ParentRuleBlocks(const CUnit* weapon, const CUnit* hit) {
  // A parent without a target blocks nothing. If a computer unit aims at A and its weapon strikes
  // B, the result is true and callers set the damage to 0, but the weapon still counts as having
  // hit.
  const CUnit* p = weapon->parent;
  return p && p != Player() && weapon->target != Player() && p->target && p->target != hit;
}

// Turns the unit by angle radians about the axis perpendicular to its direction and w. The up
// vector goes through the same matrix, so the two stay at right angles and the roll is kept.
void RotateToward(CUnit* u, const Vector3& w, float angle) {
  Vector3 dir = u->GetDirection(), up = u->GetUpVector();
  Vector3 axis = Cross(dir, w);
  // When w is parallel or exactly opposite to the direction, the cross product gives no axis to
  // turn about, so the unit keeps its heading for this step.
  if (Len(axis) < 1e-8f) return;
  axis = Norm(axis);
  platform::Matrix m;
  platform::MatrixRotationAxis(&m, &axis, angle);
  platform::Vec3TransformNormal(&dir, &dir, &m);
  platform::Vec3TransformNormal(&up, &up, &m);
  dir = Norm(dir);
  u->SetDirection(dir.x, dir.y, dir.z);
  u->SetUpVector(up.x, up.y, up.z);
}

// The direction and up vectors are what the flight code changes. This derives the rotation angles
// from them, so it has to run after the last change of direction in a step.
void FaceDirection(CUnit* u) {
  Vector3 dir = u->GetDirection(), up = u->GetUpVector(), angles{};
  VectorsToAngles(&angles, &dir, &up);
  u->SetRotation(angles.x, angles.y, angles.z);
}

int32_t Age(const CUnit* u) { return u->userCounter; }

// The qualified name calls the CObject3D version directly, not an override. Callers make this
// their last work on the unit.
void Release(CUnit* u) { u->CObject3D::Reset(); }

// The pylon phase: reload in state 0, ready in state 1. False when the weapon is not on a pylon.
bool PylonPhase(CUnit* u, bool missile, bool gunPod) {
  const int32_t reload = u->definition.reload;
  if (u->state == kStateStandard) {
    // On the pylon work[0] counts reload steps; in flight the missile and bomb updates reuse it
    // for trail opacity. With a reload of 100, a missile is ready at count 100 and the other
    // weapons at 101.
    ++u->work[0];
    const bool ready = missile ? u->work[0] >= reload : u->work[0] > reload;
    if (ready) {
      u->SetState(kStateStationary, 0);
      PlayAt(23, u->GetWorldPosition(), DistanceVolume(u->GetWorldPosition()));
    }
    // Missiles and bombs are hidden while they reload. A gun pod falls through to the visibility
    // code below, so it can be seen while reloading too.
    if (!gunPod) {
      if (u->state == kStateStandard) u->SetVisible(0);
      return true;
    }
  }
  if (u->state == kStateStationary || (gunPod && u->state == kStateStandard)) {
    const bool shown = u->parent == Player() || (u->flags & kUnitFlagEventLayer);
    u->SetVisible(shown ? 1 : 0);
    // Keeps the age from running up while the weapon waits, since the release code treats age 0 as
    // its first step.
    if (u->state == kStateStationary) u->userCounter = 0;
    // A missile leaves the pylon's ready state only while its counter is short of a reload.
    if (missile && u->state == kStateStationary && u->work[0] < reload) u->SetState(kStateStandard, -1);
    return true;
  }
  return false;
}

// The tail point of a mesh weapon in world space.
Vector3 TailPoint(CUnit* u) {
  Vector3 lo{}, hi{};
  if (u->GetMesh()) u->GetMesh()->GetBoundingBox(&lo, &hi);
  Vector3 t{};
  u->LocalToWorld(&t, 0, 0, lo.z + 0.125f);
  return t;
}

// One sprite is stretched from trailPoint to the current tail. Every few steps the segment is
// closed: trailPoint moves up to the tail and the pointer is dropped, so the next call starts a
// new sprite where the last one ended.
void UpdateTrail(CUnit* u, int32_t every) {
  const Vector3 t = TailPoint(u);
  // A gap this wide means that the stored point does not belong to the current flight path.
  // Restarting at the tail avoids a streak drawn across the map.
  if (Len(Sub(t, u->trailPoint)) > 100) u->trailPoint = t;
  CEffect* piece = u->trailEffect;
  if (!piece) {
    piece = g_BattlePart.AllocEffect();
    piece->Init();
    piece->effectType = 1;
    piece->SetSpriteShape(&g_BattlePart.effectTextures[0], 16);
    u->trailEffect = piece;
  }
  const Vector3 d = Sub(t, u->trailPoint);
  const Vector3 mid = Mul(Add(t, u->trailPoint), 0.5f);
  piece->SetPosition(mid.x, mid.y, mid.z);
  piece->SetScale(0.1f, 0.1f, Len(d) / 2);
  // A segment of zero length has no direction to derive angles from.
  if (Len(d) > 0) {
    Vector3 up{0, 1, 0}, angles{};
    VectorsToAngles(&angles, &d, &up);
    piece->SetRotation(angles.x, angles.y, angles.z);
  }
  piece->SetColor(-1, -1, -1, std::clamp(u->work[0], 0, 255));
  if (Age(u) % every == 0) {
    u->trailPoint = t;
    u->trailEffect = nullptr;
  }
}

// A destroyed weapon stays in its slot at zero scale until its age passes waitSteps, then asks for
// kStateCrashing. In that state the slot is released once the age reaches 11.
void VanishOrWait(CUnit* u, int32_t waitSteps) {
  u->SetScale(0, 0, 0);
  if (u->state == kStateCrashing) {
    if (Age(u) >= 11) Release(u);
  } else if (u->state == kStateDestroyed && Age(u) > waitSteps) {
    u->RequestState(kStateCrashing);
  }
}

}  // namespace

// One step of a missile. Speed and the end point of the step are fixed first, then the aim is
// chosen and the heading turned, then the hit test runs along the step, and the move comes last.
int32_t CUnit::UpdateMissile() {
  if (PylonPhase(this, true, false)) return 0;
  const int32_t type = definition.typeCode;
  if (state == kStateCrashing) {
    SetScale(0, 0, 0);
    if (Age(this) >= 11) Release(this);
    return 0;
  }
  if (state == kStateDestroyed) {
    SetScale(0, 0, 0);
    // The spent missile is attached to its target at local position 0, so it moves along with it
    // until the wait is over. A target whose slot is no longer in use is left alone.
    if (target && InUse(*target)) {
      CObject3D::SetParent(target);
      SetPosition(0, 0, 0);
    }
    if (Age(this) > (IsAir(target) ? 200 : 120)) RequestState(kStateCrashing);
    return 0;
  }
  if (state != kStateReleased && state != kStateLost) return 0;

  SetVisible(1);
  const Vector3 pos = GetWorldPosition();
  Vector3 dir = GetDirection();
  // A definition speed of 100 gives a top of 2 units per step, and a power of 100 adds 0.01 per
  // step until that top is reached.
  float top = static_cast<float>(definition.speed) * 2 * 0.01f;  // doubled as a float: no overflow
  float speed = GetSpeed() + definition.power * 0.0001f;
  if (type == kTypeTornado && side == 1 && target) {
    const float d = Len(Sub(target->GetWorldPosition(), pos));
    // Within 30 units the top speed is blended towards the target's own speed plus 0.05, so the
    // missile does not rush past. With a target speed of 1 and a top of 2, a distance of 15 gives
    // (1.05 * 15 + 15 * 2) / 30 = 1.525.
    if (d < 30) top = ((target->GetSpeed() + 0.05f) * (30 - d) + d * top) / 30;
  }
  speed = std::min(speed, top);
  // Uses the heading from before this step's turn, so steering takes effect on the path one step
  // later.
  const Vector3 next = Add(pos, Mul(dir, speed));

  Vector3 aim;
  if (target) {
    const Vector3 tp = target->GetWorldPosition();
    const Vector3 tdir = target->GetDirection();
    const Vector3 tvel = Mul(tdir, target->GetSpeed());
    if (type == kTypePrediction) {
      const Vector3 nextTarget = Add(tp, tvel);
      Vector3 local{};
      WorldToLocal(&local, nextTarget.x, nextTarget.y, nextTarget.z);
      const float z = local.z * GetScale().x;
      const float dist = Len(Sub(tp, pos));
      // The aim leads the target by t steps of its velocity. The division is used while top
      // exceeds z by at least 0.1; otherwise t is ten steps per unit of distance, which keeps it
      // finite and not negative.
      const float t = top - z >= 0.1f ? dist / (top - z) : dist * 10;
      aim = Add(tp, Mul(tvel, t));
    } else if (type == kTypeHeadCrasher) {
      // Far out, the aim is raised above the target by roughly the distance beyond 90: about 110
      // at a distance of 200. Inside 90 the raise is 0 and the missile comes down on the aim
      // point.
      const float h = std::max(0.0f, Len(Add(Sub(tp, pos), dir)) - 90);
      aim = AimPointOf(target);
      aim.y += h;
    } else if (type == kTypeTornado) {
      const float d = Len(Sub(tp, pos));
      // Radius of a circle around the target on which the aim point travels. At a distance of 100
      // it is 80, at 39 it is 39, so the corkscrew tightens as the missile closes in.
      float r = d >= 40 ? d / 2 + 30 : d;
      if (side == 1) r -= 3;
      r = std::max(r, 0.0f);
      const Vector3 rot = GetRotation();
      // The roll is taken out while the circle is laid out in local space, otherwise the missile's
      // own roll would turn the aim point as well. It is put back once the point is in world
      // space.
      SetRotation(rot.x, rot.y, 0);
      Vector3 local{};
      WorldToLocal(&local, tp.x, tp.y, tp.z);
      // The aim point advances 3 degrees per step, a full circle in 120 steps. Even and odd ids go
      // round in opposite directions.
      const float a = 3.0f * static_cast<float>(Age(this)) * 3.1415927f / 180.0f;
      float s = platform::det::Sin(a);
      if (userId % 2 == 0) s = -s;
      local = Add(local, {r * s, r * platform::det::Cos(a), 0});
      LocalToWorld(&aim, local.x, local.y, local.z);
      SetRotation(rot.x, rot.y, rot.z);
    } else {
      aim = AimPointOf(target);
    }
    // Renewed on each step with a target while the missile is released; a lost missile no longer
    // sets it.
    if (state == kStateReleased) target->flightState[kFlightIncomingMissile] = 2;
    // Jamming scatters the aim at a target; a missile without one flies on straight.
    if (flightState[kFlightJammed] != 0) {
      const float jx = static_cast<float>(vke::rand() % 9 - 4) / 6;
      const float jy = static_cast<float>(vke::rand() % 9 - 4) / 6;
      const float jz = static_cast<float>(vke::rand() % 9 - 4) / 6;
      aim = Add(Add(pos, dir), {jx, jy, jz});
    }
  } else {
    aim = Add(pos, Mul(dir, 100));
  }

  if (Guided(definition)) {
    const Vector3 w = Norm(Sub(aim, pos));
    // The length of the difference between two unit vectors is close to the angle between them
    // when that is small, and never larger than it. Using it as the limit for the turn below
    // prevents overshooting the aim.
    const float gap = Len(Sub(w, dir));
    if (gap > 0.00001f) {
      // An air target that has fallen behind the missile counts as missed: the shooter gets its
      // miss mark and the missile becomes lost. Targets that are not aircraft are not given up
      // this way.
      if (Dot(w, dir) < 0 && IsAir(target)) {
        if (state == kStateReleased && type == kTypePrediction) work[0] = 128;
        if (parent) parent->missIndicator = 30;
        RequestState(kStateLost);
      }
      // Largest turn per step in radians: a mobility of 100 gives 0.012. Against a target with the
      // loadout flag, difficulty 0 lowers that to 0.0096 and difficulty 2 or more raises it to
      // 0.0144.
      float h = definition.mobility * 0.00012f;
      if (target && (target->flags & kUnitFlagPlayerLoadout)) {
        if (g_GameRecord.difficulty == 0) h *= 0.8f;
        if (g_GameRecord.difficulty >= 2) h *= 1.2f;
      }
      if ((attributes & kUnitAttrDelay) && Age(this) < 20) h = 0;
      if (!target) h = 0.012f;
      // Steering fades in after launch: none up to age 5, half at age 15, full from age 25.
      const float ramp = std::clamp((Age(this) - 5) * 0.05f, 0.0f, 1.0f);
      RotateToward(this, w, ramp * std::min(h, gap));
      dir = GetDirection();
    }
  }
  // The equality makes this happen at one age. The missile itself flies on after its heads have
  // left.
  if (definition.multiHeadFirst != 0 && state == kStateReleased && Age(this) == definition.multiHeadSecond)
    SplitMultiHead();
  // An ECM bomb writes 4 here, so the scatter lasts four steps after the last time the missile was
  // in its reach.
  if (flightState[kFlightJammed] > 0) --flightState[kFlightJammed];
  // The first steps are skipped so that the weapon gets clear of its launch point. Testing the
  // whole segment from pos to next keeps a fast missile from jumping over a target between two
  // steps.
  if (Age(this) > 6 && g_BattlePart.IsLocalUnit(networkId)) TestWeaponHit(pos, next, 1.0f);
  if (!InUse(*this)) return 0;
  // A hit may so far exist only as a pending request, so both fields are checked. The missile then
  // stays where it was at the start of the step.
  if (state == kStateDestroyed || pendingState == kStateDestroyed) {
    SetSpeed(speed);
    return 0;
  }
  SetPosition(next.x, next.y, next.z);
  FaceDirection(this);
  SetSpeed(speed);

  if (state == kStateLost) {
    work[0] -= 2;
    if (work[0] < 0) RequestState(kStateCrashing);
  } else {
    // From here work[0] is the trail opacity. It is 0 at age 1, gains 5 per step and reaches the
    // cap of 128 at age 27. A lost missile loses 2 per step, so from 128 it drops below 0 after 65
    // steps.
    work[0] = Age(this) * 5 - 5;
  }
  work[0] = std::min(work[0], 128);
  if (work[0] > 0) UpdateTrail(this, 3);

  if (Age(this) == 0 && state == kStateReleased) {
    CEffect* flame = g_BattlePart.AllocEffect();
    flame->Init();
    flame->effectType = 9;
    flame->SetSprite(&g_BattlePart.effectTextures[9]);
    flame->SetParent(this);
    Vector3 lo{}, hi{};
    if (GetMesh()) GetMesh()->GetBoundingBox(&lo, &hi);
    flame->SetPosition(0, 0, lo.z - 0.1f);
    flame->SetScale(0.008f, 0.008f, 1);
    flame->SetColor(255, 255, 255, 0);
  }
  // The longer limit is tested first, because an age above 600 also passes the test for 500.
  if (Age(this) > 600)
    RequestState(kStateCrashing);
  else if (Age(this) > 500)
    RequestState(kStateLost);
  return 0;
}

int32_t CUnit::UpdateBomb() {
  if (PylonPhase(this, false, false)) return 0;
  const int32_t type = definition.typeCode;
  if (state == kStateNapalm) {
    SetScale(0, 0, 0);
    // Blasts come at even ages from 2 to 60, thirty in all, moving forward along the flattened
    // heading. With a rangeBlast of 12 the one at age 30 lies 60 units ahead and the last 120.
    // Each deals damage, but only every fifth shows effects.
    if (Age(this) % 2 == 0 && Age(this) != 0) {
      Vector3 f = GetDirection();
      f.y = 0;
      f = Norm(f);
      const float along = static_cast<float>(Age(this)) * definition.rangeBlast / 6;
      const float rx = static_cast<float>(vke::rand() % 11 - 5) * 0.5f;
      const float rz = static_cast<float>(vke::rand() % 11 - 5) * 0.5f;
      const Vector3 p = Add(Add(GetWorldPosition(), Mul(f, along)), {rx, 0, rz});
      ExplodeWeapon(p, GetDirection(), Age(this) % 10 == 0);
    }
    if (Age(this) >= 61) SetState(kStateDestroyed, 0);
    return 0;
  }
  if (state == kStateDestroyed || state == kStateCrashing) {
    VanishOrWait(this, 180);
    return 0;
  }
  if (state != kStateReleased && state != kStateLost) return 0;

  SetVisible(1);
  const Vector3 pos = GetWorldPosition();
  Vector3 v = Mul(GetDirection(), GetSpeed());
  const bool gravity = !(flags & kUnitFlagNoGravity);
  // Gravity is applied in one lump every ten steps. Direction and speed are both rebuilt from the
  // new velocity, because the next step multiplies them together again.
  if (gravity && Age(this) % 10 == 0) {
    v.y -= 0.015625f;
    const Vector3 d = Norm(v);
    SetDirection(d.x, d.y, d.z);
    SetSpeed(Len(v));
  }
  const Vector3 next = Add(pos, v);
  if (definition.multiHeadFirst != 0 && Age(this) == definition.multiHeadSecond) SplitMultiHead();
  if (type == kTypeEcm) {
    // Every unit with a mesh in reach is jammed, weapons too; the order does not matter. The
    // search around the bomb finds all but the weapons that cannot be targeted, which their own
    // list gives.
    auto jam = [&](int32_t i) {
      CUnit& u = g_BattlePart.units[i];
      // The value is set, not added to, so a unit that is reached more than once gets the same
      // result.
      if (u.GetMesh() && Len(Sub(u.GetWorldPosition(), next)) < 150) u.flightState[kFlightJammed] = 4;
      return true;
    };
    const int32_t count = g_BattlePart.unitCount;
    CUnitIndex::Near near(next, 150, count);
    for (int32_t i; (i = near.Next()) >= 0;) jam(i);
    if (g_UnitIndex.Active())
      g_UnitIndex.ForEach(CUnitIndex::kWeapon, count, [&](int32_t i) {
        return g_BattlePart.units[i].attributes & kUnitAttrTargetable ? true : jam(i);
      });
  }
  if (g_BattlePart.IsLocalUnit(networkId)) {
    const int32_t hit = TestWeaponHit(pos, next, 3.0f);
    // TestWeaponHit has already asked for kStateDestroyed, so this request has to come after it
    // for the fire run to start.
    if (hit && type == kTypeNapalm) RequestState(kStateNapalm);
  }
  if (!InUse(*this)) return 0;
  // Unlike a missile, a bomb moves to the end of the step even when it has just hit.
  SetPosition(next.x, next.y, next.z);
  FaceDirection(this);
  if (state == kStateLost) {
    work[0] -= 2;
    if (work[0] < 0) RequestState(kStateCrashing);
  } else {
    work[0] = Age(this) * 5 - 5;
  }
  work[0] = std::min(work[0], 64);
  if (work[0] > 0 && gravity) UpdateTrail(this, 5);
  if (Age(this) > 1200)
    RequestState(kStateCrashing);
  else if (Age(this) > 1000)
    RequestState(kStateLost);
  return 0;
}

// The pod itself does not fly. Being released means firing one burst from the carrier, after which
// it goes back to reloading, or becomes lost when its slot has no ammunition left.
int32_t CUnit::UpdateGunMount() {
  if (PylonPhase(this, false, true)) return 0;
  const int32_t type = definition.typeCode;
  CUnit* carrier = parent;
  if (state == kStateLost) {
    work[0] = 0;
    return 0;
  }
  if (state == kStateDestroyed || state == kStateCrashing) {
    VanishOrWait(this, 180);
    return 0;
  }
  if (state != kStateReleased || !carrier) return 0;
  if (Age(this) == 0) work[0] = 0;

  const Vector3 dir = GetDirection();
  Vector3 muzzle{};
  if (type == kTypeCannonGun || type == kTypeShotGun)
    LocalToWorld(&muzzle, 0, 0, 0.52f);
  else
    LocalToWorld(&muzzle, 0, 0.03f, 0.52f);
  const int32_t bullet = definition.weapon1;
  auto fire = [&](float spread) {
    const float jx = static_cast<float>(vke::rand() % 10 - 4) * spread;
    const float jy = static_cast<float>(vke::rand() % 10 - 4) * spread;
    const float jz = static_cast<float>(vke::rand() % 10 - 4) * spread;
    LaunchRecord l{};
    // The round starts 1.5 units behind the muzzle and moves at the carrier's speed plus 2.5, so
    // its first step carries it out past the muzzle.
    l.position = Sub(muzzle, Mul(dir, 1.5f));
    l.velocity = Add(Mul(dir, carrier->GetSpeed() + 2.5f), {jx, jy, jz});
    // The carrier is named as parent, not the pod, so hit reports and the rule about computer
    // targets refer to the unit that fired.
    l.parent = carrier;
    l.definition = bullet;
    g_BattlePart.LaunchObject(l);
  };
  const int32_t slot = std::clamp(carrier->currentSlot, 0, 2);
  int32_t endAge = 0;
  switch (type) {
    case kTypeMachineGun:
      if (Age(this) == 40) PlayAt(32, muzzle, DistanceVolume(muzzle));
      // Fires on even ages from 42 to 178, which makes 69 rounds, two steps after the sound
      // starts.
      if (Age(this) >= 42 && Age(this) <= 178 && Age(this) % 2 == 0) {
        fire(0.004f);
        SpawnTrailSprites(this, {0, 0.03f, 0.52f});
      }
      // The reload count already runs during the burst while ammunition remains, so part of the
      // wait is over when the pod returns to kStateStandard.
      if (work[0] < definition.reload && carrier->ammo[slot].count > 0) ++work[0];
      endAge = 201;
      break;
    // The cannon and shotgun leave endAge at 0, so they fire and end their burst in the same step.
    case kTypeCannonGun:
      fire(0.004f);
      SpawnTrailSprites(this, {0, 0, 0.52f});
      break;
    case kTypeShotGun:
      for (int k = 0; k < 20; ++k) fire(0.04f);
      SpawnTrailSprites(this, {0, 0, 0.52f});
      break;
    case kTypeLaserGun:
      if (Age(this) == 1) {
        const Vector3 local = GetPosition();
        Vector3 at{};
        carrier->LocalToWorld(&at, local.x, local.y, local.z + 0.4f);
        LaunchRecord l{};
        l.position = at;
        l.velocity = Mul(dir, GetSpeed());
        l.parent = carrier;
        l.definition = bullet;
        if (CUnit* laser = g_BattlePart.LaunchObject(l)) {
          // The beam becomes a child of the carrier and follows it. Its position is therefore set
          // again in the carrier's space, while the launch record and the network message use
          // world coordinates.
          laser->CObject3D::SetParent(carrier);
          laser->SetPosition(local.x, local.y, local.z + 0.4f);
          const Vector3 sc = laser->GetScale();
          laser->SetScale(sc.x * 0.25f, sc.y * 0.25f, sc.z);
          if (g_BattlePart.networkGame && g_BattlePart.IsLocalUnit(carrier->networkId)) {
            LaunchMessage m{laser->networkId, carrier->networkId, at, l.velocity, static_cast<int16_t>(bullet)};
            uint8_t payload[kLaunchPayloadSize];
            EncodeLaunchMessage(m, payload);
            g_Session.Send(-1, -1, kBattleMessageLaserLaunch, kBattleMessageMask, payload, kLaunchPayloadSize);
          }
        }
      }
      endAge = 81;
      break;
    default: break;
  }
  if (Age(this) < endAge) return 0;
  // The pod changes state only if the carrier still lists it as mounted.
  for (CUnit* mounted : carrier->mountedWeapons)
    if (mounted == this) RequestState(carrier->ammo[slot].count > 0 ? kStateStandard : kStateLost);
  return 0;
}

int32_t CUnit::UpdateShell() {
  const int32_t type = definition.typeCode;
  const Vector3 pos = GetWorldPosition();
  const Vector3 dir = GetDirection();
  const float speed = GetSpeed();
  Vector3 next = Add(pos, Mul(dir, speed));
  const Vector3 sc = GetScale();
  // Moves the scale a tenth of the way towards 0.1, 0.1, 1 on each step, so the shell turns into a
  // long thin streak. A width of 1.1 becomes 1.0 and then 0.91.
  SetScale((sc.x * 9 + 0.1f) * 0.1f, (sc.y * 9 + 0.1f) * 0.1f, (sc.z * 9 + 1.0f) * 0.1f);
  const Vector3 scale = GetScale();
  const int32_t age = Age(this);
  bool anyHit = false, counted = false, ended = false;

  if (age >= 2) {
    CUnitIndex::Near near(next, speed * 1.5f, g_BattlePart.unitCount);
    for (int32_t i; (i = near.Next()) >= 0;) {
      CUnit& u = g_BattlePart.units[i];
      if (!IsHostileTarget(&u)) continue;
      // After 35 steps shells other than grenades pass through ground units.
      if (age > 35 && (u.attributes & kUnitAttrGround) && type != kTypeGrenade) continue;
      if (u.attributes & kUnitAttrGhost) continue;
      const float d = Len(Sub(u.GetWorldPosition(), next)) - speed * 1.5f;
      if (!(u.GetRadius() > d)) continue;
      bool hit = false;
      Vector3 point{}, normal{};
      // Small units close by get a generous test instead of their mesh: a cylinder 4 world units
      // wide about the flight line and one step long each way. The limits are divided by the scale
      // to match local space, hence the check for scales above 0.
      const bool direct = d < 0 && !IsLarge(&u) && scale.x > 0 && scale.z > 0;
      if (direct) {
        Vector3 local{};
        WorldToLocal(&local, u.GetWorldPosition().x, u.GetWorldPosition().y, u.GetWorldPosition().z);
        if (std::fabs(local.z) < speed / scale.z && std::sqrt(local.x * local.x + local.y * local.y) < 4 / scale.x) {
          hit = true;
          // The step is cut to end at the unit, and the search moves with it. The loop goes on, so
          // one shell can hit several units in a step.
          next = u.GetWorldPosition();
          near.Recentre(next);
        }
      }
      if (!hit) hit = u.HitTestSegment(&point, &normal, pos.x, pos.y, pos.z, next.x, next.y, next.z, 8) != 0;
      if (!hit) continue;
      anyHit = true;
      // A kill clears the side and label: the report takes them as they were when hit.
      const int32_t hitSide = u.side, hitLabel = u.label;
      int32_t damage = 0;
      if (u.side >= 1 && !(u.flags & kUnitFlagBarrier)) {
        damage = KindDamage(this, &u);
        // A negative strength is replaced by the parent's gunPower, and by 4 if there is no parent
        // or that is negative as well.
        if (damage < 0) damage = parent ? parent->definition.gunPower : -1;
        if (damage < 0) damage = 4;
        if (parent && target && target != &u && target != Player() && parent != Player()) damage = 0;
        const int32_t left = u.TakeHit(damage, definitionId, this);
        if (left <= 0) PlayAt(12, pos, DistanceVolume(pos));
        counted = true;
      }
      ReportHitToOwner(&u, damage, hitSide, hitLabel);
    }
  }
  if (counted) {
    const int32_t volume = DistanceVolume(pos);
    if (type == kTypeGrenade) {
      PlayAt(17, pos, volume);
      PlayAt(14 + vke::rand() % 3, pos, volume);
      g_BattlePart.SpawnSmoke(next, Mul(dir, speed), 1, 0);
      PlayAt(13, pos, volume);
      g_BattlePart.AddCameraShake(pos.x, pos.y, pos.z, 10);
    } else {
      // A random pitch between 16500 and 27280 keeps repeated impacts from sounding alike.
      const int32_t frequency = (vke::rand() % 50 + 75) * 220;
      PlayAt(14 + vke::rand() % 3, pos, volume, frequency);
    }
    g_BattlePart.SpawnSmoke(next, Mul(dir, speed), 0, 0);
  }
  if (!anyHit) {
    Vector3 point{}, normal{};
    if (g_Map.HitTestSegment(&point, &normal, pos.x, pos.y, pos.z, next.x, next.y, next.z, 12)) anyHit = true;
  }
  const int32_t lifetime = type == kTypeGrenade && IsAir(parent) ? 80 : 45;
  // A grenade that runs out of time explodes at its position before this step's move.
  if (age > lifetime) {
    ended = true;
    if (type == kTypeGrenade) ExplodeWeapon(GetWorldPosition(), dir, 1);
  }
  SetPosition(next.x, next.y, next.z);
  if (anyHit || ended) Release(this);
  return 0;
}

int32_t CUnit::UpdateLaser() {
  const Vector3 scale = GetScale();
  // Squared reach of the beam against small units, at least 4, which is a radius of 2. Widths of 4
  // and 4 give 32 / 4 = 8.
  const float c = std::max((scale.x * scale.x + scale.y * scale.y) / 4, 4.0f);
  const int32_t age = Age(this);
  CObject3D* nodeParent = CObject3D::GetParent();
  if (target && nodeParent) {
    Vector3 local{};
    const Vector3 tp = target->GetWorldPosition();
    // The beam hangs under a parent node, so its direction is worked out in that node's space. It
    // snaps to the target at once, with no turn limit.
    nodeParent->WorldToLocal(&local, tp.x, tp.y, tp.z);
    const Vector3 d = Norm(local);
    SetDirection(d.x, d.y, d.z);
    Vector3 up{0, 1, 0}, angles{};
    VectorsToAngles(&angles, &d, &up);
    SetRotation(angles.x, angles.y, angles.z);
  }
  Vector3 a{}, b{};
  LocalToWorld(&a, 0, 0, -1);
  LocalToWorld(&b, 0, 0, 1);
  // The beam deals damage in pulses at ages 8, 14, 20 and so on, not on each step.
  if (age >= 8 && age % 6 == 2) {
    const Vector3 pos = GetWorldPosition();
    CUnitIndex::Near near(pos, scale.z * 3, g_BattlePart.unitCount);
    for (int32_t i; (i = near.Next()) >= 0;) {
      CUnit& u = g_BattlePart.units[i];
      if (!IsHostileTarget(&u) || u.side <= 0 || !(side > 0 || u.side < 2) || u.state > 900 ||
          (u.flags & kUnitFlagBarrier))
        continue;
      const float d = Len(Sub(u.GetWorldPosition(), pos)) - scale.z * 3;
      if (!(u.GetRadius() > d)) continue;
      const Vector3 aim = AimPointOf(&u);
      Vector3 local{};
      WorldToLocal(&local, aim.x, aim.y, aim.z);
      // Scaling x and y back to world units makes them comparable with c. The z value stays local,
      // where the beam runs from -1 to 1.
      local.x *= scale.x;
      local.y *= scale.y;
      bool hit = false;
      if (local.z > -1 && local.z <= 1) {
        const float r2 = local.x * local.x + local.y * local.y;
        if (!IsLarge(&u)) {
          hit = r2 < c;
        } else {
          Vector3 point{}, normal{};
          hit = u.GetRadius() > std::sqrt(r2) * 0.05f &&
                u.HitTestSegment(&point, &normal, a.x, a.y, a.z, b.x, b.y, b.z, 4) != 0;
        }
      }
      if (!hit) continue;
      int32_t damage = KindDamage(this, &u);
      if (parent && parent != Player() && parent->target && parent->target != Player() && parent->target != &u)
        damage = 0;
      if (u.TakeHit(damage, definitionId, nullptr) <= 0) PlayAt(12, pos, DistanceVolume(pos));
      g_BattlePart.SpawnSmoke(aim, u.GetDirection(), 0, 0);
    }
  }
  if (CTexture* t = GetSpriteTexture()) SetSpriteRect(0, 3 * age, t->GetWidth(), t->GetHeight() * 64 + 3 * age);
  int32_t r = 0, g = 0, bl = 0, alpha = 0;
  GetColor(&r, &g, &bl, &alpha);
  // Opacity also sets the lifetime: 16 at age 0, full from age 15, held to age 59, then 8 less per
  // step until the beam is released at age 91.
  if (age <= 59)
    alpha = std::min((age + 1) * 16, 255);
  else
    alpha -= 8;
  if (alpha < 1) {
    Release(this);
    return 0;
  }
  SetColor(-1, -1, -1, alpha);
  return 0;
}

// Tests one step from s to e against units, then the near fuse, then the map. It returns 0 for no
// contact, 1 for the fuse or the map, and 3 or more for a unit. Anything but 0 has set off the
// explosion and requested kStateDestroyed.
int32_t CUnit::TestWeaponHit(const Vector3& s, const Vector3& e, float radius) {
  int32_t result = 0;
  Vector3 blastDir = GetDirection();
  const float speed = GetSpeed();
  const Vector3 scale = GetScale();
  bool unitHit = false;
  CUnitIndex::Near near(e, speed * 1.5f, g_BattlePart.unitCount);
  for (int32_t i; !unitHit && (i = near.Next()) >= 0;) {
    CUnit& u = g_BattlePart.units[i];
    // Sides are not compared here, so a friendly or neutral unit can stop the weapon too. The
    // exclusive or skips units that are not on the same event layer as the weapon.
    if (!u.GetMesh() || &u == parent || (u.attributes & kUnitAttrWeapon) || ((u.flags ^ flags) & kUnitFlagEventLayer) ||
        (u.attributes & kUnitAttrGhost) || &u == this)
      continue;
    const Vector3 aim = AimPointOf(&u);
    const float d = Len(Sub(aim, e)) - speed * 1.5f;
    if (!(u.GetRadius() > d)) continue;
    Vector3 point{}, normal{0, 1, 0};
    bool hit = false;
    if (u.side != 0 && !IsLarge(&u) && d < 0 && scale.x > 0 && scale.z > 0) {
      Vector3 local{};
      WorldToLocal(&local, aim.x, aim.y, aim.z);
      if (speed / scale.z > std::fabs(local.z) && radius / scale.x > std::sqrt(local.x * local.x + local.y * local.y)) {
        hit = true;
        point = aim;
      }
    }
    if (!hit) hit = u.HitTestSegment(&point, &normal, s.x, s.y, s.z, e.x, e.y, e.z, 0) != 0;
    if (!hit) continue;
    unitHit = true;
    int32_t damage = KindDamage(this, &u);
    if (ParentRuleBlocks(this, &u)) damage = 0;
    const bool barrier = (u.flags & kUnitFlagBarrier) != 0;
    // Saved before TakeHit, because a kill clears them and the report needs the old values.
    const int32_t hitSide = u.side, hitLabel = u.label;
    if (u.side == 0 || barrier)
      damage = 0;
    else
      u.TakeHit(damage, definitionId, this);
    ReportHitToOwner(&u, damage, hitSide, hitLabel);
    blastDir = Mul(u.GetDirection(), u.GetSpeed());
    PlayAt(12, GetWorldPosition(), DistanceVolume(GetWorldPosition()) / 3);
    Vector3 ringNormal;
    Vector3 ringAt = point;
    if (u.attributes & kUnitAttrGround) {
      ringAt = Add(point, Mul(normal, 0.5f));
      ringNormal = normal;
    } else {
      const float rx = static_cast<float>(vke::rand() % 11 - 5);
      const float ry = static_cast<float>(vke::rand() % 11 - 5);
      const float rz = static_cast<float>(vke::rand() % 11 - 5);
      ringNormal = Norm({rx, ry, rz});
    }
    // Tint 0 is the green ring: hits that a barrier stops.
    g_BattlePart.SpawnRing(ringAt, ringNormal, barrier ? 0 : 1);
    result = 3;
  }
  if (attributes & kUnitAttrNearFuse) {
    if (CUnit* nearest = g_BattlePart.FindNearestEnemy(this)) {
      const int32_t d = TruncateToInt(Len(Sub(nearest->GetWorldPosition(), GetWorldPosition())));
      // work[1] holds the closest distance so far, with 0 meaning not yet measured. The fuse fires
      // when the distance grows again after coming within rangeBlast: with a range of 20, the
      // readings 40, 25, 12, 14 set it off at 14.
      if (work[1] == 0) work[1] = d;
      if (d > work[1] && work[1] < definition.rangeBlast)
        ++result;
      else if (d < work[1])
        work[1] = d;
    }
  }
  if (result == 0) {
    Vector3 point{}, normal{};
    if (!g_Map.HitTestSegment(&point, &normal, s.x, s.y, s.z, e.x, e.y, e.z, 12)) return 0;
    result = 1;
    g_BattlePart.SpawnRing(point, normal, 1);
  }
  const bool damaged = ExplodeWeapon(e, blastDir, 1) != 0;
  // A direct hit has already played this sound, so it is played here only when the blast alone
  // reached a unit.
  if (!unitHit && damaged) PlayAt(12, GetWorldPosition(), DistanceVolume(GetWorldPosition()) / 3);
  RequestState(kStateDestroyed);
  return result;
}

// The effects argument controls just the smoke, sound and shake; damage is dealt either way. The
// result is 1 if a unit was in reach, even when its damage was set to 0.
int32_t CUnit::ExplodeWeapon(const Vector3& p, const Vector3& direction, int32_t effects) {
  const int32_t b = definition.rangeBlast;
  const float r = static_cast<float>(std::max(b, 3));
  const Vector3 own = GetWorldPosition();
  if (effects && b > 0) {
    // A radius from the data beyond what the effect pool can show is capped.
    const int32_t bursts = std::min(8 * static_cast<int64_t>(b), int64_t{5120});
    for (int32_t k = 0; k < bursts; ++k) {
      const float r1 = static_cast<float>(vke::rand() % 11 - 5);
      const float r2 = static_cast<float>(vke::rand() % 11 - 5);
      const float r3 = static_cast<float>(vke::rand() % 11 - 5);
      const Vector3 n = Norm({r3, r2, r1});
      // Smoke is placed on a shell around p, flattened to half height and kept from going below
      // height 0.
      Vector3 at = Add(p, {r * n.x, r * n.y * 0.5f, r * n.z});
      if (at.y < 0) at.y = 0;
      if (b < 16)
        g_BattlePart.SpawnSmoke(at, {0, 1, 0}, 2, vke::rand() % 10);
      else
        g_BattlePart.SpawnSmoke(at, {0, 1, 0}, 3, vke::rand() % 20);
    }
    const int32_t volume = DistanceVolume(own);
    if (b > 3) PlayAt(12, own, volume / 3);
    PlayAt(13, own, volume / 6);
    g_BattlePart.AddCameraShake(own.x, own.y, own.z, 3.0f * static_cast<float>(b));
  } else if (effects && b == 0) {
    g_BattlePart.SpawnSmoke(own, direction, 1, 0);
    PlayAt(13, own, DistanceVolume(own) / 2);
    g_BattlePart.AddCameraShake(own.x, own.y, own.z, 20);
  }
  int32_t any = 0;
  CUnitIndex::Near near(p, r, g_BattlePart.unitCount);
  for (int32_t i; (i = near.Next()) >= 0;) {
    CUnit& u = g_BattlePart.units[i];
    if (!IsHostileTarget(&u) || !(side > 0 || u.side < 2) || (u.flags & kUnitFlagBarrier)) continue;
    const Vector3 aim = AimPointOf(&u);
    // There is no falloff: a unit takes full damage if its aim point is inside r, which is at
    // least 3 even for a weapon without a blast range.
    if (!(Len(Sub(aim, p)) < r)) continue;
    int32_t damage = KindDamage(this, &u);
    if (ParentRuleBlocks(this, &u)) damage = 0;
    const int32_t hitSide = u.side, hitLabel = u.label;
    u.TakeHit(damage, definitionId, this);
    ReportHitToOwner(&u, damage, hitSide, hitLabel);
    g_BattlePart.SpawnSmoke(u.GetWorldPosition(), {0, 1, 0}, 1, 0);
    any = 1;
  }
  return any;
}

void CUnit::SplitMultiHead() {
  if (!g_BattlePart.IsLocalUnit(networkId) || definition.multiHeadFirst <= 0) return;
  const Vector3 pos = GetWorldPosition();
  const float speed = GetSpeed();
  const Vector3 scale = GetScale();
  const int32_t sub = definition.weapon2;
  for (int32_t k = 0; k < definition.multiHeadFirst; ++k) {
    const Vector3 own = GetDirection();
    const float jx = static_cast<float>(vke::rand() % 9 - 4) * 0.02f;
    const float jy = static_cast<float>(vke::rand() % 9 - 4) * 0.02f;
    const float jz = static_cast<float>(vke::rand() % 9 - 4) * 0.02f;
    const Vector3 dir = Add(own, {jx, jy, jz});
    keepTarget = 1;
    LaunchRecord l{};
    l.position = pos;
    l.velocity = Mul(dir, speed);
    // The launch names this weapon as parent, and afterwards the head is handed to the original
    // shooter, who then gets its hit reports.
    l.parent = this;
    l.definition = sub;
    // Every head takes its draws, launched or not, so a full pool leaves the sequence as it is.
    CUnit* child = g_BattlePart.LaunchObject(l);
    if (!child) continue;
    const Vector3 cd = Norm(dir);
    child->SetDirection(cd.x, cd.y, cd.z);
    FaceDirection(child);
    child->SetScale(scale.x, scale.y, scale.z);
    child->SetState(kStateReleased, -1);
    child->parent = parent;
    const bool guided = Guided(child->definition);
    if (!guided || !(attributes & kUnitAttrAutoLock)) continue;
    // Each head looks for targets within 100 units of a point 70 units beyond the current target
    // along its own scattered heading, or 100 units ahead without one. A random pick among them
    // spreads the heads.
    const Vector3 q = target ? Add(target->GetWorldPosition(), Mul(dir, 70)) : Add(pos, Mul(dir, 100));
    int32_t count = 0;
    // Sized for the whole pool, since every unit might qualify.
    CUnit* candidates[kUnitPoolSize];
    for (int32_t i = 0; i < g_BattlePart.unitCount; ++i) {
      CUnit& u = g_BattlePart.units[i];
      if (IsHostileTarget(&u) && u.side > 0 && GetWeaponRange(&u) != 0 && Len(Sub(u.GetWorldPosition(), q)) <= 100)
        candidates[count++] = &u;
    }
    if (count > 0) child->target = candidates[vke::rand() % count];
  }
}

void CUnit::ReportHitToOwner(CUnit* hit, int32_t damage, int32_t hitSide, int32_t hitLabel) {
  CUnit* shooter = parent;
  if (!shooter) return;
  // While a kill mark is showing, hits on neutral units do not replace it. In the same way, a hit
  // without damage does not replace a running hit mark.
  if (shooter->killIndicator > 0 && hitSide <= 0) return;
  if (damage <= 0 && shooter->hitIndicator > 0) return;
  // Reads the health left after the damage, so callers run TakeHit first. Destroying a neutral
  // unit sets neither mark.
  if (hit->GetHpRatio() > 0)
    shooter->hitIndicator = 60;
  else if (hitSide > 0)
    shooter->killIndicator = 60;
  shooter->lastHitKind = static_cast<int16_t>(TargetKind(hit));
  shooter->lastHitLabel = static_cast<int16_t>(hitLabel);
  shooter->lastHitIndex = static_cast<int16_t>(hit->userId);
  // Hits on neutral units or the weapon's own side are reported with a damage of 0.
  shooter->lastHitDamage = static_cast<int16_t>(hitSide <= 0 || hitSide == side ? 0 : damage);
}
