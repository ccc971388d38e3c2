// The command-driven flight model, the script pad's simpler flight, weapon release and the gun,
// the lock-on, wing vapour, and the falling and crashed wreck.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "battle/replay/Replay.h"
#include "battle/units/FlightMotion.h"
#include "battle/units/Unit.h"
#include "battle/world/BattleMessages.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"

using platform::Matrix;
using platform::Vector3;

namespace {

constexpr int32_t kButtonRelease = 8;
constexpr int32_t kButtonGun = 9;
constexpr int32_t kButtonSwitch = 13;

bool IsPlayerUnit(const CUnit* unit) { return unit == &g_BattlePart.units[0]; }

// Sounds follow the camera, which never feeds back into the world.
int32_t CameraDistance(CUnit* unit) {
  Vector3 eye, p = unit->GetWorldPosition();
  g_Graphics.GetCameraPosition(&eye);
  Vector3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z};
  return TruncateToInt(platform::Vec3Length(&d));
}

void PlayAtDistance(int32_t slot, int32_t scale, CUnit* unit, int32_t frequency) {
  // With a negative scale the volume falls with distance: -5 at 200 units gives -1000. The 64-bit
  // product is cut at the 32-bit minimum before the call.
  int64_t volume = static_cast<int64_t>(scale) * CameraDistance(unit);
  if (volume < INT32_MIN) volume = INT32_MIN;
  g_Sound.Play(slot, 0, static_cast<int32_t>(volume), 0, frequency);
}

void StopIfPlaying(int32_t slot) {
  if (g_Sound.GetStatus(slot, -1) & 2) g_Sound.Stop(slot, -1);
}

void StopLockAndEngineTones() {
  for (int32_t slot = 18; slot <= 21; ++slot) StopIfPlaying(slot);
}

const UnitDefinition* WeaponDefinition(int32_t id) {
  if (id < 0 || id >= kUnitDefinitionCount) return nullptr;
  return &g_UnitDefinitions[id];
}

void SetFireData(CUnit* unit, CUnit* target) {
  unit->fireData[0] = static_cast<int16_t>(TargetKind(target));
  unit->fireData[1] = static_cast<int16_t>(target->label);
  unit->fireData[2] = static_cast<int16_t>(target->userId);
}

// Slot 0 or 1 has a left and a right mount; the left one is used first when it is ready.
int32_t ReadyMount(const CUnit* unit, int32_t slot) {
  auto ready = [&](int32_t m) { return unit->mountedWeapons[m] && unit->mountedWeapons[m]->state == 1; };
  if (slot == 2) return ready(4) ? 4 : -1;
  if (ready(slot * 2)) return slot * 2;
  if (ready(slot * 2 + 1)) return slot * 2 + 1;
  return -1;
}

int32_t ValidSlot(int32_t slot) { return slot >= 0 && slot <= 2 ? slot : 0; }

// The gun's heat stays within 0..500 also right after a shot.
int32_t ClampHeat(int64_t heat) { return static_cast<int32_t>(heat < 0 ? 0 : heat > 500 ? 500 : heat); }

}  // namespace

static void SwitchWeapon(CUnit* u);
static Vector3 FireShell(CUnit* u, Vector3 g);

