// The battle camera: the player's two flight views, the replay's shot director, the destroyed
// player's view and the script's cut-scene views. It draws only from randomTable, never from
// the world generator, and nothing it writes is read back by the world.
#include <cmath>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "platform/math/DetMath.h"

using platform::Vector3;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegree = 0.0174533f;
constexpr int32_t kMapOptions = 12;

Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Mul(const Vector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Length(const Vector3& a) { return platform::Vec3Length(&a); }
float Dot(const Vector3& a, const Vector3& b) { return platform::Vec3Dot(&a, &b); }
Vector3 Normalise(const Vector3& a) {
  Vector3 r;
  platform::Vec3Normalize(&r, &a);
  return r;
}
// The isfinite tests come first because an infinite vector would pass the length test alone. A
// zero vector fails the length test.
int32_t Usable(const Vector3& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z) && platform::Vec3LengthSq(&a) > 0;
}

// Distances as the director compares them: truncated, saturated.
int32_t TruncDistance(float d) {
  // Written as a negated comparison so that NaN lands here too. A broken distance then counts as
  // farthest and cannot win a nearest search.
  if (!(d >= 0)) return INT32_MAX;
  // This is the largest float below 2^31. Anything above it would overflow the cast to int32_t,
  // which is undefined behaviour.
  if (d >= 2147483520.0f) return INT32_MAX;
  return static_cast<int32_t>(d);
}

// A pool slot counts as occupied while it has either a mesh or a sprite texture. Indices kept from
// earlier updates are checked with this before use.
int32_t UnitInUse(const CUnit& u) { return u.GetMesh() || u.GetSpriteTexture() ? 1 : 0; }

// Gives -1 for null and for pointers outside the unit pool, so callers can test the sign instead
// of dereferencing a doubtful pointer.
int32_t PoolIndex(const CUnit* unit) {
  const CUnit* base = g_BattlePart.units;
  if (!unit || unit < base || unit >= base + kUnitPoolSize) return -1;
  return static_cast<int32_t>(unit - base);
}

// Null when the mission index lies outside the slot table, so callers must test the result before
// reading a field.
const EnvironmentRecord* Environment(const CBattlePart& b) {
  if (b.missionIndex < 0 || b.missionIndex >= kMissionSlotCount) return nullptr;
  return &g_MissionSlots[b.missionIndex].environment;
}

// The terms of one update: the followed unit v and what the modes read of it.
struct Terms {
  CUnit* v;
  Vector3 P, d, u, R, S;
  float s;
  // Null unless the followed unit's target is an occupied slot of the pool. UpdateCamera filters
  // it, so the views need only a null test.
  CUnit* T;
  // Pool index of the enemy considered for the two-unit shot, or -1 when there is none.
  int32_t e;
  // Set only when e came from a replay marker. The director then takes the two-unit shot without
  // drawing for it.
  int32_t eNear;
  // The same random offset on all three axes, from -1 to 1 in steps of 0.2, so repeated shots do
  // not start from exactly the same place.
  Vector3 J;
  // World point of the second unit: its position for an aircraft, its transformed aim point for
  // anything else.
  Vector3 F;
  Vector3 a, b;  // aim axes of the flight views
  int32_t hasGround;
};

// Runs one view for one update. It holds references to the battle and to the terms, so it must not
// outlive the UpdateCamera call that builds it. The views write only the camera's goals and
// placement. Roll easing, zoom easing, sway and the hand-over to the renderer follow in
// UpdateCamera.
class CCameraStep {
 public:
  CCameraStep(CBattlePart& battle, Terms& t) : c_(battle), t_(t) {}

  // Each call moves the shared cursor, so adding, removing or reordering a draw changes the later
  // choices made from the same starting cursor.
  uint8_t Draw() { return c_.randomTable[c_.randomCursor++]; }

  void Floor(float h) {
    if (t_.hasGround && c_.cameraPos.y < h) c_.cameraPos.y = h;
  }
  // Raises a low sway level and leaves a higher one alone, so a strong shake still shows through a
  // view that asks for gentle sway.
  void SwayFloor(float m) {
    if (c_.swayLevel < m) c_.swayLevel = m;
  }
  // A zero or broken look vector keeps the previous direction, so the device never gets a
  // degenerate view.
  void LookAlong(const Vector3& v) {
    if (Usable(v)) c_.cameraDir = Normalise(v);
  }
  void LookAtUnit() { LookAlong(Sub(Add(t_.P, c_.cameraOffset), c_.cameraPos)); }
  // Odd bytes start the shot with the unit's roll, even bytes start it level. Start and goal are
  // set together, so the roll does not ease in.
  void RollStart() {
    float r = (Draw() & 1) ? t_.R.z : 0.0f;
    c_.cameraRoll = c_.cameraRollGoal = r;
  }
  // Only the player's roll is followed. While another unit is filmed the goal keeps its earlier
  // value and the picture does not spin with it.
  void RollFollow() {
    if (c_.focusUnit == 0) c_.cameraRollGoal = t_.R.z;
  }
  Vector3 Future(int32_t n) {
    Vector3 f;
    t_.v->GetFuturePosition(&f, n);
    return f;
  }

  // The segment against the map and then the units other than v.
  int32_t HitWorld(Vector3* hit, const Vector3& start, const Vector3& end) {
    Vector3 normal;
    if (g_Map.HitTestSegment(hit, &normal, start.x, start.y, start.z, end.x, end.y, end.z, kMapOptions)) return 1;
    return c_.HitTestUnits(t_.v, hit, &normal, start, end) ? 1 : 0;
  }
  // Tests one unit beyond the eye and, on a hit, steps one unit back from the hit point. The eye
  // therefore keeps a unit of clearance even when the surface lies just behind it.
  void PullIn(const Vector3& from) {
    if (c_.ugSetting == 0) return;
    Vector3 V = Normalise(Sub(c_.cameraPos, from)), hit;
    if (HitWorld(&hit, from, Add(c_.cameraPos, V))) c_.cameraPos = Sub(hit, V);
  }
  // Like PullIn, but the margin is cameraUp instead of the line of sight: the probe ends one up
  // vector above the eye, and a hit puts the eye that far below the hit point.
  void PullInUp(const Vector3& from) {
    if (c_.ugSetting == 0) return;
    Vector3 hit;
    if (HitWorld(&hit, from, Add(c_.cameraPos, c_.cameraUp))) c_.cameraPos = Sub(hit, c_.cameraUp);
  }

