// Small battle operations shared by the frame, the units and the script: engine sounds,
// unlocks, statistics, hit tests against units, unit queries, child removal, event mode, fade.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/data/PackageDefs.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"

using platform::Vector3;

namespace {

// Sound slot of each engine channel. StopUnitSound keeps its own table with the same order; the
// two must agree, or a loop started here would be looked up and stopped in another slot.
constexpr int32_t kEngineSlots[4] = {9, 8, 10, 7};

// Subtracts into a local, so neither argument is changed.
float Distance(const Vector3& a, const Vector3& b) {
  Vector3 d;
  platform::Vec3Subtract(&d, &a, &b);
  return platform::Vec3Length(&d);
}

bool InUse(CUnit& u) { return u.GetMesh() || u.GetSpriteTexture(); }

// Tests the handle's sign and the empty marker first, so that neither reaches the sound system as
// a handle.
bool Playing(int32_t slot, int32_t handle) {
  return handle >= 0 && handle != kEngineSoundNone && (g_Sound.GetStatus(slot, handle) & 2) != 0;
}

// Stop, update or start one looped engine channel of a unit.
void DriveChannel(int32_t* handles, int32_t index, int32_t channel, int32_t volume, int32_t frequency, int32_t pan) {
  const int32_t slot = kEngineSlots[channel];
  int32_t& h = handles[channel];
  // At or below this level the loop is stopped instead of being kept running unheard. With no
  // attenuation, channel 3 gets there at td 3750, since -8 * 3750 = -30000.
  if (volume <= -30000) {
    g_BattlePart.StopUnitSound(index, channel);
  } else if (Playing(slot, h)) {
    g_Sound.SetVolume(slot, h, volume);
    g_Sound.SetFrequency(slot, h, frequency);
    g_Sound.SetPan(slot, h, pan);
  } else {
    int32_t d = g_Sound.Play(slot, 1, volume, pan, frequency);
    // A failed start is stored as the empty marker, so the next update finds nothing playing and
    // tries again.
    h = d >= 0 ? d : kEngineSoundNone;
  }
}

}  // namespace

