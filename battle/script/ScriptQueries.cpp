// The script commands that read or end the battle: finish, time, random numbers and queries.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/replay/Replay.h"
#include "battle/script/Script.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/input/Input.h"
#include "engine/input/PartButtons.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"

namespace {

// Unit rotations are in radians, while the script's registers hold whole degrees.
constexpr float kDegreesPerRadian = 57.29579f;

// Degrees brought into 0..359 without stepping through the turns one by one.
int32_t WrapDegrees(float degrees) {
  // The remainder takes the sign of the dividend, hence the correction: 725 gives 5, and -30 stays
  // -30 and becomes 330.
  int32_t v = SaturateToInt(degrees);
  int32_t r = v % 360;
  return r < 0 ? r + 360 : r;
}

// Script coordinates put the map's centre at (2500, 0, 2500).
platform::Vector3 MapCentre() {
  platform::Vector3 c{};
  g_Map.GetCentre(&c);
  return c;
}

// The offset is made whole first and the sum is formed in double, so a huge offset ends at the
// integer limit instead of overflowing when a is added.
int32_t AddSaturated(int32_t a, float b) { return SaturateToInt(static_cast<double>(SaturateToInt(b)) + a); }

}  // namespace

// A pool entry counts as a unit only while it has a mesh or a sprite texture. Every scan of the
// pool in these commands must ask this, since entries below unitCount can be empty.
bool CScript::InUse(const CUnit& u) { return u.GetMesh() != nullptr || u.GetSpriteTexture() != nullptr; }

// Event mode 0 selects the units without the event bit; any other mode, -1 included, selects those
// with it.
bool CScript::InLayer(const CUnit& u) const {
  bool eventUnit = (u.flags & 0x1000000) != 0;
  return eventMode_ != 0 ? eventUnit : !eventUnit;
}

// The layer is not looked at, so an event unit can be found from the ordinary layer and the
// reverse. With several live units of one label the lowest pool index wins.
int CScript::FindLiveLabel(int32_t label) const {
  for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
    CUnit& u = g_BattlePart.units[i];
    if (u.label == label && InUse(u) && u.GetHpRatio() > 0) return i;
  }
  return -1;
}

int CScript::FirstInLayer(int32_t label) const {
  for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
    const CUnit& u = g_BattlePart.units[i];
    if (u.label == label && InUse(u) && InLayer(u)) return i;
  }
  return -1;
}

// The scan cannot stop at a match, because a later unit may carry the same label.
int CScript::LastInLayer(int32_t label) const {
  int last = -1;
  for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
    const CUnit& u = g_BattlePart.units[i];
    if (u.label == label && InUse(u) && InLayer(u)) last = i;
  }
  return last;
}

// ---- flow that touches the battle ----

void CScript::CmdFinish() {
  // Cleared up front, so a stage follows only when NEXTSTAGE with a valid number sets it below.
  g_BattlePart.nextStage = 0;
  const char* word = Tok(1);
  int32_t code = 0;
  if (!std::strcmp(word, "CLEAR")) {
    code = 1;
  } else if (!std::strcmp(word, "TIMEUP")) {
    code = 2;
  } else if (!std::strcmp(word, "FAILED")) {
    code = 3;
  } else if (!std::strcmp(word, "NEXTSTAGE")) {
    // The end code is the same as for CLEAR; nextStage alone tells the two apart.
    code = 1;
    // When a retry was offered or in demo mode the stage number is not even read, and the mission
    // ends as a plain clear.
    if (!g_BattlePart.retryOffered && !g_BattlePart.demoMode) {
      int32_t next = LiteralInt(2);
      // Only a package mission can follow.
      if (next >= 1 && next < 40)
        g_BattlePart.nextStage = next;
      else
        missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(2), Src());
    }
  } else {
    missionLog.Printf(0, "ERR-> 不正なパラメータ指定[%s]：{%s}\n", word, Src());
  }
  // An unknown word is logged but still stores code 0, and the thread waits 600 frames, ten
  // seconds, like after any other ending.
  g_BattlePart.endCode = code;
  Wait(600);
}

// The operand is in seconds and the limit in frames, so 180 gives 10800. Multiplying in double
// lets a very large operand saturate rather than overflow.
void CScript::CmdSetTime() { g_BattlePart.timeLimit = SaturateToInt(static_cast<double>(LiteralInt(1)) * 60.0); }

