// Attitude integration, damage and the mounting of weapons on the pylons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "battle/units/FlightMotion.h"
#include "battle/units/Unit.h"
#include "battle/world/BattleMessages.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/input/Input.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "platform/math/DetMath.h"

using platform::Matrix;
using platform::Vector3;

namespace {

// Turns and moves a unit for one step, takes hit points off it and hangs weapons on its pylons. A
// hit enters through TakeHit, which drops repeats of the last attacker and finds the owner to
// credit, then ApplyDamage settles it, or sends it over the session for a unit that is not local.
// A destroyed unit ends in state 999 with side 0, and either value makes later hits return early.
// RefillAndLaunch tops up ammunition first, because LaunchWeapon refuses a slot that cannot fill a
// pylon.
bool IsPlayerUnit(const CUnit* unit) { return unit == &g_BattlePart.units[0]; }

}  // namespace

void CUnit::IntegrateFlight(float pitchRate, float rollRate, float yawRate, float sink) {
  Vector3 position = GetWorldPosition();
  float speed = GetSpeed();
  Vector3 next{position.x + speed * moveDirection.x, position.y + speed * moveDirection.y,
               position.z + speed * moveDirection.z};
  // positionCorrection is a per-step amount, added whole on each step until correctionFrames runs
  // out.
  if (correctionFrames != 0) {
    next.x += positionCorrection.x;
    next.y += positionCorrection.y;
    next.z += positionCorrection.z;
    --correctionFrames;
  }

  Vector3 f = GetDirection();
  Vector3 u = GetUpVector();
  // The attitude at entry decides the sink, before this step's turn.
  Vector3 angles = GetRotation();
  Vector3 side;
  platform::Vec3Cross(&side, &f, &u);
  Matrix m, r;
  // Pitch, roll and yaw turn about the side, nose and up axes as they were at entry. Keep the
  // order, since matrix products do not commute.
  platform::MatrixRotationAxis(&m, &side, pitchRate);
  platform::MatrixRotationAxis(&r, &f, rollRate);
  platform::MatrixMultiply(&m, &m, &r);
  platform::MatrixRotationAxis(&r, &u, -yawRate);
  platform::MatrixMultiply(&m, &m, &r);

  if (!(flags & kUnitFlagNoGravity)) {
    Vector3 yAxis{0.0f, 1.0f, 0.0f};
    // Banking turns the heading: side.y is 0 with level wings and reaches 1 in size at a 90 degree
    // bank, which gives 0.1 degree about the world's vertical per step.
    platform::MatrixRotationAxis(&r, &yAxis, side.y * 0.0017453289f);
    platform::MatrixMultiply(&m, &m, &r);
    Vector3 h{-f.z, 0.0f, f.x};
    platform::Vec3Normalize(&h, &h);
    float p = angles.x;
    // k is 0 with level wings, -1 at 90 degrees of roll and -2 inverted. 0.6366199 is 2/pi, so the
    // pull fades towards the vertical: with that roll, +45 degrees of pitch and no sink, k is
    // -0.5. For positive pitch the sink is added after the fade and acts in full; otherwise it is
    // faded too.
    float k = platform::det::Cos(std::fabs(angles.z)) - 1.0f;
    if (p > 0.0f) {
      k = k * (1.0f - std::fabs(p) * 0.6366199f);
      if (sink != 0.0f) k -= sink * 11.666667f;
    } else {
      if (sink != 0.0f) k -= sink * 11.666667f;
      k = k * (0.99f - std::fabs(p) * 0.6366199f);
    }
    platform::MatrixRotationAxis(&r, &h, k * 0.0014285714f);
    platform::MatrixMultiply(&m, &m, &r);
  }

  platform::Vec3TransformCoord(&f, &f, &m);
  platform::Vec3TransformCoord(&u, &u, &m);
  // Square the pair up again so rounding never skews the frame.
  Vector3 s2;
  platform::MatrixRotationAxis(&r, &u, 1.5707964f);
  platform::Vec3TransformCoord(&s2, &f, &r);
  platform::MatrixRotationAxis(&r, &s2, -1.5707964f);
  platform::Vec3TransformCoord(&u, &f, &r);
  platform::Vec3Normalize(&f, &f);
  platform::Vec3Normalize(&u, &u);
  SetDirection(f.x, f.y, f.z);
  SetUpVector(u.x, u.y, u.z);

  VectorsToAngles(&angles, &f, &u);
  SetPosition(next.x, next.y, next.z);
  SetRotation(angles.x, angles.y, angles.z);
}