void CBattlePart::UpdateEngineSounds(int32_t attenuation) {
  int32_t a = std::max(attenuation, 0);
  // Above 250 the value jumps past the 255 test in the loop below, which silences every aircraft.
  // 250 itself still plays, 2500 lower.
  if (a > 250) a = 1000;
  // Odd frames leave the channels as they are.
  if (stepFrame & 1) return;

  const bool eventLayer = eventMode != 0;
  const Vector3 camera{cameraPos.x, cameraPos.y, cameraPos.z};
  static float distance[kUnitPoolSize];
  // The four smallest of all slots; free slots above unitCount count 10000.
  float nearest[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
  // Insertion into a sorted list of four: a value below the current fourth replaces it and moves
  // up to its place. The negated test also turns a NaN distance away.
  auto keep = [&](float d) {
    if (!(d < nearest[3])) return;
    nearest[3] = d;
    for (int32_t k = 3; k > 0 && nearest[k] < nearest[k - 1]; --k) std::swap(nearest[k], nearest[k - 1]);
  };
  for (int32_t i = 0; i < std::min(4, kUnitPoolSize - unitCount); ++i) keep(10000.0f);
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    float d = 10000.0f;
    if (u.GetMesh() && (u.attributes & kUnitAttrAircraft) && u.enginePos.z != 0.0f &&
        ((u.flags & kUnitFlagEventLayer) != 0) == eventLayer)
      d = Distance(camera, u.GetWorldPosition());
    distance[i] = d;
    keep(d);
  }
  // Aircraft farther than the fourth smallest distance fall silent. With five at 50, 80, 120, 200
  // and 300 the limit is 200 and the last is cut; with only three in range the limit is 10000 and
  // all three pass. Equal distances can let more than four through.
  const float limit = nearest[3];

  // A focus outside the pool falls back to slot 0, so view always points at a unit.
  CUnit* view = focusUnit >= 0 && focusUnit < kUnitPoolSize ? &units[focusUnit] : &units[0];
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    if (!u.GetMesh() || !(u.attributes & kUnitAttrAircraft)) continue;
    const bool audible = u.state != 998 && u.state != 999 && u.enginePos.z != 0.0f && distance[i] <= limit &&
                         ((u.flags & kUnitFlagEventLayer) != 0) == eventLayer;
    // Silenced aircraft are stopped on all four channels, as the slot may have been the viewed one
    // or another before.
    if (a > 255 || !audible) {
      StopUnitSound(i, -1);
      continue;
    }
    const float speed = u.GetSpeed();
    float dt = 10000.0f;
    // Both formulas meet at speed 0.1, where the divisor is 1. Below it the sound fades as the
    // aircraft slows: at distance 60 and speed 0.05 the term is 50 / 0.5 = 100 instead of 50. At
    // exactly zero it keeps 10000, which puts every channel under the stop level.
    if (speed >= 0.1f)
      dt = distance[i] - 10.0f;
    else if (speed != 0.0f)
      dt = (distance[i] - 10.0f) / (speed * 10.0f);
    // A crawling aircraft's term overflows an integer; far below audible either way.
    if (!(dt <= 10000.0f)) dt = 10000.0f;
    // Nearer than 10 the term would turn negative and raise the volume above its base.
    if (dt < 0.0f) dt = 0.0f;
    const int32_t td = static_cast<int32_t>(dt);

    Vector3 p = u.GetWorldPosition(), dir = u.GetDirection(), ahead;
    platform::Vec3Add(&ahead, &p, &dir);
    // How much the gap to the listener shrinks when both move one step along their vectors:
    // positive while closing, negative while parting. It bends the frequency by a fifth of its
    // value, so r = 0.5 gives a factor of 1.1. In view modes 0 and 1 the viewed unit is its own
    // listener, both distances are zero and its pitch is not bent.
    float r;
    if (viewMode == 0 || viewMode == 1) {
      Vector3 f = view->GetWorldPosition(), fd = view->GetDirection(), fAhead;
      platform::Vec3Add(&fAhead, &f, &fd);
      r = Distance(p, f) - Distance(ahead, fAhead);
    } else {
      Vector3 m{cameraMotion.x, cameraMotion.y, cameraMotion.z}, cAhead;
      platform::Vec3Add(&cAhead, &camera, &m);
      r = Distance(p, camera) - Distance(ahead, cAhead);
    }
    const int32_t pan = g_Graphics.GetSoundPanAt(p.x, p.y, p.z);
    int32_t* handles = engineSoundHandles[i];

    // The viewed unit plays channels 0 to 2 and every other aircraft only channel 3. Each branch
    // stops the other's channels, otherwise a change of focus would leave both sets sounding.
    if (&u == view) {
      const float e = u.GetEngineLevel();
      const float k = r * 0.2f + 1.0f;
      int32_t v[3] = {0, 0, 0};
      if (viewMode == 0 || viewMode == 1) {
        v[0] = 800, v[1] = 700, v[2] = 400;
      } else if (viewMode == 5) {
        v[0] = 400, v[1] = 300, v[2] = 300;
      }
      // The three layers fade at different rates, 15, 40 and 100 per unit of td. In view mode 0
      // with td 100 and no attenuation they get -2300, -5000 and -10400. The frequency follows the
      // engine level: a level of 1 gives 0.7 * 20500 = 14350 before the bend.
      DriveChannel(handles, i, 0, td * -15 - v[0] - a * 10, platform::SaturateToInt32((e * 0.2f + 0.5f) * 20500.0f * k),
                   pan);
      DriveChannel(handles, i, 1, td * -40 - v[1] - a * 10 - 300,
                   platform::SaturateToInt32((e / 3.0f + 0.7f) * 20500.0f * k), pan);
      DriveChannel(handles, i, 2, td * -100 - v[2] - a * 10,
                   platform::SaturateToInt32((e / 3.0f + 0.5f) * 20500.0f * k), pan);
      StopUnitSound(i, 3);
    } else {
      // A power of 50 gives a base frequency of 10000, and r = 0.5 raises it to 11000.
      const float freq = static_cast<float>(u.definition.power * 100 + 5000) * (r * 0.2f + 1.0f);
      DriveChannel(handles, i, 3, -10 * a - 8 * td, platform::SaturateToInt32(freq), pan);
      for (int32_t c = 0; c < 3; ++c) StopUnitSound(i, c);
    }
  }
}