void CScript::CmdRand() {
  int32_t n = LiteralInt(1);
  // Zero would divide by zero in the remainder below, so zero and negative operands become a
  // choice between two values.
  if (n <= 0) n = 2;
  Frame().regs[0] = vke::rand() % n;
}

// ---- queries ----

void CScript::CmdGetStatus() {
  // One snapshot is taken before the key is known, and the first nine counters keys and their
  // _DESTROYED forms are then matched by building each name from the two tables.
  MissionStatistics stats{};
  g_BattlePart.GetStatus(&stats);
  const char* key = Tok(1);
  int32_t* r = Frame().regs;
  static const char* const kGroups[] = {"ENEMY", "TARGET", "FRIEND"};
  static const char* const kKinds[] = {"ALL_", "AIR_", "GROUND_"};
  for (int g = 0; g < 3; ++g) {
    for (int k = 0; k < 3; ++k) {
      char alive[32], destroyed[48];
      std::snprintf(alive, sizeof alive, "%s%s", kKinds[k], kGroups[g]);
      std::snprintf(destroyed, sizeof destroyed, "%s_DESTROYED", alive);
      if (!std::strcmp(key, alive)) {
        // Each group has nine counters in rows of three. GROUND_TARGET has g = 1 and k = 2, which
        // gives 9 + 3 + 2 = 14, and its _DESTROYED form reads the next row, 17.
        r[0] = stats.counters[g * 9 + 1 * 3 + k];
        return;
      }
      if (!std::strcmp(key, destroyed)) {
        r[0] = stats.counters[g * 9 + 2 * 3 + k];
        return;
      }
    }
  }
  if (!std::strcmp(key, "REST_TIME")) {
    // Whole seconds, with the rest dropped: 119 frames read as 1.
    r[0] = g_BattlePart.timeLimit / 60;
  } else if (!std::strcmp(key, "PROGRESS_TIME")) {
    r[0] = g_BattlePart.elapsedFrames / 60;
  } else if (!std::strcmp(key, "PLAYERS_WEAPON")) {
    r[0] = g_BattlePart.aircraftId;
    for (int i = 0; i < 3; ++i) r[1 + i] = g_BattlePart.weapons[i];
  } else if (!std::strcmp(key, "ALL_LABEL") || !std::strcmp(key, "DAMAGE_LABEL")) {
    // Only two keys reach this branch, so the first letter is enough to tell them apart.
    bool damage = key[0] == 'D';
    r[0] = 0;
    if (Tok(2)[0] != 'L') {
      missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(2), Src());
      return;
    }
    int32_t label = LabelOperand(2);
    int64_t sum = 0;
    for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
      const CUnit& u = g_BattlePart.units[i];
      // Written as a negated comparison, the test also skips a unit whose ratio is not a number.
      // The layer plays no part here.
      if (u.label != label || !InUse(u) || !(u.GetHpRatio() > 0)) continue;
      // DAMAGE_LABEL adds up lost hit points: live units at 70 of 100 and 50 of 50 give 30.
      // ALL_LABEL counts units instead, leaving out those with a negative side or flag 0x1. The
      // 64-bit sum cannot overflow over the pool.
      if (damage)
        sum += int64_t{u.maxHp} - u.hp;
      else if (u.side >= 0 && !(u.flags & 0x1))
        ++sum;
    }
    r[0] = SaturateToInt(static_cast<double>(sum));
  } else if (!std::strcmp(key, "DAMAGE_PLAYER")) {
    const CUnit& p = g_BattlePart.units[0];
    // The player's loss in percent, so a ratio of 0.75 gives 25, but it reads 0 as long as no
    // attacker is recorded, whatever the hit points.
    r[0] = p.lastAttacker ? 100 - SaturateToInt(p.GetHpRatio() * 100.0f) : 0;
  } else if (!std::strcmp(key, "LEVEL")) {
    r[0] = g_GameRecord.difficulty;
  } else if (!std::strcmp(key, "NETWORK_ID")) {
    // The session keeps its own id after it closes, so only a network battle is inside one.
    r[0] = g_BattlePart.networkGame ? g_Session.GetOwnId() : -1;
  } else if (!std::strcmp(key, "NETWORK_NUM")) {
    SessionMember members[kSessionMembers];
    // The table is filled only to get the count; its entries are dropped.
    r[0] = g_Session.GetMemberTable(members);
  } else {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", key, Src());
  }
}