// Flies one step in a fixed order: stall test, control inputs, path, speed, movement, collision,
// then lock-on and weapons. c1 holds roll, pitch and the negated throttle, and c2.z holds yaw.
// Stall and speed limits refer to entrySpeed, the speed before the step.
int32_t CUnit::UpdateFlightModel(const int32_t* held, const int32_t* pressed, Vector3 c1, Vector3 c2) {
  const float S = static_cast<float>(definition.stability);
  const float M = static_cast<float>(definition.mobility);
  const float P = static_cast<float>(definition.power);
  const float V = static_cast<float>(definition.vector);
  const float entrySpeed = GetSpeed();
  const int32_t zeroGravity = (flags & kUnitFlagNoGravity) != 0;
  const int32_t player = IsPlayerUnit(this);

  const float slew = S * 0.005f;
  const float mob = M * 0.005f;

  Vector3 position = GetPosition();
  const float vs = StallSpeed(S, M, position.y, static_cast<float>(g_BattlePart.stallHeight), zeroGravity);
  const float vr = 1.3f * vs;

  // Two limits keep the stall from flickering: with vs = 0.3 it starts below 0.3 and ends at 0.39.
  // Between them flightState[5] keeps its last value.
  if (entrySpeed >= vr)
    flightState[5] = 0;
  else if (entrySpeed < vs)
    flightState[5] = 1;
  const int32_t stalled = flightState[5] != 0;

  float depth = 0.0f;
  if (stalled) {
    // The depth grows by 4 for each unit of speed missing to vr, so 0.29 against 0.39 gives 0.4
    // and a gap of 0.25 gives the full 1. Meanwhile the pitch input returns to centre whatever the
    // stick says.
    depth = std::fmin(1.0f, (vr - entrySpeed) * 4.0f);
    pitchInput = MoveTowards(pitchInput, 0.0f, slew);
  } else if (g_BattlePart.IsLocalUnit(networkId)) {
    // Inputs approach the command by at most slew a step. A unit that is not local skips this and
    // flies on the inputs it already holds.
    rollInput = MoveTowards(rollInput, c1.x, slew);
    pitchInput = MoveTowards(pitchInput, c1.y, slew);
    yawInput = MoveTowards(yawInput, c2.z, slew);
  }
  ClampControlInputs(this);
  throttleInput = Clamp(-c1.z, -1.0f, 1.0f);

  // Levels 0 to 12 give 40 to 100 percent of the pitch and roll rates; a negative level gives them
  // in full. Yaw ignores skill and mobility.
  const float skill = level >= 0 ? 0.4f + 0.05f * static_cast<float>(level) : 1.0f;
  // The constants are 1 degree for pitch and 6 for roll: mobility 40 makes mob 0.2, so full stick
  // at full skill turns 0.2 and 1.2 degrees a step.
  const float pitchRate = skill * pitchInput * mob * 0.017453289f;
  const float rollRate = skill * rollInput * mob * -0.10471973f;
  const float yawRate = yawInput * -0.0026179934f;

  engineLevel = StepEngine(engineLevel, TruncateToInt(entrySpeed * 5000.0f + (throttleInput + 1.0f) * 7500.0f));
  pathInertia = StepInertia(pathInertia, std::fabs(pitchInput) * V * 0.2f + (12.0f - S) * 3.0f);

  Vector3 f = GetDirection();
  BlendPath(this, f);
  if (entrySpeed < vr) {
    // Below vr the path sinks, even when flightState[5] is not set: 0.1 too slow takes 0.01 off y
    // before the vector is normalised again.
    moveDirection.y -= (vr - entrySpeed) * 0.1f;
    platform::Vec3Normalize(&moveDirection, &moveDirection);
  }
  if (!zeroGravity) {
    Vector3 u = GetUpVector();
    // Tilting costs height: u.y is 1 with level wings and adds nothing, while a 90 degree bank at
    // speed 0.5 takes 1/300 off y in a step and inverted flight twice that.
    moveDirection.y += (u.y - 1.0f) / (entrySpeed * 400.0f + 100.0f);
    platform::Vec3Normalize(&moveDirection, &moveDirection);
  }

  Vector3 probes[7], starts[7], ends[7];
  if (player) {
    Vector3 bmin, bmax;
    GetBoundingBox(&bmin, &bmax);
    // Nose, belly, top, two wing tips and two half-span points. Their world places are taken
    // before the move and again after it, so each pair spans this step's path. CollideProbe uses
    // the index to choose how a unit goes down, so the order matters.
    probes[0] = {0.0f, 0.0f, 1.2f};
    probes[1] = {0.0f, bmin.y, 0.0f};
    probes[2] = {0.0f, bmax.y, 0.0f};
    probes[3] = {bmin.x, 0.0f, 0.0f};
    probes[4] = {bmax.x, 0.0f, 0.0f};
    probes[5] = {bmin.x / 2.0f, 0.0f, 0.0f};
    probes[6] = {bmax.x / 2.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 7; ++i) LocalToWorld(&starts[i], probes[i].x, probes[i].y, probes[i].z);
  }

  float v = entrySpeed;
  if (!zeroGravity) v -= f.y * 0.00125f;
  // Drag takes 0.5 percent of the speed, and the speed settles where thrust equals it: power 100
  // at full throttle with a centred stick adds 0.005, which holds speed 1 in level flight.
  v -= v * 0.005f;
  float t1 = throttleInput + 1.0f;
  float thrust;
  if (flags & kUnitFlagEventLayer) {
    thrust = (t1 - 0.5f) * 1.3f;
  } else {
    if (v < vs && vs > 0.0f) t1 = std::fmax(t1, 1.0f - v / vs);
    if (zeroGravity && t1 > 1.0f) t1 = (t1 - 1.0f) * 3.0f + 1.0f;
    float g = stalled ? 1.0f : 1.0f - std::sqrt(rollInput * rollInput + pitchInput * pitchInput) * V * 0.003f;
    thrust = (g * t1 - 0.5f) * P * 0.01f;
  }
  float speed = v + (thrust + 0.5f) * 0.0025f;
  // Whatever the thrust, one step changes the speed only within limits set by power: at power 100
  // up by 0.0016 or down by 0.003. The last limit keeps it from going below 0.
  speed = std::fmin(speed, entrySpeed + P * 0.000016f);
  speed = std::fmax(speed, entrySpeed - P * 0.00003f);
  speed = std::fmax(speed, 0.0f);
  SetSpeed(speed);

  IntegrateFlight(pitchRate, rollRate, yawRate, depth);

  if (player) {
    const Vector3* segments[16] = {};
    for (int32_t i = 0; i < 7; ++i) {
      LocalToWorld(&ends[i], probes[i].x, probes[i].y, probes[i].z);
      segments[i * 2] = &starts[i];
      segments[i * 2 + 1] = &ends[i];
    }
    Vector3 hit{}, normal{};
    CUnit* other = nullptr;
    int32_t index = g_Map.HitTestSegmentObjects(&hit, &normal, segments);
    if (index < 0) index = g_BattlePart.HitTestUnitsList(this, &hit, &normal, segments, &other);
    if (index >= 0 && index < 7) CollideProbe(this, index, hit, normal, other);
  }

  position = GetPosition();
  flightState[4] = g_Map.CheckInside(position.x, position.y, position.z);
  CountDownIndicators(this);
  // The switch comes first so that lock-on and release use the new slot in the same step, and
  // UpdateLockOn runs before FireWeapons because a released weapon gets its target only if
  // keepTarget is set.
  if (pressed[kButtonSwitch]) SwitchWeapon(this);
  UpdateLockOn();
  FireWeapons(held, pressed);
  UpdateVapourEffect();
  return 0;
}

