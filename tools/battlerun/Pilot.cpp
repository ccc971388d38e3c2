#include "tools/battlerun/Pilot.h"

#include <cmath>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/map/Map.h"
#include "platform/input/ScriptedInput.h"
#include "platform/math/DetMath.h"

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
constexpr int kKeyNextTarget = 0x1E;  // a tap picks the next target ahead
constexpr int kKeySwitch = 0x1F;      // a tap selects the next pylon's weapon
constexpr int kKeys[] = {kKeyUp,  kKeyDown,   kKeyLeft,   kKeyRight,      kKeyMissile,
                         kKeyGun, kKeyFaster, kKeySlower, kKeyNextTarget, kKeySwitch};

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

// A living enemy on the player's layer that the player can target.
bool Hostile(const CUnit& c, const CUnit& player) {
  return c.GetMesh() && c.side > 0 && c.side != player.side && (c.attributes & kUnitAttrTargetable) &&
         c.GetHpRatio() > 0 && c.GetState() < 900 && OnPlayerLayer(c, player);
}

// Whether the weapon of a pylon reaches air units (an empty pylon, the gun alone, counts as
// reaching them), and whether it reaches ground units.
bool SlotReaches(const CUnit& u, int32_t slot, bool air) {
  const int32_t id = slot >= 0 && slot < 3 ? u.weaponIds[slot] : 0;
  if (id <= 0 || id >= kUnitDefinitionCount) return air;
  return (air ? g_UnitDefinitions[id].rangeAir : g_UnitDefinitions[id].rangeGround) > 0;
}
bool ReachesAir(const CUnit& u) { return SlotReaches(u, u.currentSlot, true); }
bool ReachesGround(const CUnit& u) { return SlotReaches(u, u.currentSlot, false); }

// The pylon whose guided weapon, with rounds left, reaches the kind of the target: the selected
// one when it does; -1 for none.
int32_t SlotFor(const CUnit& u, bool air) {
  int32_t best = -1;
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t id = u.weaponIds[k];
    if (id <= 0 || id >= kUnitDefinitionCount || u.ammo[k].count <= 0 ||
        (g_UnitDefinitions[id].attributeBits & kUnitAttrBomb) || !SlotReaches(u, k, air))
      continue;
    if (k == u.currentSlot) return k;
    if (best < 0) best = k;
  }
  return best;
}

// Whether the selected weapon or a guided one on another pylon reaches the unit's kind.
bool Reachable(const CUnit& player, const CUnit& c) {
  const bool isAir = (c.attributes & kUnitAttrAircraft) != 0;
  return (isAir ? ReachesAir(player) : ReachesGround(player)) || SlotFor(player, isAir) >= 0;
}

// How near the pilot counts a target: what it can reach, and the mission's targets among those,
// count as nearer.
float TargetScore(const CUnit& player, const CUnit& c, const Vector3& pos) {
  Vector3 d = Sub(c.GetWorldPosition(), pos);
  float score = std::sqrt(Dot(d, d));
  if (Reachable(player, c)) {
    score *= 0.33f;
    if (c.isTarget) score *= 0.25f;
  }
  return score;
}

// The target the pilot chooses: the one it counts nearest; with bombs, ground units only.
CUnit* ChooseTarget(CUnit& player, const Vector3& pos, bool bombing) {
  CBattlePart& b = g_BattlePart;
  CUnit* best = nullptr;
  float bestScore = 1e30f;
  for (int32_t i = 1; i < b.unitCount; ++i) {
    CUnit& c = b.units[i];
    if (!Hostile(c, player) || (bombing && (c.attributes & kUnitAttrAircraft))) continue;
    const float score = TargetScore(player, c, pos);
    if (score < bestScore) {
      bestScore = score;
      best = &c;
    }
  }
  return best;
}

