// The battle's network messages: each member owns the units it creates and sends their states;
// the others show them as remote units that follow those states. Everything received is
// outside input: a record counts only when its unit's owner is the message's source.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/world/BattlePart.h"
#include "battle/world/NetworkRecords.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/system/Bytes.h"
#include "platform/system/Encoding.h"

using platform::Vector3;

// Running totals per cause. Drop adds to them and LogDrops reports only their growth, so they are
// not cleared between log lines.
NetworkDropCounts g_NetworkDrops;

namespace {

// Splits the two passes of SendNetworkState: definitions with this style bit travel as sprite
// objects, those without it as unit states, so no unit goes out in both forms.
constexpr int32_t kSpriteStyleBit = 0x40;
constexpr uint32_t kNoNetwork = kUnitAttrNoNetwork;
// Compared with both the record's name and the own team in ReceiveUnitState; a match on either
// side makes the unit friendly.
constexpr char kSpectator[] = "観戦中";

// Lookups test this together with the id, so a slot without mesh and sprite texture is not found
// even if it still holds a network id.
bool InUse(const CUnit& u) { return u.GetMesh() != nullptr || u.GetSpriteTexture() != nullptr; }

// A launch velocity gets this test alone; positions must also pass NearField.
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A peer's position this far beyond the field is no place in the battle, only a way to push
// distances past what sound volumes, pans and integer conversions hold. The margin is wide: a
// unit that has flown out of the field and turns back stays well inside it.
constexpr float kFieldReach = 100000.0f;
// A box test, axis by axis, not a distance: a point 90000 off on all three axes still passes.
bool Within(const Vector3& v, const Vector3& from) {
  return std::fabs(v.x - from.x) <= kFieldReach && std::fabs(v.y - from.y) <= kFieldReach &&
         std::fabs(v.z - from.z) <= kFieldReach;
}
// A world position near the field; one relative to a parent (local) also near its parent.
bool NearField(const Vector3& v, bool local) {
  return Within(v, g_Map.GetCentre(nullptr)) || (local && Within(v, Vector3{0, 0, 0}));
}

void CopyName(char* dst, size_t cap, const char* src) { platform::CopyTextBounded(dst, cap, src); }

// The own member's id and team, read from the session once per drain.
struct DrainMember {
  // While true, OwnId and OwnTeam answer from the two fields below instead of asking the session
  // for each record.
  bool held = false;
  int32_t own = -1;
  char team[64] = {};
};
DrainMember g_DrainMember;

int32_t OwnId() { return g_DrainMember.held ? g_DrainMember.own : g_Session.GetOwnId(); }

// held is cleared first and set last, so the copy is used only once own and team are both filled.
// ReceiveNetwork turns it on with the first message it pops and off after the loop.
void HoldDrainMember(bool on) {
  DrainMember& d = g_DrainMember;
  d.held = false;
  if (!on) return;
  d.own = g_Session.GetOwnId();
  const char* team = g_Session.GetMemberTeamOrName(d.own);
  CopyName(d.team, sizeof d.team, team ? team : "");
  d.held = true;
}

const char* OwnTeam() {
  if (g_DrainMember.held) return g_DrainMember.team;
  const char* team = g_Session.GetMemberTeamOrName(g_Session.GetOwnId());
  return team ? team : "";
}

// A cause outside the table is ignored rather than written past the array. The result is 0 either
// way.
int32_t Drop(int32_t cause) {
  if (cause >= 0 && cause < NetworkDropCounts::kCauses) ++g_NetworkDrops.counts[cause];
  return 0;
}

// A flood of bad messages must not flood the log: the drops since the last line are written at
// most once per 60 drains (a second of battle), counted in drains so that no clock is read.
struct DropLog {
  int32_t logged[NetworkDropCounts::kCauses] = {};
  // Starts at the limit, so the first drops of a run are logged by the drain that saw them.
  int32_t drainsSince = 60;
};
DropLog g_DropLog;

void LogDrops() {
  DropLog& l = g_DropLog;
  // After a line the next 59 calls return here and the 60th compares again. While nothing is
  // dropped the counter is not set back, so a drop after a quiet spell is logged at once.
  if (++l.drainsSince < 60) return;
  int32_t d[NetworkDropCounts::kCauses];
  bool any = false;
  for (int32_t c = 0; c < NetworkDropCounts::kCauses; ++c) {
    // With 7 drops counted and 5 already logged, 2 are reported.
    d[c] = g_NetworkDrops.counts[c] - l.logged[c];
    // The tests reset the counts: start again from there.
    if (d[c] < 0) d[c] = g_NetworkDrops.counts[c];
    any |= d[c] != 0;
    l.logged[c] = g_NetworkDrops.counts[c];
  }
  if (!any) return;
  l.drainsSince = 0;
  // The labels follow the order of the cause indices, so a change to the causes in
  // NetworkDropCounts needs the text and the arguments changed with it.
  g_Log.Printf(1,
               "受信メッセージを破棄しました：ID %d 所有者 %d 定義 %d 数値 %d 値 %d 長さ %d ユニット %d 親 %d "
               "満杯 %d 種別 %d\n",
               d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9]);
}

void ShowNotice(const char* title, const char* text, int32_t steps) {
  CMsgWindow* w = g_MsgWindows.OpenMessage(11, title, text, steps);
  if (w) w->SetColors(0xFFFFFF, 0xFFFF80);
}

// A member's name for the notices, bounded.
void MemberName(char* out, size_t cap, int32_t member) {
  const char* n = g_Session.GetMemberName(member);
  CopyName(out, cap, n ? n : "");
}

}  // namespace

// Finds the pool slot of a network id during a drain. Its entries are hints: Find checks the slot
// against the unit and falls back to ScanNetworkUnit when they disagree. ReceiveNetwork rebuilds
// it when it pops its first message and stops it after its last.
CNetworkIdIndex g_NetworkIdIndex;