int32_t CUnit::TakeHit(int32_t damage, int32_t weapon, CUnit* attacker) {
  // Lasers hit without an attacker object: only a real one can be the same weapon again.
  if ((attacker && attacker == lastAttacker) || side == 0) return hp;
  // The attacker is the weapon unit, so the credit goes to its owner, or to id 0 without one.
  int32_t id = (attacker && attacker->parent) ? attacker->parent->networkId : 0;
  int32_t result = ApplyDamage(damage, weapon, id);
  if (attacker) lastAttacker = attacker;
  return result;
}

int32_t CUnit::ApplyDamage(int32_t damage, int32_t weapon, int32_t attackerId) {
  if (!g_BattlePart.IsLocalUnit(networkId)) {
    uint8_t payload[kDamagePayloadSize];
    EncodeDamageMessage(networkId, attackerId, damage, weapon, payload);
    g_Session.Send(-1, -1, kBattleMessageDamage, kBattleMessageMask, payload, kDamagePayloadSize);
    return hp;
  }
  if (invulnerableFrames != 0 || state >= 900) return hp;

  // A negative value (a peer's i16, a definition, a soft collision) must not heal.
  if (damage < 0) damage = 0;
  // The factor is 8 to 12 tenths, so 15 points deal 12 to 18. The 64-bit product keeps a large
  // damage from overflowing.
  int32_t dealt = ClampToInt32(static_cast<int64_t>(damage) * (vke::rand() % 5 + 8) / 10);
  hp = ClampToInt32(static_cast<int64_t>(hp) - dealt);

  if (hp > 0) {
    damageIndicator = 60;
    // Repeats of the HUD's damage alarm: once for a graze, twice for a heavy hit, four times
    // below a quarter of the hit points. A lighter hit never cuts a running alarm short.
    if (dealt > 0) {
      // With maxHp 100, 24 hp gives four repeats because 96 is below 100, while 25 hp does not.
      const int32_t repeats = static_cast<int64_t>(hp) * 4 < maxHp ? 4 : dealt >= 10 ? 2 : 1;
      flightState[kFlightAlarm] = std::max(flightState[kFlightAlarm], repeats);
    }
  } else {
    // Both calls come before side, name and label are wiped, while the unit can still be
    // identified.
    g_BattlePart.OnUnitDestroyed(this);
    g_BattlePart.SendKillNotice(networkId, attackerId, weapon);
    hp = 0;
    SetState(999, -1);
    userCounter = 0;
    side = 0;
    name[0] = '\0';
    label = 0;
    // The offset gives a motionless unit a vector that can be normalised.
    Vector3 d{moveDirection.x + 0.01f, moveDirection.y + 0.01f, moveDirection.z + 0.01f};
    platform::Vec3Normalize(&d, &d);
    SetDirection(d.x, d.y, d.z);
    if (weapon >= 0) {
      Vector3 p = GetWorldPosition();
      float speed = GetSpeed();
      Vector3 v{moveDirection.x * speed, moveDirection.y * speed, moveDirection.z * speed};
      g_BattlePart.SpawnSmoke(p, v, 1, 0);
    }
    work[0] = vke::rand() % 5 - 2;
    work[1] = vke::rand() % 5 - 2;
    work[2] = vke::rand() % 21 - 10;
    if (IsPlayerUnit(this)) {
      if (g_Sound.GetStatus(22, -1) & 2) g_Sound.Stop(22, -1);
      g_Sound.Play(22, 1, 0, 0, 0);
    }
    // Turrets and carried units die with their carrier, reporting it as their killer.
    int32_t count = g_BattlePart.unitCount;
    // One row of marks per recursion level, so a nested death does not overwrite its caller's row.
    // All descendants are marked before the first is killed, which keeps those deaths from
    // changing the set.
    static uint8_t marks[17][kUnitPoolSize];
    static int32_t depth = 0;
    if (depth < 17) {
      uint8_t* mark = marks[depth];
      for (int32_t i = 0; i < count; ++i) {
        CUnit& u = g_BattlePart.units[i];
        mark[i] = (u.attributes & kUnitAttrWeapon) == 0 && u.HasAncestor(this);
      }
      ++depth;
      // Even at the lowest factor 100000 deals 80000, and weapon -1 leaves out the smoke. Units a
      // nested call has already destroyed return at the state check.
      for (int32_t i = 0; i < count; ++i)
        if (mark[i]) g_BattlePart.units[i].ApplyDamage(100000, -1, networkId);
      --depth;
    }
  }

  if (state < 100) {
    float angle = static_cast<float>(vke::rand() % 360) * 0.017453292f;
    float jx, jy;
    if (dealt >= 10) {
      jx = platform::det::Cos(angle);
      jy = platform::det::Sin(angle);
    } else {
      jx = static_cast<float>(vke::rand() & 1) - 0.5f;
      jy = 0.0f;
    }
    // A jolt that would leave -1..1 is reversed: roll 0.8 plus 0.5 would be 1.3, so it becomes
    // 0.3.
    if (std::fabs(jx + rollInput) > 1.0f) jx = -jx;
    if (std::fabs(jy + pitchInput) > 1.0f) jy = -jy;
    rollInput += jx;
    pitchInput += jy;
    if (IsPlayerUnit(this) && !g_BattlePart.replayPlayback) {
      // Scaled before truncation: a unit vector would otherwise truncate to (0, 0).
      int32_t direction[2] = {static_cast<int32_t>(jx * 10000.0f), static_cast<int32_t>(jy * 10000.0f)};
      g_Input.PlayEffect(g_Settings.padDevice, g_Settings.hitEffect, direction, 10000, 10);
    }
  }
  return hp;
}