void CScript::CmdGetPos() {
  int32_t* r = Frame().regs;
  // All eight registers are cleared, so a bad operand or an unfound label leaves zeros, and
  // registers 6 and 7 lose their old values even on success.
  std::memset(r, 0, sizeof(int32_t) * kScriptRegisters);
  if (Tok(1)[0] != 'L') {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  int32_t label = LabelOperand(1);
  int found = FindLiveLabel(label);
  if (found < 0) {
    missionLog.Printf(0, "ERR-> Label[%d]は該当ユニットが見つからない：{%s}\n", label, Src());
    return;
  }
  CUnit& u = g_BattlePart.units[found];
  platform::Vector3 p = u.GetWorldPosition();
  platform::Vector3 c = MapCentre();
  platform::Vector3 a = u.GetRotation();
  // The inverse of the shift that placing commands make: a unit whose x is 300 above the centre's
  // reads 2800.
  r[0] = AddSaturated(2500, p.x - c.x);
  r[1] = SaturateToInt(p.y - c.y);
  r[2] = AddSaturated(2500, p.z - c.z);
  r[3] = WrapDegrees(a.x * kDegreesPerRadian);
  // The script's heading turns the other way from the unit's, so 90 degrees reads as 270; an angle
  // of 0 gives 360, which wraps back to 0.
  r[4] = WrapDegrees(360.0f - a.y * kDegreesPerRadian);
  r[5] = WrapDegrees(a.z * kDegreesPerRadian);
}

// Works out the angles from the unit's forward and up directions in the world instead of reading
// its stored rotation as CmdGetPos does. Registers past the third are left alone.
void CScript::CmdGetRotAbs() {
  int32_t* r = Frame().regs;
  std::memset(r, 0, sizeof(int32_t) * 3);
  if (Tok(1)[0] != 'L') {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  int32_t label = LabelOperand(1);
  int found = FindLiveLabel(label);
  if (found < 0) {
    missionLog.Printf(0, "ERR-> Label[%d]は該当ユニットが見つからない：{%s}\n", label, Src());
    return;
  }
  CUnit& u = g_BattlePart.units[found];
  platform::Vector3 p = u.GetWorldPosition();
  platform::Vector3 f{}, up{}, a{};
  u.LocalToWorld(&f, 0, 0, 1);
  u.LocalToWorld(&up, 0, 1, 0);
  // LocalToWorld gives points, so the unit's position is taken off to leave pure directions for
  // VectorsToAngles.
  f = {f.x - p.x, f.y - p.y, f.z - p.z};
  up = {up.x - p.x, up.y - p.y, up.z - p.z};
  VectorsToAngles(&a, &f, &up);
  r[0] = WrapDegrees(a.x * kDegreesPerRadian);
  r[1] = WrapDegrees(360.0f - a.y * kDegreesPerRadian);
  r[2] = WrapDegrees(a.z * kDegreesPerRadian);
}

void CScript::CmdGetLength() {
  int32_t* r = Frame().regs;
  bool firstLabelled = Tok(1)[0] == 'L';
  if (!firstLabelled) missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
  if (Tok(2)[0] != 'L') {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(2), Src());
    return;
  }
  int32_t a = LabelOperand(1), b = LabelOperand(2);
  platform::Vector3 p{};
  if (firstLabelled) {
    int found = FindLiveLabel(a);
    if (found >= 0) p = g_BattlePart.units[found].GetWorldPosition();
  }
  if (p.x == 0 && p.y == 0 && p.z == 0)
    missionLog.Printf(0, "ERR-> Label[%d]は該当ユニットが見つからない：{%s}\n", a, Src());
  // No distance is negative, so -1 marks "nothing measured yet": the first match replaces it,
  // later ones only when nearer, and -1 left at the end tells the script that no live unit has the
  // second label.
  r[0] = -1;
  for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
    CUnit& u = g_BattlePart.units[i];
    if (u.label != b || !InUse(u) || !(u.GetHpRatio() > 0)) continue;
    // Each unit measured adds its own cost: 25 matching units draw 100 units of work, and entries
    // skipped above draw nothing here.
    Charge(4);
    platform::Vector3 q = u.GetWorldPosition();
    float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    int32_t d = SaturateToInt(std::sqrt(dx * dx + dy * dy + dz * dz));
    if (r[0] < 0 || r[0] > d) r[0] = d;
  }
  if (r[0] < 0) missionLog.Printf(0, "ERR-> Label[%d]は該当ユニットが見つからない：{%s}\n", b, Src());
}