// The reference answer the index has to reproduce: the lowest slot in use with this id. Negative
// ids find nothing, so units without a network id are not matched.
CUnit* ScanNetworkUnit(int32_t id) {
  CBattlePart& b = g_BattlePart;
  if (id < 0) return nullptr;
  for (int32_t i = 0; i < b.unitCount && i < kUnitPoolSize; ++i)
    if (b.units[i].networkId == id && InUse(b.units[i])) return &b.units[i];
  return nullptr;
}

namespace {

// The product's high bits: its low ones would ignore the owner, the id's high half.
uint32_t Spread(int32_t id) { return (static_cast<uint32_t>(id) * 2654435761u) >> 18; }

}  // namespace

// Linear probing: returns the entry holding id, or the first free one, where it would go. The loop
// ends because Store keeps a quarter of the table free. Entries are not taken out singly, since a
// hole would cut off the ids stored behind it.
int32_t CNetworkIdIndex::Probe(int32_t id) const {
  // A 32-bit product shifted right by 18 leaves 14 bits, 0 to 16383, which must be exactly the
  // table's range.
  static_assert(kEntries == 1 << (32 - 18));
  uint32_t k = Spread(id);
  while (ids_[k] != id && ids_[k] != -1) k = (k + 1) & (kEntries - 1);
  return static_cast<int32_t>(k);
}

// Adds the id, or replaces the slot of one already there; only a new id counts towards the fill
// limit.
void CNetworkIdIndex::Store(int32_t id, int32_t slot) {
  const int32_t k = Probe(id);
  if (ids_[k] == -1) {
    // Kept below three quarters full; past that the drain goes on by scanning.
    if (used_ >= kEntries * 3 / 4) {
      // With 16384 entries this happens at 12288 ids. Find then scans and Note does nothing until
      // the next Rebuild.
      live_ = false;
      return;
    }
    ids_[k] = id;
    ++used_;
  }
  slots_[k] = static_cast<int16_t>(slot);
}

// Starts from an empty table, so an index that had filled up gets another chance. The serial and
// the unit count are remembered as the marks CatchUp compares with.
void CNetworkIdIndex::Rebuild() {
  CBattlePart& b = g_BattlePart;
  for (int32_t& v : ids_) v = -1;
  used_ = 0;
  live_ = enabled_;
  builtSerial_ = b.networkSerial;
  builtCount_ = b.unitCount;
  if (!live_) return;
  // Downwards, so that the lowest slot of an id is the one stored last.
  for (int32_t i = (b.unitCount < kUnitPoolSize ? b.unitCount : kUnitPoolSize) - 1; i >= 0; --i) {
    const CUnit& u = b.units[i];
    if (u.networkId >= 0 && InUse(u)) Store(u.networkId, i);
  }
}

// Every unit the pool allocates takes the next serial of the own member: the ids it may have
// given since are answered by the scan until looked up once.
void CNetworkIdIndex::CatchUp() {
  // Slots above the count at the build were not looked at.
  if (g_BattlePart.unitCount > builtCount_) return Rebuild();
  const int32_t now = g_BattlePart.networkSerial;
  // With serial 100 at the build and 103 now, three ids were handed out: 100, 101 and 102.
  const int32_t fresh = now - builtSerial_;
  if (fresh == 0) return;
  // A serial that went backwards, or more than 64 new ids, is answered with a full rebuild instead
  // of single entries.
  if (fresh < 0 || fresh > 64) return Rebuild();
  builtSerial_ = now;
  const int32_t own = g_Session.GetOwnId();
  if (own < 0) return;
  // For member 2 and serial 100 the id is 2 * 65536 + 100 = 131172. Storing kUnknown also
  // overwrites an earlier kAbsent, so a unit created after a failed lookup is still found. The
  // loop stops if Store gives the index up.
  for (int32_t serial = now - fresh; serial < now && live_; ++serial) Store((own << 16) | (serial & 0xFFFF), kUnknown);
}

// Gives what ScanNetworkUnit would give, mostly without the scan. live_ is tested again after
// CatchUp, which may have switched the index off.
CUnit* CNetworkIdIndex::Find(int32_t id) {
  if (id < 0) return nullptr;
  if (live_) CatchUp();
  if (!live_) return ScanNetworkUnit(id);
  CBattlePart& b = g_BattlePart;
  const int32_t k = Probe(id);
  // No entry can mean no unit only because new ids are entered as they appear: own ones by
  // CatchUp, received ones by Note. Code that sets a networkId during a drain must call Note.
  if (ids_[k] == -1) return nullptr;
  const int32_t slot = slots_[k];
  if (slot == kAbsent) return nullptr;
  // Units are released and renumbered while the drain runs, so the stored slot counts only if the
  // unit there still has this id and is in use.
  if (slot >= 0 && slot < b.unitCount && b.units[slot].networkId == id && InUse(b.units[slot])) return &b.units[slot];
  // Unknown, released, or given another id since.
  CUnit* u = ScanNetworkUnit(id);
  // A miss is kept as kAbsent, so further records naming the same missing unit do not scan the
  // pool again.
  slots_[k] = static_cast<int16_t>(u ? u - b.units : kAbsent);
  return u;
}

// To be called right after a unit's networkId is set, as it reads the id from the unit. Keeps the
// entry on the lowest slot, as the scan would.
void CNetworkIdIndex::Note(CUnit* u) {
  CBattlePart& b = g_BattlePart;
  if (!live_ || !u || u->networkId < 0) return;
  const int32_t id = u->networkId;
  const int32_t slot = static_cast<int32_t>(u - b.units);
  if (slot < 0 || slot >= kUnitPoolSize) return;
  const int32_t k = Probe(id);
  // Nobody held the id so far, so this slot is the answer.
  if (ids_[k] != id || slots_[k] == kAbsent) return Store(id, slot);
  const int32_t held = slots_[k];
  // Left for the scan in Find, which will see this unit too.
  if (held == kUnknown) return;
  const bool heldValid = held < b.unitCount && b.units[held].networkId == id && InUse(b.units[held]);
  // A stale entry may hide a slot between it and this one: the scan answers.
  if (!heldValid) return Store(id, kUnknown);
  // With 40 stored, slot 12 replaces it and slot 50 does not.
  if (slot < held) Store(id, slot);
}