// Mounts one weapon without spending ammunition. Slot 0 owns mounts 0 and 1, slot 1 owns 2 and 3,
// and slot 2 has mount 4 alone.
int32_t CUnit::LaunchWeapon(int32_t slot, int32_t mountFlags) {
  if (slot < 0 || slot > 2) return -1;
  if (!g_BattlePart.IsLocalUnit(networkId)) return -1;
  int32_t weapon = weaponIds[slot];
  if (weapon == 0) return -1;
  if (ammo[slot].count < ammo[slot].perMount) return -1;

  int32_t mount;
  if (slot == 2) {
    if (mountedWeapons[4]) {
      CUnit* pod = mountedWeapons[4];
      bool gunPod =
          weapon > 0 && weapon < kUnitDefinitionCount && (g_UnitDefinitions[weapon].attributeBits & kUnitAttrGunShell);
      // An emptied gun pod goes back to reloading on its pylon.
      if (gunPod && pod->state >= 99) pod->RequestState(0);
      return -1;
    }
    mount = 4;
  } else {
    int32_t first = slot * 2;
    if (!mountedWeapons[first])
      mount = first;
    else if (!mountedWeapons[first + 1])
      mount = first + 1;
    else
      return -1;
  }

  Vector3 position = slot == 0   ? definition.mainWeaponPos
                     : slot == 1 ? definition.subWeaponPos
                                 : definition.centerWeaponPos;
  // The definition gives the pylon of one side; the second mount of a pair mirrors it in x.
  if (mount == 1 || mount == 3) position.x = -position.x;

  LaunchRecord record{};
  record.position = position;
  record.velocity = GetDirection();
  record.parent = this;
  record.definition = weapon;
  CUnit* w = g_BattlePart.LaunchObject(record);
  if (!w) return -1;
  if (!IsPlayerUnit(this) && (mountFlags & kUnitFlagEventLayer)) w->SetVisible(0);

  mountedWeapons[mount] = w;
  // The scene link makes the pylon offset relative to the carrier, while parent is the owner that
  // TakeHit credits.
  w->CObject3D::SetParent(this);
  w->parent = this;
  w->work[0] = 0;
  // Nonzero flags mount the weapon ready, with its counter already at the full reload value.
  if (mountFlags != 0) {
    w->work[0] = w->definition.reload;
    w->SetState(1, -1);
  }
  return 0;
}

void CUnit::RefillAndLaunch(int32_t percent) {
  for (int32_t slot = 0; slot < 3; ++slot) {
    if (weaponIds[slot] == 0) continue;
    UnitAmmo& a = ammo[slot];
    // The extra 1 grants a round even where the percentage rounds to nothing: 3 of 10 at 25
    // percent becomes 3 + 2 + 1 = 6.
    int64_t count = static_cast<int64_t>(a.count) + static_cast<int64_t>(percent) * a.max / 100 + 1;
    if (count > a.max) count = a.max;
    if (count < 0) count = 0;
    a.count = static_cast<int32_t>(count);
  }
  static constexpr int32_t kOrder[5] = {0, 0, 1, 1, 2};
  for (int32_t slot : kOrder) LaunchWeapon(slot, 0);
}
