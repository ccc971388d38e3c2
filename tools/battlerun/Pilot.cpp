#include "tools/battlerun/Pilot.h"

#include <cmath>

#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/map/Map.h"
#include "platform/input/ScriptedInput.h"

using platform::Vector3;

namespace {

// Keyboard scan codes of the buttons the default key map gives the flight.
constexpr int kKeyUp = 0xC8;     // nose down
constexpr int kKeyDown = 0xD0;   // nose up
constexpr int kKeyLeft = 0xCB;   // roll left
constexpr int kKeyRight = 0xCD;  // roll right
constexpr int kKeyMissile = 0x2C;
constexpr int kKeyGun = 0x2D;
constexpr int kKeyFaster = 0x2E;
constexpr int kKeySlower = 0x2F;
constexpr int kKeys[] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyMissile, kKeyGun, kKeyFaster, kKeySlower};

// The bank error of the step before, for the roll's damping; 10 for none.
float g_lastPhi = 10.0f;

// Bang-bang roll on the error ahead: the roll keeps turning for a while after the key is
// released, so the pilot acts on where the bank will be a period on.
void Roll(uint8_t* k, float phi) {
  float rate = g_lastPhi < 9.0f ? phi - g_lastPhi : 0.0f;
  if (rate > 3.14159f) rate -= 6.28318f;
  if (rate < -3.14159f) rate += 6.28318f;
  g_lastPhi = phi;
  float ahead = phi + rate;
  if (ahead > 0.08f) k[kKeyRight] = 0x80;
  if (ahead < -0.08f) k[kKeyLeft] = 0x80;
}

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 Unit(const Vector3& a) {
  float l = std::sqrt(Dot(a, a));
  return l > 1e-6f ? Vector3{a.x / l, a.y / l, a.z / l} : Vector3{0, 0, 1};
}

bool OnPlayerLayer(const CUnit& u, const CUnit& player) {
  return ((u.flags & kUnitFlagEventLayer) != 0) == ((player.flags & kUnitFlagEventLayer) != 0);
}

// The selected weapon falls free and one is left to drop.
bool BombSelected(const CUnit& u) {
  if (u.currentSlot < 0 || u.currentSlot > 2) return false;
  const int32_t id = u.weaponIds[u.currentSlot];
  return id > 0 && id < kUnitDefinitionCount && (g_UnitDefinitions[id].attributeBits & kUnitAttrBomb) &&
         u.ammo[u.currentSlot].count > 0;
}

// Where a bomb let go now reaches the height floor, falling as a bomb does (the pull of gravity
// added every tenth step), and the steps it takes; at most 1200, a bomb's life.
Vector3 BombImpact(const CUnit& u, float floor, int32_t* steps) {
  Vector3 p = u.GetWorldPosition(), v = u.moveDirection;
  float sp = u.GetSpeed();
  int32_t n = 0;
  while (p.y > floor && n < 1200) {
    Vector3 step{v.x * sp, v.y * sp, v.z * sp};
    if (n % 10 == 0) {
      step.y -= 0.015625f;
      sp = std::sqrt(Dot(step, step));
      v = Unit(step);
    }
    p = {p.x + step.x, p.y + step.y, p.z + step.z};
    ++n;
  }
  *steps = n;
  return p;
}

// The bomb run's height over its target: the bomb sight shows below some 125.
constexpr float kBombRunHeight = 110.0f;

// A bomb let go now falls within a period's flight of the (led) target, close beside its track.
bool NearBomb(const CUnit& u, CUnit& target, float speed) {
  const Vector3 t = target.GetWorldPosition();
  int32_t n = 0;
  const Vector3 impact = BombImpact(u, t.y, &n);
  const Vector3 tf = Unit(target.GetDirection());
  const float ts = target.GetSpeed() * static_cast<float>(n);
  const Vector3 led{t.x + tf.x * ts, t.y, t.z + tf.z * ts};
  const Vector3 track = Unit({u.moveDirection.x, 0, u.moveDirection.z});
  const Vector3 d = Sub(led, impact);
  const float along = d.x * track.x + d.z * track.z, across = d.x * track.z - d.z * track.x;
  const float half = speed * static_cast<float>(kPilotPeriod) * 0.5f;
  return n < 1200 && std::fabs(across) < 20.0f && along >= -half && along < half;
}