// A negative channel stops all four by calling itself once for each. An index outside the pool or
// a channel above 3 is ignored.
void CBattlePart::StopUnitSound(int32_t index, int32_t channel) {
  static constexpr int32_t kChannelSlots[4] = {9, 8, 10, 7};
  if (index < 0 || index >= kUnitPoolSize) return;
  if (channel < 0) {
    for (int32_t c = 0; c < 4; ++c) StopUnitSound(index, c);
    return;
  }
  if (channel > 3) return;
  int32_t& handle = engineSoundHandles[index][channel];
  if (handle == kEngineSoundNone) return;
  // The handle takes whatever Stop returns. One that is no longer playing keeps its old value
  // until DriveChannel starts the channel again.
  if (g_Sound.GetStatus(kChannelSlots[channel], handle) & 2) handle = g_Sound.Stop(kChannelSlots[channel], handle);
}

// Adds a definition to the game record and returns the notice bits: 4 for a weapon, 2 for a unit
// whose briefing name is already unlocked under another definition, 1 for a new name. The bits
// gather in unlockNotice, so a weapon after a new unit returns 5 if nothing cleared them between.
// 0 means nothing was added.
int32_t CBattlePart::ProvideWeapon(int32_t definition) {
  if (definition < 0 || definition >= kUnitDefinitionCount) {
    g_Log.Printf(999, "ProvideWeapon: definition %d out of range\n", definition);
    return 0;
  }
  if (demoMode || IdSetContains(g_GameRecord, static_cast<uint32_t>(definition))) return 0;
  const UnitDefinition& def = g_UnitDefinitions[definition];
  if (def.attributeBits & kUnitAttrWeapon) {
    unlockNotice |= 4;
  } else {
    bool known = false;
    // Has to run before IdSetAdd. Names are compared over the whole field at most, so one that
    // fills it needs no terminator.
    for (int32_t j = 0; j < kUnitDefinitionCount && !known; ++j)
      known = j != definition && IdSetContains(g_GameRecord, static_cast<uint32_t>(j)) &&
              std::strncmp(g_UnitDefinitions[j].briefingName, def.briefingName, sizeof def.briefingName) == 0;
    unlockNotice |= known ? 2 : 1;
  }
  IdSetAdd(g_GameRecord, static_cast<uint32_t>(definition));
  return unlockNotice;
}

void CBattlePart::GetStatus(MissionStatistics* out) {
  if (out) std::memcpy(out, &statistics, sizeof statistics);
}

// Returns the first unit found to be hit, which need not be the one nearest to s.
CUnit* CBattlePart::HitTestUnits(CUnit* skip, Vector3* point, Vector3* normal, const Vector3& s, const Vector3& e) {
  const float length = Distance(s, e);
  auto hits = [&](CUnit& u) {
    if (&u == skip || !(u.definition.attributeBits & kUnitAttrLarge) || !u.GetMesh() ||
        (u.attributes & kUnitAttrWeapon))
      return false;
    // No point of the segment is farther than its length from e, so a unit whose sphere stays
    // outside that reach cannot be touched. With length 10, radius 5 and a centre 20 from e, 20 -
    // 10 exceeds 5 and the costly test is skipped.
    if (u.GetRadius() < Distance(e, u.GetWorldPosition()) - length) return false;
    return u.HitTestSegment(point, normal, s.x, s.y, s.z, e.x, e.y, e.z, 8) != 0;
  };
  CUnit* found = nullptr;
  // A few large units are tested sooner than the units within the segment's reach are gathered;
  // with no lists kept every slot is visited either way.
  if (!g_UnitIndex.Active() || g_UnitIndex.Listed(CUnitIndex::kLarge) <= 64) {
    g_UnitIndex.ForEach(CUnitIndex::kLarge, unitCount, [&](int32_t i) {
      if (hits(units[i])) found = &units[i];
      return found == nullptr;
    });
    return found;
  }
  // The units within the segment's length of its end by their radius, in slot order.
  int16_t near[kUnitIndexSlots];
  const int32_t n = g_UnitIndex.Around(e, length, unitCount, near);
  for (int32_t k = 0; k < n; ++k)
    if (hits(units[near[k]])) return &units[near[k]];
  return nullptr;
}

// Like HitTestUnits, but ghosts are passed over as well and the result is the value from
// HitTestSegmentList, negative for no hit. unitOut is written only on a hit.
int32_t CBattlePart::HitTestUnitsList(CUnit* skip, Vector3* point, Vector3* normal, const Vector3* const* segments,
                                      CUnit** unitOut) {
  if (!segments || !segments[0] || !segments[1]) return -1;
  const Vector3& end = *segments[1];
  const float length = Distance(*segments[0], end);
  int32_t hit = -1;
  g_UnitIndex.ForEach(CUnitIndex::kLarge, unitCount, [&](int32_t i) {
    CUnit& u = units[i];
    if (&u == skip || !(u.definition.attributeBits & kUnitAttrLarge) || !u.GetMesh() ||
        (u.attributes & (kUnitAttrWeapon | kUnitAttrGhost)))
      return true;
    // Only the first two points set the reach here, with 5 added to the radius as slack.
    if (u.GetRadius() + 5.0f < Distance(end, u.GetWorldPosition()) - length) return true;
    hit = u.HitTestSegmentList(point, normal, segments);
    if (hit < 0) return true;
    if (unitOut) *unitOut = &u;
    return false;
  });
  return hit;
}