  // The scratch node at v with the given rotation.
  void Node(const Vector3& rotation) {
    node_.Init();
    node_.SetPosition(t_.P.x, t_.P.y, t_.P.z);
    node_.SetScale(t_.S.x, t_.S.y, t_.S.z);
    node_.SetRotation(rotation.x, rotation.y, rotation.z);
  }
  Vector3 At(float x, float y, float z) {
    Vector3 r;
    node_.LocalToWorld(&r, x, y, z);
    return r;
  }
  Vector3 OnUnit(float x, float y, float z) {
    Vector3 r;
    t_.v->LocalToWorld(&r, x, y, z);
    return r;
  }
  int32_t InBattle() const { return c_.eventMode == 0; }
  // Time and distance limits count only outside scripted events, so a script can hold a view as
  // long as it likes. A mode of -1 makes the director choose the next shot later in the same
  // update.
  void EndShotIf(int32_t condition) {
    if (InBattle() && condition) {
      c_.viewMode = -1;
      c_.passShakeArmed = 0;
    }
  }

  void Cockpit();
  void Chase(int32_t first);
  void FlyBy(int32_t first);
  void FixedEye(int32_t first);
  void Drift(int32_t first);
  void Orbit(int32_t first);
  void ChaseBehind(int32_t first, float sign);
  void Sweep(int32_t first);
  void SideSweep(int32_t first);
  void TwoShot(int32_t first);
  void BeyondTarget(int32_t first);
  void Impact(int32_t first);
  void Destroyed(int32_t first);
  void Script(int32_t mode, int32_t first);
  void Round(int32_t first);

 private:
  CBattlePart& c_;
  Terms& t_;
  CObject3D node_;
};

void CCameraStep::Cockpit() {
  c_.cameraDir = c_.chaseDir = t_.d;
  c_.cameraUp = c_.chaseUp = t_.u;
  c_.cameraMotion = t_.d;
  c_.cameraRoll = c_.cameraRollGoal = 0;
  // The axes go into the terms because UpdateCamera passes t.a and t.b to the renderer for the two
  // flight views, in place of a look vector and a roll.
  t_.v->GetAimAxes(&t_.a, &t_.b, &c_.cameraDir, &c_.cameraUp);
  c_.SetCameraZoom(35, 35);
  Vector3 r;
  VectorsToAngles(&r, &t_.a, &t_.b);
  Node(r);
  Vector3 E{};
  int32_t def = t_.v->definitionId;
  CMesh* mesh = t_.v->GetMesh();
  if (mesh && def >= 0 && def < kUnitDefinitionCount) {
    float z = g_UnitDefinitions[def].gunPos.z;
    Vector3 hit;
    // Drops a nearly vertical probe through the mesh just at the gun's z and puts the eye where it
    // strikes. With no mesh, no valid definition or no hit, E stays zero and the eye sits at the
    // unit's origin.
    if (mesh->HitTestSegment(&hit, nullptr, 0.01f, 1, z + 0.1f, -0.01f, 0, z, 0)) E = {0, hit.y, hit.z};
  }
  c_.cameraPos = At(E.x, E.y, E.z);
  Floor(0.3f);
  c_.swayLevel = 0;
  c_.shake = 0;
}

void CCameraStep::Chase(int32_t first) {
  if (first) {
    c_.cameraDir = t_.d;
    c_.cameraUp = t_.u;
  }
  c_.chaseDir = t_.d;
  c_.chaseUp = t_.u;
  // The camera closes a fifth of the gap to the unit's direction at each update, which makes the
  // view lag in a turn. The first update copies the direction beforehand, so no old view is
  // blended in.
  c_.cameraDir = Add(Mul(c_.cameraDir, 0.8f), Mul(c_.chaseDir, 0.2f));
  c_.cameraUp = Add(Mul(c_.cameraUp, 0.8f), Mul(c_.chaseUp, 0.2f));
  c_.cameraMotion = c_.cameraDir;
  c_.cameraRoll = c_.cameraRollGoal = 0;
  t_.v->GetAimAxes(&t_.a, &t_.b, &c_.cameraDir, &c_.cameraUp);
  Vector3 r;
  VectorsToAngles(&r, &t_.a, &t_.b);
  Node(r);
  c_.SetCameraZoom(35, 35);
  // Zero in straight flight. In a turn the lagging direction differs from the unit's, and four
  // times that difference shifts the eye towards the new heading.
  Vector3 L = Mul(Sub(c_.chaseDir, c_.cameraDir), 4);
  c_.cameraPos = Add(At(0, 0.8f, -6), L);
  Floor(0.3f);
  // The probe rises from one local unit below the eye to one up vector above it, so it reacts to
  // what is at or over the eye, not to what stands between eye and unit.
  PullInUp(Add(At(0, -0.2f, -6), L));
  c_.swayLevel = 0;
  c_.shake = 0;
}