// The area ends 1700 from the centre (2000 up) and warns from 1400: the pilot turns back when
// its path some seconds on leaves a box well inside.
bool NearBorder(const Vector3& pos, const Vector3& f, float speed, float box) {
  Vector3 c = g_Map.GetCentre(nullptr);
  const float ahead = speed * 240.0f + 60.0f;
  Vector3 p{pos.x + f.x * ahead - c.x, pos.y + f.y * ahead, pos.z + f.z * ahead - c.z};
  return std::fabs(p.x) > box || std::fabs(p.z) > box || p.y > 1300.0f;
}

// The nearest missile in flight that chases the player, or none.
CUnit* IncomingMissile(CUnit& player, const Vector3& pos) {
  if (player.flightState[kFlightIncomingMissile] == 0) return nullptr;
  CBattlePart& b = g_BattlePart;
  CUnit* best = nullptr;
  float bestDistance = 1e30f;
  for (int32_t i = 1; i < b.unitCount; ++i) {
    CUnit& c = b.units[i];
    if (!c.GetMesh() || c.target != &player || !(c.attributes & kUnitAttrWeapon) || c.GetState() != 2) continue;
    Vector3 d = Sub(c.GetWorldPosition(), pos);
    float l = std::sqrt(Dot(d, d));
    if (l < bestDistance) {
      bestDistance = l;
      best = &c;
    }
  }
  return best;
}

// A missile is broken away from once it is this near, for two seconds: later the missile
// still follows the turn, shorter it comes round again.
constexpr float kBreakDistance = 275.0f;
constexpr int64_t kBreakSteps = 120;
// A hovering aircraft (a VTOL) guns all round within some 100: the pilot flies off from it
// nearer than kHoverClose and turns back beyond kHoverFar, where its missiles lock again.
constexpr float kHoverSpeed = 0.3f;
constexpr float kHoverClose = 160.0f;
constexpr float kHoverFar = 400.0f;
// A missile let go nearer than this at an aircraft passes it before it steers.
constexpr float kAirMissileMin = 150.0f;

// A large unit that does not fly (a ship, a building, a cruiser in space) kills the player who
// flies into it, and only the ground pulls the pilot out of a pass at a target: the pilot turns
// away from one it would reach within kObstacleSteps on a path passing nearer than the unit's
// size and kObstacleMargin. A fighter's pull moves its path some 25 off in that time, though the
// keys may come a period late.
constexpr float kObstacleSteps = 90.0f;
constexpr float kObstacleMargin = 8.0f;

// The nearest such unit on the pilot's path, by the motion of the two; none when its path is clear.
CUnit* Obstacle(const CUnit& player, const Vector3& pos) {
  CBattlePart& b = g_BattlePart;
  CUnit* nearest = nullptr;
  float nearestSteps = kObstacleSteps;
  const float ps = player.GetSpeed();
  for (int32_t i = 1; i < b.unitCount; ++i) {
    CUnit& c = b.units[i];
    if (!c.GetMesh() || !(c.attributes & kUnitAttrLarge) || (c.attributes & kUnitAttrAircraft) ||
        !OnPlayerLayer(c, player))
      continue;
    const float cs = c.GetSpeed();
    const Vector3 v{player.moveDirection.x * ps - c.moveDirection.x * cs,
                    player.moveDirection.y * ps - c.moveDirection.y * cs,
                    player.moveDirection.z * ps - c.moveDirection.z * cs};
    const float closing = std::sqrt(Dot(v, v));
    if (closing < 1e-3f) continue;
    const Vector3 path{v.x / closing, v.y / closing, v.z / closing};
    const Vector3 d = Sub(c.GetWorldPosition(), pos);
    const float along = Dot(d, path);
    const float steps = (along - c.GetRadius()) / closing;
    if (along <= 0 || steps > nearestSteps) continue;
    const Vector3 miss{d.x - path.x * along, d.y - path.y * along, d.z - path.z * along};
    const float clear = c.GetRadius() + kObstacleMargin;
    if (Dot(miss, miss) < clear * clear) {
      nearestSteps = steps;
      nearest = &c;
    }
  }
  return nearest;
}