void CollideProbe(CUnit* u, int32_t index, Vector3 hit, Vector3 normal, CUnit* other) {
  float speed = u->GetSpeed();
  Vector3 f = u->GetDirection();
  Vector3 motion{};
  if (other) other->GetLocalMotion(&motion, hit.x, hit.y, hit.z);
  Vector3 m{speed * f.x - motion.x, speed * f.y - motion.y, speed * f.z - motion.z};
  platform::Vec3Normalize(&m, &m);
  platform::Vec3Normalize(&normal, &normal);
  // Both vectors have length 1, so this is the cosine between the path and the line into the
  // surface: 1 head-on, 0 along it. Speed plays no part. A value of 0.5 costs 140 points and more
  // than 0.7 costs 9999.
  float impact = -platform::Vec3Dot(&m, &normal);
  g_Log.Printf(0, "衝突：%f\n", static_cast<double>(impact));

  int32_t damage = impact > 0.7f ? 9999 : 40 + TruncateToInt(200.0f * impact);
  u->ApplyDamage(damage, 0, u->networkId);
  u->lastAttacker = nullptr;
  Vector3 p = u->GetWorldPosition();
  Vector3 behind{p.x - speed * f.x, p.y - speed * f.y, p.z - speed * f.z};
  Vector3 back{-speed * f.x, -speed * f.y, -speed * f.z};
  g_BattlePart.SpawnSmoke(behind, back, 1, 0);

  if (u->hp == 0) {
    if (index <= 1) {
      u->RequestState(998);
      if (other) {
        Vector3 local;
        // The hit is converted before the parent is set, since the unit's position is relative to
        // that parent from then on.
        other->WorldToLocal(&local, hit.x, hit.y, hit.z);
        u->CObject3D::SetParent(other);
        u->SetPosition(local.x, local.y, local.z);
      } else {
        u->SetPosition(hit.x, hit.y, hit.z);
      }
    } else {
      u->RequestState(999);
      // For each probe this gives the axis and the spin that UpdateWreck adds, in hundredths of a
      // radian a step: probe 3 puts 8 in work[1]. The work entries are zeroed first, as they may
      // still hold counters from earlier states.
      static constexpr int32_t kTumble[7][2] = {{0, 0}, {0, 0}, {0, 6}, {1, 8}, {1, -8}, {1, 14}, {1, -14}};
      u->work[0] = u->work[1] = u->work[2] = 0;
      u->work[kTumble[index][0]] = kTumble[index][1];
    }
    PlayAtDistance(11, -5, u, 0);
    for (CUnit*& w : u->mountedWeapons) {
      if (w) w->CObject3D::Reset();
      w = nullptr;
    }
    g_Log.Printf(1, "地面に激突。自爆しました。\n");
    return;
  }

  u->rollInput = u->pitchInput = u->yawInput = 0.0f;
  PlayAtDistance(12, -5, u, 0);
  Matrix r;
  // A half turn about the normal followed by a sign change mirrors the path on the surface: (0.6,
  // -0.8, 0) on flat ground becomes (-0.6, -0.8, 0), then (0.6, 0.8, 0).
  platform::MatrixRotationAxis(&r, &normal, 3.1415920f);
  Vector3 d;
  platform::Vec3TransformCoord(&d, &m, &r);
  d = {-d.x, -d.y, -d.z};
  u->SetDirection(d.x, d.y, d.z);
  u->moveDirection = d;
  Vector3 angles = u->GetRotation(), up;
  RotateVector(&up, &d, angles.z);
  u->SetUpVector(up.x, up.y, up.z);
  VectorsToAngles(&angles, &d, &up);
  u->SetRotation(angles.x, angles.y, angles.z);
  Vector3 position = u->GetPosition();
  // Moved 0.2 along the normal so that the next step does not start on the surface it hit. If
  // another unit was hit, ten steps of its motion are added as well.
  position.x += 0.2f * normal.x;
  position.y += 0.2f * normal.y;
  position.z += 0.2f * normal.z;
  if (other) {
    position.x += 10.0f * motion.x;
    position.y += 10.0f * motion.y;
    position.z += 10.0f * motion.z;
    // The new path flown at the old speed, carried on by the other unit's motion.
    Vector3 away{speed * d.x + motion.x, speed * d.y + motion.y, speed * d.z + motion.z};
    u->SetSpeed(platform::Vec3Length(&away));
  }
  u->SetPosition(position.x, position.y, position.z);
}