CUnit* CBattlePart::FindNetworkUnit(int32_t id) { return g_NetworkIdIndex.Find(id); }

// Adds the network part to the world hash. Outside a network game not even the section name goes
// in. The ids are hashed for all slots below the count, free ones included, so a leftover id
// changes the hash as well.
void HashNetworkState(CWorldHash* hash) {
  CBattlePart& b = g_BattlePart;
  if (!b.networkGame) return;
  hash->Section("network");
  hash->I32(b.networkSerial);
  for (int32_t f : b.memberFrames) hash->I32(f);
  for (int32_t i = 0; i < b.unitCount && i < kUnitPoolSize; ++i) hash->I32(b.units[i].networkId);
}

// Sends the own units as batches of records and returns how many records went out. Unit states go
// first; the sprite objects follow only in a full round. The two kinds share one buffer, so each
// pass ends with a flush: a message holds records of one type and size.
int32_t CBattlePart::SendNetworkState(int32_t partial) {
  const int32_t own = g_Session.GetOwnId();
  // Also holds a full batch of sprite objects, so kNetSpriteSize must not exceed kNetStateSize.
  uint8_t payload[kNetStateSize * kNetRecordsPerMessage];
  int32_t inMessage = 0, sent = 0;
  // Sends nothing for an empty batch, so the closing flush of a pass is harmless when the last
  // batch was just full.
  auto flush = [&](int32_t type, int32_t size) {
    if (inMessage > 0) g_Session.Send(-1, -1, type, kNetMask, payload, inMessage * size);
    inMessage = 0;
  };

  for (int32_t i = 0; i < unitCount && i < kUnitPoolSize; ++i) {
    CUnit& u = units[i];
    if (!InUse(u)) continue;
    const int32_t id = u.networkId;
    // Only the owner reports a unit; one received from another member is not passed on, and
    // receivers would refuse it as kNotOwner.
    if (!NetIdValid(id) || NetOwner(id) != own) continue;
    if (u.definitionId < 0 || u.definitionId >= kUnitDefinitionCount) continue;
    if (g_UnitDefinitionFiles[u.definitionId].textureStyle & kSpriteStyleBit) continue;
    // A partial round leaves out units that have a parent when neither the unit nor that parent
    // has serial 0. Units without a parent, and those whose parent has serial 0, still go.
    if (partial && NetSerial(id) != 0 && u.parent && NetSerial(u.parent->networkId) != 0) continue;
    if (u.state == kStateSuspended || (u.attributes & kNoNetwork)) continue;
    if (u.definition.attributeBits & kUnitAttrGunShell) continue;
    const bool fightable = (u.attributes & 0x13) != 0;
    // A weapon counts here only once its state is above 1; otherwise it needs one of the attribute
    // bits tested above.
    const bool flyingWeapon = (u.attributes & kUnitAttrWeapon) && u.state > 1;
    if (!fightable && !flyingWeapon) continue;

    NetUnitState s{};
    s.id = id;
    s.targetId = u.target ? u.target->networkId : -1;
    // The scene node's parent, not u.parent, because it decides what the position is relative to.
    // AttachNetworkParent restores this same link on the receiving side.
    CObject3D* nodeParent = u.CObject3D::GetParent();
    s.parentId = nodeParent ? static_cast<CUnit*>(nodeParent)->networkId : -1;
    s.frame = static_cast<uint16_t>(memberFrames[own >= 0 && own < kSessionMemberSlots ? own : 0]);
    s.state = static_cast<int16_t>(u.state);
    s.flags = static_cast<int16_t>(u.flags & 0xFFFF);
    s.definition = static_cast<int16_t>(u.definitionId);
    // Relative to the parent if there is one, else in world space. The receiver tells the two
    // apart by parentId alone.
    s.position = nodeParent ? u.GetPosition() : u.GetWorldPosition();
    const Vector3 rot = u.GetRotation(), dir = u.GetDirection(), scale = u.GetScale();
    const float r[3] = {rot.x, rot.y, rot.z}, d[3] = {dir.x, dir.y, dir.z},
                m[3] = {u.moveDirection.x, u.moveDirection.y, u.moveDirection.z}, sc[3] = {scale.x, scale.y, scale.z};
    for (int k = 0; k < 3; ++k) {
      // Fractions travel as scaled integers: a rotation of 1.5 is sent as 1500 and a scale of 2.5
      // as 250. The receiver multiplies by 0.001 and 0.01, so the factors must change on both
      // sides.
      s.rotation[k] = NetScale16(r[k], 1000);
      s.direction[k] = NetScale16(d[k], 1000);
      s.motion[k] = NetScale16(m[k], 1000);
      s.scale[k] = NetScale16(sc[k], 100);
    }
    s.controls[0] = NetScale8(u.rollInput, 100);
    s.controls[1] = NetScale8(u.pitchInput, 100);
    s.controls[2] = NetScale8(u.yawInput, 100);
    s.controls[3] = NetScale8(u.throttleInput, 100);
    s.speed = NetScale16(u.GetSpeed(), 1000);
    // The receiver compares this name with its own team to decide which side the unit is on.
    CopyName(s.name, sizeof s.name, u.name);
    EncodeUnitState(s, payload + inMessage * kNetStateSize);
    ++sent;
    // Sent as soon as it is full, so the next record starts at the front of the buffer and not
    // behind its end.
    if (++inMessage == kNetRecordsPerMessage) flush(kNetUnitStates, kNetStateSize);
  }
  flush(kNetUnitStates, kNetStateSize);

  if (!partial) {
    for (int32_t i = 0; i < unitCount && i < kUnitPoolSize; ++i) {
      CUnit& u = units[i];
      if (!u.GetSpriteTexture()) continue;
      const int32_t id = u.networkId;
      if (!NetIdValid(id) || NetOwner(id) != own) continue;
      if (u.definitionId < 0 || u.definitionId >= kUnitDefinitionCount) continue;
      if (!(g_UnitDefinitionFiles[u.definitionId].textureStyle & kSpriteStyleBit) || (u.attributes & kNoNetwork))
        continue;
      NetSpriteObject s{};
      s.id = id;
      CObject3D* nodeParent = u.CObject3D::GetParent();
      s.parentId = nodeParent ? static_cast<CUnit*>(nodeParent)->networkId : -1;
      s.flags = static_cast<int16_t>(u.flags & 0xFFFF);
      s.definition = static_cast<int16_t>(u.definitionId);
      s.position = nodeParent ? u.GetPosition() : u.GetWorldPosition();
      const Vector3 rot = u.GetRotation(), scale = u.GetScale();
      const float r[3] = {rot.x, rot.y, rot.z}, sc[3] = {scale.x, scale.y, scale.z};
      for (int k = 0; k < 3; ++k) {
        s.rotation[k] = NetScale16(r[k], 1000);
        s.scale[k] = NetScale16(sc[k], 100);
      }
      CopyName(s.name, sizeof s.name, u.name);
      int32_t l = 0, t = 0, rr = 0, b = 0;
      u.GetSpriteRect(&l, &t, &rr, &b);
      const int32_t rect[4] = {l, t, rr, b};
      int32_t cr = 0, cg = 0, cb = 0, ca = 0;
      u.GetColor(&cr, &cg, &cb, &ca);
      const int32_t colour[4] = {cr, cg, cb, ca};
      for (int k = 0; k < 4; ++k) {
        s.rect[k] = NetScale16(static_cast<float>(rect[k]), 1);
        // Keeps the low 8 bits; ReceiveSpriteObject masks again, since the record carries 16.
        s.colour[k] = static_cast<int16_t>(colour[k] & 0xFF);
      }
      EncodeSpriteObject(s, payload + inMessage * kNetSpriteSize);
      ++sent;
      if (++inMessage == kNetRecordsPerMessage) flush(kNetSpriteObjects, kNetSpriteSize);
    }
    flush(kNetSpriteObjects, kNetSpriteSize);
  }

  // These two empty messages go out on each call, also when no unit qualified, and are not part of
  // the returned count.
  g_Session.Send(0, -1, kNetSessionInBattle, -1, nullptr, 0);
  g_Session.Send(-1, -1, kNetSessionInBattle, -1, nullptr, 0);
  return sent;
}