// The nearest living enemy that can be targeted, air units counted as if at a third of their
// distance so the pilot deals with fighters before ground targets; with bombs, ground units only.
CUnit* ChooseTarget(CUnit& player, const Vector3& pos, bool bombing) {
  CBattlePart& b = g_BattlePart;
  CUnit* best = nullptr;
  float bestScore = 1e30f;
  for (int32_t i = 1; i < b.unitCount; ++i) {
    CUnit& c = b.units[i];
    if (!c.GetMesh() || c.side <= 0 || c.side == player.side || !(c.attributes & kUnitAttrTargetable)) continue;
    if (c.GetHpRatio() <= 0 || c.GetState() >= 900 || !OnPlayerLayer(c, player)) continue;
    if (bombing && (c.attributes & kUnitAttrAircraft)) continue;
    Vector3 d = Sub(c.GetWorldPosition(), pos);
    float score = std::sqrt(Dot(d, d)) * ((c.attributes & kUnitAttrAircraft) ? 0.33f : 1.0f);
    if (score < bestScore) {
      bestScore = score;
      best = &c;
    }
  }
  return best;
}

// The area ends 1700 from the centre (2000 up) and the aircraft needs some 500 to turn: the
// pilot turns back well inside, looking two seconds ahead.
bool NearBorder(const Vector3& pos, const Vector3& f, float speed, float box = 700.0f) {
  Vector3 c = g_Map.GetCentre(nullptr);
  Vector3 p{pos.x + f.x * speed * 120.0f - c.x, pos.y + f.y * speed * 120.0f, pos.z + f.z * speed * 120.0f - c.z};
  return std::fabs(p.x) > box || std::fabs(p.z) > box || p.y > 1300.0f;
}

}  // namespace

void PilotRelease(platform::ScriptedDevice& keyboard) {
  for (int k : kKeys) keyboard.keys[k] = 0;
  g_lastPhi = 10.0f;
}