// Steps to the next slot that has a weapon id, wrapping from 2 to 0, whether or not ammunition is
// left. If the other two are empty, the third try lands on the slot it started from. A target for
// which GetWeaponRange then gives 0 is dropped.
static void SwitchWeapon(CUnit* u) {
  int32_t slot = ValidSlot(u->currentSlot);
  for (int32_t tries = 0; tries < 3; ++tries) {
    slot = (slot + 1) % 3;
    if (u->weaponIds[slot] != 0) break;
  }
  u->currentSlot = slot;
  if (u->cameraMode != 0 && u->ammo[slot].count != 0) PlayAtDistance(24, -10, u, 0);
  if (u->GetWeaponRange(u->target) == 0) u->target = nullptr;
}

// The speed follows the script instead of thrust and drag, and no stall or collision is tested
// here. Bits 1, 2 and 4 of originalParam choose the unit's own mobility, stability and vector;
// without them the fixed rates equal mobility 80 and stability 10, with vector 0.
int32_t CUnit::UpdatePadFlight() {
  const float S = static_cast<float>(definition.stability);
  const float M = static_cast<float>(definition.mobility);
  const float a = (originalParam & 1) ? M * 0.005f : 0.4f;
  const float s = (originalParam & 2) ? S * 0.005f : 0.05f;
  const float W = (originalParam & 4) ? static_cast<float>(definition.vector) : 0.0f;

  int32_t held[32] = {}, pressed[32] = {};
  // Script values index the arrays: anything outside them presses nothing.
  if (scriptButtonHeld > 0 && scriptButtonHeld < 32) held[scriptButtonHeld] = 80;
  if (scriptButtonPressed > 0 && scriptButtonPressed < 32) pressed[scriptButtonPressed] = 80;
  scriptButtonPressed = 0;

  // A negative count never reaches 0: the stick holds.
  if (scriptStickFrames > 0) --scriptStickFrames;
  if (scriptStickFrames == 0) scriptStick = {0.0f, 0.0f, 0.0f};

  rollInput = MoveTowards(rollInput, scriptStick.x, s);
  pitchInput = MoveTowards(pitchInput, scriptStick.y, s);
  yawInput = MoveTowards(yawInput, 0.0f, s);
  ClampControlInputs(this);
  throttleInput = Clamp(-scriptStick.z, -1.0f, 1.0f);

  const float pitchRate = a * pitchInput * 0.017453289f;
  const float rollRate = a * rollInput * -0.10471973f;
  const float yawRate = yawInput * -0.0026179934f;

  float speed = GetSpeed();
  engineLevel = StepEngine(engineLevel, TruncateToInt((speed + 1.0f) * 5000.0f));
  pathInertia = StepInertia(pathInertia, std::fabs(pitchInput) * W * 0.2f + (12.0f - S) * 3.0f);
  Vector3 f = GetDirection();
  BlendPath(this, f);
  platform::Vec3Normalize(&moveDirection, &moveDirection);

  // The speed moves by 0.001 a step and snaps to the script's value when that near, so it does not
  // swing around it; from 0.5 to 0.8 takes about 300 steps.
  if (std::fabs(scriptSpeed - speed) <= 0.001f)
    speed = scriptSpeed;
  else
    speed += scriptSpeed > speed ? 0.001f : -0.001f;
  SetSpeed(std::fmax(speed, 0.0f));

  IntegrateFlight(pitchRate, rollRate, yawRate, 0.0f);

  if (pressed[kButtonSwitch]) SwitchWeapon(this);
  CountDownIndicators(this);
  ChooseLockTarget(held);
  UpdateLockOn();
  FireWeapons(held, pressed);
  UpdateVapourEffect();
  return 0;
}

