// Units that shoot at aircraft: turrets that turn toward their target, fixed emplacements that
// aim inside their own frame, and the hovering VTOL. Targets come from the think search.
#include <cmath>
#include <cstdint>

#include "battle/units/FlightMotion.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "platform/math/DetMath.h"

using platform::Matrix;
using platform::Vector3;

namespace {

// UpdateFortress compares these with definition.typeCode to choose the weapon, and the helpers use
// them to tell the pillbox aiming limits from the fort ones.
enum : int32_t {
  kPillboxGun = 20,
  kPillboxCannon = 21,
  kPillboxMsl = 22,
  kPillboxLaser = 23,
  kFortGun = 24,
  kFortCannon = 25,
  kFortMsl = 26,
  kFortLaser = 27,
};

// Both are values of the unit's state, used beside the shared kState ones. A salvo fires once, at
// age 0, without the range, phase or reload tests; the cool-down is the laser flak's pause between
// shots.
constexpr int32_t kSalvo = 40;
constexpr int32_t kCoolDown = 1;

using vec::Add;
using vec::Len;
using vec::Mul;
using vec::Norm;
using vec::Sub;

int32_t Age(const CUnit* u) { return u->userCounter; }

// A released slot (no mesh, no sprite) is no target, whoever holds it next.
CUnit* LiveTarget(const CUnit* u) {
  CUnit* t = u->target;
  return t && (t->GetMesh() || t->GetSpriteTexture()) ? t : nullptr;
}

Vector3 ToWorld(CUnit* u, const Vector3& local) {
  Vector3 out{};
  u->LocalToWorld(&out, local.x, local.y, local.z);
  return out;
}
Vector3 ToLocal(CUnit* u, const Vector3& world) {
  Vector3 out{};
  u->WorldToLocal(&out, world.x, world.y, world.z);
  return out;
}

// Aims ahead of the target along its direction, further the faster and more distant it is. At
// distance 100, speed 1 and k 0.5 the lead is 1 * 0.5 * 20 = 10. Callers derive k from the level,
// so level 0 aims at the target itself.
Vector3 LeadPoint(CUnit* t, const Vector3& p, float k) {
  const Vector3 tp = t->GetWorldPosition();
  const float dt = Len(Sub(tp, p));
  return Add(tp, Mul(t->GetDirection(), t->GetSpeed() * k * (dt * 0.2f)));
}

int32_t Range(const CUnit* u) { return u->definition.rangeAir / 3; }

// Guns of one kind fire on staggered steps; a definition without a period fires on every one.
bool FiringPhase(const CUnit* u) {
  int32_t period = u->definition.gunSpeed;
  if (period <= 0) period = 1;
  // The double remainder brings negative numbers into 0 to period - 1: with period 10, -3 becomes
  // 7. A unit with userId 23 then fires at ages 3, 13, 23 and so on.
  const int32_t a = ((Age(u) % period) + period) % period;
  const int32_t i = ((u->userId % period) + period) % period;
  return a == i;
}

// Each axis draws its own number, in the order x, y, z. Modulo 10 with offset 4 gives -4 to 5, so
// Spread1 runs from -0.02 to 0.025; modulo 11 with offset 5 is symmetric, giving 0.1 either way in
// Spread2 and 0.25 in Spread3.
Vector3 Spread(int32_t modulo, int32_t offset, float scale) {
  const float x = static_cast<float>(vke::rand() % modulo - offset) * scale;
  const float y = static_cast<float>(vke::rand() % modulo - offset) * scale;
  const float z = static_cast<float>(vke::rand() % modulo - offset) * scale;
  return {x, y, z};
}
Vector3 Spread1() { return Spread(10, 4, 0.005f); }
Vector3 Spread2() { return Spread(11, 5, 0.02f); }
Vector3 Spread3() { return Spread(11, 5, 0.05f); }

// The volume falls in proportion to the distance from the camera: 300 units at -5 per unit give
// -1500. The product is formed in double and saturated, so a far position cannot overflow the
// integer.
int32_t CameraVolume(const Vector3& p, int32_t perUnit) {
  Vector3 eye{};
  g_Graphics.GetCameraPosition(&eye);
  return platform::SaturateToInt32(static_cast<double>(perUnit) * platform::SaturateToInt32(Len(Sub(p, eye))));
}
int32_t PanAt(const Vector3& p) { return g_Graphics.GetSoundPanAt(p.x, p.y, p.z); }
void PlaySound(int32_t slot, const Vector3& p, int32_t volume, int32_t frequency, bool gated) {
  // A gated sound is dropped at -10000 or below, which at -5 per unit is reached 2000 units from
  // the camera.
  if (gated && volume <= -10000) return;
  g_Sound.Play(slot, 0, volume, PanAt(p), frequency);
}
void Shake(const Vector3& p, float strength) { g_BattlePart.AddCameraShake(p.x, p.y, p.z, strength); }

bool IsLocal(const CUnit* u) { return g_BattlePart.IsLocalUnit(u->networkId) != 0; }

// Definition 0 stands for no weapon.
CUnit* Launch(CUnit* u, const Vector3& position, const Vector3& velocity, int32_t definition) {
  if (definition == 0) return nullptr;
  return g_BattlePart.LaunchObject({position, velocity, u, definition});
}

void SetFlying(CUnit* m, const Vector3& velocity) {
  Vector3 angles{};
  VectorsToAngles(&angles, &velocity, nullptr);
  m->SetRotation(angles.x, angles.y, angles.z);
  m->SetState(kStateReleased, -1);
}

// A negative countdown would silence the launcher for good; it means ready at once.
int32_t Reload(int32_t steps) { return steps < 0 ? 0 : steps; }

Vector3 WingInWorld(CUnit* u) { return ToWorld(u, u->definition.wingPos); }

// The turret's heading after turning toward the aim point by at most `limit`.
struct Turn {
  Vector3 direction;
  Vector3 rotation;
};
// Only computes the new heading; EndTurretStep applies it. Shots worked out in between therefore
// still use the unit's placement from before the turn.
Turn TurnToward(CUnit* u, const Vector3& aim, float limit) {
  Matrix inv;
  u->GetInverseWorldMatrix(&inv);
  Vector3 l{};
  platform::Vec3TransformCoord(&l, &aim, &inv);
  // Dropping the height before normalising keeps a high target from weakening the turn. The
  // remaining x is the sine of the bearing, used directly as the angle: 30 degrees off gives 0.5,
  // cut to the limit, while a nearly aligned target gives a small correction.
  l.y = 0;
  l = Norm(l);
  const float a = Clamp(l.x, -limit, limit);
  Vector3 dir = u->GetDirection();
  Vector3 up = u->GetUpVector();
  Matrix m;
  platform::MatrixRotationAxis(&m, &up, a);
  platform::Vec3TransformCoord(&dir, &dir, &m);
  Turn t{dir, {}};
  VectorsToAngles(&t.rotation, &t.direction, &up);
  return t;
}

// The elevation of the aim laid on the turret's forward axis: own-space and world barrel.
struct Barrel {
  Vector3 local;
  Vector3 world;
};
// Takes only the elevation from the aim point and the heading from the unit, so a turret still
// turning fires where it faces.
Barrel BarrelToward(CUnit* u, const Vector3& p, const Vector3& aim, float lo, float hi) {
  Vector3 b = Norm(Sub(aim, p));
  // The clamp precedes the second normalising, so the final elevation can end slightly under the
  // bound: a level aim with lo 0.2 becomes 0.2 / 1.02, about 0.196.
  b.y = Clamp(b.y, lo, hi);
  b = Norm(b);
  Barrel r;
  r.local = {0, b.y, std::sqrt(b.x * b.x + b.z * b.z)};
  r.world = Norm(Sub(ToWorld(u, r.local), p));
  return r;
}

enum class Gun { kAa, kFlak };

void FireGunShot(CUnit* u, Gun kind, const Vector3& p, const Vector3& dir, bool local) {
  const bool aa = kind == Gun::kAa;
  // The spread is drawn before the local test, so these random numbers are used up whether or not
  // this machine launches the shot.
  const Vector3 v = Add(Mul(dir, aa ? 2.5f : 4.0f), aa ? Spread1() : Spread2());
  if (!local) return;
  Launch(u, WingInWorld(u), v, u->definition.weapon1);
  if (aa)
    PlaySound(26, p, CameraVolume(p, -5), 22050, true);
  else
    PlaySound(27, p, CameraVolume(p, -10), 0, false);
  Shake(p, aa ? 2.0f : 4.0f);
}

Vector3 Forward(CUnit* u, const Vector3& p) { return Norm(Sub(ToWorld(u, {0, 0, 1}), p)); }

void SamLaunch(CUnit* u, const Vector3& p, const Vector3& v) {
  // The missile starts one velocity vector ahead of the wing position. The reload is set only if
  // an object was really launched.
  CUnit* m = Launch(u, Add(WingInWorld(u), v), v, u->definition.weapon2);
  if (!m) return;
  SetFlying(m, v);
  // Higher levels reload sooner: level 3 waits 250 to 649 steps. Above level 8 the sum can turn
  // negative, which Reload raises to zero.
  u->work[0] = Reload(vke::rand() % 400 + 50 * (8 - u->level));
  Shake(p, 3.0f);
}

CUnit* LaserLaunch(CUnit* u, const Vector3& velocity) {
  if (u->definition.weapon1 == 0) return nullptr;
  // Position and velocity are given in the unit's own space, unlike in Launch, because the laser
  // is then attached to the unit as a child. Callers must pass an own-space direction.
  CUnit* laser = g_BattlePart.LaunchObject({u->definition.wingPos, velocity, u, u->definition.weapon1});
  if (laser) laser->CObject3D::SetParent(u);
  return laser;
}

void BurningSmoke(CUnit* u, bool atGround) {
  Vector3 a = ToWorld(u, u->aimPoint);
  // Turrets may smoke with the aim point exactly at height 0; the fixed emplacements need it above
  // 0.
  if (atGround ? a.y >= 0 : a.y > 0) u->EmitDamageSmoke();
}

// What every turret step ends with: follow the owner, then the heading.
// The laser flak keeps its direction: each step turns its placed facing anew, so it aims
// within one step's turn of where it was placed.
void EndTurretStep(CUnit* u, const Turn& turn, bool keepDirection = false) {
  // The unit's own parent field and the CObject3D parent are separate links. Only a unit that has
  // an owner but is not attached to an object moves itself here, by its speed straight toward the
  // owner.
  if (u->parent && !u->CObject3D::GetParent()) {
    const Vector3 own = u->GetWorldPosition();
    const Vector3 p = Add(own, Mul(Norm(Sub(u->parent->GetWorldPosition(), own)), u->GetSpeed()));
    u->SetPosition(p.x, p.y, p.z);
  }
  u->SetRotation(turn.rotation.x, turn.rotation.y, turn.rotation.z);
  if (!keepDirection) u->SetDirection(turn.direction.x, turn.direction.y, turn.direction.z);
}

// The starting value for a turret step, so a step that finds no target writes the present heading
// back unchanged.
Turn Unturned(CUnit* u) { return {u->GetDirection(), u->GetRotation()}; }

int32_t GunTurret(CUnit* u, Gun kind) {
  const Vector3 p = u->GetWorldPosition();
  CUnit* t = LiveTarget(u);
  Turn turn = Unturned(u);
  if (u->state == kStateStandard) {
    if (u->side != 0 && t) {
      const Vector3 a = LeadPoint(t, p, static_cast<float>(u->level) * 0.11111111f);
      turn = TurnToward(u, a, 0.01f);
      const float da = Len(Sub(a, p));
      // Level 3 gets the plain range; each level above or below shifts the anti-aircraft gun's by
      // 4, so level 5 reaches 8 further. Flak ignores the level here.
      const int32_t limit = kind == Gun::kAa ? Range(u) + 4 * u->level - 12 : Range(u);
      // The random draw comes last, so it is made only in range and on the unit's own step. On
      // average one such step in three fires.
      if (da < static_cast<float>(limit) && FiringPhase(u) && vke::rand() % 3 == 0)
        FireGunShot(u, kind, p, BarrelToward(u, p, a, 0.2f, 0.8f).world, IsLocal(u));
    }
  } else if (u->state == kSalvo) {
    // A salvo aims at the target's present position, with no lead and no elevation limits, or
    // straight ahead without a target. It passes true for local, so the shot is launched whichever
    // machine owns the unit.
    if (Age(u) == 0) FireGunShot(u, kind, p, t ? Norm(Sub(t->GetWorldPosition(), p)) : Forward(u, p), true);
  } else if (u->state == kStateTakeOff && kind == Gun::kAa) {
    const Vector3 q = Add(p, Mul(u->GetDirection(), 0.1f));
    u->SetPosition(q.x, q.y, q.z);
    // With params[1] at 2 the climb lasts through age 120. The 64-bit product keeps a large
    // parameter from overflowing.
    if (static_cast<int64_t>(Age(u)) > static_cast<int64_t>(u->params[1]) * 60) u->RequestState(kStateStandard);
  } else if (u->state > kStateBurning) {
    BurningSmoke(u, true);
  }
  EndTurretStep(u, turn);
  return 0;
}

bool PillboxLimits(int32_t type) { return type == kPillboxGun || type == kPillboxCannon || type == kPillboxLaser; }

// Works on an own-space direction and keeps it in front of the pillbox, within 0.6 to either side
// and between 0.25 and 0.8 upward. The result is no longer of unit length, so callers normalise it
// afterwards.
Vector3 LimitPillbox(Vector3 b) {
  if (b.z < 0.2f) b.z = 0.2f;
  b.x = Clamp(b.x, -0.6f, 0.6f);
  b.y = Clamp(b.y, 0.25f, 0.8f);
  return b;
}

void FortressGun(CUnit* u, int32_t type, const Vector3& p, const Vector3& a, float da) {
  if (!(da < static_cast<float>(Range(u)) && FiringPhase(u) && vke::rand() % 3 == 0)) return;
  // The emplacement does not turn, so the aim is limited in its own frame instead. A fort only has
  // a floor on z: for a gun, a target behind with z -1 is raised to 0.6, and the shot still leaves
  // forward.
  Vector3 b = Norm(ToLocal(u, a));
  if (PillboxLimits(type))
    b = LimitPillbox(b);
  else if (b.z < (type == kFortGun ? 0.6f : 0.5f))
    b.z = type == kFortGun ? 0.6f : 0.5f;
  b = Norm(b);
  const Vector3 dir = Norm(Sub(ToWorld(u, b), p));
  const Vector3 v = Add(Mul(dir, 4.0f), Spread3());
  if (!IsLocal(u)) return;
  Launch(u, WingInWorld(u), v, u->definition.weapon1);
  const bool gun = type == kPillboxGun || type == kFortGun;
  PlaySound(gun ? 26 : 27, p, CameraVolume(p, -5), 22050, true);
  Shake(p, 2.0f);
}

void FortressMissile(CUnit* u, int32_t type, CUnit* t, const Vector3& p, const Vector3& a, float da) {
  // The reach is the plain range at level 3 and changes by 20 per level, so level 5 gets 40 more.
  if (u->side != 0 && da < static_cast<float>(Range(u) + 20 * (u->level - 3)) && u->work[0] == 0) {
    const Vector3 tl = Norm(ToLocal(u, t->GetWorldPosition()));
    // A pillbox launches only when the target itself, not the lead point, stands clearly above it
    // in its own frame.
    if (type != kPillboxMsl || tl.y > 0.2f) {
      const Vector3 o = type == kPillboxMsl ? Vector3{0, 0.5f, 0} : Vector3{0, 0, 2.5f};
      // Subtracting p leaves just the rotated offset, which bends the launch upward for a pillbox
      // and strongly forward for a fort. For an unrotated fort, an aim straight up becomes (0, 1,
      // 2.5), about (0, 0.37, 0.93) once normalised.
      const Vector3 v = Norm(Add(Norm(Sub(a, p)), Sub(ToWorld(u, o), p)));
      u->keepTarget = 1;
      if (IsLocal(u)) {
        if (CUnit* m = Launch(u, WingInWorld(u), v, u->definition.weapon2)) {
          SetFlying(m, v);
          u->work[0] = Reload(vke::rand() % 400 + 50 * (4 - u->level));
          Shake(p, 3.0f);
        }
      }
    }
  }
  // Runs even when the target is out of reach, but only in steps with a live target, since
  // UpdateFortress returns earlier without one.
  if (u->work[0] > 0) --u->work[0];
}

void FortressLaser(CUnit* u, int32_t type, const Vector3& p, Vector3 a, float da) {
  if (!(FiringPhase(u) && vke::rand() % 3 == 0)) return;
  const float r = static_cast<float>(Range(u));
  // With the target out of range but the player within 700 units, the laser fires at a random
  // point up and ahead: x within 0.25, z from 0.5 to 1. Setting da to 0 lets this substitute aim
  // pass the range test below.
  if (da > r && Len(Sub(g_BattlePart.GetPlayerPosition(), p)) < 700) {
    const int32_t q1 = vke::rand() % 11;
    const int32_t q2 = vke::rand() % 11;
    a = ToWorld(u, {0.05f * (q2 - 5), 1, 0.75f + 0.05f * (q1 - 5)});
    da = 0;
  }
  if (!(da < r)) return;
  const int32_t q3 = vke::rand() % 11;
  const int32_t q4 = vke::rand() % 11;
  const int32_t q5 = vke::rand() % 11;
  // The divisor grows with the level and so narrows the scatter: level 5 gives 40, at most 0.125
  // per axis. Level -5 would give 0, so 1 takes its place before the division.
  int32_t spread = 4 * u->level + 20;
  if (spread == 0) spread = 1;
  const float s = static_cast<float>(spread);
  Vector3 b = Add(Norm(ToLocal(u, a)), {(q3 - 5) / s, (q4 - 5) / s, (q5 - 5) / s});
  if (type == kPillboxLaser)
    b = LimitPillbox(b);
  else if (b.z < 0.7f)
    b.z = 0.7f;
  b = Norm(b);
  if (!IsLocal(u)) return;
  LaserLaunch(u, b);
  PlaySound(39, p, CameraVolume(p, -4), 22050, true);
}

}  // namespace