void CCameraStep::FlyBy(int32_t first) {
  if (first) {
    if (c_.focusUnit == 0) {
      // The eye waits near a predicted point of the player's path, two units up and one back, so
      // that the player passes close by. The obstruction test starts from that predicted point,
      // not from the present position.
      Vector3 f = Future(100);
      c_.cameraPos = Sub(Add(Add(f, t_.J), Mul(t_.u, 2)), t_.d);
      PullIn(f);
    } else {
      c_.cameraPos = Add(Add(Add(t_.P, t_.J), Vector3{0, 20, 0}), Mul(t_.d, 50));
    }
    RollStart();
    c_.SetCameraZoom(40, 40);
    c_.passShakeArmed = 1;
  }
  EndShotIf(Length(Sub(c_.cameraPos, t_.P)) > 300 || c_.modeFrames > 360);
  // Fires once as the unit passes within 4 of the eye. Disarming afterwards stops the shake from
  // being renewed on each update spent inside that radius.
  if (c_.passShakeArmed && Length(Sub(t_.P, c_.cameraPos)) < 4) {
    c_.AddCameraShake(t_.P.x, t_.P.y, t_.P.z, 5);
    c_.passShakeArmed = 0;
  }
  RollFollow();
  c_.cameraMotion = {0, 0, 0};
  LookAtUnit();
  float g = platform::det::Atan2(10.0f, Length(Sub(Add(t_.P, c_.cameraOffset), c_.cameraPos)));
  // The goal narrows by at most 0.05 radians per update but widens at once. With a goal of 0.70
  // and g at 0.10 the next goal is 0.65, while an approaching unit gets its wider angle without
  // delay.
  if (g < c_.viewAngleGoal)
    c_.viewAngleGoal -= 0.05f;
  else
    c_.viewAngleGoal = g;
  if (t_.hasGround) SwayFloor(0.5f);
}

void CCameraStep::FixedEye(int32_t first) {
  if (first) {
    Vector3 f0 = Future(0);
    // An odd byte puts the eye 10 above the start of the path, looking forward along it. An even
    // byte puts it a tenth of the path beyond the far end, looking back, and arms the pass shake.
    // LookAlong runs before PullIn, so a pulled-in eye keeps the planned direction, which is not
    // updated later.
    if (Draw() & 1) {
      c_.cameraPos = Add(Add(f0, t_.J), Vector3{0, 10, 0});
      LookAlong(Sub(Future(60), c_.cameraPos));
      PullIn(f0);
    } else {
      Vector3 f120 = Future(120);
      c_.cameraPos = Add(Add(Add(f120, Mul(Sub(f120, f0), 0.1f)), t_.J), Vector3{0, 1, 0});
      LookAlong(Sub(f0, c_.cameraPos));
      c_.passShakeArmed = 1;
      PullIn(f120);
    }
    c_.SetCameraZoom(35, 35);
    RollStart();
    c_.swayLevel = 0;
    // Starting the count at 210 shortens the shot, because it shares the 360 limit with the longer
    // ones. It also keeps the count from being 0, which would mark a new first update.
    c_.modeFrames = 210;
  }
  EndShotIf(c_.modeFrames > 360);
  if (c_.passShakeArmed && Length(Sub(t_.P, c_.cameraPos)) < 5) {
    c_.AddCameraShake(t_.P.x, t_.P.y, t_.P.z, 3);
    c_.passShakeArmed = 0;
  }
  c_.cameraMotion = {0, 0, 0};
}

void CCameraStep::Drift(int32_t first) {
  if (first) {
    if (c_.focusUnit == 0) {
      // Turns a vector three units along the unit's up axis by a random whole degree about its
      // flight direction, so the eye starts anywhere on a ring around the player.
      float a = static_cast<float>(Draw() % 360) * kDegree;
      platform::Matrix m;
      platform::MatrixRotationAxis(&m, &t_.d, a);
      Vector3 up3 = Mul(t_.u, 3), Q;
      platform::Vec3TransformCoord(&Q, &up3, &m);
      c_.cameraPos = Add(Add(Future(5), t_.J), Q);
      PullIn(t_.P);
    } else {
      c_.cameraPos = Add(Add(t_.P, t_.J), Vector3{2, 2, 2});
    }
    RollStart();
    c_.SetCameraZoom(40, 40);
  }
  EndShotIf(Length(Sub(c_.cameraPos, t_.P)) > 300 || c_.modeFrames > 360);
  Vector3 C = c_.cameraPos;
  // The drift follows the player's own motion even when another unit is filmed.
  CUnit& player = c_.units[0];
  Vector3 d0 = player.GetDirection();
  // The eye moves at the player's speed scaled by the remaining share of 360 frames: half speed at
  // frame 180, none at 360. The unit therefore gradually draws away from it.
  c_.cameraMotion = Mul(d0, player.GetSpeed() * static_cast<float>(360 - c_.modeFrames) * 0.00277778f);
  c_.cameraPos = Add(c_.cameraPos, c_.cameraMotion);
  LookAtUnit();
  if (c_.ugSetting != 0) {
    Vector3 V = Normalise(c_.cameraMotion), hit;
    // If this step would cross the map or another unit, the eye returns to where it was and the
    // shot ends. This does not go through EndShotIf, so it applies during scripted events as well.
    if (HitWorld(&hit, C, Add(c_.cameraPos, V))) {
      c_.cameraPos = C;
      c_.viewMode = -1;
    }
  }
  RollFollow();
  float reach = Length(Sub(Add(t_.P, c_.cameraOffset), c_.cameraPos));
  // Constant up to frame 220, then a quarter less per frame: 40 at 220, 22.5 at 290 and 5 at 360.
  // The smaller size narrows the angle and zooms in as the eye falls behind.
  float size = c_.modeFrames <= 220 ? 40.0f : 40.0f - 0.25f * static_cast<float>(c_.modeFrames - 220);
  c_.viewAngleGoal = platform::det::Atan2(size, reach);
  SwayFloor(1);
}

void CCameraStep::Orbit(int32_t first) {
  if (first) {
    RollStart();
    c_.modeFrames = 160;
  }
  // In radians and taken from the step counter, not the shot's own, so the starting side depends
  // on when the shot begins. A full turn takes about 377 steps.
  float theta = static_cast<float>(c_.stepFrame) / 60.0f;
  c_.cameraPos =
      Add(Add(t_.P, c_.cameraOffset), Vector3{5 * platform::det::Cos(theta), 1, 5 * platform::det::Sin(theta)});
  PullIn(t_.P);
  EndShotIf(c_.modeFrames > 360);
  RollFollow();
  c_.cameraMotion = t_.d;
  LookAtUnit();
  // Setting the angle and its goal to the same value, about 40 degrees, makes the easing in
  // UpdateCamera leave it unchanged.
  c_.viewAngle = c_.viewAngleGoal = 0.6981316f;
  SwayFloor(1);
}