void CUnit::FireWeapons(const int32_t* held, const int32_t* pressed) {
  const int32_t slot = ValidSlot(currentSlot);
  const int32_t player = IsPlayerUnit(this);
  const bool releaseAllowed = !(definition.fcsAir == 0 && definition.fcsGround == 0) && weaponStopped[slot] == 0;
  const bool gunHeld = held[kButtonGun] != 0 && weaponStopped[3] == 0;

  if (releaseAllowed && pressed[kButtonRelease] && ammo[slot].count > 0) {
    int32_t mount = ReadyMount(this, slot);
    const UnitDefinition* wd = WeaponDefinition(weaponIds[slot]);
    // With no ready mount the press has no effect and costs no ammunition.
    if (mount >= 0 && wd) {
      CUnit* w = mountedWeapons[mount];
      if (wd->attributeBits & kUnitAttrGunShell) {
        int32_t sound = -1;
        if (wd->typeCode == 70 || wd->typeCode == 122)
          sound = 27;
        else if (wd->typeCode == 71)
          sound = 31;
        else if (wd->typeCode == 123)
          sound = 39;
        if (sound >= 0) PlayAtDistance(sound, -10, this, 0);
        w->RequestState(2);
      } else {
        mountedWeapons[mount] = nullptr;
        if (wd->attributeBits & kUnitAttrBomb)
          PlayAtDistance(24, -10, this, 16000);
        else
          PlayAtDistance(25, -10, this, 0);
        Vector3 p = w->GetWorldPosition();
        // The world position is read before the parent is removed and written back after, or the
        // weapon would jump to its mount offset taken as a world position.
        w->CObject3D::SetParent(nullptr);
        w->SetPosition(p.x, p.y, p.z);
        foxIndicator = 60;
        const Vector3& sc = wd->scale;
        if (sc.x != 0.0f || sc.y != 0.0f || sc.z != 0.0f)
          w->SetScale(sc.x, sc.y, sc.z);
        else
          w->SetScale(1.0f, 1.0f, 1.0f);
        // Only a lock passes the target on. Without it the weapon flies with none, and the
        // fireData of an earlier release is cleared.
        if (keepTarget && target) {
          w->target = target;
          SetFireData(this, target);
        } else {
          w->target = nullptr;
          fireData[0] = fireData[1] = fireData[2] = 0;
        }
        w->SetDirection(moveDirection.x, moveDirection.y, moveDirection.z);
        Vector3 up = GetUpVector(), facing = GetDirection(), angles;
        w->SetUpVector(up.x, up.y, up.z);
        VectorsToAngles(&angles, &facing, nullptr);
        w->SetRotation(angles.x, angles.y, angles.z);
        w->SetSpeed(GetSpeed());
        w->RequestState(2);
      }
      if (player && static_cast<int64_t>(wd->rangeAir) + wd->rangeGround != 0 && keepTarget && target &&
          userCounter % 12 >= 4) {
        Vector3 a = GetWorldPosition(), b = target->GetWorldPosition();
        Vector3 d{b.x - a.x, b.y - a.y, b.z - a.z};
        // Far targets only widen the window; a window beyond the recording finds nothing.
        int32_t dist = TruncateToInt(std::fmin(platform::Vec3Length(&d), 1.0e8f));
        int32_t event =
            target->definitionId < 50 ? g_Replay.FindEvent(60, 120 + 2 * dist) : g_Replay.FindEvent(20, 60 + 2 * dist);
        if (event > 0) {
          Vector3 wp = w->GetWorldPosition();
          g_BattlePart.StartEventCamera(w->userId, wp.x, wp.y, wp.z);
        }
      }
      --ammo[slot].count;
    }
  }

  int32_t& heat = fireTimers[0];
  int32_t& cooldown = fireTimers[1];
  if (!gunHeld) --heat;
  heat = ClampHeat(heat);
  // 64-bit: gun values come from the definitions and may be anything.
  int64_t interval = definition.gunSpeed;
  // Heat slows the gun: the interval grows by 2 at 260 and at each further 20 up to 480, so heat
  // 300 adds 6 and 480 or more adds 24.
  for (int32_t threshold = 260; threshold <= 480; threshold += 20)
    if (heat >= threshold) interval += 2;
  if (cooldown > 2 * interval) cooldown = ClampToInt32(2 * interval);
  if (cooldown > 0) --cooldown;

  const int32_t gunPower = definition.gunPower;
  if (gunHeld && gunPower != 0 && cooldown == 0) {
    Vector3 right = definition.gunPos;
    Vector3 left = right;
    if (!(definition.attributeBits & kUnitAttrMonoGun)) left.x = -left.x;
    const int64_t perShot = gunPower < 10 ? gunPower : 10;
    int32_t pan = 0;
    // An odd gunSpeed fires both sides together and waits two intervals; an even one alternates
    // sides through fireTimers[2] and waits one. Both average one shell per interval.
    if (definition.gunSpeed & 1) {
      FireShell(this, right);
      FireShell(this, left);
      cooldown = ClampToInt32(2 * interval);
      heat = ClampHeat(heat + 2 * perShot);
    } else {
      Vector3 w = FireShell(this, fireTimers[2] != 0 ? right : left);
      fireTimers[2] = fireTimers[2] != 0 ? 0 : 1;
      cooldown = ClampToInt32(interval);
      heat = ClampHeat(heat + perShot);
      pan = g_Graphics.GetSoundPanAt(w.x, w.y, w.z);
    }

    // Stronger guns carry further: at power 8 the volume is -5 per unit of distance, at power 10
    // the loss starts after 40 units. The frequency drops with power, 16000 at 8, but not below
    // 10000.
    int64_t volume = 5 * (20 * static_cast<int64_t>(gunPower) - 160 - CameraDistance(this));
    if (volume > 0) volume = 0;
    int64_t frequency = (12 - static_cast<int64_t>(gunPower)) * 4000;
    if (frequency < 10000) frequency = 10000;
    if (frequency > INT32_MAX) frequency = INT32_MAX;
    if (volume > -10000) {
      const UnitDefinition* shell = WeaponDefinition(definition.weapon1);
      int32_t type = shell ? shell->typeCode : 0;
      if (type == 51)
        g_Sound.Play(38, 0, static_cast<int32_t>(volume), pan, static_cast<int32_t>(frequency));
      else if (type == 53)
        g_Sound.Play(39, 0, static_cast<int32_t>(volume), pan, 0);
      else
        g_Sound.Play(26, 0, static_cast<int32_t>(volume), pan, static_cast<int32_t>(frequency));
    }
  }

  if (GetHpRatio() > 0.0f)
    for (int32_t s = 0; s < 3; ++s) LaunchWeapon(s, 0);
}

