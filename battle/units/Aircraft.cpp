// Computer fighters and planes: a state machine that mostly picks a goal point, and a shared
// steering stage that turns the goal into stick, throttle and fire commands, avoids large units
// and the ground, and flies the flight model.
#include <algorithm>
#include <cmath>

#include "battle/units/FlightMotion.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "platform/math/DetMath.h"

using platform::Matrix;
using platform::Vector3;

namespace {

constexpr float kHalfPi = 1.5707960f;
constexpr float kPi = 3.1415920f;

using vec::Add;
using vec::Len;
using vec::Mul;
using vec::Norm;
using vec::Sub;
Vector3 Transform(const Vector3& v, const Matrix& m) {
  Vector3 o;
  platform::Vec3TransformCoord(&o, &v, &m);
  return o;
}

// Into (-pi, pi] without looping on the value.
float Wrap(float a) {
  if (!std::isfinite(a)) return 0;
  const float turn = 2 * kPi;
  // Takes off whole turns in one go: for a = 7, floor((7 + 3.14159) / 6.28318) is 1 and 0.717 is
  // left. The two tests after it move -pi to +pi and catch rounding at the ends.
  a -= turn * std::floor((a + kPi) / turn);
  if (a <= -kPi) a += turn;
  if (a > kPi) a -= turn;
  return a;
}

float GroundAt(float x, float z) { return g_Map.GetHeight(TruncateToInt(x), TruncateToInt(z)); }

int32_t Age(const CUnit* u) { return u->userCounter; }

// The render mode the hit tests of the node leave behind.
int32_t TestRenderMode(const CObject3D& o) {
  return (o.GetFlags() & kNodeShapeSprite) ? 1 : o.GetSpriteTexture() ? 2 : 0;
}

}  // namespace