// Mode 6 with sign 1, mode 7 (from in front) with sign -1.
void CCameraStep::ChaseBehind(int32_t first, float sign) {
  Vector3 dir = Mul(t_.d, sign);
  if (first) {
    c_.cameraDir = c_.chaseDir = dir;
    c_.cameraUp = c_.chaseUp = t_.u;
    c_.cameraRoll = sign * t_.R.z;
    // When following another unit the count starts at 240, leaving a shorter run to the 360 limit
    // than the player's 120.
    c_.modeFrames = c_.focusUnit != 0 ? 240 : 120;
  }
  c_.chaseDir = dir;
  c_.cameraDir = Add(Mul(c_.cameraDir, 0.8f), Mul(c_.chaseDir, 0.2f));
  if (c_.focusUnit == 0) c_.cameraRollGoal = sign * t_.R.z;
  c_.cameraMotion = t_.d;
  EndShotIf(c_.modeFrames > 360);
  // Only the roll is smoothed here. Position and the other two angles come straight from the unit,
  // so the eye stays fixed to its body while the look direction lags.
  Node({t_.R.x, t_.R.y, sign * c_.cameraRoll});
  c_.viewAngle = c_.viewAngleGoal = 0.6108652f;
  c_.cameraPos = Add(At(0, 0.8f, -6 * sign), c_.cameraOffset);
  Floor(0.3f);
  PullInUp(Add(At(0, -3, -6 * sign), c_.cameraOffset));
  SwayFloor(0.5f);
}

void CCameraStep::Sweep(int32_t first) {
  if (first) {
    RollStart();
    c_.modeFrames = 180;
    c_.cameraPos = Add(Add(t_.P, c_.cameraOffset), Vector3{-60, 0, -5});
  }
  // Runs from 0 to 180 degrees between frames 180 and 360. The sine steps add up to about 115,
  // taking the eye from -60 to about +55 along x relative to the carried motion, while the cosine
  // terms rise and then sink back.
  float a = static_cast<float>(c_.modeFrames - 180) * kDegree;
  Vector3 velocity = t_.v->GetVelocity();
  c_.cameraMotion = Add(Mul(velocity, t_.s),
                        Vector3{platform::det::Sin(a), 0.2f * platform::det::Cos(a), 0.12f * platform::det::Cos(a)});
  c_.cameraPos = Add(c_.cameraPos, c_.cameraMotion);
  PullIn(t_.P);
  EndShotIf(c_.modeFrames > 360);
  RollFollow();
  LookAtUnit();
  c_.viewAngle = c_.viewAngleGoal = 0.6981316f;
  SwayFloor(1);
}

void CCameraStep::SideSweep(int32_t first) {
  if (first) {
    c_.cameraDir = c_.chaseDir = t_.d;
    c_.cameraUp = c_.chaseUp = t_.u;
    c_.SetCameraZoom(40, 30);
    c_.cameraRoll = t_.R.z;
    c_.modeFrames = 120;
  }
  float f = static_cast<float>(c_.modeFrames);
  Vector3 L;
  // Up to frame 240 the eye slides forward beside the unit, from local z -48 at frame 120 to 0. It
  // then swings round: h runs from 0 to 120 degrees, slowing towards frame 360. Both branches give
  // (12, 3.2, 0) at frame 240, so there is no jump.
  if (c_.modeFrames < 240) {
    L = Mul(Vector3{30, 8, f - 240}, 0.4f);
  } else {
    float h = 120.0f - (f - 360) * (f - 360) / 120.0f;
    float theta = h * kDegree;
    L = Mul(Vector3{30 * platform::det::Cos(theta), 0.1f * h + 8, 30 * platform::det::Sin(theta)}, 0.4f);
  }
  c_.cameraPos = OnUnit(L.x, L.y, L.z);
  Floor(1);
  PullIn(t_.P);
  LookAlong(Sub(Add(t_.P, c_.cameraOffset), c_.cameraPos));
  c_.chaseDir = c_.cameraDir;
  c_.cameraMotion = t_.d;
  EndShotIf(c_.modeFrames > 360);
  if (c_.focusUnit == 0) {
    Vector3 r;
    VectorsToAngles(&r, &c_.cameraDir, &t_.u);
    // The roll goal is the z angle of the frame built from the line of sight and the unit's up
    // vector, so the picture leans with the player as seen from the side.
    c_.cameraRollGoal = r.z;
  }
  SwayFloor(1);
}

void CCameraStep::TwoShot(int32_t first) {
  if (first) {
    c_.cameraRoll = c_.cameraRollGoal = t_.R.z;
    c_.SetCameraZoom(40, 40);
  }
  Vector3 PO = Add(t_.P, c_.cameraOffset);
  Vector3 N = Normalise(Sub(PO, t_.F));
  // The eye lies 50 beyond the followed unit on the line from the second one, so that both are in
  // view, the followed unit in front.
  c_.cameraPos = Add(Add(Add(PO, Mul(N, 50)), Mul(t_.u, 2)), Mul(t_.d, 4));
  if (t_.hasGround) {
    float& h = c_.cameraPos.y;
    if (h < 0) h = 0;
    // Bends low heights smoothly up to at least 0.5: 0 gives 0.5, 0.5 gives 0.625 and 1 gives 1,
    // which joins the unchanged range without a step.
    if (h < 1) h = 0.5f * h * h + 0.5f;
  }
  CUnit& second = c_.units[c_.focusUnit2];
  // Cancels the increment made in UpdateCamera, so the time limit stands still while the second
  // aircraft is in its destroyed state.
  if (second.GetState() == kStateDestroyed && (second.attributes & kUnitAttrAircraft)) --c_.modeFrames;
  float gap = Length(Sub(c_.cameraPos, t_.F));
  // The allowed gap shrinks by one every six frames, from 400 at the start to 340 at frame 360, in
  // integer division. The shot ends here even during a scripted event.
  if (gap > static_cast<float>(400 - c_.modeFrames / 6) || c_.modeFrames > 360) c_.viewMode = -1;
  c_.cameraMotion = t_.d;
  c_.viewAngleGoal = platform::det::Atan2(40.0f, gap);
  LookAlong(Sub(Add(Add(PO, Mul(t_.u, 2)), Mul(t_.d, 4)), c_.cameraPos));
  RollFollow();
  SwayFloor(1);
}

