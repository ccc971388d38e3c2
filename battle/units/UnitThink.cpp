// The per-step think of every unit: the automatic target search of computer units, the
// dispatch to the behaviour of the unit's type, and for slot 0 the player's controls.
#include <array>
#include <cmath>
#include <cstring>

#include "battle/replay/Replay.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/input/Input.h"

using platform::Vector3;

namespace {

// Advances each unit by one step and decides what it aims at. Think sends slot 0 to ControlPlayer
// and the other slots through a target search to the behaviour routine for their type code, then
// applies the state change and removal that were requested. For the player, the input is read
// first, the lock target is chosen from it, the view turns to that target, and the state picks the
// motion routine. Input passes through the replay on the way, so a recorded run and its playback
// work from the same rounded values.
constexpr float kPi = 3.141592f;
constexpr float kTwoPi = 6.283184f;
// As wide as a name field: its team id is read from the whole field.
constexpr char kSpectatorName[CUnitIndex::kTeamNameBytes] = "観戦中";

using Behaviour = CUnit::Behaviour;

// Both ends are inclusive, and the first matching range wins.
struct BehaviourRange {
  int32_t first, last;
  Behaviour routine;
};

// Type codes of the package's unit definitions to their behaviour; codes not listed (vehicles,
// facilities, buildings) take the default.
constexpr BehaviourRange kBehaviours[] = {
    {11, 12, &CUnit::UpdateAircraft},   {13, 13, &CUnit::UpdateVtol},       {14, 14, &CUnit::UpdateShip},
    {16, 16, &CUnit::UpdateFlak},       {17, 17, &CUnit::UpdateLaserFlak},  {18, 18, &CUnit::UpdateSam},
    {19, 19, &CUnit::UpdateAaGun},      {20, 27, &CUnit::UpdateFortress},   {28, 28, &CUnit::UpdateSpaceship},
    {31, 31, &CUnit::UpdateEffectUnit}, {32, 32, &CUnit::UpdateToybox},     {33, 33, &CUnit::UpdateRunway},
    {50, 52, &CUnit::UpdateShell},      {53, 53, &CUnit::UpdateLaser},      {54, 54, &CUnit::UpdateMissile},
    {55, 55, &CUnit::UpdateBomb},       {61, 63, &CUnit::UpdateMissile},    {64, 65, &CUnit::UpdateBomb},
    {70, 71, &CUnit::UpdateGunMount},   {122, 123, &CUnit::UpdateGunMount},
};

bool InEventLayer(const CUnit& u) { return (u.flags & kUnitFlagEventLayer) != 0; }

bool IsSpectator(const CUnit& u) { return std::strncmp(u.name, kSpectatorName, sizeof u.name) == 0; }

float Distance(const Vector3& a, const Vector3& b) {
  Vector3 d;
  platform::Vec3Subtract(&d, &a, &b);
  return platform::Vec3Length(&d);
}

// The controller the settings name, or -1: a pad number without a pad behind it is none.
int32_t ChosenController() {
  int32_t pad = g_Settings.padDevice;
  if (pad <= 0 || pad >= kInputDevices) return -1;
  return (g_Input.GetType(pad) & 4) ? pad : -1;
}

// Truncates towards zero, so 0.678 becomes 67. The input must already lie within -1..1 to fit the
// byte.
int8_t Quantise(float v) { return static_cast<int8_t>(static_cast<int32_t>(v * 100.0f)); }

}  // namespace

CUnit::Behaviour CUnit::BehaviourOf(int32_t typeCode) {
  auto scan = [](int32_t code) {
    for (const BehaviourRange& r : kBehaviours)
      if (code >= r.first && code <= r.last) return r.routine;
    return &CUnit::UpdateDefault;
  };
  // Every unit asks on every step: the codes the table can hold are looked up directly.
  constexpr int32_t kCodes = 128;
  static constexpr std::array<Behaviour, kCodes> kByCode = [scan] {
    std::array<Behaviour, kCodes> t{};
    for (int32_t c = 0; c < kCodes; ++c) t[static_cast<size_t>(c)] = scan(c);
    return t;
  }();
  // A code outside 0..127 is scanned instead of indexed, which keeps the lookup within the table.
  return typeCode >= 0 && typeCode < kCodes ? kByCode[static_cast<size_t>(typeCode)] : scan(typeCode);
}