// What the pilot keeps between periods.
struct PilotMemory {
  CUnit* target = nullptr;  // the target it keeps until it dies
  int64_t lastMissile = -100000;
  int64_t lastTap = -100000;
  int64_t lastSwitch = -100000;
  int64_t breakUntil = -1;  // breaking away from a missile until this step
  float breakSide = 1.0f;
  bool extending = false;     // flying out from a ground target to dive on it again
  bool extendingAir = false;  // flying off from a hovering aircraft to turn back on it
};
PilotMemory g_memory;

// Whether the mission is fought against air units rather than ground units, as its placement
// shows: the enemies it places (friends, the units to guard, objects and uncounted units left
// out), its targets counting four times as the pilot counts them when it picks one; air when
// it places none. Whether it places enemy aircraft at all goes to airToo.
bool AgainstAir(const MissionSlot& slot, bool* airToo) {
  static CEnemyPlacement placement;
  placement.Load(slot.placementFile, 0, 0);
  int32_t air = 0, ground = 0;
  for (int32_t g = 0; g < kPlacementGroups; ++g)
    for (int32_t s = 0; s < kPlacementSlots; ++s) {
      const PlacementRecord& r = placement.Record(g, s);
      if (r.unitId <= 0 || r.unitId >= kUnitDefinitionCount ||
          (r.flag & (kUnitFlagObject | kUnitFlagFriend | kUnitFlagGuard | kUnitFlagNotCounted)))
        continue;
      const uint32_t bits = g_UnitDefinitions[r.unitId].attributeBits;
      if (bits & (kUnitAttrWeapon | kUnitAttrObject)) continue;
      ((bits & kUnitAttrAircraft) ? air : ground) += (r.flag & kUnitFlagTarget) ? 4 : 1;
    }
  *airToo = air > 0;
  return air >= ground;
}

// An attack on the ground with enemy fighters about: the gun alone is slow against them, so a
// free pylon takes a guided weapon that reaches air units, one that locks by itself first.
void AddAirMissile(const MissionSlot& slot, int32_t aircraft, bool air, bool airToo, int32_t weapons[3]) {
  if (air || !airToo || aircraft <= 0 || aircraft >= kUnitDefinitionCount) return;
  const UnitDefinition& plane = g_UnitDefinitions[aircraft];
  for (const uint32_t lock : {static_cast<uint32_t>(kUnitAttrAutoLock), 0u})
    for (int32_t k = 1; k < 3; ++k) {
      if (weapons[k] || !(plane.pylonBits & (1 << k))) continue;
      for (int32_t w = 1; w < kUnitDefinitionCount; ++w) {
        const UnitDefinition& d = g_UnitDefinitions[w];
        if ((d.attributeBits & kUnitAttrDefault) && (d.attributeBits & kUnitAttrWeapon) && !slot.disabledWeapons[w] &&
            (d.attributeBits & lock) == lock && (d.pylonBits & (1 << k)) && d.rangeAir > 0 &&
            !(d.attributeBits & kUnitAttrBomb)) {
          weapons[k] = w;
          return;
        }
      }
    }
}

}  // namespace

void PilotRelease(platform::ScriptedDevice& keyboard) {
  for (int k : kKeys) keyboard.keys[k] = 0;
  g_lastPhi = 10.0f;
  g_memory = PilotMemory();
}