int32_t CUnit::UpdateAaGun() { return GunTurret(this, Gun::kAa); }

int32_t CUnit::UpdateFlak() { return GunTurret(this, Gun::kFlak); }

int32_t CUnit::UpdateLaserFlak() {
  const Vector3 p = GetWorldPosition();
  CUnit* t = LiveTarget(this);
  Turn turn = Unturned(this);
  if (state == kStateStandard) {
    if (side != 0 && t) {
      // The laser aims at the target's present position rather than at a lead point, and turns up
      // to 0.02 per step.
      const Vector3 tp = t->GetWorldPosition();
      turn = TurnToward(this, tp, 0.02f);
      if (Len(Sub(tp, p)) < static_cast<float>(Range(this)) && FiringPhase(this) && vke::rand() % 3 == 0) {
        const Barrel b = BarrelToward(this, p, tp, 0.2f, 0.8f);
        const Vector3 v = Add(b.local, Spread1());
        if (IsLocal(this)) {
          LaserLaunch(this, v);
          PlaySound(39, p, CameraVolume(p, -4), 0, false);
        }
        // Requested outside the local test, so the pause begins on machines that did not launch
        // the laser too.
        RequestState(kCoolDown);
      }
    }
  } else if (state == kSalvo) {
    if (Age(this) == 0) {
      const Vector3 v = t ? Norm(ToLocal(this, t->GetWorldPosition())) : Vector3{0, 0, 1};
      keepTarget = 1;
      if (CUnit* laser = LaserLaunch(this, v)) laser->target = target;
      PlaySound(39, p, CameraVolume(p, -4), 0, false);
    }
  } else if (state == kCoolDown) {
    if (Age(this) > 90) RequestState(kStateStandard);
  } else if (state > kStateBurning) {
    BurningSmoke(this, true);
  }
  EndTurretStep(this, turn, true);
  return 0;
}