static Vector3 FireShell(CUnit* u, Vector3 g) {
  Vector3 w;
  u->LocalToWorld(&w, g.x, g.y, g.z);
  Vector3 f = u->GetDirection();
  float r1 = static_cast<float>(vke::rand() % 10 - 4) * 0.004f;
  float r2 = static_cast<float>(vke::rand() % 10 - 4) * 0.004f;
  float r3 = static_cast<float>(vke::rand() % 10 - 4) * 0.004f;
  float speed = u->GetSpeed() + 2.5f;
  LaunchRecord record{};
  record.position = {w.x - 1.5f * f.x, w.y - 1.5f * f.y, w.z - 1.5f * f.z};
  record.velocity = {speed * f.x + r1, speed * f.y + r2, speed * f.z + r3};
  record.parent = u;
  record.definition = u->definition.weapon1;
  CUnit* shell = g_BattlePart.LaunchObject(record);
  if (shell) {
    shell->work[0] = u->definition.gunPower;
    // A shell of this type rides on the unit: its place and direction are given in the unit's
    // frame, and a local unit reports it with the mount point g, not a world position.
    if (shell->definition.typeCode == 53) {
      shell->CObject3D::SetParent(u);
      shell->SetRotation(0.0f, 0.0f, 0.0f);
      shell->SetDirection(0.0f, 0.0f, 1.0f);
      shell->SetPosition(g.x, g.y, g.z);
      if (g_BattlePart.IsLocalUnit(u->networkId)) {
        float s = u->GetSpeed();
        LaunchMessage m{};
        m.unitId = shell->networkId;
        m.firingId = u->networkId;
        m.position = g;
        m.velocity = {s * f.x, s * f.y, s * f.z};
        m.definition = static_cast<int16_t>(shell->definitionId);
        uint8_t payload[kLaunchPayloadSize];
        EncodeLaunchMessage(m, payload);
        g_Session.Send(-1, -1, kBattleMessageLaserLaunch, kBattleMessageMask, payload, kLaunchPayloadSize);
      }
    }
  }
  SpawnTrailSprites(u, g);
  return w;
}