// Only the first unit of the layer with the label is read, and its hit points are not checked.
// When none matches the six registers stay 0, without a log line.
void CScript::CmdGetAmmo() {
  int32_t* r = Frame().regs;
  std::memset(r, 0, sizeof(int32_t) * 6);
  int32_t label = LabelOperand(1);
  for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
    const CUnit& u = g_BattlePart.units[i];
    if (u.label != label || !InUse(u) || !InLayer(u)) continue;
    for (int k = 0; k < 3; ++k) {
      r[k] = u.ammo[k].count;
      // The maximum is given only for a weapon whose pylon bit is set: with bits 5, registers 3
      // and 5 are filled and register 4 stays 0.
      if (u.definition.pylonBits & (1 << k)) r[3 + k] = u.ammo[k].max;
    }
    return;
  }
}

// Looks at every unit of the label in the layer and keeps the highest indicator in register 0,
// with that unit's details in the registers after it.
void CScript::Indicator(int which) {
  int32_t* r = Frame().regs;
  // The gun-range query clears register 0 alone, so registers 1 to 3 keep what they held when no
  // unit matches.
  std::memset(r, 0, sizeof(int32_t) * (which == 5 ? 1 : 5));
  int32_t label = LabelOperand(1);
  for (int i = 0; i < g_BattlePart.unitCount && i < kUnitPoolSize; ++i) {
    const CUnit& u = g_BattlePart.units[i];
    if (u.label != label || !InUse(u) || !InLayer(u)) continue;
    int32_t v = 0;
    switch (which) {
      case 0: v = u.foxIndicator; break;
      case 1: v = u.hitIndicator; break;
      case 2: v = u.killIndicator; break;
      case 3: v = u.missIndicator; break;
      case 4: v = u.lockIndicator; break;
      default: v = u.flightWord; break;
    }
    // Details are also taken while register 0 is still 0. With indicators 0, 3 and 2 the first
    // unit fills them, the second replaces them and the third is skipped; between equal values
    // above 0 the earlier unit stays.
    if (r[0] < v) {
      r[0] = v;
    } else if (r[0] != 0) {
      continue;
    }
    switch (which) {
      case 1:
      case 2:
        r[1] = u.lastHitKind;
        r[2] = u.lastHitLabel;
        r[3] = u.lastHitIndex;
        // Only the hit query reports damage; for the destroy query register 4 stays at the 0 set
        // above.
        if (which == 1) r[4] = u.lastHitDamage;
        break;
      case 3: break;
      default:
        for (int k = 0; k < 3; ++k) r[1 + k] = u.fireData[k];
        break;
    }
  }
}

void CScript::CmdGetFox() { Indicator(0); }
void CScript::CmdGetHit() { Indicator(1); }
void CScript::CmdGetDestroy() { Indicator(2); }
void CScript::CmdGetMiss() { Indicator(3); }
void CScript::CmdGetLock() { Indicator(4); }
void CScript::CmdGetGunRange() { Indicator(5); }

void CScript::CmdGetClearTime() {
  int32_t m = LiteralInt(1);
  // A negative operand means the mission being played. The range test comes after this, because
  // missionIndex itself may lie outside the campaign table, and then the registers stay unchanged.
  if (m < 0) m = g_BattlePart.missionIndex;
  if (m < 0 || m >= kCampaignMissions) return;
  int32_t* r = Frame().regs;
  // Registers 0 to 3 take clear times and 4 to 7 the perfect ones, in whole seconds. The fill
  // below runs from the hard end so that a time passes over several gaps: 0, 0, 95, 80 becomes 95,
  // 95, 95, 80.
  for (int d = 0; d < 4; ++d) {
    r[d] = g_GameRecord.bestTimes[m][d].clearFrames / 60;
    r[4 + d] = g_GameRecord.bestTimes[m][d].perfectFrames / 60;
  }
  // A difficulty never cleared shows the time of the next harder one.
  for (int base : {0, 4})
    for (int d = 2; d >= 0; --d)
      if (r[base + d] == 0) r[base + d] = r[base + d + 1];
  missionLog.Printf(0, "MSG-> クリアタイム[%ds/%ds/%ds]敵殲滅[%ds/%ds/%ds]：{%s}\n", r[0], r[1], r[2], r[4], r[5], r[6],
                    Src());
}