int32_t CUnit::UpdateSam() {
  const Vector3 p = GetWorldPosition();
  CUnit* t = LiveTarget(this);
  Turn turn = Unturned(this);
  if (state == kStateStandard) {
    if (side != 0 && t) {
      const Vector3 a = LeadPoint(t, p, static_cast<float>(level) * 0.125f);
      turn = TurnToward(this, a, 0.01f);
      const float da = Len(Sub(a, p));
      // Needs a lead point at greater world z, an age that is a multiple of 100 and a finished
      // reload. A reload that ends between two multiples thus waits for the next one.
      if (a.z - p.z > 0 && da < static_cast<float>(Range(this) + 20 * (level - 3)) && Age(this) % 100 == 0 &&
          work[0] == 0) {
        PlaySound(25, p, CameraVolume(p, -10), 0, false);
        Vector3 v = Norm(turn.direction);
        // Lofts the missile above the turret's heading. The vector is not normalised again, so a
        // level heading leaves with length about 1.22.
        v.y += 0.7f;
        keepTarget = 1;
        if (IsLocal(this)) SamLaunch(this, p, v);
      }
      // Counts down only while there is a live target; without one the reload stands still.
      if (work[0] != 0) --work[0];
    }
  } else if (state == kSalvo) {
    if (Age(this) == 0) {
      PlaySound(25, p, CameraVolume(p, -10), 0, false);
      Vector3 v;
      if (t) {
        v = Norm(Sub(t->GetWorldPosition(), p));
        keepTarget = 1;
      } else {
        v = Forward(this, p);
        // With no target the missile leaves straight ahead and keepTarget is cleared, so a value
        // from an earlier launch does not remain.
        keepTarget = 0;
      }
      SamLaunch(this, p, v);
    }
  } else if (state > kStateBurning) {
    BurningSmoke(this, true);
  }
  EndTurretStep(this, turn);
  return 0;
}