int32_t CUnit::Think() {
  if (!GetMesh() && !GetSpriteTexture()) return -1;
  if (invulnerableFrames != 0) --invulnerableFrames;
  CacheMatrices();
  const int32_t index = userId;
  if (index == 0) {
    ControlPlayer();
  } else {
    // Units drop their target every 100 steps to look again, spread by slot: slots 7 and 17 do so
    // at ages 7, 107 and so on. Clearing the countdown lets the search below run in this same
    // step, so the behaviour routine sees its result. keepTarget exempts a unit from this.
    if (!InEventLayer(*this) && state <= 20 && (attributes & kUnitAttrTargetable) && userCounter % 100 == index % 10 &&
        keepTarget == 0) {
      target = nullptr;
      searchCountdown = 0;
    }
    if (searchCountdown > 0) --searchCountdown;
    if (!target && state <= 20 && searchCountdown <= 0 && (attributes & kUnitAttrTargetable)) SearchTarget();
    (this->*BehaviourOf(definition.typeCode))();
  }
  ++userCounter;
  // Applied after the behaviour and after the age has advanced, so the new state gets its first
  // think at age 0.
  if (statePending) {
    state = pendingState;
    statePending = 0;
    userCounter = 0;
  }
  // The idle value -1 does not count down; a positive count frees the slot on the step it reaches
  // 0.
  if (removeCountdown > 0 && --removeCountdown == 0) {
    // Looped engine channels would otherwise sound on for a slot nobody visits again.
    g_BattlePart.StopUnitSound(index, -1);
    CObject3D::Reset();
    Reset();
  }
  return 0;
}

void CUnit::SearchTarget() {
  const int32_t index = userId;
  Vector3 pos = GetWorldPosition(), dir = GetDirection(), p;
  // Distances are measured from a point 100 ahead of the unit, which favours candidates in front
  // of it over equally near ones behind.
  platform::Vec3Scale(&dir, &dir, 100.0f);
  platform::Vec3Add(&p, &pos, &dir);
  const bool named = name[0] != '\0';
  const bool surface = (attributes & kUnitAttrGround) != 0;
  // Returns false for a unit that may not be chosen, else writes its weighted distance. For a
  // named searcher, a candidate with the same name counts as its own team.
  auto score = [&](int32_t i, int32_t* out) {
    CUnit& c = g_BattlePart.units[i];
    if (&c == this || !c.GetMesh()) return false;
    if (c.side <= 0 || !(c.attributes & kUnitAttrTargetable)) return false;
    if (InEventLayer(c) != InEventLayer(*this)) return false;
    if (surface && (c.attributes & kUnitAttrGround)) return false;
    if (c.lazy || (c.flags & kUnitFlagNoAutoTarget)) return false;
    if (named && (std::strncmp(c.name, name, sizeof name) == 0 || IsSpectator(c))) return false;
    int32_t d = CUnitIndex::SearchDistance(p, c.GetWorldPosition());
    // The weights multiply: a ground unit that is also a mission target, at distance 800, scores
    // 800 / 2 / 2 = 200 when both priorities are set.
    if ((flags & kUnitFlagPriorityGround) && (c.attributes & kUnitAttrGround)) d /= 2;
    if ((flags & kUnitFlagPriorityAir) && (c.attributes & kUnitAttrAircraft)) d /= 2;
    if ((flags & kUnitFlagPriorityTarget) && c.isTarget) d /= 2;
    if ((flags & kUnitFlagPriorityNonTarget) && c.isTarget) d *= 2;
    *out = d;
    return true;
  };
  // Counts how many halvings the score can apply, so a raw distance may shrink by up to 2 to the
  // power of shift. A new halving in score must be counted here too; the doubling needs no entry
  // because it only raises the score.
  int32_t shift = 0;
  for (uint32_t halves : {kUnitFlagPriorityGround, kUnitFlagPriorityAir, kUnitFlagPriorityTarget})
    if (flags & halves) ++shift;
  // The index passes over the searcher's own team and the spectators by their ids.
  const int32_t own = named ? g_UnitIndex.TeamOf(name) : -1;
  const int32_t spectators = named ? g_UnitIndex.TeamOf(kSpectatorName) : -1;
  const int32_t found = g_UnitIndex.Nearest(p, g_BattlePart.unitCount, shift, 100000, score, own, spectators);
  // Without a find, target keeps its value.
  if (found >= 0) target = &g_BattlePart.units[found];
  // The wait is 60 to 69 steps depending on the slot, so units that found nothing do not all
  // search again together.
  searchCountdown = index % 10 + 60;
}