void PilotStep(platform::ScriptedDevice& keyboard, int64_t step) {
  for (int k : kKeys) keyboard.keys[k] = 0;
  CBattlePart& b = g_BattlePart;
  if (b.step != 10 || b.eventMode != 0 || b.paused || b.replayPlayback || b.unitCount <= 0) return;
  CUnit& u = b.units[0];
  if (!u.GetMesh() || u.GetState() != 0) return;

  const Vector3 pos = u.GetWorldPosition();
  const Vector3 f = Unit(u.GetDirection());
  const Vector3 up = Unit(u.GetUpVector());
  const Vector3 right = Cross(up, f);
  const float ground = g_Map.GetHeight(static_cast<int32_t>(pos.x), static_cast<int32_t>(pos.z));
  const float height = pos.y - ground;

  // With bombs the pilot flies bomb runs on ground targets.
  const bool bombs = BombSelected(u);
  CUnit* target = ChooseTarget(u, pos, bombs);
  const bool bombing = bombs && target;
  Vector3 goal;
  float range = 1e30f;
  bool safe = true;
  const float speed = u.GetSpeed();
  // Two seconds ahead along the nose.
  const float ahead = pos.y + f.y * speed * 120.0f;
  if (NearBorder(pos, f, speed, bombing ? 1000.0f : 700.0f) || !target) {
    Vector3 c = g_Map.GetCentre(nullptr);
    goal = {c.x, ground + 400.0f > 400.0f ? ground + 400.0f : 400.0f, c.z};
    if (pos.y > 1200.0f) goal.y = 300.0f;
  } else {
    goal = target->GetWorldPosition();
    Vector3 d = Sub(goal, pos);
    range = std::sqrt(Dot(d, d));
    // Ground targets are approached from above, not flown into; a bomb run passes over them
    // low enough for the bomb sight.
    if (bombing)
      goal.y += kBombRunHeight;
    else if (!(target->attributes & kUnitAttrAircraft) && range > 500.0f)
      goal.y += 150.0f;
  }

  // Too low or diving at the ground: climb, turning only gently.
  const float low = bombing ? kBombRunHeight - 40.0f : 150.0f;
  if (height < low || ahead < ground + low) safe = false;
  Vector3 g = Unit(Sub(goal, pos));
  // The aircraft turns slowly: never a steep dive, and a climb when low.
  const float floor = height < (bombing ? kBombRunHeight - 20.0f : 350.0f) ? 0.15f : height < 800.0f ? -0.1f : -0.3f;
  if (g.y < floor) {
    float h = std::sqrt(g.x * g.x + g.z * g.z);
    float s = h > 1e-6f ? std::sqrt(1 - floor * floor) / h : 0.0f;
    g = {g.x * s, floor, g.z * s};
  }
  const float gz = Dot(g, f);
  uint8_t* k = keyboard.keys;
  const Vector3 worldUp{0, 1, 0};
  // Bank (positive to the right) and the climb angle now, and the ones wanted: a banked turn
  // towards the goal's heading, never past 63 degrees, and the goal's climb angle.
  const float bank = std::atan2(-Dot(worldUp, right), Dot(worldUp, up));
  // The path, not the nose: the nose rides above the path when pulling.
  const float climb = std::asin(std::fmax(-1.0f, std::fmin(1.0f, Unit(u.moveDirection).y)));
  // A bomb follows the path, so a bomb run lines the path up with the target.
  const Vector3 heading = bombing ? u.moveDirection : f;
  const Vector3 levelAhead = Unit({heading.x, 0, heading.z}), levelRight{levelAhead.z, 0, -levelAhead.x};
  const float turn = std::atan2(Dot(g, levelRight), Dot(g, levelAhead));
  const float bankLimit = safe ? 1.2f : 0.6f;
  const float wantBank = std::fmax(-bankLimit, std::fmin(bankLimit, turn * (bombing ? 5.0f : 1.5f)));
  const float wantClimb = safe ? std::asin(std::fmax(-1.0f, std::fmin(1.0f, g.y))) : 0.35f;
  if (u.flags & kUnitFlagNoGravity) {
    // Nothing falls: bank the goal above the wings and pull the nose onto it.
    const float phi = std::atan2(Dot(g, right), Dot(g, up));
    Roll(k, phi);
    if (std::fabs(phi) < 1.3f && gz < 0.999f) k[kKeyDown] = 0x80;
  } else {
    Roll(k, wantBank - bank);
    // Upside down the stick works the other way round: roll level first.
    if (std::fabs(bank) < 1.5f) {
      const bool turning = std::fabs(wantBank) > 0.3f && std::fabs(bank) > 0.3f;
      // In a bank the pull is what turns.
      if (climb < wantClimb - 0.02f || (turning && climb < (bombing ? wantClimb + 0.05f : 0.3f)))
        k[kKeyDown] = 0x80;
      else if (climb > wantClimb + 0.08f && !turning)
        k[kKeyUp] = 0x80;
    } else if (!safe && f.y < -0.3f) {
      // Nose steeply down, pulling brings it up whatever the bank.
      k[kKeyDown] = 0x80;
    }
  }

  if (speed < 1.6f) k[kKeyFaster] = 0x80;
  if (speed > (bombing ? 2.5f : 3.2f)) k[kKeySlower] = 0x80;

  if (target && safe && range < 900.0f && gz > 0.995f) k[kKeyGun] = 0x80;
  if (bombs) {
    // Let go in the period whose drop ends on the target, led by the target's own motion over
    // the fall; the key's press releases at the period's first step.
    if (target && safe && NearBomb(u, *target, speed)) k[kKeyMissile] = 0x80;
  } else if (target && safe && range < 2500.0f && gz > 0.97f && step % (8 * kPilotPeriod) == 0) {
    // A missile now and then: the key goes down for one period, then up.
    k[kKeyMissile] = 0x80;
  }
}