int32_t CUnit::UpdateFortress() {
  const int32_t type = definition.typeCode;
  const bool gun = type == kPillboxGun || type == kFortGun;
  const bool cannon = type == kPillboxCannon || type == kFortCannon;
  const bool missile = type == kPillboxMsl || type == kFortMsl;
  const bool laser = type == kPillboxLaser || type == kFortLaser;
  if (state == kStateStandard) {
    CUnit* t = LiveTarget(this);
    if (!t) return 0;
    const Vector3 p = GetWorldPosition();
    const Vector3 a = LeadPoint(t, p, static_cast<float>(level) * 0.11111111f);
    const float da = Len(Sub(a, p));
    if (gun || cannon)
      FortressGun(this, type, p, a, da);
    else if (missile)
      FortressMissile(this, type, t, p, a, da);
    else if (laser)
      FortressLaser(this, type, p, a, da);
  } else if (state == kSalvo) {
    // The salvo is borrowed from the matching turret method, which tests the same state and age
    // and fires once. Its closing EndTurretStep gets the unturned heading, so the emplacement
    // keeps its facing.
    if (Age(this) != 0) return 0;
    if (gun)
      UpdateAaGun();
    else if (cannon)
      UpdateFlak();
    else if (missile)
      UpdateSam();
    else if (laser)
      UpdateLaserFlak();
  } else if (state > kStateBurning) {
    BurningSmoke(this, false);
  }
  return 0;
}