void PilotChooseLoadout(int32_t missionIndex, int32_t* aircraft, int32_t weapons[3]) {
  const MissionSlot& slot = g_MissionSlots[missionIndex];
  auto offered = [&](int32_t id, uint32_t kind) {
    return id > 0 && id < kUnitDefinitionCount && (g_UnitDefinitions[id].attributeBits & kUnitAttrDefault) &&
           (g_UnitDefinitions[id].attributeBits & kind) && !slot.disabledWeapons[id];
  };
  bool airToo = false;
  const bool air = AgainstAir(slot, &airToo);
  // A guided weapon for the main pylon that reaches the mission's kind of unit.
  auto fits = [&](int32_t plane, int32_t weapon) {
    if (!offered(weapon, kUnitAttrWeapon)) return false;
    const UnitDefinition& w = g_UnitDefinitions[weapon];
    return (g_UnitDefinitions[plane].pylonBits & w.pylonBits & 1) && (air ? w.rangeAir : w.rangeGround) > 0;
  };
  *aircraft = 0;
  weapons[0] = weapons[1] = weapons[2] = 0;
  // The first aircraft whose own missile fits, else the one best at that kind of attack with the
  // first weapon that fits it.
  int32_t best = 0, bestWeapon = 0;
  for (int32_t id = 1; id < kUnitDefinitionCount; ++id) {
    if (!offered(id, kUnitAttrAircraft)) continue;
    const UnitDefinition& d = g_UnitDefinitions[id];
    if (!*aircraft) *aircraft = id;
    if (fits(id, d.weapon2)) {
      *aircraft = id;
      weapons[0] = d.weapon2;
      AddAirMissile(slot, id, air, airToo, weapons);
      return;
    }
    const int32_t fcs = air ? d.fcsAir : d.fcsGround;
    if (best && fcs <= (air ? g_UnitDefinitions[best].fcsAir : g_UnitDefinitions[best].fcsGround)) continue;
    for (int32_t w = 1; w < kUnitDefinitionCount; ++w)
      if (fits(id, w)) {
        best = id;
        bestWeapon = w;
        break;
      }
  }
  if (best) {
    *aircraft = best;
    weapons[0] = bestWeapon;
  } else if (*aircraft && offered(g_UnitDefinitions[*aircraft].weapon2, kUnitAttrWeapon)) {
    weapons[0] = g_UnitDefinitions[*aircraft].weapon2;
  }
  AddAirMissile(slot, *aircraft, air, airToo, weapons);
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
  const float speed = u.GetSpeed();
  PilotMemory& m = g_memory;

  // With bombs the pilot flies bomb runs on ground targets.
  const bool bombs = BombSelected(u);
  // It keeps its target until the target dies, takes the one the fire control has picked when
  // that lies ahead within reach, and changes only for one far nearer. The fire control falls
  // back on the nearest unit of any kind, so its pick replaces a target that the pilot's missiles
  // reach only when they reach the pick too.
  CUnit* target = m.target;
  if (target && (!Hostile(*target, u) || (bombs && (target->attributes & kUnitAttrAircraft)))) target = nullptr;
  if (u.target && u.target != target && Hostile(*u.target, u) &&
      !(bombs && (u.target->attributes & kUnitAttrAircraft)) && (u.target->isTarget || !target || !target->isTarget) &&
      (!target || Reachable(u, *u.target) || !Reachable(u, *target))) {
    Vector3 d = Sub(u.target->GetWorldPosition(), pos);
    const float l = std::sqrt(Dot(d, d));
    if (l < 600.0f && Dot(d, f) > 0.8f * l) target = u.target;
  }
  if (CUnit* best = ChooseTarget(u, pos, bombs)) {
    if (!target) {
      target = best;
    } else if (best != target) {
      if (TargetScore(u, *best, pos) * 3.0f < TargetScore(u, *target, pos)) target = best;
    }
  }
  m.target = target;
  const bool bombing = bombs && target;
  const bool airTarget = target && (target->attributes & kUnitAttrAircraft);
  const bool hovering = airTarget && target->GetSpeed() < kHoverSpeed;
  // The pylon whose weapon reaches the target is selected, a tap at a time.
  bool switching = false;
  if (target && !bombs) {
    const int32_t want = SlotFor(u, airTarget);
    if (want >= 0 && want != u.currentSlot) {
      switching = true;
      if (step - m.lastSwitch >= 2 * kPilotPeriod) {
        keyboard.keys[kKeySwitch] = 0x80;
        m.lastSwitch = step;
      }
    }
  }

  // A missile closing in: break away across its path.
  if (CUnit* missile = IncomingMissile(u, pos)) {
    Vector3 d = Sub(missile->GetWorldPosition(), pos);
    if (Dot(d, d) < kBreakDistance * kBreakDistance && step >= m.breakUntil) {
      m.breakUntil = step + kBreakSteps;
      m.breakSide = Dot(d, right) > 0 ? -1.0f : 1.0f;
    }
  }
  const bool breaking = step < m.breakUntil;
  // A target in the way is flown out from, as one passed, for the next pass.
  CUnit* obstacle = Obstacle(u, pos);
  if (obstacle && obstacle == target) m.extending = true;

  Vector3 goal;
  float range = 1e30f;
  bool safe = true;
  // The height the nose points at some seconds on: four, the room a dive needs to pull out, and
  // two on a bomb run, which flies low and level.
  const float ahead = pos.y + f.y * speed * (bombing ? 120.0f : 240.0f);
  const Vector3 c = g_Map.GetCentre(nullptr);
  if (NearBorder(pos, f, speed, bombing ? 1250.0f : 1150.0f) || !target) {
    goal = {c.x, ground + 400.0f > 400.0f ? ground + 400.0f : 400.0f, c.z};
    if (pos.y > 1200.0f) goal.y = 300.0f;
  } else if (breaking) {
    // Square to the side, level: the missile overshoots the turn.
    const Vector3 side = Unit({right.x * m.breakSide, 0, right.z * m.breakSide});
    goal = {pos.x + side.x * 300.0f, pos.y, pos.z + side.z * 300.0f};
  } else {
    goal = target->GetWorldPosition();
    Vector3 d = Sub(goal, pos);
    range = std::sqrt(Dot(d, d));
    const float toward = Dot(d, f) / std::fmax(range, 1.0f);
    if (airTarget) {
      // Lead by the shells' flight time, at most a second.
      const float t = std::fmin(range / (speed + 2.5f), 60.0f);
      const Vector3 v = target->GetVelocity();
      goal = {goal.x + v.x * t, goal.y + v.y * t, goal.z + v.z * t};
      // A hovering one is not closed on: the pilot flies off level and comes round again.
      if (hovering && range < kHoverClose) m.extendingAir = true;
      if (!hovering || range > kHoverFar) m.extendingAir = false;
      if (m.extendingAir) {
        const Vector3 away = Unit({-d.x, 0, -d.z});
        goal = {pos.x + away.x * 400.0f, pos.y, pos.z + away.z * 400.0f};
      }
    } else if (bombing) {
      // A bomb run passes over the target low enough for the bomb sight.
      goal.y += kBombRunHeight;
    } else {
      // Ground targets are approached from above, then dived on; one that is passed or lies
      // inside the turn is left behind until there is room for the next dive.
      if (range < 350.0f && toward < 0.85f) m.extending = true;
      if (range > 520.0f) m.extending = false;
      if (m.extending) {
        const Vector3 away = Unit({-d.x, 0, -d.z});
        goal = {pos.x + away.x * 400.0f, target->GetWorldPosition().y + 250.0f, pos.z + away.z * 400.0f};
      } else if (range > 550.0f) {
        goal.y += 250.0f;
      }
    }
  }

  // Too low or diving at the ground: climb, turning only gently.
  const float low = bombing ? kBombRunHeight - 40.0f : 80.0f;
  if (height < low || ahead < ground + low) safe = false;
  Vector3 g = Unit(Sub(goal, pos));
  if (!safe) {
    // Heading to the ground: climb ahead, whatever the goal.
    const Vector3 level = Unit({f.x, 0, f.z});
    g = Unit({level.x, 0.6f, level.z});
  }
  // Never a steep dive near the ground but onto a ground target, and a climb when low.
  const bool diving = target && !airTarget && !bombing && !m.extending && range < 600.0f && height > 90.0f;
  const float floor = diving                                                 ? -0.7f
                      : height < (bombing ? kBombRunHeight - 20.0f : 150.0f) ? 0.15f
                      : height < 400.0f                                      ? -0.3f
                                                                             : -0.6f;
  if (g.y < floor) {
    float h = std::sqrt(g.x * g.x + g.z * g.z);
    float s = h > 1e-6f ? std::sqrt(1 - floor * floor) / h : 0.0f;
    g = {g.x * s, floor, g.z * s};
  }
  const float gz = Dot(g, f);
  uint8_t* k = keyboard.keys;
  const Vector3 worldUp{0, 1, 0};
  const float bank = platform::det::Atan2(-Dot(worldUp, right), Dot(worldUp, up));
  if (obstacle && safe) {
    // Away from the unit in the way at once, whatever the goal: the nose goes to the side of the
    // wings' plane that the unit is not on, with no time lost rolling.
    g_lastPhi = 10.0f;
    k[Dot(Sub(obstacle->GetWorldPosition(), pos), up) > 0 ? kKeyUp : kKeyDown] = 0x80;
  } else if (u.flags & kUnitFlagNoGravity || (safe && !bombing)) {
    // Roll the goal above the wings, then pull the nose onto it; close to the nose, small
    // corrections only.
    const float gx = Dot(g, right), gy = Dot(g, up);
    if (gz < 0.995f) {
      const float phi = platform::det::Atan2(gx, gy);
      Roll(k, phi);
      if (std::fabs(phi) < 0.6f) k[kKeyDown] = 0x80;
    } else {
      g_lastPhi = 10.0f;
      if (gy > 0.03f) k[kKeyDown] = 0x80;
      if (gy < -0.04f) k[kKeyUp] = 0x80;
      if (gx > 0.05f) k[kKeyRight] = 0x80;
      if (gx < -0.05f) k[kKeyLeft] = 0x80;
    }
  } else {
    // Bank (positive to the right) and the climb angle now, and the ones wanted: a banked turn
    // towards the goal's heading and the goal's climb angle; wings level when low.
    const float climb = platform::det::Asin(std::fmax(-1.0f, std::fmin(1.0f, Unit(u.moveDirection).y)));
    // A bomb follows the path, so a bomb run lines the path up with the target.
    const Vector3 heading = bombing ? u.moveDirection : f;
    const Vector3 levelAhead = Unit({heading.x, 0, heading.z}), levelRight{levelAhead.z, 0, -levelAhead.x};
    const float turn = platform::det::Atan2(Dot(g, levelRight), Dot(g, levelAhead));
    const float bankLimit = safe ? 1.2f : 0.6f;
    const float wantBank = std::fmax(-bankLimit, std::fmin(bankLimit, turn * (bombing ? 5.0f : 1.5f)));
    const float wantClimb = safe ? platform::det::Asin(std::fmax(-1.0f, std::fmin(1.0f, g.y))) : 0.35f;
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

  // Full power to close in or to break away, the target's pace behind it, slow on a bomb run.
  float want = 0.9f;
  if (breaking || (target && range > 400.0f)) want = 1.2f;
  if (airTarget && !hovering && range < 200.0f) want = std::fmax(0.6f, target->GetSpeed() + 0.1f);
  if (bombing) want = 0.7f;
  if (speed < want - 0.03f) k[kKeyFaster] = 0x80;
  if (speed > want + 0.1f) k[kKeySlower] = 0x80;

  if (!target || !safe || breaking) return;
  // The fire control locks only its own target: when it holds another while the pilot's lies
  // ahead, a tap of the target key moves it on.
  if (u.target != target && range < 600.0f && gz > 0.94f && step - m.lastTap >= 2 * kPilotPeriod) {
    k[kKeyNextTarget] = 0x80;
    m.lastTap = step;
  }
  const float gunRange = airTarget ? (speed + 2.5f) * 42.0f : (speed + 2.5f) * 33.0f;
  if (range < gunRange && gz > 0.997f && (airTarget || height > 60.0f)) k[kKeyGun] = 0x80;
  if (bombs) {
    // Let go in the period whose drop ends on the target, led by the target's own motion over
    // the fall; the key's press releases at the period's first step.
    if (NearBomb(u, *target, speed)) k[kKeyMissile] = 0x80;
  } else if (!switching && u.keepTarget && u.target && Hostile(*u.target, u) &&
             (!airTarget || range > kAirMissileMin) && step - m.lastMissile >= (airTarget ? 6 : 2) * kPilotPeriod &&
             u.ammo[u.currentSlot].count > 0) {
    // Locked: one missile, then a pause to see it home.
    k[kKeyMissile] = 0x80;
    m.lastMissile = step;
  }
}