void CCameraStep::BeyondTarget(int32_t first) {
  CUnit& w = c_.units[c_.focusUnit2];
  Vector3 Rw = w.GetRotation(), dw = w.GetDirection(), uw = w.GetUpVector();
  if (first) {
    c_.cameraRoll = c_.cameraRollGoal = -Rw.z;
    c_.SetCameraZoom(40, 40);
    c_.modeFrames = 240;
  }
  Vector3 N = Normalise(Sub(t_.F, t_.P));
  c_.cameraPos = Add(Add(Add(Add(t_.F, c_.cameraOffset), Mul(N, 50)), Mul(uw, 2)), Mul(dw, 4));
  // Switches to the impact view without clearing modeFrames. Impact then skips its first-update
  // setup and goes on from the eye position reached here.
  if (Length(Sub(t_.F, t_.P)) < 4 || c_.modeFrames > 360) c_.viewMode = 18;
  c_.cameraMotion = dw;
  c_.viewAngleGoal = platform::det::Atan2(40.0f, Length(Sub(c_.cameraPos, t_.P)));
  LookAlong(Sub(Add(t_.F, c_.cameraOffset), c_.cameraPos));
  c_.cameraRollGoal = -Rw.z;
  SwayFloor(1);
}

void CCameraStep::Impact(int32_t first) {
  if (first) {
    Vector3 Q;
    if (t_.T && (t_.T->attributes & kUnitAttrAircraft)) {
      Vector3 n = Normalise(t_.d);
      // Flattens the approach direction, so a steep dive does not put the eye far above or below
      // the aircraft it is about to hit.
      n.y = 0.05f;
      Q = t_.T->GetWorldPosition();
      c_.cameraPos = Add(Add(Q, Mul(t_.J, 4)), Mul(n, 30));
    } else {
      float a = static_cast<float>(Draw() % 360) * kDegree;
      float b = static_cast<float>(Draw() % 20) * 0.01f + 0.3f;
      Vector3 C{platform::det::Sin(a), b, platform::det::Cos(a)};
      if (t_.T) {
        // The offset is in the target's own space, so the eye turns with the target's orientation
        // at setup. It lies 25 out in a random direction, slightly above the aim point.
        Vector3 local = Add(Add(t_.T->aimPoint, Mul(C, 25)), Mul(t_.J, 0.1f));
        t_.T->LocalToWorld(&c_.cameraPos, local.x, local.y, local.z);
        Q = t_.T->GetWorldPosition();
      } else {
        c_.cameraPos = Add(Add(t_.P, Mul(C, 25)), Mul(t_.J, 1.0f / 8));
        Q = t_.P;
      }
    }
    if (c_.ugSetting != 0) {
      Vector3 V = Normalise(Sub(c_.cameraPos, Q)), hit;
      if (HitWorld(&hit, Sub(Q, V), Add(c_.cameraPos, V))) c_.cameraPos = Sub(hit, V);
    }
    c_.cameraRoll = c_.cameraRollGoal = 0;
    c_.SetCameraZoom(40, 40);
    c_.modeFrames = 180;
  }
  // From here on the eye stays where setup left it and only the look direction and zoom follow the
  // unit. This view has no time limit: UpdateCamera ends it when the unit crashes or its slot is
  // released.
  Floor(1);
  c_.cameraMotion = {0, 0, 0};
  LookAlong(Sub(t_.P, c_.cameraPos));
  c_.viewAngleGoal = platform::det::Atan2(40.0f, Length(Sub(c_.cameraPos, t_.P)));
  SwayFloor(0.5f);
}

void CCameraStep::Destroyed(int32_t first) {
  if (first) {
    if (t_.v->GetState() == kStateDestroyed)
      c_.cameraPos = Add(Add(t_.P, Mul(t_.d, 30)), Vector3{10, 20, 10});
    else
      c_.cameraPos = Sub(t_.P, Mul(t_.d, 10));
    c_.cameraRoll = c_.cameraRollGoal = 0;
  }
  c_.cameraMotion = {0, 0.05f, 0};
  // The eye climbs 0.1 per update only while the unit of space above it is free of map and other
  // units, so it stops under a roof instead of passing through.
  Vector3 above = Add(c_.cameraPos, Vector3{0.01f, 1, 0.01f});
  if (!g_Map.HitTestSegment(nullptr, nullptr, c_.cameraPos.x, c_.cameraPos.y, c_.cameraPos.z, above.x, above.y, above.z,
                            kMapOptions)) {
    Vector3 hit, normal;
    if (!c_.HitTestUnits(t_.v, &hit, &normal, c_.cameraPos, above)) c_.cameraPos.y += 0.1f;
  }
  c_.viewAngleGoal = platform::det::Atan2(40.0f, Length(Sub(c_.cameraPos, t_.P)));
  LookAtUnit();
  Floor(1);
  SwayFloor(1);
}

// "FIXED", "LONG", "SHORT" and "SIDE".
void CCameraStep::Script(int32_t mode, int32_t first) {
  Vector3 PO = Add(t_.P, c_.cameraOffset);
  if (first) {
    c_.cameraRoll = c_.cameraRollGoal = 0;
    c_.SetCameraZoom(40, 30);
    if (mode == 20) c_.cameraPos = Add(PO, Mul(t_.u, 4));
  }
  switch (mode) {
    case 20:
      c_.cameraMotion = {0, 0, 0};
      LookAlong(t_.d);
      break;
    case 21: {
      Vector3 D = Sub(PO, t_.F);
      float m = Length(D);
      if (m < 50) m = 50;
      // The up and forward shift grows with the distance, which keeps the framing similar: at m =
      // 100 it is 20 up and 25 forward. The lower bound of 50 keeps the eye clear of the unit when
      // the two are close.
      c_.cameraPos = Add(Add(PO, Mul(Normalise(D), 20)), Mul(Add(Mul(t_.u, 4), Mul(t_.d, 5)), m / 20));
      c_.cameraMotion = Mul(t_.d, t_.s);
      LookAlong(Sub(Add(t_.F, c_.cameraOffset), c_.cameraPos));
      break;
    }
    case 22:
      c_.cameraPos = t_.P;
      c_.cameraMotion = Mul(t_.d, t_.s);
      LookAlong(Sub(t_.F, t_.P));
      break;
    default: {
      // The eye slides back along the left side at one unit per second.
      float w = static_cast<float>(150 - c_.modeFrames) / 60.0f;
      c_.cameraPos = OnUnit(-4, 1, w - 0.2f);
      Vector3 K = OnUnit(0, 0.6f, 0.14f * w);
      c_.cameraMotion = t_.d;
      LookAlong(Sub(Add(K, c_.cameraOffset), c_.cameraPos));
      break;
    }
  }
  RollFollow();
  SwayFloor(1);
}