// Moves a marker, steerVector, across the unit's own frame towards the target and sets keepTarget
// when it arrives. The lock holds only while the target passes the cone and range tests in each
// step; one miss clears both marker and lock.
int32_t CUnit::UpdateLockOn() {
  if (definition.fcsAir == 0 && definition.fcsGround == 0) return -1;
  CUnit* t = target;
  bool inRange = false, markerMoved = false;
  const bool isView = g_BattlePart.GetViewUnit() == userId;
  const bool viewUnit = isView && cameraMode != 0;

  if (t && t->side > 0) {
    const bool air = (t->attributes & kUnitAttrAircraft) != 0;
    Vector3 aim;
    if (air)
      aim = t->GetWorldPosition();
    else
      t->LocalToWorld(&aim, t->aimPoint.x, t->aimPoint.y, t->aimPoint.z);
    Vector3 p;
    WorldToLocal(&p, aim.x, aim.y, aim.z);
    Vector3 own = GetWorldPosition(), tp = t->GetWorldPosition();
    Vector3 toTarget{tp.x - own.x, tp.y - own.y, tp.z - own.z};
    const float lockSkill = level >= 0 ? 0.9f + 0.025f * static_cast<float>(level) : 1.0f;
    const bool inCone = p.z > 0.0f && std::sqrt(p.x * p.x + p.y * p.y) / p.z < 0.25f * lockSkill &&
                        platform::Vec3Length(&toTarget) < 600.0f;
    if (!inCone) {
      // Out of the cone the delay can only shrink: userId 7 at level 5 caps it at 35 + 28 = 63,
      // even right after a shot set it to 240.
      int64_t delay = 5 * (userId % 10) + 4 * (12 - static_cast<int64_t>(level));
      if (delay < randomDelay) randomDelay = ClampToInt32(delay < -1000000 ? -1000000 : delay);
    } else {
      t->flightState[0] = 10;
      const UnitDefinition* wd = WeaponDefinition(weaponIds[ValidSlot(currentSlot)]);
      int32_t r = wd ? (air ? wd->rangeAir : wd->rangeGround) / 3 : 0;
      Vector3 toAim{aim.x - own.x, aim.y - own.y, aim.z - own.z};
      float d = platform::Vec3Length(&toAim);
      if (d < 100.0f && (r == 0 || keepTarget)) {
        flightWord = 2;
        SetFireData(this, t);
      }
      if (static_cast<float>(r) > d && GetWeaponRange(t) != 0) {
        inRange = true;
        t->flightState[1] = 5;
        flightState[6] = 2;
        steerVector.z = p.z;
        float ex = p.x - steerVector.x, ey = p.y - steerVector.y;
        float fcs = static_cast<float>(air ? definition.fcsAir : definition.fcsGround) * 0.1f;
        float e = std::sqrt(ex * ex + ey * ey);
        // With an fcs value of 10 and the target 400 ahead, the marker moves 2 units a step and
        // locks within 4. After that it sits on the target.
        if (e / p.z < fcs * 0.01f || keepTarget) {
          steerVector = p;
          keepTarget = 1;
          if (viewUnit && !(g_Sound.GetStatus(19, -1) & 2)) g_Sound.Play(19, 1, 0, 0, 0);
          lockIndicator = 2;
          SetFireData(this, t);
        } else {
          if (e > 0.0f) {
            steerVector.x += ex / e * p.z * 0.005f * fcs;
            steerVector.y += ey / e * p.z * 0.005f * fcs;
          }
          markerMoved = true;
          if (viewUnit && !(g_Sound.GetStatus(18, -1) & 2)) g_Sound.Play(18, 1, 0, 0, 0);
          if (t->attributes & kUnitAttrGround) randomDelay = 0;
        }
        // Units without these flags need not bring the marker onto the target: the lock comes when
        // the delay runs out. UpdateAircraft also waits for this 0 before it releases.
        if (!(flags & (kUnitFlagPlayerLoadout | kUnitFlagEventLayer))) {
          --randomDelay;
          if (randomDelay <= 0) {
            randomDelay = 0;
            keepTarget = 1;
          }
        }
      } else if (r == 0 && randomDelay > INT32_MIN + 3) {
        // A weapon without range gets no lock here, but its delay runs down three times as fast;
        // the guard on INT32_MIN prevents overflow.
        randomDelay -= 3;
      }
    }
  }

  if (!inRange) {
    steerVector = {0.0f, 0.0f, 0.0f};
    keepTarget = 0;
  }
  // Only the viewed unit stops the tones, or other units without a lock would silence them.
  if (isView) {
    if (!keepTarget) StopIfPlaying(19);
    if (!markerMoved) StopIfPlaying(18);
  }
  return 0;
}

void CUnit::UpdateVapourEffect() {
  const bool eventLayer = (flags & kUnitFlagEventLayer) != 0;
  float threshold = eventLayer ? 0.1f : 0.99f;
  if (aimPoint.x == 0.0f || (flags & kUnitFlagNoGravity)) threshold = 100.0f;
  float m = pitchInput * pitchInput;
  if (IsPlayerUnit(this) || eventLayer) m += rollInput * rollInput;
  float speed = GetSpeed();
  if (m > threshold && speed > 0.45f) {
    // The strength rises by 3 a step and falls by 4. Its cap grows with speed, 25 at 0.65 and 48
    // from 0.825 on.
    vapourState += 3;
    int32_t cap = TruncateToInt((speed - 0.45f) * 128.0f);
    if (cap > 48) cap = 48;
    if (vapourState > cap) vapourState = cap;
  } else {
    vapourState -= 4;
    if (vapourState < 0) vapourState = 0;
  }
  if (vapourState == 0) {
    trailEffect = nullptr;
    vapourCount = nullptr;
    trailPoint = {0.0f, 0.0f, 0.0f};
    vapourVector = {0.0f, 0.0f, 0.0f};
    return;
  }
  struct Tip {
    float sign;
    Vector3* fixed;
    CEffect** streak;
  };
  const Tip tips[2] = {{-1.0f, &trailPoint, &trailEffect}, {1.0f, &vapourVector, &vapourCount}};
  for (const Tip& tip : tips) {
    CEffect* e = *tip.streak;
    if (!e) {
      e = g_BattlePart.AllocEffect();
      if (!e) continue;
      e->Reset();
      e->effectType = 0;
      e->SetSpriteShape(&g_BattlePart.effectTextures[0], 16);
      *tip.streak = e;
    }
    Vector3 end;
    LocalToWorld(&end, tip.sign * aimPoint.x, aimPoint.y, aimPoint.z);
    Vector3& fixed = *tip.fixed;
    Vector3 span{end.x - fixed.x, end.y - fixed.y, end.z - fixed.z};
    // A start point more than 100 away is stale, such as the zero left after a pause, and begins
    // again at the tip.
    if (platform::Vec3Length(&span) > 100.0f) {
      fixed = end;
      span = {0.0f, 0.0f, 0.0f};
    }
    float length = platform::Vec3Length(&span);
    e->SetPosition((fixed.x + end.x) * 0.5f, (fixed.y + end.y) * 0.5f, (fixed.z + end.z) * 0.5f);
    Vector3 angles;
    VectorsToAngles(&angles, &span, nullptr);
    e->SetRotation(angles.x, angles.y, angles.z);
    e->SetScale(0.05f, 0.05f, length * 0.5f);
    e->SetColor(-1, -1, -1, vapourState);
    // On every third step the streak is left where it is and its end becomes the next start, so
    // the pieces join into one trail.
    if (userCounter % 3 == 0) {
      *tip.streak = nullptr;
      fixed = end;
    }
  }
}