int32_t CUnit::ReadPlayerInput(PlayerInput* out) {
  PlayerInput& in = *out;
  const int32_t pad = ChosenController();
  g_Input.ReadButtons(kInputKeyboards, 32, in.held, in.pressed, nullptr);
  if (pad >= 0) {
    int32_t held[32], pressed[32];
    g_Input.ReadButtons(pad, 32, held, pressed, nullptr);
    for (int32_t b = 0; b < 32; ++b) {
      in.held[b] |= held[b];
      in.pressed[b] |= pressed[b];
    }
  }
  for (int32_t a = 0; a < 3; ++a) {
    // Keyboard and pad add up and can reach 2.0 together, which is why these axes are clamped
    // further down. Axes 3 and 4 come from the pad alone.
    int32_t v = g_Input.GetAxis(kInputKeyboards, 100 + a) + (pad >= 0 ? g_Input.GetAxis(pad, 100 + a) : 0);
    in.axis[a] = static_cast<float>(v) * 0.001f;
    in.axis[3 + a] = pad >= 0 ? static_cast<float>(g_Input.GetAxis(pad, 103 + a)) * 0.001f : 0.0f;
  }
  // Buttons are blanked while the state age is below 6, which includes the first steps after a
  // state change that restarts the age. The axes stay live.
  if (userCounter < 6) {
    std::memset(in.held, 0, sizeof in.held);
    std::memset(in.pressed, 0, sizeof in.pressed);
  }
  float* a = in.axis;
  for (int32_t k : {0, 1, 2, 5}) a[k] = std::fmin(1.0f, std::fmax(-1.0f, a[k]));
  // The swap comes before the inversions, so these apply to what each axis means after the swap.
  if (g_Settings.stickSwap) std::swap(a[2], a[5]);
  if (g_Settings.stickInvertH) a[5] = -a[5];
  if (g_Settings.stickInvertV) a[2] = -a[2];
  switch (g_Settings.padType) {
    case 0: a[2] = a[5] = 0.0f; break;
    case 1: a[5] = 0.0f; break;
    case 2: a[3] = a[4] = 0.0f; break;
    // The second stick becomes the look control here: a[5] 0.4 and a[2] -0.2 move to a[3] and
    // a[4], leaving throttle and rudder to the buttons.
    case 3:
      a[3] = a[5];
      a[4] = a[2];
      a[2] = a[5] = 0.0f;
      break;
    default: break;
  }

  // The live run also flies on the rounded values, since 0.678 recorded as 67 plays back as 0.67
  // and the two runs would otherwise drift apart. Axes 3 and 4 are not recorded and keep their
  // live values during playback.
  int8_t b[4] = {Quantise(a[0]), Quantise(a[1]), Quantise(a[2]), Quantise(a[5])};
  if (g_BattlePart.replayPlayback) {
    // The recording holds buttons 8..23 only: the live others must not reach the world, nor
    // anything at all past the recording's end.
    for (int32_t k = 0; k < 8; ++k) in.held[k] = in.pressed[k] = in.held[24 + k] = in.pressed[24 + k] = 0;
    if (g_Replay.PlayFrame(in.held, in.pressed, b) < 0) {
      std::memset(in.held, 0, sizeof in.held);
      std::memset(in.pressed, 0, sizeof in.pressed);
      std::memset(b, 0, sizeof b);
    }
    // A live run gives 128 for a button and can store no analog byte beyond 100.
    for (int32_t k = 0; k < 32; ++k) {
      in.held[k] = in.held[k] ? 128 : 0;
      in.pressed[k] = in.pressed[k] ? 128 : 0;
    }
    for (int8_t& v : b) v = static_cast<int8_t>(std::clamp<int32_t>(v, -100, 100));
  } else {
    Vector3 p = GetPosition();
    g_Replay.RecordFrame(in.held, in.pressed, b, p.x, p.y, p.z);
  }
  a[0] = b[0] * 0.01f;
  a[1] = b[1] * 0.01f;
  a[2] = b[2] * 0.01f;
  a[5] = b[3] * 0.01f;

  if (state == 0) {
    // These overrides follow the recording because the buttons themselves are in it, so playback
    // repeats them. When opposite buttons are held, the later line wins.
    if (in.held[16] || in.held[10]) a[2] = -1.0f;
    if (in.held[17] || in.held[11]) a[2] = 1.0f;
    if (in.held[18]) a[5] = 1.0f;
    if (in.held[19]) a[5] = -1.0f;
    // The axis runs opposite to the throttle limits: with throttleMax 0.6, button 16 asks for -1
    // and gets -0.6.
    if (a[2] < -throttleMax) a[2] = -throttleMax;
    if (a[2] > -throttleMin) a[2] = -throttleMin;
  }
  return 1;
}