void CCameraStep::Round(int32_t first) {
  if (first) {
    c_.cameraRoll = c_.cameraRollGoal = 0;
    c_.modeFrames = 160;
  }
  // 0.00625 is 1/160, so the shot starts at 1 radian and reaches 2.25 radians at frame 360, about
  // a fifth of a circle.
  float t = static_cast<float>(c_.modeFrames) * 0.00625f;
  c_.cameraPos = Add(Add(t_.P, c_.cameraOffset), Vector3{25 * platform::det::Cos(t), 10, 25 * platform::det::Sin(t)});
  EndShotIf(c_.modeFrames > 360);
  RollFollow();
  c_.cameraMotion = t_.d;
  LookAtUnit();
  c_.viewAngle = c_.viewAngleGoal = 0.6981316f;
  SwayFloor(1);
}

// Into [-pi, pi]; a roll that is not finite becomes 0.
float WrapRoll(float r) {
  if (!std::isfinite(r)) return 0;
  if (r >= -platform::kPi && r <= platform::kPi) return r;
  // Removes whole turns in one step: 7 becomes about 0.717. The two corrections below catch
  // results that rounding leaves just outside the range.
  r -= kTwoPi * std::floor((r + platform::kPi) / kTwoPi);
  if (r > platform::kPi) r -= kTwoPi;
  if (r < -platform::kPi) r += kTwoPi;
  return r >= -platform::kPi && r <= platform::kPi ? r : 0.0f;
}

}  // namespace

int32_t CBattlePart::GetViewUnit() { return focusUnit; }

void CBattlePart::SetCameraFocus(CUnit* first, CUnit* second) {
  int32_t a = PoolIndex(first), b = PoolIndex(second);
  // Null or foreign pointers fall back to slot 0, the player, so both indices can be used on the
  // pool directly.
  focusUnit = a < 0 ? 0 : a;
  focusUnit2 = b < 0 ? 0 : b;
  cameraOffset = {0, 0, 0};
}

void CBattlePart::SetViewMode(int32_t mode) {
  if (mode == -1) {
    // The default view is resolved here, so -1 is not stored. It leaves the cinematic flag as it
    // was, unlike an explicit mode.
    mode = replayPlayback ? 2 : (g_Settings.battleView != 0 ? 1 : 0);
  } else {
    cinematic = mode == 0 || mode == 1 ? 0 : 1;
  }
  if (mode == 0 || mode == 1) focusUnit = 0;
  passShakeArmed = 0;
  // A count of zero tells the next UpdateCamera that this is the view's first update, which runs
  // its setup.
  modeFrames = 0;
  cameraOffset = {0, 0, 0};
  viewMode = mode;
}

void CBattlePart::SetCameraZoom(int32_t angle, int32_t goal) {
  // Script values beyond a half turn would turn the projection inside out.
  auto clamp = [](int32_t degrees) {
    if (degrees <= 179) return degrees;
    static int32_t logged = 0;
    if (!logged) g_Log.Write("camzoom: an angle above 179 degrees is held at 179\n", 0);
    logged = 1;
    return 179;
  };
  // Zero or negative leaves that value as it is, so a caller can change the current angle or the
  // goal alone.
  if (angle > 0) viewAngle = static_cast<float>(clamp(angle)) * kDegree;
  if (goal > 0) viewAngleGoal = static_cast<float>(clamp(goal)) * kDegree;
}

void CBattlePart::AddCameraShake(float x, float y, float z, float strength) {
  // Distance is measured from a point 30 ahead of the eye, so events in view count more than those
  // behind. Strength is full within 30 and falls off beyond: at 60 it is halved.
  Vector3 L = Add(cameraPos, Mul(cameraDir, 30));
  float r = Length(Sub(Vector3{x, y, z}, L));
  float k = r < 30 ? 1.0f : 30.0f / r;
  // Keeps the stronger shake instead of adding, so many events in one update cannot pile up.
  if (strength * k > shake) shake = strength * k;
}

int32_t CBattlePart::StartEventCamera(int32_t unitIndex, float x, float y, float z) {
  // Refuses when another unit is already filmed, when the shot has run fewer than 5 frames, in the
  // flight views and in the fixed-eye view.
  if (focusUnit != 0 || modeFrames < 5 || viewMode < 2 || viewMode == 3) return -1;
  if (unitIndex < 0 || unitIndex >= kUnitPoolSize || !UnitInUse(units[unitIndex])) return -1;
  // Not zero, so the running view continues without its setup. When x, y, z is the new unit's
  // position, the offset makes the look point start at the player and then move with the new unit,
  // which avoids a jump.
  modeFrames = 270;
  cameraOffset = Sub(units[0].GetWorldPosition(), Vector3{x, y, z});
  focusUnit = unitIndex;
  return 0;
}

// Needs a valid unit. Position, roll and view mode are left alone, so they must be set elsewhere.
void CBattlePart::InitCameraBlock(CUnit* unit) {
  cameraDir = chaseDir = unit->GetDirection();
  cameraUp = chaseUp = unit->GetUpVector();
  cameraMotion = {0, 0, 0};
  swayLevel = 1.0f;
  viewAngle = viewAngleGoal = 0.6108651f;
  cameraOffset = {0, 0, 0};
  modeFrames = 0;
  passShakeArmed = 0;
}