int32_t CUnit::UpdateWreck(const int32_t*, const int32_t*, Vector3, Vector3) {
  Vector3 angles = GetRotation();
  angles.x += static_cast<float>(work[0]) * 0.01f;
  angles.y += static_cast<float>(work[1]) * 0.01f;
  angles.z += static_cast<float>(work[2]) * 0.01f;

  float speed = GetSpeed();
  // Gravity adds 0.002 downward a step, and speed and direction are split again from the sum, so a
  // wreck gathers speed as it falls.
  Vector3 velocity{speed * moveDirection.x, speed * moveDirection.y - 0.002f, speed * moveDirection.z};
  speed = platform::Vec3Length(&velocity);
  SetSpeed(speed);
  platform::Vec3Normalize(&moveDirection, &velocity);
  Vector3 step{speed * moveDirection.x, speed * moveDirection.y, speed * moveDirection.z};
  Vector3 local = GetPosition();
  Vector3 next{local.x + step.x, local.y + step.y, local.z + step.z};
  Vector3 from = GetWorldPosition();
  Vector3 to{from.x + step.x, from.y + step.y, from.z + step.z};

  Vector3 hit{}, normal{};
  CUnit* other = g_BattlePart.HitTestUnits(this, &hit, &normal, from, to);
  bool struck = other != nullptr;
  if (!struck) struck = g_Map.HitTestSegment(&hit, &normal, from.x, from.y, from.z, to.x, to.y, to.z, 4) != 0;

  if (struck) {
    PlayAtDistance(11, -5, this, 0);
    RequestState(998);
    if (other) {
      // The hit in the other unit's frame replaces next, as SetPosition below runs with that unit
      // as parent.
      other->WorldToLocal(&next, hit.x, hit.y, hit.z);
      CObject3D::SetParent(other);
    }
    side = 0;
    Vector3 p = GetWorldPosition();
    g_BattlePart.SpawnSmoke(p, step, 1, 0);
    g_BattlePart.AddCameraShake(p.x, p.y, p.z, 10.0f);
  } else if (userCounter > 1200) {
    // Once the counter passes 1200 without a hit the wreck goes, its pylons first, and the return
    // skips writing a position to a node already reset.
    for (CUnit*& w : mountedWeapons) {
      if (w) w->CObject3D::Reset();
      w = nullptr;
    }
    g_BattlePart.RemoveChildren(this);
    CObject3D::Reset();
    return 0;
  }
  if (IsPlayerUnit(this)) StopLockAndEngineTones();
  SetPosition(next.x, next.y, next.z);
  SetRotation(angles.x, angles.y, angles.z);
  return 0;
}

// Does not move the unit: a wreck in this state stays where it is and only smokes.
int32_t CUnit::UpdateCrash(const int32_t*, const int32_t*, Vector3, Vector3) {
  if (IsPlayerUnit(this)) StopLockAndEngineTones();
  return EmitDamageSmoke();
}

// Effects are reset rather than only initialised: a slot handed over may still own a vertex list.
void SpawnTrailSprites(CUnit* parent, Vector3 point) {
  CTexture* texture = &g_BattlePart.effectTextures[12];
  // The two sprites are claimed one by one, so when effects run short one can appear without the
  // other. Both hang on the parent, so point is in its frame.
  CEffect* first = g_BattlePart.AllocEffect();
  if (first) {
    first->Reset();
    first->effectType = 12;
    first->SetParent(parent);
    first->SetPosition(point.x, point.y, point.z);
    first->SetSpriteShape(texture, 16);
    first->SetSpriteRect(0, 0, 16, 32);
    first->SetPivot(0.0f, 0.0f, -0.5f);
    first->SetScale(0.06f, 0.06f, 0.01f);
  }
  CEffect* second = g_BattlePart.AllocEffect();
  if (second) {
    second->Reset();
    second->effectType = 12;
    second->SetParent(parent);
    second->SetPosition(point.x, point.y, point.z);
    second->SetSpriteShape(texture, 0);
    second->SetSpriteRect(16, 0, 32, 16);
    second->AlignSprite(nullptr, 0);
    second->SetScale(0.01f, 0.01f, 0.2f);
  }
}