int32_t CUnit::ControlPlayer() {
  PlayerInput in;
  // Read in every state, even those that ignore it, so the replay moves on by one frame per think.
  ReadPlayerInput(&in);
  ChooseLockTarget(in.held);
  TurnView(in.axis[3], in.axis[4]);
  const Vector3 stick{in.axis[0], in.axis[1], in.axis[2]}, look{in.axis[3], in.axis[4], in.axis[5]};
  switch (state) {
    case 100:
      SetSpeed(0.001f);
      if (userCounter > 180) RequestState(101);
      return 0;
    case 101: {
      // Speed grows by 1/600 per step and reaches its cap of 0.6 at age 359.
      float speed = std::fmin(static_cast<float>(userCounter + 1) / 600.0f, 0.6f);
      SetSpeed(speed);
      if (userCounter > 450) {
        RequestState(0);
        // Leaves the switch for the flight model, so the step that requests state 0 still moves
        // the aircraft.
        break;
      }
      Vector3 pos = GetPosition(), dir = GetDirection(), step;
      platform::Vec3Scale(&step, &dir, speed);
      platform::Vec3Add(&pos, &pos, &step);
      SetPosition(pos.x, pos.y, pos.z);
      // From age 180 the nose rises by 0.001 per step while dir.y is below 0.35. Up vector and
      // angles are rebuilt from the new direction so that all three agree, and the movement
      // follows the nose.
      if (speed > 0.3f) {
        if (dir.y < 0.35f) dir.y += 0.001f;
        platform::Vec3Normalize(&dir, &dir);
        Vector3 up, angles;
        RotateVector(&up, &dir, 0.0f);
        VectorsToAngles(&angles, &dir, &up);
        SetDirection(dir.x, dir.y, dir.z);
        SetUpVector(up.x, up.y, up.z);
        SetRotation(angles.x, angles.y, angles.z);
        SetVelocity(dir);
      }
      return 0;
    }
    case 990: return 0;
    // The zero scale makes the model vanish while the crash routine runs on.
    case 998: SetScale(0.0f, 0.0f, 0.0f); return UpdateCrash(in.held, in.pressed, stick, look);
    case 999:
      if (userCounter % 4 == 0) {
        Vector3 p = GetWorldPosition(), d = GetDirection();
        g_BattlePart.SpawnSmoke(p, d, 0, 0);
      }
      return UpdateWreck(in.held, in.pressed, stick, look);
    default: break;
  }
  return UpdateFlightModel(in.held, in.pressed, stick, look);
}

void CUnit::TurnView(float lookX, float lookY) {
  float yawGoal = lookX * kPi, pitchGoal = lookY * kPi / 2.0f;
  // The same 30 steps separate a tap from a hold in ChooseLockTarget: a longer hold looks at the
  // target, a shorter one changes it.
  if ((lockHold > 30 || lockHold < -30) && target) {
    Vector3 aim = target->AimPointInWorld(), local, angles;
    WorldToLocal(&local, aim.x, aim.y, aim.z);
    platform::Vec3Normalize(&local, &local);
    VectorsToAngles(&angles, &local, nullptr);
    yawGoal = -angles.y;
    pitchGoal = -angles.x;
  }
  // Takes the short way round: from view 3.0 to goal -3.0 the goal becomes 3.283, and the view
  // moves a tenth of the way, to 3.028.
  if (yawGoal - viewYaw > kPi)
    yawGoal -= kTwoPi;
  else if (viewYaw - yawGoal > kPi)
    yawGoal += kTwoPi;
  viewYaw = (viewYaw * 9.0f + yawGoal) * 0.1f;
  viewPitch = (viewPitch * 9.0f + pitchGoal) * 0.1f;
  viewRoll = viewRoll * 9.0f * 0.1f;
}