void CBattlePart::UpdateCamera() {
  // A followed slot that was released or recycled falls back to the player; a followed weapon
  // lost that way ends its shot as if it had crashed.
  if (focusUnit < 0 || focusUnit >= kUnitPoolSize || (focusUnit != 0 && !UnitInUse(units[focusUnit]))) {
    focusUnit = 0;
    cameraOffset = {0, 0, 0};
    // Only the shots the director manages are ended. The flight, destroyed and script views carry
    // on with the player as their unit.
    if (eventMode == 0 && ((viewMode >= 2 && viewMode <= 9) || (viewMode >= 16 && viewMode <= 18))) viewMode = -1;
  }
  if (focusUnit2 < 0 || focusUnit2 >= kUnitPoolSize || !UnitInUse(units[focusUnit2])) focusUnit2 = 0;

  Terms t{};
  t.v = &units[focusUnit];
  t.P = t.v->GetWorldPosition();
  t.d = t.v->GetDirection();
  t.u = t.v->GetUpVector();
  t.R = t.v->GetRotation();
  t.S = t.v->GetScale();
  t.s = t.v->GetSpeed();
  t.T = t.v->target;
  if (PoolIndex(t.T) < 0 || !UnitInUse(*t.T)) t.T = nullptr;
  t.a = cameraDir;
  t.b = cameraUp;
  const EnvironmentRecord* env = Environment(*this);
  t.hasGround = env && env->groundValue < 0 ? 1 : 0;

  // The unit about to be destroyed, from the replay's markers, else the nearest enemy.
  t.e = g_Replay.FindEvent(20, 200);
  if (t.e >= kUnitPoolSize || (t.e >= 0 && !UnitInUse(units[t.e]))) t.e = -1;
  if (t.e >= 0 && TruncDistance(Length(Sub(units[t.e].GetWorldPosition(), t.P))) <= 300) {
    t.eNear = 1;
  } else {
    t.e = -1;
    // The search accepts units of another positive side closer than 130. The strict comparison
    // keeps the lowest index when distances are equal.
    int32_t best = 130;
    for (int32_t i = 0; i < unitCount && i < kUnitPoolSize; ++i) {
      CUnit& w = units[i];
      if (!w.GetMesh() || w.side == t.v->side || w.side <= 0 ||
          (w.attributes & (kUnitAttrFacility | kUnitAttrWeapon)) || i == focusUnit)
        continue;
      int32_t dist = TruncDistance(Length(Sub(w.GetWorldPosition(), t.P)));
      if (dist < best) {
        best = dist;
        t.e = i;
      }
    }
  }

  CCameraStep step(*this, t);
  float j = 0.2f * static_cast<float>(step.Draw() % 11 - 5);
  // The offset uses up three table bytes per update although only one is read. Changing this
  // shifts the later draws.
  randomCursor = static_cast<uint8_t>(randomCursor + 2);
  t.J = {j, j, j};

  CUnit& second = units[focusUnit2];
  if (second.attributes & kUnitAttrAircraft)
    t.F = second.GetWorldPosition();
  else
    second.LocalToWorld(&t.F, second.aimPoint.x, second.aimPoint.y, second.aimPoint.z);

  // Whatever "setug" stored, the pull-ins always run.
  ugSetting = 1;

  const int32_t previous = viewMode;
  // Taken before the increment below, so a view runs its setup with modeFrames already at 1 and
  // may overwrite it to shorten the shot.
  const int32_t first = modeFrames == 0 ? 1 : 0;
  const int32_t stepped = (viewMode >= 0 && viewMode <= 9) || (viewMode >= 16 && viewMode <= 24);
  if (stepped && viewMode != 0) ++modeFrames;
  switch (viewMode) {
    case 0: step.Cockpit(); break;
    case 1: step.Chase(first); break;
    case 2: step.FlyBy(first); break;
    case 3: step.FixedEye(first); break;
    case 4: step.Drift(first); break;
    case 5: step.Orbit(first); break;
    case 6: step.ChaseBehind(first, 1); break;
    case 7: step.ChaseBehind(first, -1); break;
    case 8: step.Sweep(first); break;
    case 9: step.SideSweep(first); break;
    case 16: step.TwoShot(first); break;
    case 17: step.BeyondTarget(first); break;
    case 18: step.Impact(first); break;
    case 19: step.Destroyed(first); break;
    case 20:
    case 21:
    case 22:
    case 23: step.Script(viewMode, first); break;
    case 24: step.Round(first); break;
    default: break;
  }

  // Roll: 1/50 of the way along the shorter arc.
  cameraRoll = WrapRoll(cameraRoll);
  cameraRollGoal = WrapRoll(cameraRollGoal);
  // When the two angles are more than half a turn apart, a full turn is added to go the short way.
  // From 3 towards -3 the result is about 3.006, not 2.88.
  if (cameraRoll - platform::kPi > cameraRollGoal)
    cameraRoll = (49 * cameraRoll + cameraRollGoal + kTwoPi) * 0.02f;
  else if (cameraRollGoal - platform::kPi > cameraRoll)
    cameraRoll = (49 * cameraRoll + cameraRollGoal - kTwoPi) * 0.02f;
  else
    cameraRoll = (49 * cameraRoll + cameraRollGoal) * 0.02f;
  cameraRoll = WrapRoll(cameraRoll);

  // A followed weapon: the impact view when it is about to arrive, back to the player when
  // it crashes.
  if (focusUnit != 0 && eventMode == 0) {
    if (viewMode != 17 && viewMode != 18 && t.T) {
      Vector3 tp = t.T->GetWorldPosition();
      Vector3 N = Normalise(Sub(tp, t.P));
      Vector3 closing = Sub(Mul(t.d, t.s), Mul(t.T->GetDirection(), t.T->GetSpeed()));
      float c = Dot(N, closing);
      // Avoids dividing by zero or a negative speed when the weapon is not closing in. The negated
      // test also turns NaN into 1.
      if (!(c >= 1)) c = 1;
      float tau = Length(Sub(tp, t.P)) / c;
      int32_t change = 0;
      // The fly-by is not cut short and the chase view holds until the last moment. Elsewhere a
      // distance of 60 closed at 2 gives tau = 30, which is enough. Once ChaseBehind has timed
      // out, viewMode is -1 and the general limit of 40 applies.
      if (viewMode == 2)
        change = 0;
      else if (viewMode == 6)
        change = tau < 2 || (tau < 40 && modeFrames > 360);
      else
        change = tau < 40;
      if (change) {
        viewMode = 18;
        modeFrames = 0;
      }
    }
    if (t.v->GetState() == kStateCrashing) {
      viewMode = -1;
      focusUnit = 0;
      cameraOffset = {0, 0, 0};
    }
  }

  // The director.
  if (viewMode < 0) {
    if (focusUnit == 0) {
      if (t.e >= 0) {
        Vector3 N = Normalise(Sub(t.P, units[t.e].GetWorldPosition()));
        Vector3 Z = Add(Add(t.P, cameraOffset), Mul(N, 50));
        // The draw happens only when no replay marker chose the unit, so the number of bytes used
        // differs between the two cases.
        int32_t considered = t.eNear ? 1 : (step.Draw() % 3 == 0);
        // Z stands roughly where TwoShot would put the eye, so the shot is refused if that is at a
        // height of 5 or less. It is also refused straight after another two-unit shot.
        if (considered && previous != 16 && Z.y > 5) {
          viewMode = 16;
          focusUnit2 = t.e;
        }
      }
      if (viewMode < 0) {
        viewMode = 2 + step.Draw() % 8;
        // Redraws up to 11 times to avoid repeating the last shot. The bound guarantees an end,
        // and after it a repeat is accepted.
        for (int32_t k = 0; k < 11 && viewMode == previous; ++k) viewMode = 2 + step.Draw() % 8;
      }
      modeFrames = 0;
    } else if (t.v->GetState() == kStateDestroyed) {
      viewMode = previous;
    } else if (previous == 6) {
      viewMode = 6;
      // The chase of a followed unit goes on without a restart: a count of at least 1 keeps
      // ChaseBehind from running its setup again.
      if (modeFrames < 1) modeFrames = 1;
    } else {
      float facing = t.T ? Dot(t.d, t.T->GetDirection()) : -1;
      // For unit vectors this range means courses between about 37 and 90 degrees apart. Only then
      // may the view from beyond the target be drawn; otherwise the chase is used.
      if (t.T && (t.T->attributes & kUnitAttrAircraft) && facing >= 0 && facing <= 0.8f) {
        if (step.Draw() & 1) {
          viewMode = 17;
          focusUnit2 = PoolIndex(t.T);
        } else {
          viewMode = 6;
        }
      } else {
        viewMode = 6;
      }
      modeFrames = 0;
    }
  }

  // Field of view.
  if (!(viewAngleGoal >= 0.0872664f)) viewAngleGoal = 0.0872664f;
  if (viewAngleGoal > 0.785398f) viewAngleGoal = 0.785398f;
  viewAngle = (15 * viewAngle + viewAngleGoal) * 0.0625f;

  if (viewMode != 0 && viewMode != 1) {
    shake *= 0.95f;
    swayLevel = (19 * swayLevel + shake) * 0.05f;
    if (cinematic) {
      float ph = static_cast<float>(swayPhase);
      // Three different rates keep the axes out of step, so the sway does not look like a simple
      // circle. The goal then creeps at most 0.001 per update and the offset takes a twentieth of
      // the gap, which removes sudden jerks.
      Vector3 W = Mul(Vector3{platform::det::Sin(0.5f * ph), platform::det::Sin(0.769231f * ph),
                              platform::det::Sin(0.588235f * ph)},
                      0.01f);
      if (step.Draw() % 4 == 0) swayPhase += step.Draw() % 5;
      Vector3 toW = Sub(W, swayGoal);
      if (Length(toW) < 0.001f)
        swayGoal = W;
      else
        swayGoal = Add(swayGoal, Mul(Normalise(toW), 0.001f));
      swayOffset = Mul(Add(Mul(swayOffset, 19), swayGoal), 1.0f / 20);
    } else {
      swayOffset = {0, 0, 0};
    }
    Vector3 E = cameraPos;
    // Lifts only the eye given to the renderer: 0.25 becomes 0.75, anything below 0 becomes 0.5
    // and 1 stays 1. cameraPos keeps its true height for the next update and the map.
    if (t.hasGround && E.y < 1) E.y = (std::sqrt(E.y > 0 ? E.y : 0.0f) + 1) * 0.5f;
    Vector3 look = Add(cameraDir, Mul(swayOffset, 5 * swayLevel));
    g_Graphics.SetCameraAngles(E.x, E.y, E.z, look.x, look.y, look.z, cameraRoll, viewAngle);
  } else {
    g_Graphics.SetCamera(cameraPos.x, cameraPos.y, cameraPos.z, t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, viewAngle);
  }
  g_Map.SetView(cameraPos.x, cameraPos.y, cameraPos.z, drawDistance);
  g_Graphics.SetNearFar(1, 2048);
  if (env && env->kind == 5) {
    // Fog closes in with height: it ends at 200 at height 0 and at 100 at height 100, then stays
    // at 50 from height 150 upwards.
    float end = 200 - cameraPos.y;
    g_Graphics.SetFog(1.0f, end > 50 ? end : 50.0f, g_Map.GetTileColour());
  }
  // One update uses at most 20 bytes: 3 for the offset, 2 in a view's setup, 13 in the director
  // and 2 for the sway. A cursor that starts below 224 therefore cannot pass 243 before it is
  // brought back here.
  if (randomCursor >= 224) randomCursor = static_cast<uint8_t>(randomCursor - 224);
  // Goes to the unit followed at the start of the update, even if the focus has changed since
  // then.
  t.v->cameraMode = viewMode == 0 || viewMode == 1 ? 1 : 0;
}