// Chooses one of three sources for a button: the script's own replay frame when the player is not
// controlled, the recording during playback, or the live devices.
void CScript::Pad(bool pressed) {
  static const struct {
    const char* name;
    int32_t button;
  } kButtons[] = {{"PAD_UP", 0},  {"PAD_DOWN", 1},     {"PAD_LEFT", 2},    {"PAD_RIGHT", 3},   {"PAD_MISSILE", 8},
                  {"PAD_GUN", 9}, {"PAD_TARGET1", 12}, {"PAD_WEAPON", 13}, {"PAD_TARGET2", 14}};
  int32_t b = -1;
  for (const auto& k : kButtons)
    if (!std::strcmp(k.name, Tok(1))) b = k.button;
  if (b < 0) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  int32_t* r = Frame().regs;
  const CUnit& player = g_BattlePart.units[0];
  // The same test as InUse and InLayer together: the player's unit must exist and belong to the
  // layer the script works on.
  const bool controlled = (player.GetMesh() || player.GetSpriteTexture()) && InLayer(player);
  // Only buttons 8 to 23 go through OwnPadFrame; the four directions fall through to the recording
  // or the live devices even without a controlled player.
  if (!controlled && b >= 8 && b <= 23) {
    r[0] = OwnPadFrame(pressed)[b] ? 128 : 0;
    return;
  }
  if (g_BattlePart.replayPlayback) {
    int32_t held[32] = {}, press[32] = {};
    int8_t analog[4] = {};
    platform::Vector3 position{};
    g_Replay.ReadFrame(held, press, analog, &position);
    r[0] = (pressed ? press : held)[b] ? 128 : 0;
    return;
  }
  // The recording holds no press while the player's state is younger than 6 steps, so live
  // play reads none either.
  if (b >= 8 && b <= 23 && g_BattlePart.units[0].userCounter < 6) {
    r[0] = 0;
    return;
  }
  // A device number out of range falls back to 0, which the test below takes as "no game pad",
  // leaving the keyboards alone.
  int32_t pad = g_Settings.padDevice;
  if (pad < 0 || pad >= kInputDevices) pad = 0;
  auto test = [&](int32_t device, int32_t button) {
    return pressed ? g_Input.IsPressed(device, button) : g_Input.IsDown(device, button);
  };
  int32_t v = test(kInputKeyboards, b);
  if (pad != 0) {
    v |= test(pad, b);
    // A direction has a second button four places up, so 0 also answers to 4. It counts on the
    // game pad only, and sets the full 128.
    if (b < 4 && test(pad, b + 4)) v = 128;
  }
  r[0] = v;
}

// A step in which the player's control routine does not run (the event layer, or no player)
// records no input, so the script's queries take a replay frame of their own, once in the step:
// live they record what they read, in playback they play it.
const int32_t* CScript::OwnPadFrame(bool pressed) {
  // The step fills the upper half and the frame the lower. The cast to unsigned matters: a
  // negative frame would otherwise extend its sign over the step's bits.
  const int64_t stamp = (int64_t{g_BattlePart.step} << 32) | static_cast<uint32_t>(g_BattlePart.stepFrame);
  // Later queries in the same step find the stamp unchanged and reuse the stored input, so the
  // replay moves by one frame however many queries the threads make.
  if (padFrameStamp_ != stamp) {
    padFrameStamp_ = stamp;
    int8_t analog[4] = {};
    if (g_BattlePart.replayPlayback) {
      // Past the recording's end nothing is held.
      std::memset(padHeld_, 0, sizeof padHeld_);
      std::memset(padPressed_, 0, sizeof padPressed_);
      g_Replay.PlayFrame(padHeld_, padPressed_, analog);
    } else {
      // The buttons as the screens read them: the keyboards with the settings' game pad.
      PartButtons b;
      static_assert(sizeof b.held == sizeof padHeld_ && sizeof b.pressed == sizeof padPressed_);
      ReadPartButtons(b);
      std::memcpy(padHeld_, b.held, sizeof padHeld_);
      std::memcpy(padPressed_, b.pressed, sizeof padPressed_);
      const platform::Vector3 p = g_BattlePart.units[0].GetPosition();
      // Held and pressed states are recorded together whichever was asked for, since a later query
      // in the step may want the other.
      g_Replay.RecordFrame(padHeld_, padPressed_, analog, p.x, p.y, p.z);
    }
  }
  // The result points into the script's own arrays of 32 entries, which the first query of a later
  // step overwrites, so it must not be kept.
  return pressed ? padPressed_ : padHeld_;
}

void CScript::CmdGetPadNow() { Pad(false); }
void CScript::CmdGetPadTrg() { Pad(true); }