int32_t CUnit::UpdateVtol() {
  Vector3 r = GetRotation();
  const Vector3 p = GetWorldPosition();
  const Vector3 startDir = GetDirection();
  Vector3 d = startDir;
  // Rotation, direction and position begin as the present ones, so a step without a target writes
  // the same placement back.
  Vector3 p2 = p;
  CUnit* t = LiveTarget(this);
  if (state == kStateStandard && t) {
    const Vector3 a = LeadPoint(t, p, static_cast<float>(level) * 0.125f);
    const Vector3 l = ToLocal(this, a);
    // The yaw changes by 0.01 every step with no dead zone, so the craft swings about the bearing
    // instead of settling on it.
    r.y += l.x > 0 ? -0.01f : 0.01f;
    AnglesToVectors(&d, nullptr, &r);
    SetSpeed(0.125f);
    // The quarter turn matches yaw 0 to +z: cosine gives 0 and sine 1, so the craft moves 0.125
    // along z.
    const float heading = r.y + 1.5707964f;
    p2 = Add(p, {0.125f * platform::det::Cos(heading), 0, 0.125f * platform::det::Sin(heading)});
    // work[4] keeps the vertical speed between steps in thousandths, limited to 125, or 0.125 per
    // step. Being below the ground outranks the other height rules. At level 4 with the aim at
    // height 60, the craft climbs below 80, sinks above 110 and lets its speed fade to zero in
    // between.
    int32_t w = work[4];
    const float ground = g_Map.GetHeight(static_cast<int32_t>(p2.x), static_cast<int32_t>(p2.z));
    if (ground > p2.y)
      ++w;
    else if (p2.y < a.y + 5.0f * static_cast<float>(level) && p2.y < 200)
      ++w;
    else if (p2.y > a.y + 50)
      --w;
    else
      w += w > 0 ? -1 : w < 0 ? 1 : 0;
    if (w > 125) w = 125;
    if (w < -125) w = -125;
    work[4] = w;
    p2.y += static_cast<float>(w) * 0.001f;
    const float da = Len(Sub(a, p));
    if (da < static_cast<float>(4 * level + 80) && Age(this) % 5 == 0 && vke::rand() % 3 == 0) {
      const Barrel b = BarrelToward(this, p, a, -0.7f, 0.1f);
      const Vector3 v = Add(Mul(b.world, 2.5f), Spread1());
      if (IsLocal(this)) {
        Launch(this, p, v, definition.weapon1);
        PlaySound(26, p, CameraVolume(p, -10), 22050, false);
        Shake(p, 2.0f);
      }
    } else if (a.z - p.z > 0 && da < static_cast<float>(15 * (level + 10)) && Age(this) % 100 == 0 && work[0] == 0) {
      PlaySound(25, p, CameraVolume(p, -10), 0, false);
      Vector3 v = Norm(startDir);
      v.y = 0;
      keepTarget = 1;
      if (IsLocal(this)) {
        if (CUnit* m = Launch(this, Add(p, v), v, definition.weapon2)) {
          SetFlying(m, v);
          // This reload has no random part: level 3 waits 450 steps, and from level 12 up it is
          // ready at once.
          work[0] = Reload(50 * (12 - level));
          Shake(p, 3.0f);
          g_Sound.Play(25, 0, g_Graphics.GetSoundVolumeAt(p.x, p.y, p.z) / 5, PanAt(p) / 5, 0);
        }
      }
    }
    if (work[0] != 0) --work[0];
  }
  static const int32_t kNoInput[32] = {};
  if (state == kStateCrashing) {
    SetScale(0, 0, 0);
    SetVisible(0);
    // The hidden craft stays in its slot until age 3600 has passed. After the reset the method
    // returns at once, so the crash update does not run on a cleared object.
    if (Age(this) > 3600) {
      CObject3D::Reset();
      return 0;
    }
    UpdateCrash(kNoInput, kNoInput, {}, {});
  } else if (state == kStateDestroyed) {
    if (Age(this) % 6 == 0) g_BattlePart.SpawnSmoke(p, GetDirection(), 0, 0);
    UpdateWreck(kNoInput, kNoInput, {}, {});
  } else {
    // The new placement is applied only outside the crash and wreck states, where UpdateCrash and
    // UpdateWreck are called instead.
    SetRotation(r.x, r.y, r.z);
    SetDirection(d.x, d.y, d.z);
    SetPosition(p2.x, p2.y, p2.z);
  }
  return 0;
}