// The scene-node parent of a record: none, or the unit with the id. False when an id is given
// but no unit has it: the record's unit then leaves the world.
bool CBattlePart::AttachNetworkParent(CUnit* u, int32_t parentId) {
  // Detached first, so an old parent does not survive a record that names none. After false the
  // unit is gone from the world and the caller must not write to it any more.
  u->CObject3D::SetParent(nullptr);
  if (parentId < 0) return true;
  CUnit* p = FindNetworkUnit(parentId);
  if (!p) {
    UncountUnit(u);
    u->CObject3D::Reset();
    return false;
  }
  u->CObject3D::SetParent(p);
  return true;
}

// Applies one state record to a remote unit, creating the unit if its id is new. The checks come
// before the first change, so a refused record leaves the world as it was, except that an unknown
// parent is noticed only later and removes the unit.
void CBattlePart::ReceiveUnitState(const NetUnitState& s, int32_t source) {
  const int32_t own = OwnId();
  // A record about a unit of the own member is refused: its state is decided here, not by others.
  if (!NetIdValid(s.id) || NetOwner(s.id) == own) return void(Drop(NetworkDropCounts::kBadId));
  if (NetOwner(s.id) != source) return void(Drop(NetworkDropCounts::kNotOwner));
  if (s.definition < 0 || s.definition >= kUnitDefinitionCount) return void(Drop(NetworkDropCounts::kBadDefinition));
  if (!Finite(s.position) || !NearField(s.position, s.parentId >= 0)) return void(Drop(NetworkDropCounts::kBadFloat));

  const char* team = OwnTeam();
  enum { kFriendly, kUnowned, kOther } cls;
  // The test for a non-empty name matters when the own team is empty too: the two would compare
  // equal and an unowned unit would become friendly.
  if ((s.name[0] && std::strcmp(s.name, team) == 0) || std::strcmp(s.name, kSpectator) == 0 ||
      std::strcmp(team, kSpectator) == 0)
    cls = kFriendly;
  else if (!s.name[0] || std::strcmp(s.name, "_T_OBJECT") == 0)
    cls = kUnowned;
  else
    cls = kOther;

  // Goes through uint16_t so that bit 15 is not sign-extended: 0x8000 stays 0x8000 instead of
  // becoming 0xFFFF8000.
  const uint32_t recordFlags = static_cast<uint16_t>(s.flags);
  const uint32_t attributes = g_UnitDefinitions[s.definition].attributeBits;
  CUnit* u = FindNetworkUnit(s.id);
  if (!u) {
    if (attributes & (kUnitAttrAircraft | kUnitAttrGround)) {
      UnitSpawnParams p{};
      p.definition = s.definition;
      p.position = s.position;
      if (cls == kFriendly) {
        p.kind = 1;
        p.flags = 0x10000004;
      } else if (cls == kOther) {
        uint32_t f = recordFlags;
        // The flags describe the unit as its sender sees it. A player loadout becomes just a
        // target here, and a unit friendly to its sender starts without the sender's flags.
        if (f & kUnitFlagPlayerLoadout) f = kUnitFlagTarget;
        if (f & kUnitFlagFriend) f = 0;
        p.kind = 2;
        p.flags = f | kUnitFlagNoChildren;
      } else {
        p.kind = -1;
        p.flags = recordFlags | kUnitFlagNoChildren;
      }
      u = CreateUnit(p);
    } else if (attributes & kUnitAttrWeapon) {
      LaunchRecord l{};
      l.position = s.position;
      l.velocity = {s.direction[0] * 0.001f, s.direction[1] * 0.001f, s.direction[2] * 0.001f};
      l.definition = s.definition;
      u = LaunchObject(l);
      if (u) u->side = cls == kFriendly ? 1 : 2;
    } else {
      // Other kinds are not created from a state record. This is not counted as a drop.
      return;
    }
    if (!u) return void(Drop(NetworkDropCounts::kPoolFull));
  } else if (cls == kFriendly) {
    u->side = 1;
    u->flags = kUnitFlagFriend;
  } else if (cls == kUnowned) {
    u->side = 0;
    u->flags = recordFlags;
  } else {
    u->side = 2;
    u->flags = (recordFlags & kUnitFlagPlayerLoadout) ? kUnitFlagTarget : recordFlags;
  }

  // The pool gave a new unit a serial of the own member; the sender's id replaces it. Note comes
  // straight after, so later records in this drain find the unit.
  u->networkId = s.id;
  g_NetworkIdIndex.Note(u);
  CopyName(u->name, sizeof u->name, s.name);
  u->SetState(s.state, -1);
  u->target = s.targetId >= 0 ? FindNetworkUnit(s.targetId) : nullptr;
  // A child whose record arrives before its parent is known ends here. The unit has been reset, so
  // none of the lines below may run.
  if (!AttachNetworkParent(u, s.parentId)) return void(Drop(NetworkDropCounts::kUnknownParent));
  u->SetScale(s.scale[0] * 0.01f, s.scale[1] * 0.01f, s.scale[2] * 0.01f);
  u->SetRotation(s.rotation[0] * 0.001f, s.rotation[1] * 0.001f, s.rotation[2] * 0.001f);
  const Vector3 motion{s.motion[0] * 0.001f, s.motion[1] * 0.001f, s.motion[2] * 0.001f};
  u->SetVelocity(motion);

  // Lag compensation against the owner's frame count.
  const int32_t owner = NetOwner(s.id);
  // The owner equals the source, which ReceiveNetwork has checked against the slot count, so the
  // index is in range.
  int32_t m = memberFrames[owner];
  const int32_t c = s.frame;
  // More than 12 frames apart in either direction, the local count is set to the sender's and the
  // lag becomes 0. At 113 against 100 it jumps back to 100; at 112 it is kept.
  if (c + 12 < m || c - 12 > m) {
    memberFrames[owner] = c;
    m = c;
  }
  // Distance covered since the record was written. Frame 100 against a local 106 with speed 2000
  // gives 6 * 2000 * 0.001 = 12 along the motion. If the sender is ahead, the lag is negative and
  // moves the point back.
  const float lag = static_cast<float>(m - c) * static_cast<float>(s.speed) * 0.001f;
  if (attributes & kUnitAttrAircraft) {
    const Vector3 p{s.position.x + lag * motion.x, s.position.y + lag * motion.y, s.position.z + lag * motion.z};
    const Vector3 w = u->GetWorldPosition();
    const Vector3 d{p.x - w.x, p.y - w.y, p.z - w.z};
    // An error above 24 is corrected in one jump, and a correction still running is cancelled. A
    // smaller one is spread out: 12 off along x becomes 0.2 over 60 steps.
    if (platform::Vec3Length(&d) > 24) {
      u->SetPosition(p.x, p.y, p.z);
      u->SetPositionCorrection({0, 0, 0}, 0);
    } else {
      u->SetPositionCorrection({d.x / 60, d.y / 60, d.z / 60}, 60);
    }
  } else {
    // Other units take the received position as it is, without the lag.
    u->SetPosition(s.position.x, s.position.y, s.position.z);
  }

  u->SetDirection(s.direction[0] * 0.001f, s.direction[1] * 0.001f, s.direction[2] * 0.001f);
  // The up vector is not in the record, so it is rebuilt from the rotation. forward is not used:
  // the direction was sent by itself.
  Vector3 angles{s.rotation[0] * 0.001f, s.rotation[1] * 0.001f, s.rotation[2] * 0.001f}, forward{}, up{};
  AnglesToVectors(&forward, &up, &angles);
  u->SetUpVector(up.x, up.y, up.z);
  u->SetControlInputs(s.controls[0] * 0.01f, s.controls[1] * 0.01f, s.controls[2] * 0.01f);
  u->SetControlExtra(s.controls[3] * 0.01f);
  u->SetSpeed(s.speed * 0.001f);
  // Each accepted record renews the countdown, so it can run down only while the owner's records
  // stay away.
  u->removeCountdown = 120;
}