// Runs one step: picks the effective state e, lets the switch choose a goal or finish the step
// itself, then looks for obstacles, chooses the next state if done is set, and turns homeVector
// into commands for UpdateFlightModel. Cases that return inside the switch skip avoidance, state
// choice and aiming.
int32_t CUnit::UpdateAircraft() {
  // Preparation. The inverse is the one the step's matrix cache already holds.
  Matrix minv;
  GetInverseWorldMatrix(&minv);
  // The target's inverse is read only when a manoeuvre ends; nothing before that moves the
  // target, unless it is this unit itself.
  auto targetInverse = [this] {
    Matrix tinv, tw, inv;
    platform::MatrixIdentity(&tinv);
    if (target) {
      target->GetWorldMatrix(&tw);
      float det = 0;
      if (platform::MatrixInverse(&inv, &det, &tw) && det != 0) tinv = inv;
    }
    return tinv;
  };
  // States 20 and 21 move this unit before the next state is chosen, so a unit that targets itself
  // needs its inverse from before that move.
  const Matrix ownTargetInverse = target == this ? targetInverse() : Matrix{};
  int32_t held[32] = {}, pressed[32] = {};
  float roll = 0, pitch = 0, throttle = 0;
  const Vector3 rotation = GetRotation();
  // Taken before side 1 has its homePosition replaced by the player's position below: state 6 then
  // flies to the player, while the default goal stays the old home.
  const Vector3 homeCopy = homePosition;
  const Vector3 pos = GetWorldPosition();
  const float ground = GroundAt(pos.x, pos.z);
  Vector3 facing = GetDirection();
  const float speed = GetSpeed();
  const int32_t mobility = std::max(definition.mobility, 1);
  const float m = static_cast<float>(mobility);
  const float stability = static_cast<float>(definition.stability);
  Vector3 lead{}, p{0, 0, 1};
  float targetDistance = 0;
  if (target) {
    const Vector3 tp = target->GetWorldPosition();
    targetDistance = Len(Sub(tp, pos));
    // Aims where the target will be after targetDistance / 3 steps: at speed 0.6 and distance 300
    // that is 100 steps, or 60 units ahead of it.
    lead = Add(tp, Mul(target->GetDirection(), target->GetSpeed() * targetDistance / 3));
    p = Transform(lead, minv);
  }
  const Vector3 player = g_BattlePart.GetPlayerPosition();
  if (side == 1) homePosition = player;
  const float climbShare = (player.y - pos.y) / 30;

  // Effective state.
  int32_t e = state;
  if (state <= 10 && Age(this) < (12 - level) * 6) e = 10;
  if (state < 100) {
    const Vector3 q = Add(pos, Mul(facing, 10000 / m));
    if (defensive && (Len(Sub(q, homeCopy)) > 50.0f * static_cast<float>(level + 16) || flightState[kFlightArea] != 0))
      e = 6;
    if (g_Map.CheckInside(q.x, q.y, q.z) != 0) e = 6;
  }
  // A unit that is not local ignores the choices above: below state 900 it flies on its stored
  // inputs through case 700, and from 900 on it keeps its state and gives up its side.
  if (!g_BattlePart.IsLocalUnit(networkId)) {
    if (state < 900)
      e = 700;
    else
      side = 0;
  }
  if (g_BattlePart.networkGame && Len(Sub(pos, player)) < 350 && e == 7 && target) e = 8;

  const float yaw = rotation.y;
  // Yaw 0 looks along +z, so a quarter turn is added before taking cosine and sine: yaw 0 gives x
  // + 0 and z + 50. The height moves by a thirtieth of the gap to the player, 10 units for a gap
  // of 300.
  const Vector3 ahead{pos.x + 50 * platform::det::Cos(yaw + kHalfPi), pos.y + climbShare,
                      pos.z + 50 * platform::det::Sin(yaw + kHalfPi)};
  Vector3 goal = homeCopy;
  bool done = false;
  const bool workDone = Age(this) > work[0];
  switch (e) {
    case 0: {
      int32_t l = params[1];
      if (l == 0) l = userId % 20 + 50;
      if (side == 1) l = 0;
      goal = ahead;
      done = Age(this) / 6 > l;
      break;
    }
    case 1:
    case 2: {
      const float turn = e == 1 ? yaw + kHalfPi - 0.4f : yaw + 1.9707960f;
      goal = {pos.x + 50 * platform::det::Cos(turn), pos.y + climbShare, pos.z + 50 * platform::det::Sin(turn)};
      done = workDone;
      break;
    }
    case 3:
      goal = Add(pos, {1, 50, 1});
      done = workDone;
      break;
    case 4:
      goal = Add(pos, {1, -50, 1});
      done = pos.y - ground < 150 || workDone;
      break;
    case 5:
      goal = target ? target->GetWorldPosition() : homeCopy;
      done = workDone;
      break;
    case 6:
      goal = homePosition;
      done = workDone;
      break;
    case 7:
      goal = player;
      done = workDone;
      break;
    case 8:
      goal = target ? target->GetWorldPosition() : homeCopy;
      done = workDone;
      break;
    case 10:
      goal = ahead;
      // When 10 only stands in for another state, done has to stay false, or that state would be
      // replaced before it began. The work[0] of 120 to 359 set below gives 20 to 59 here.
      done = Age(this) > work[0] / 6 && state == 10;
      break;
    case 20:
    case 21: {
      if (target && targetDistance > 300) {
        done = true;
        break;
      }
      // The unit slides: its position follows moveDirection while the nose turns 1.5 degrees a
      // step about its own up axis, close to 90 degrees over 60 steps.
      const Vector3 step = Mul(moveDirection, speed);
      SetPosition(pos.x + step.x, pos.y + step.y, pos.z + step.z);
      const float r = Wrap(rotation.z);
      const bool positive = e == 20 ? r > 0 : r < 0;
      Vector3 up = GetUpVector();
      Matrix turn;
      platform::MatrixRotationAxis(&turn, &up, positive ? 0.0261799f : -0.0261799f);
      Vector3 nf;
      platform::Vec3TransformNormal(&nf, &facing, &turn);
      nf = Norm(nf);
      SetDirection(nf.x, nf.y, nf.z);
      Vector3 angles{};
      VectorsToAngles(&angles, &nf, &up);
      SetRotation(angles.x, angles.y, angles.z);
      UpdateVapourEffect();
      if (Age(this) < 60) return 0;
      done = true;
      break;
    }
    case 30: SetSpeed(0); return 0;
    case 100: {
      SetSpeed(0.001f);
      if (params[2] != 0) {
        target = &g_BattlePart.units[0];
        if (Len(Sub(player, pos)) <= 400) ++work[0];
      } else {
        ++work[0];
      }
      if (static_cast<int64_t>(work[0]) > int64_t{60} * params[1]) {
        RequestState(kStateTakeOffRun);
        work[0] = 0;
      }
      return 0;
    }
    case 101: {
      const float s = std::min(static_cast<float>(Age(this) + 1) / 600, 0.6f);
      SetSpeed(s);
      SetPosition(pos.x + facing.x * s, pos.y + facing.y * s, pos.z + facing.z * s);
      if (s > 0.5f && facing.y < 0.35f) {
        facing.y += 0.001f;
        SetDirection(facing.x, facing.y, facing.z);
        moveDirection = facing;
        Vector3 up{0, 1, 0}, angles{};
        VectorsToAngles(&angles, &facing, &up);
        SetRotation(angles.x, angles.y, 0);
      }
      if (Age(this) > 800) {
        RequestState(5);
        break;
      }
      return 0;
    }
    case 102: {
      if (params[2] != 0) {
        homePosition = {static_cast<float>(params[2]), pos.y, static_cast<float>(-params[3])};
      } else {
        Vector3 c{};
        g_Map.GetCentre(&c);
        homePosition = {c.x, pos.y, c.z};
      }
      defensive = 0;
      SetPosition(pos.x + facing.x * speed, pos.y + facing.y * speed, pos.z + facing.z * speed);
      if (Age(this) > 60) RequestState(10);
      return 0;
    }
    case 103: {
      goal = ahead;
      if (Age(this) / 60 <= params[1]) {
        const Vector3 zero{0, 0, 0};
        return UpdateFlightModel(held, pressed, zero, zero);
      }
      done = true;
      Vector3 c{};
      g_Map.GetCentre(&c);
      homePosition = {c.x, pos.y, c.z};
      break;
    }
    case 110: {
      const float s = std::min(static_cast<float>(Age(this)) / 600 + 0.5f, 1.0f);
      SetSpeed(s);
      const Vector3 up = Norm({1, 1000, 1});
      SetDirection(up.x, up.y, up.z);
      moveDirection = up;
      Vector3 ref{0, 0, 1}, angles{};
      VectorsToAngles(&angles, &up, &ref);
      SetRotation(angles.x, angles.y, 0);
      SetPosition(pos.x + up.x * s, pos.y + up.y * s, pos.z + up.z * s);
      if (pos.y > 200) {
        RequestState(2);
        break;
      }
      return 0;
    }
    case 200: return UpdatePadFlight();
    case 201: {
      const float r = Wrap(rotation.z);
      float rc = 0, pc = 0;
      // Levels the wings with a dead zone of 3 degrees: a roll of 0.2 gives about 0.074. Pitch is
      // corrected only while the bank is under 90 degrees. The normalised command then has full
      // length however small the error is.
      if (std::fabs(r) > 0.0523599f) rc = r > 0 ? (r - 0.0523599f) * 0.5f : (r + 0.0523599f) * 0.5f;
      if (std::fabs(r) < 1.570796f) pc = -3 * Wrap(rotation.x);
      Vector3 c{rc, pc, 0};
      if (Len(c) > 0) c = Norm(c);
      const Vector3 zero{0, 0, 0};
      return UpdateFlightModel(held, pressed, c, zero);
    }
    case 210: {
      const float t = static_cast<float>(Age(this)) * 0.001f;
      goal = {params[0] + 200 * platform::det::Cos(t), 100 + 50 * platform::det::Sin(3 * t),
              params[1] + 200 * platform::det::Sin(t)};
      break;
    }
    case 700: {
      // A negative level gives full control rates in UpdateFlightModel. The throttle is negated
      // because that method negates it again.
      level = -1;
      return UpdateFlightModel(held, pressed, {rollInput, pitchInput, -throttleInput}, {0, 0, yawInput});
    }
    case kStateCrashing: {
      SetScale(0, 0, 0);
      SetVisible(0);
      if (Age(this) > 3600) {
        CObject3D::Reset();
        return 0;
      }
      // The wreck keeps smoking until it is removed; only its pylons go after 300 steps.
      if (Age(this) > 300) {
        for (CUnit*& w : mountedWeapons) {
          if (w) w->CObject3D::Reset();
          w = nullptr;
        }
        g_BattlePart.RemoveChildren(this);
      }
      const Vector3 zero{0, 0, 0};
      return UpdateCrash(held, pressed, zero, zero);
    }
    case kStateDestroyed: {
      if (Age(this) % 6 == 0) g_BattlePart.SpawnSmoke(pos, facing, 0, 0);
      const Vector3 zero{0, 0, 0};
      return UpdateWreck(held, pressed, zero, zero);
    }
    default: goal = homeCopy; break;
  }

  // Steering.
  bool brake = false;
  // Looks for obstacles on one step in ten, spread over the units by userId: unit 23 looks at 3,
  // 13 and 23. homeVector carries the goal through the steps between, so a new goal can wait up to
  // nine steps.
  if (Age(this) % 10 == userId % 10) {
    float nearest = 1000, size = 0;
    // Probes lengthen with speed and shorten with mobility: speed 0.8 and mobility 40 give k = 2,
    // so the first box reaches 300 units ahead.
    const float k = speed * 100 / m;
    auto local = [&](float x, float y, float z) {
      Vector3 w{};
      LocalToWorld(&w, x, y, z);
      return w;
    };
    // The probes ahead: this unit does not move while it looks.
    const Vector3 tunnelProbes[3] = {local(0, -30 * k, 150 * k), local(-25 * k, 30 * k, 150 * k),
                                     local(25 * k, 30 * k, 150 * k)};
    const Vector3 boxProbes[4] = {local(0, 0, 150 * k), local(0, -60 * k, 200 * k), local(-50 * k, 60 * k, 200 * k),
                                  local(50 * k, 60 * k, 200 * k)};
    Vector3 boxLo[4], boxHi[4], boxMiddle[4];
    float boxHalf[4];
    for (int j = 0; j < 4; ++j) {
      const Vector3& q = boxProbes[j];
      boxLo[j] = {std::min(pos.x, q.x), std::min(pos.y, q.y), std::min(pos.z, q.z)};
      boxHi[j] = {std::max(pos.x, q.x), std::max(pos.y, q.y), std::max(pos.z, q.z)};
      boxMiddle[j] = Mul(Add(pos, q), 0.5f);
      boxHalf[j] = Len(Sub(q, pos)) / 2;
    }
    // The four boxes together, for a first look that turns away a far unit at once; a box at
    // no finite place leaves every unit to the boxes' own looks.
    float boxSpan = 0, boxHalfMost = 0;
    for (int j = 0; j < 4; ++j) {
      const float span = Len(Sub(boxMiddle[j], pos));
      boxSpan = std::isfinite(span) ? std::max(boxSpan, span) : INFINITY;
      boxHalfMost = std::isfinite(boxHalf[j]) ? std::max(boxHalfMost, boxHalf[j]) : INFINITY;
    }
    CUnitIndex::Look scratch;
    g_UnitIndex.ForLook(pos, boxSpan, boxHalfMost, g_BattlePart.GetUnitCount(), [&](int32_t i, bool far) {
      if (far) {
        // What the look below leaves of a unit out of reach: a mesh's render mode.
        if (g_UnitIndex.LookOf(i, scratch).extent >= size && g_Graphics.GetRenderMode() != 0)
          g_Graphics.SetRenderMode(0);
        return;
      }
      CUnit& o = g_BattlePart.units[i];
      if (&o == this || !o.GetMesh() || !(o.definition.attributeBits & kUnitAttrLarge)) return;
      const CUnitIndex::Look& look = g_UnitIndex.LookOf(i, scratch);
      const float extent = look.extent;
      if (o.attributes & kUnitAttrTunnel) {
        const Vector3* probes = tunnelProbes;
        // Paired by index with the probes: a hit low ahead steers up, one high on a side steers
        // down and to the other side. Among tunnels the nearest hit wins, and hits at 1000 or more
        // are ignored.
        const Vector3 goals[3] = {{0, 100, 100}, {100, -100, 100}, {-100, -100, 100}};
        for (int j = 0; j < 3; ++j) {
          Vector3 hit{}, normal{};
          if (!o.HitTestSegment(&hit, &normal, pos.x, pos.y, pos.z, probes[j].x, probes[j].y, probes[j].z, 0)) continue;
          const float d = Len(Sub(hit, pos));
          if (d >= nearest) continue;
          goal = local(goals[j].x, goals[j].y, goals[j].z);
          nearest = d;
          brake = true;
          behaviourWord = 10;
          size = extent;
        }
      } else if (extent >= size) {
        // A box the look turns away cannot hit. The first test always runs, and leaves behind its
        // render mode and o's inverse matrix cache (which a singular matrix later keeps).
        const bool judged = look.judged;
        if (judged) {
          const int32_t mode = TestRenderMode(o);
          if (g_Graphics.GetRenderMode() != mode) g_Graphics.SetRenderMode(mode);
          g_UnitIndex.ReadInverse(i);
          if (CUnitIndex::BoxesOutOfReach(look.at, look.base, look.ratio, pos, boxSpan, boxHalfMost)) return;
        }
        for (int j = 0; j < 4; ++j) {
          const Vector3& lo2 = boxLo[j];
          const Vector3& hi2 = boxHi[j];
          if (judged && CUnitIndex::BoxOutOfReach(look.at, look.base, look.ratio, boxMiddle[j], boxHalf[j])) continue;
          if (!o.HitTestBox(lo2.x, lo2.y, lo2.z, hi2.x, hi2.y, hi2.z)) continue;
          if (j == 0) {
            Vector3 lo{}, hi{};
            o.GetBoundingBox(&lo, &hi);
            const Vector3 ext = Sub(hi, lo);
            Vector3 away = Sub(pos, o.GetWorldPosition());
            // Scales the way out by the other unit's size, so a flat box is left over its top: an
            // offset of (60, 20, 0) from a box of 200 by 20 by 100 becomes (0.3, 1, 0), mostly
            // upward.
            if (ext.x > 1) away.x /= ext.x;
            if (ext.y > 1) away.y /= ext.y;
            if (ext.z > 1) away.z /= ext.z;
            goal = Add(pos, away);
          } else if (j == 1) {
            goal = local(0, 100, 100);
          } else if (j == 2) {
            goal = local(100, -100, 100);
          } else {
            goal = local(-100, -100, 100);
          }
          brake = true;
          // The first box hit decides for this unit. The stored size then lets a later unit
          // without the tunnel attribute replace the goal only if it is at least as large.
          size = extent;
          behaviourWord = 10;
          break;
        }
      }
    });
    homeVector = goal;
    if (definition.typeCode == 12) behaviourWord = 10;
  }
  if (target && (target->attributes & kUnitAttrGround)) {
    const Vector3 t = Transform(target->GetWorldPosition(), minv);
    if (t.z > 0 && t.z < 320 && t.z * t.z > t.x * t.x + t.y * t.y) brake = true;
  }
  const bool chase = !(target && targetDistance < 300);

  if (done) {
    // This is the unit's place in the target's frame: w.z > 0 means it is in front of the target's
    // nose. Without a target w is zero and the branches for w.z <= 0 apply.
    const Vector3 w = target ? Transform(pos, target == this ? ownTargetInverse : targetInverse()) : Vector3{0, 0, 0};
    const int32_t r = vke::rand() % 100;
    int32_t next;
    if (flightState[kFlightInRange] == 0 &&
        (flightState[kFlightLockedBy] != 0 || flightState[kFlightIncomingMissile] != 0)) {
      next = r < 10 ? 10 : r < 30 ? 1 : r < 50 ? 2 : r < 70 ? 3 : r < 90 ? 4 : 5;
    } else if (duck && Len(Sub(player, pos)) > 350) {
      next = 7;
    } else if (w.z > 0) {
      // Level sets how often it goes straight for the target: at level 10 half the draws give
      // state 5, and the second draw adds a fifth of the rest, 60 percent in all.
      if (r < 5 * level) {
        next = 5;
      } else {
        const int32_t r2 = vke::rand() % 100;
        next = r2 < 30 ? 10 : r2 < 40 ? 1 : r2 < 50 ? 2 : r2 < 70 ? 3 : r2 < 80 ? 4 : 5;
      }
    } else if (r < 5 * level) {
      next = 5;
    } else {
      const int32_t r2 = vke::rand() % 100;
      next = r2 < 10 ? 10 : r2 < 25 ? 1 : r2 < 40 ? 2 : r2 < 50 ? 3 : r2 < 60 ? 4 : 5;
    }
    RequestState(next);
    work[0] = 120 + vke::rand() % 240;
  }

  if (homeVector.y < ground + 10) homeVector.y = ground + 10;
  Vector3 d = Norm(Transform(homeVector, minv));
  const float s = std::max(10000 / m, 100.0f);
  const Vector3 front = Add(pos, Mul(moveDirection, 20));
  const float g = std::max(ground, static_cast<float>(TruncateToInt(GroundAt(front.x, front.z))));
  // f tells how urgent pulling up is, 1 at most. With s = 200, a level nose, 30 units over g and
  // the goal dead ahead, it is 1 - 20 * 3 / 150 = 0.6. It needs d.z as it was before the clamp on
  // the next line.
  float f = 1 - (pos.y + s * facing.y - g - 0.05f * s) * (d.z + 2) * 0.0066666668f;
  d.z = std::max(d.z, 0.0f);
  f = std::min(f, 1.0f);
  if (f > 0 && moveDirection.y <= 0.5f) {
    if (Age(this) % 10 == userId % 10) behaviourWord = std::max(behaviourWord, TruncateToInt(9 * f));
    // Adding the roll measures the goal's direction from the world's up. The allowed angle shrinks
    // as f grows, to 1.26 radians for f = 0.6; a goal beyond it is replaced by the direction at
    // the limit, turned back into the unit's frame.
    const float a = Wrap(platform::det::Atan2(d.y, d.x) - kHalfPi + rotation.z);
    const float limit = (1 - f) * kPi;
    if (std::fabs(a) > limit) {
      const float t = a < 0 ? -limit : limit;
      const float b = t - rotation.z + kHalfPi;
      d = {platform::det::Cos(b), platform::det::Sin(b), 0.01f};
    }
  }
  d = Norm(d);
  const float phi = Wrap(platform::det::Atan2(d.y, d.x) - kHalfPi);
  if (std::fabs(phi) > 0.2f) {
    // The gain falls with mobility, and a dead zone of 4 degrees is taken off: phi = 0.5,
    // stability 8 and mobility 40 give c = -1 and roll = -0.93.
    const float c = phi * (stability / m) * -10;
    roll = c > 0.0698132f ? c - 0.0698132f : c < -0.0698132f ? c + 0.0698132f : 0;
  }
  // Pulls only once the goal is nearly above the unit in its own frame, within 18 degrees at
  // mobility 40, so it rolls first and pulls after.
  if (std::fabs(phi) < m * 0.0078539802f) pitch = Clamp(2 * (kHalfPi - std::fabs(phi)) * d.y, -1, 1);
  // Throttle is -1 for full power and 1 for none, as UpdateFlightModel negates it. Later lines
  // override earlier ones: the minimum speed test comes last, so it beats braking and the ground
  // limit.
  if (std::sqrt(d.x * d.x + d.y * d.y) < 0.4f && chase) throttle = -1;
  if (e == 0) throttle = 0;
  if (speed > (pos.y + 60 * facing.y - ground - 10) * 0.1f + 0.3f) throttle = 1;
  if (speed > facing.y + 0.9f) throttle = 1;
  if (brake && speed > 0.4f) throttle = 1;
  if (speed < std::max(definition.power * 0.005f, 0.35f)) throttle = -1;
  // The limits are kept in the other sign, so they are negated and change places.
  throttle = Clamp(throttle, -throttleMax, -throttleMin);

  if (target) {
    const int32_t w2 = definition.weapon2;
    const UnitDefinition& wd = g_UnitDefinitions[w2 >= 0 && w2 < kUnitDefinitionCount ? w2 : 0];
    const bool air = (target->attributes & kUnitAttrAircraft) != 0;
    float range = static_cast<float>(air ? wd.rangeAir : wd.rangeGround) * 0.33333334f;
    if (range < 140) range = 400;
    if (targetDistance < range || targetDistance < 140) {
      const Vector3 p2 = p;
      // Fires the gun with the lead point within about 27 degrees of the nose. Level 0 does not
      // fire it, level 1 does on 50 of 70 steps, and from level 2 on the step count no longer
      // matters.
      if (air && targetDistance < 140 && p2.z > 0 && std::sqrt(p2.x * p2.x + p2.y * p2.y) / p2.z < 0.5f &&
          Age(this) % 70 < 50 * level)
        held[9] = 1;
      const bool locked = GetWeaponRange(target) == 0 || keepTarget;
      if (targetDistance < range && locked && randomDelay == 0 && !(air && (wd.attributeBits & kUnitAttrBomb))) {
        // Marks a release for this step. The delay of 240 blocks the next one until UpdateLockOn
        // has worked it down to 0.
        pressed[8] = held[8] = 1;
        randomDelay = 240;
      }
    }
  }

  const int32_t ownLevel = level;
  // Near the ground or an obstacle the raised level gives quicker controls and a wider lock cone
  // for this call; the unit's own level is restored after it.
  level = std::max(level, behaviourWord);
  const Vector3 c1{Clamp(roll, -1, 1), Clamp(pitch, -1, 1), Clamp(throttle, -1, 1)};
  const int32_t result = UpdateFlightModel(held, pressed, c1, {0, 0, 0});
  level = ownLevel;
  return result;
}