Vector3 CBattlePart::GetPlayerPosition(Vector3* out, Vector3* out2) { return units[0].GetWorldPosition(out, out2); }

int32_t CBattlePart::IsLocalUnit(int32_t networkId) {
  // The owner sits in the upper 16 bits: id 196615 is 3 * 65536 + 7, so it belongs to member 3.
  if (!networkGame) return 1;
  // Unsigned: the -1 of a unit outside network play is nobody's, not the -1 of no session.
  return static_cast<int32_t>(static_cast<uint32_t>(networkId) >> 16) == g_Session.GetOwnId() ? 1 : 0;
}

CUnit* CBattlePart::FindNearestEnemy(CUnit* unit) {
  if (!unit) return nullptr;
  const Vector3 pos = unit->GetWorldPosition();
  const bool layer = (unit->flags & kUnitFlagEventLayer) != 0;
  // Tells the index search whether a slot qualifies and how far it is. Units with side 0 or below
  // are never enemies, and both units must be on the same event layer.
  auto score = [&](int32_t i, int32_t* out) {
    CUnit& c = units[i];
    if (&c == unit || !c.GetMesh() || c.side <= 0 || c.side == unit->side || !(c.attributes & kUnitAttrTargetable) ||
        ((c.flags & kUnitFlagEventLayer) != 0) != layer)
      return false;
    *out = CUnitIndex::SearchDistance(pos, c.GetWorldPosition());
    return true;
  };
  const int32_t slot = g_UnitIndex.Nearest(pos, unitCount, 0, 100000, score);
  return slot >= 0 ? &units[slot] : nullptr;
}

int32_t CBattlePart::RemoveChildren(CUnit* unit) {
  if (!unit) return 0;
  // Marked first: releasing a child cuts the chain of its own children.
  static bool marked[kUnitPoolSize];
  for (int32_t i = 0; i < unitCount; ++i) marked[i] = units[i].HasAncestor(unit) != 0;
  int32_t count = 0;
  for (int32_t i = 0; i < unitCount; ++i) {
    if (!marked[i]) continue;
    // An aircraft's looped engine channels would otherwise play on.
    StopUnitSound(i, -1);
    // The qualified call runs the base class's Reset, whatever CUnit declares itself.
    units[i].CObject3D::Reset();
    ++count;
  }
  return count;
}

void CBattlePart::SetEventMode(int32_t mode) {
  // Only the change from a nonzero mode to 0 cleans up, so the old mode must be read before it is
  // overwritten below.
  if (eventMode != 0 && mode == 0) {
    for (int32_t i = 0; i < unitCount; ++i) {
      CUnit& u = units[i];
      // Weapons still attached to a parent stay, as do those of side 1; only loose ones are
      // released.
      if (InUse(u) && (u.attributes & kUnitAttrWeapon) && u.side != 1 && !u.CObject3D::GetParent())
        u.CObject3D::Reset();
    }
    g_Sound.Resume(CSound::kMusicSlot, 0);
    g_Sound.FadeTo(CSound::kMusicSlot, 0, 0, 60);
  }
  eventMode = mode;
}

void CBattlePart::SetFade(int32_t level, int32_t target, int32_t step) {
  // The overlay shows levels 0..255 and a step of 255 crosses them at once; the script's values
  // are held to that, so that the fade step's arithmetic cannot overflow. A negative step keeps
  // its sign: it moves as its size does and still holds the step against later writes.
  if (fadeLevel >= 0) fadeLevel = std::clamp(level, 0, 255);
  // A field already holding a negative value ignores the write. From non-negative fields, a call
  // with 300, 0, -5 stores 255, 0, -5; the next call can change level and target, but the step
  // stays -5.
  if (fadeTarget >= 0) fadeTarget = std::clamp(target, 0, 255);
  if (fadeStep >= 0) fadeStep = std::clamp(step, -255, 255);
}