Vector3 CUnit::AimPointInWorld() {
  if (attributes & kUnitAttrAircraft) return GetWorldPosition();
  Vector3 w;
  LocalToWorld(&w, aimPoint.x, aimPoint.y, aimPoint.z);
  return w;
}

// A tap is acted on at release: lockHold still holds the length of the press when it is tested,
// and is updated only at the end. A press of 5 steps therefore changes the target on the first
// step without the button, while one of 40 steps leaves it alone. With no button held, the current
// target is also checked for being worth keeping.
void CUnit::ChooseLockTarget(const int32_t* held) {
  CUnit* current = target;
  int32_t repick = 0;
  const bool next = held[12] != 0, previous = held[14] != 0;
  if (target && !next && !previous) {
    // A destroyed unit has side 0, so this drops it at once, without waiting for the check made
    // every tenth step.
    if (target->side == side || target->side <= 0) repick = 1;
    Vector3 tp = target->GetWorldPosition(), l;
    WorldToLocal(&l, tp.x, tp.y, tp.z);
    if (userCounter % 10 == 0) {
      const float distance = Distance(tp, GetWorldPosition());
      const float lateral = std::sqrt(l.x * l.x + l.y * l.y);
      // Straight ahead (l.z 0) lies on no cone.
      const bool inCone = l.z > 0.0f && lateral / l.z < 0.35f;
      const bool outCone = l.z != 0.0f ? lateral / l.z > 0.35f : lateral > 0.0f;
      // Within 250 a target is not dropped for its position. Beyond that it must stay ahead and
      // inside the cone: 150 off the axis at 400 ahead gives 0.375 and is dropped. Beyond 667 even
      // one inside the cone is given up, unless it is important.
      if (!target->important && distance > 667.0f && inCone) repick = 1;
      if (distance > 250.0f && (l.z < 0.0f || outCone)) repick = 1;
    }
    if (repick) current = nullptr;
  }
  if ((!next && !previous && lockHold != 0 && lockHold >= -30 && lockHold <= 30) || repick) {
    const bool forward = lockHold >= 0;
    // The tries run from strict to loose, and the first find ends them. The last one asks for no
    // reference, cone or weapon check.
    struct Try {
      bool reference, cone, weaponCheck;
    } const tries[] = {{true, true, true},   {false, true, true},  {true, true, false},
                       {false, true, false}, {true, false, false}, {false, false, false}};
    current = nullptr;
    for (const Try& t : tries) {
      current = g_BattlePart.FindLockTarget(this, t.reference ? target : nullptr, t.cone ? 1.0f : 0.0f, forward,
                                            t.weaponCheck);
      if (current) break;
    }
  }
  // With nothing chosen so far, the nearest unit of another side is taken, measured from the unit
  // itself and not from a point ahead as in SearchTarget. On equal distances the first one visited
  // stays.
  if (!current) {
    const Vector3 pos = GetWorldPosition();
    int32_t best = 100000;
    g_UnitIndex.ForEach(CUnitIndex::kTargetable, g_BattlePart.unitCount, [&](int32_t i) {
      CUnit& c = g_BattlePart.units[i];
      if (&c == this || !c.GetMesh() || c.side <= 0 || c.side == side || !(c.attributes & kUnitAttrTargetable))
        return true;
      int32_t d = CUnitIndex::SearchDistance(pos, c.GetWorldPosition());
      if (d < best) {
        best = d;
        current = &c;
      }
      return true;
    });
  }
  if (current != target) {
    target = current;
    keepTarget = 0;
  }
  if (next)
    ++lockHold;
  else if (previous)
    --lockHold;
  else
    lockHold = 0;
  // A target without a mesh ends the hold, so TurnView stops following it.
  if (target && !target->GetMesh()) lockHold = 0;
}