// The counterpart of ReceiveUnitState for sprites, with the same checks in the same order. There
// is no lag compensation and no side: position, rectangle and colour are taken over directly.
void CBattlePart::ReceiveSpriteObject(const NetSpriteObject& s, int32_t source) {
  const int32_t own = OwnId();
  if (!NetIdValid(s.id) || NetOwner(s.id) == own) return void(Drop(NetworkDropCounts::kBadId));
  if (NetOwner(s.id) != source) return void(Drop(NetworkDropCounts::kNotOwner));
  if (s.definition < 0 || s.definition >= kUnitDefinitionCount) return void(Drop(NetworkDropCounts::kBadDefinition));
  if (!Finite(s.position) || !NearField(s.position, s.parentId >= 0)) return void(Drop(NetworkDropCounts::kBadFloat));
  CUnit* u = FindNetworkUnit(s.id);
  if (!u) {
    UnitSpawnParams p{};
    p.kind = -1;
    p.definition = s.definition;
    p.flags = static_cast<uint16_t>(s.flags) | kUnitFlagNoChildren;
    p.position = s.position;
    u = CreateUnit(p);
    if (!u) return void(Drop(NetworkDropCounts::kPoolFull));
  } else {
    CopyName(u->name, sizeof u->name, s.name);
  }
  u->networkId = s.id;
  g_NetworkIdIndex.Note(u);
  u->SetSpriteRect(s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
  u->SetColor(s.colour[0] & 0xFF, s.colour[1] & 0xFF, s.colour[2] & 0xFF, s.colour[3] & 0xFF);
  u->attributes |= kUnitAttrScreenSprite;
  if (!AttachNetworkParent(u, s.parentId)) return void(Drop(NetworkDropCounts::kUnknownParent));
  u->SetScale(s.scale[0] * 0.01f, s.scale[1] * 0.01f, s.scale[2] * 0.01f);
  u->SetRotation(s.rotation[0] * 0.001f, s.rotation[1] * 0.001f, s.rotation[2] * 0.001f);
  u->SetPosition(s.position.x, s.position.y, s.position.z);
  u->removeCountdown = 120;
}

// Creates the unit another member has fired. The caller must have checked that the message is 36
// bytes long. The reads run in payload order, so they may not be rearranged; the last two bytes
// are not read.
void CBattlePart::ReceiveLaunch(const uint8_t* p, int32_t type, int32_t source) {
  platform::ByteReader r(p, 36);
  const int32_t newId = r.I32(), firingId = r.I32();
  Vector3 position, velocity;
  position.x = r.F32();
  position.y = r.F32();
  position.z = r.F32();
  velocity.x = r.F32();
  velocity.y = r.F32();
  velocity.z = r.F32();
  const int16_t definition = r.I16();
  const int32_t own = OwnId();
  if (!NetIdValid(newId) || NetOwner(newId) == own || !NetIdValid(firingId))
    return void(Drop(NetworkDropCounts::kBadId));
  // Both ids must belong to the sender, so a member can launch only from its own units.
  if (NetOwner(newId) != source || NetOwner(firingId) != source) return void(Drop(NetworkDropCounts::kNotOwner));
  if (definition < 0 || definition >= kUnitDefinitionCount) return void(Drop(NetworkDropCounts::kBadDefinition));
  // An attached launch gives its position relative to the firing unit, so it may also lie near the
  // origin.
  if (!Finite(position) || !Finite(velocity) || !NearField(position, type == kNetAttachedLaunch))
    return void(Drop(NetworkDropCounts::kBadFloat));
  CUnit* firing = FindNetworkUnit(firingId);
  if (!firing) return void(Drop(NetworkDropCounts::kUnknownUnit));
  LaunchRecord l{};
  l.position = position;
  // An attached launch ignores the velocity sent and gets a fixed one along z.
  l.velocity = type == kNetLaunch ? velocity : Vector3{0, 0, 1};
  l.parent = firing;
  l.definition = definition;
  CUnit* u = LaunchObject(l);
  if (type == kNetAttachedLaunch) {
    if (u) {
      u->CObject3D::SetParent(firing);
      u->work[0] = 10;
      const Vector3 sc = u->GetScale();
      // Thinned to a quarter in width and height; the length along z stays.
      u->SetScale(sc.x * 0.25f, sc.y * 0.25f, sc.z);
    }
    // Outside the test for u, so the shot is heard at the firing unit even when the pool had no
    // room for it.
    const Vector3 w = firing->GetWorldPosition();
    g_Sound.Play(39, 0, g_Graphics.GetSoundVolumeAt(w.x, w.y, w.z), 0, 0);
  }
  if (u) {
    // Replaces the id given by the pool, as for received states, so that the sender's later
    // records and removal reach this unit.
    u->networkId = newId;
    g_NetworkIdIndex.Note(u);
  } else {
    Drop(NetworkDropCounts::kPoolFull);
  }
}

// Applies a hit reported by another member. Only the owner of the unit hit acts on it, then plays
// the effect for the kind of weapon.
void CBattlePart::ReceiveDamage(const NetDamage& d, int32_t source) {
  if (!NetIdValid(d.unitId)) return void(Drop(NetworkDropCounts::kBadId));
  // A hit without attacker travels as attacker 0, which any member may send.
  if (d.attackerId != 0 && (!NetIdValid(d.attackerId) || NetOwner(d.attackerId) != source))
    return void(Drop(NetworkDropCounts::kNotOwner));
  // -1 is allowed and stands for damage without a weapon.
  if (d.weapon < -1 || d.weapon >= kUnitDefinitionCount) return void(Drop(NetworkDropCounts::kBadDefinition));
  if (d.damage < 0) return void(Drop(NetworkDropCounts::kBadValue));
  // Meant for the unit's owner; the other members ignore it without counting a drop.
  if (!IsLocalUnit(d.unitId)) return;
  CUnit* u = FindNetworkUnit(d.unitId);
  if (!u) return void(Drop(NetworkDropCounts::kUnknownUnit));
  u->ApplyDamage(d.damage, d.weapon, d.attackerId);
  // Must come before the switch, which uses the weapon as an index into the definitions.
  if (d.weapon < 0) return;

  const Vector3 p = u->GetWorldPosition();
  Vector3 eye{};
  g_Graphics.GetCameraPosition(&eye);
  const Vector3 off{p.x - eye.x, p.y - eye.y, p.z - eye.z};
  // Ten units of volume lost per unit of distance: 50 away gives -500. It saturates because a far
  // camera could take the product past 32 bits.
  const int32_t v = platform::SaturateToInt32(-10.0 * platform::Vec3Length(&off));
  const int32_t pan = g_Graphics.GetSoundPanAt(p.x, p.y, p.z);
  const Vector3 dir = u->GetDirection();
  const float speed = u->GetSpeed();
  const Vector3 motion{dir.x * speed, dir.y * speed, dir.z * speed};
  switch (g_UnitDefinitions[d.weapon].typeCode) {
    case 50: {
      const int32_t sound = 14 + vke::rand() % 3;
      // 75 to 124 times 220, so 16500 to 27280, which varies the pitch from hit to hit.
      const int32_t frequency = (vke::rand() % 50 + 75) * 220;
      g_Sound.Play(sound, 0, v, pan, frequency);
      SpawnSmoke(p, motion, 0, 0);
      break;
    }
    case 52:
      g_Sound.Play(17, 0, v, pan, 0);
      g_Sound.Play(14 + vke::rand() % 3, 0, v, pan, 0);
      SpawnSmoke(p, motion, 0, 0);
      break;
    case 54:
    case 55: {
      SpawnSmoke(p, motion, 1, 0);
      const int32_t volume = g_Graphics.GetSoundVolumeAt(p.x, p.y, p.z);
      g_Sound.Play(12, 0, volume / 3, pan, 0);
      g_Sound.Play(13, 0, volume / 2, pan, 0);
      break;
    }
    default: break;
  }
}

// The victim's owner reports the loss. The unit is destroyed here if it is remote, then a notice
// is shown if a member's own craft, one with serial 0, was the victim or the killer.
void CBattlePart::ReceiveKill(const NetKill& k, int32_t source) {
  if (!NetIdValid(k.victimId)) return void(Drop(NetworkDropCounts::kBadId));
  if (NetOwner(k.victimId) != source) return void(Drop(NetworkDropCounts::kNotOwner));
  CUnit* victim = FindNetworkUnit(k.victimId);
  if (!victim) return void(Drop(NetworkDropCounts::kUnknownUnit));
  // A local victim is not destroyed a second time; for it only the notice remains.
  if (!IsLocalUnit(k.victimId)) OnUnitDestroyed(victim);
  char text[256] = {}, a[32], b[32];
  MemberName(a, sizeof a, NetOwner(k.victimId));
  const bool killerMember = k.killerId >= 0 && NetIdValid(k.killerId) && NetSerial(k.killerId) == 0;
  if (NetSerial(k.victimId) == 0) {
    if (k.killerId == -1) {
      // The order of the cases counts: a member that destroyed itself has serial 0 too and would
      // otherwise be named as its own killer.
      std::snprintf(text, sizeof text, "[%s]がコースアウトしました。", a);
    } else if (k.killerId == k.victimId) {
      std::snprintf(text, sizeof text, "[%s]が自滅しました。", a);
    } else if (killerMember) {
      MemberName(b, sizeof b, NetOwner(k.killerId));
      std::snprintf(text, sizeof text, "[%s]が\n[%s]に撃墜されました。", a, b);
    } else {
      std::snprintf(text, sizeof text, "[%s]が敵機に撃墜されました。", a);
    }
  } else if (killerMember) {
    MemberName(b, sizeof b, NetOwner(k.killerId));
    std::snprintf(text, sizeof text, "[%s]が敵機を撃墜。", b);
  }
  // Stays empty when neither side is a member's craft, and then no window opens.
  if (text[0]) ShowNotice("Navigation", text, 200);
}

// Empties the session's queue, checking each message's length and source before its type's handler
// sees it. A bad message is counted and skipped, and the next one is still read.
void CBattlePart::ReceiveNetwork() {
  static uint8_t buffer[1024];
  int32_t type = 0, length = 0, source = 0;
  bool indexed = false;
  while (g_Session.PeekQueued(&type, &length, &source) > 0 || g_Session.GetQueuedCount() > 0) {
    if (g_Session.PopQueued(buffer, sizeof buffer) < 0) break;
    // Done with the first message only, so a drain that finds the queue empty does not pay for
    // building the index.
    if (!indexed) {
      g_NetworkIdIndex.Rebuild();
      HoldDrainMember(true);
    }
    indexed = true;
    if (length < 0 || length > static_cast<int32_t>(sizeof buffer)) {
      Drop(NetworkDropCounts::kBadLength);
      continue;
    }
    // Handlers use the source as an owner and index memberFrames with it, so it must be a member
    // slot.
    if (source < 0 || source >= kSessionMemberSlots) {
      Drop(NetworkDropCounts::kBadId);
      continue;
    }
    switch (type) {
      case kNetUnitStates:
        // Takes whole records only: a length of two records and 5 bytes gives two, and the rest is
        // ignored.
        for (int32_t k = 0; k + kNetStateSize <= length; k += kNetStateSize) {
          NetUnitState s;
          DecodeUnitState(buffer + k, &s);
          ReceiveUnitState(s, source);
        }
        break;
      case kNetSpriteObjects:
        for (int32_t k = 0; k + kNetSpriteSize <= length; k += kNetSpriteSize) {
          NetSpriteObject s;
          DecodeSpriteObject(buffer + k, &s);
          ReceiveSpriteObject(s, source);
        }
        break;
      case kNetLaunch:
      case kNetAttachedLaunch:
        if (length != 36) {
          Drop(NetworkDropCounts::kBadLength);
          break;
        }
        ReceiveLaunch(buffer, type, source);
        break;
      case kNetDamage:
        if (length != kNetDamageSize) {
          Drop(NetworkDropCounts::kBadLength);
          break;
        }
        {
          NetDamage d;
          DecodeDamage(buffer, &d);
          ReceiveDamage(d, source);
        }
        break;
      case kNetKill:
        if (length != kNetKillSize) {
          Drop(NetworkDropCounts::kBadLength);
          break;
        }
        {
          NetKill k;
          DecodeKill(buffer, &k);
          ReceiveKill(k, source);
        }
        break;
      case kNetUnitRemoved: {
        if (length != kNetRemovedSize) {
          Drop(NetworkDropCounts::kBadLength);
          break;
        }
        const int32_t id = platform::GetI32(buffer);
        if (!NetIdValid(id) || NetOwner(id) == OwnId()) {
          Drop(NetworkDropCounts::kBadId);
          break;
        }
        if (NetOwner(id) != source) {
          Drop(NetworkDropCounts::kNotOwner);
          break;
        }
        // Clears all slots with this id, not just the lowest that FindNetworkUnit would return.
        // Index entries pointing at them turn stale, which Find notices.
        for (int32_t i = 0; i < unitCount && i < kUnitPoolSize; ++i)
          if (units[i].networkId == id && InUse(units[i])) {
            units[i].CObject3D::Reset();
            units[i].Reset();
          }
        break;
      }
      case kNetJoined:
      case kNetLeft: {
        char name[32], text[160];
        // The name comes from the session by the message's source, not from the payload.
        MemberName(name, sizeof name, source);
        std::snprintf(text, sizeof text,
                      type == kNetJoined ? "[%s]が戦闘空域に到着しました。直ちに参戦します。"
                                         : "[%s]が降伏しました。戦闘空域を離脱します。",
                      name);
        ShowNotice("Navigation", text, 200);
        break;
      }
      case kNetServerNotice: {
        // Accepted from member 0 only. A wrong size is counted under the same cause as a wrong
        // sender.
        if (source != 0 || length != kNetNoticeSize) {
          Drop(NetworkDropCounts::kNotOwner);
          break;
        }
        NetNotice n;
        DecodeNotice(buffer, &n);
        char text[160];
        std::snprintf(text, sizeof text, "%s\n%s", n.first, n.second);
        ShowNotice("ｻｰﾊﾞ管理者", text, 600);
        break;
      }
      default: Drop(NetworkDropCounts::kOtherType); break;
    }
  }
  // The index and the held member are valid for one drain only; afterwards lookups scan and the
  // session is asked again.
  g_NetworkIdIndex.Stop();
  HoldDrainMember(false);
  // Called even when nothing arrived, since the log's interval is counted in calls.
  LogDrops();
}

// Fills the two bytes of a score message: the killer's member, or 255 for none, then the victim's.
// Killer 65536 and victim 131072 give 1 and 2; a member that destroyed itself gives 255 and 2.
// False, with out untouched, if the victim is not a member's craft or the killer is -1.
bool KillPoints(int32_t victimId, int32_t killerId, uint8_t out[2]) {
  if (NetSerial(victimId) != 0 || killerId == -1) return false;
  const bool killerMember = killerId >= 0 && killerId != victimId && NetSerial(killerId) == 0;
  out[0] = killerMember ? static_cast<uint8_t>(NetOwner(killerId)) : 255;
  out[1] = static_cast<uint8_t>(NetOwner(victimId));
  return true;
}

// The log's counterpart of the notice in ReceiveKill, on one line. Returns the length in bytes, 0
// when neither side is a member's craft. cap must be at least 1, as the terminator is written
// first.
int32_t KillLogText(int32_t victimId, int32_t killerId, char* out, size_t cap) {
  char a[32], b[32];
  out[0] = 0;
  MemberName(a, sizeof a, NetOwner(victimId));
  const bool killerMember = killerId >= 0 && NetSerial(killerId) == 0;
  // b is filled only here, and only the branches that require killerMember read it.
  if (killerMember) MemberName(b, sizeof b, NetOwner(killerId));
  if (NetSerial(victimId) == 0) {
    if (killerId == -1)
      std::snprintf(out, cap, "[%s]がコースアウトしました。", a);
    else if (killerId == victimId)
      std::snprintf(out, cap, "[%s]が自滅しました。", a);
    else if (killerMember)
      std::snprintf(out, cap, "[%s]が[%s]に撃墜されました。", a, b);
    else
      std::snprintf(out, cap, "[%s]が敵機に撃墜されました。", a);
  } else if (killerMember) {
    std::snprintf(out, cap, "[%s]が敵機を撃墜しました。", b);
  }
  return static_cast<int32_t>(std::strlen(out));
}

// Only the victim's owner reports a kill, so it is told once and passes the owner check in
// ReceiveKill. The kill message goes out each time; points and log text follow only if their
// helpers produce something.
void CBattlePart::SendKillNotice(int32_t victimId, int32_t killerId, int32_t weapon) {
  if (!networkGame || !IsLocalUnit(victimId)) return;
  uint8_t payload[kNetKillSize];
  EncodeKill({victimId, killerId, static_cast<int16_t>(weapon)}, payload);
  g_Session.Send(-1, -1, kNetKill, kNetMask, payload, kNetKillSize);
  uint8_t points[2];
  if (KillPoints(victimId, killerId, points)) g_Session.Send(0, -1, kNetSessionPoints, -1, points, 2);
  // Cleared because the whole fixed size is sent, not just the text: the bytes behind it go out as
  // zeros.
  char text[kNetLogTextSize] = {};
  if (KillLogText(victimId, killerId, text, sizeof text) > 0)
    g_Session.Send(0, -1, kNetSessionLogText, -1, text, kNetLogTextSize);
}

// Tells the others to clear the unit at once instead of waiting for its records to stop. Units of
// other members are left to their owners, whose word alone is accepted.
void CBattlePart::SendUnitLost(int32_t id) {
  if (!networkGame || !IsLocalUnit(id)) return;
  uint8_t payload[kNetRemovedSize];
  platform::PutI32(payload, id);
  g_Session.Send(-1, -1, kNetUnitRemoved, kNetMask, payload, kNetRemovedSize);
}
