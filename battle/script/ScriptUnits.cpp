// The script commands that create, change and remove units.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/PackageDefs.h"
#include "battle/script/Script.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453289f;
constexpr int32_t kGearDefinition = 5;

CUnit* Pool() { return g_BattlePart.units; }
// The clamp keeps loops over the pool inside its kUnitPoolSize entries even when unitCount is
// larger. Loops that call this in their condition read the count afresh on each pass, so units
// created meanwhile come into range.
int32_t Count() { return g_BattlePart.unitCount < kUnitPoolSize ? g_BattlePart.unitCount : kUnitPoolSize; }

platform::Vector3 Sub(const platform::Vector3& a, const platform::Vector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The world point of script coordinates.
platform::Vector3 WorldPoint(float x, float y, float z) {
  // Script x and z count from a corner 2500 units away from the map centre on both axes, while y
  // is only raised by the centre's height. Script (2500, 0, 2500) is therefore the centre itself,
  // and (2600, 10, 2500) lies 100 along x and 10 above it.
  platform::Vector3 c{};
  g_Map.GetCentre(&c);
  return {x - 2500.0f + c.x, y + c.y, z - 2500.0f + c.z};
}

// This asks for the scene node's parent, which SetParent changes. It is a different link from the
// field u.parent that CmdSetMaster writes, hence the qualified call.
bool HasNodeParent(const CUnit& u) { return u.CObject3D::GetParent() != nullptr; }

// Wrecks have side 0 and must not come back into the living counts.
void CountIfAlive(CUnit& u) {
  // Used after UncountUnit and a change of side or flag: the unit leaves the counts with its old
  // values and comes back with the new ones, unless its state is kStateBurning or higher.
  if (u.state < kStateBurning) g_BattlePart.CountUnit(&u);
}

}  // namespace

// The range test must come before a definition number is used as an index into the definition
// tables. The operand argument only selects which token the error line quotes; 0 passes as a valid
// definition.
bool CScript::ValidDefinition(int32_t definition, int operand) {
  if (definition >= 0 && definition < kUnitDefinitionCount) return true;
  missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(operand), Src());
  return false;
}

// Runs fn on each unit in use in the current layer whose label equals the given one. A negative
// label is no wildcard here; commands that treat it as one have their own loops. The charge is per
// unit treated, not per slot looked at.
template <typename Fn>
void CScript::ForLabel(int32_t label, Fn fn) {
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    if (u.label == label && InUse(u) && InLayer(u)) {
      Charge(1);
      fn(u);
    }
  }
}

// ---- placement and creation ----

void CScript::CmdPutGroup() {
  int32_t group = LiteralInt(1);
  if (group < 0 || group >= kPlacementGroups) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  int32_t placed = 0, children = 0;
  for (int32_t slot = 0; slot < kPlacementSlots; ++slot) {
    PlacementRecord rec{};
    g_EnemyPlacement.GetRecord(&rec, group, slot);
    int32_t definition = rec.unitId;
    // An id of 0 or less is an empty slot and is passed over before anything is charged.
    if (definition <= 0) continue;
    Charge(kScriptCreateCost);
    ChargeScan();
    uint32_t flags = static_cast<uint32_t>(rec.flag);
    if (eventMode_ != 0) flags |= kUnitFlagEventLayer;
    bool player = rec.unitId == 1;
    // Unit id 1 stands for the player's aircraft. Outside event mode the record is skipped, though
    // its cost has already been charged; in event mode the id is replaced by the current aircraft.
    if (player) {
      if (eventMode_ == 0) continue;
      definition = g_BattlePart.aircraftId;
      flags |= kUnitFlagPlayerLoadout2;
    }
    // The object flag wins over the others: a record with both the object and the friend flag gets
    // -1, one with friend or guard alone gets 1, and one with none of the three gets 2.
    int32_t kind = (flags & kUnitFlagObject) ? -1 : (flags & (kUnitFlagFriend | kUnitFlagGuard)) ? 1 : 2;
    UnitSpawnParams params{kind, definition, rec.level, rec.label, flags, rec.position, rec.rotation, nullptr};
    CUnit* unit = g_BattlePart.CreateUnit(params);
    // When creation fails, the remaining slots are not tried. The summary after the loop still
    // reports what was placed up to then.
    if (!unit) {
      missionLog.Printf(0, "MSG-> オブジェクト配置数の上限に達しました：{%s}\n", Src());
      break;
    }
    if (player) {
      unit->SetMesh(&g_BattlePart.meshCacheA[0]);
      unit->SetSubMesh(&g_BattlePart.meshCacheB[0]);
      unit->level = -1;
    }
    int32_t state = rec.data[0];
    // In event mode an aircraft starts in pad flight at speed 0.7 instead of the recorded state,
    // except for states 100 and 30, which are kept.
    if ((unit->attributes & kUnitAttrAircraft) && state != 100 && state != 30 && eventMode_ != 0) {
      unit->SetState(kStatePadFlight, -1);
      unit->scriptSpeed = 0.7f;
      unit->SetSpeed(0.7f);
    } else {
      unit->SetState(state, -1);
    }
    // Written after SetState, so the record's four values are what stands in params at the end.
    // params[0] holds the recorded state number even if pad flight was chosen above.
    for (int k = 0; k < 4; ++k) unit->params[k] = rec.data[k];
    // Creating one unit can bring others that hang on it, so they are found by ancestry. Three
    // placed units with two children each give placed 3 and children 6, reported as 9 units
    // including 6 children.
    for (int i = 0; i < Count(); ++i)
      if (&Pool()[i] != unit && Pool()[i].HasAncestor(unit)) ++children;
    ++placed;
  }
  missionLog.Printf(0, "MSG-> Group[%d]に含まれるユニット%dヶ（子オブジェクト%dヶを含む）を配置しました：{%s}\n", group,
                    placed + children, children, Src());
}

void CScript::CmdCatapult() {
  int32_t definition = LiteralInt(2);
  // The definition is checked before the launcher is looked up, so a bad number is reported even
  // when no unit carries the launcher's label.
  if (!ValidDefinition(definition, 2)) return;
  int found = FirstInLayer(LabelOperand(1));
  if (found < 0) return;
  CUnit& launcher = Pool()[found];
  platform::Vector3 p = launcher.GetWorldPosition();
  platform::Vector3 f{}, up{}, facing{};
  // LocalToWorld yields points, so the launcher's position is subtracted to leave directions. For
  // a launcher at (100, 20, 50) facing along x, local (0, 0, 1) becomes (101, 20, 50) and then (1,
  // 0, 0). The angles then come from the world orientation, parents included.
  launcher.LocalToWorld(&f, 0, 0, 1);
  launcher.LocalToWorld(&up, 0, 1, 0);
  f = Sub(f, p);
  up = Sub(up, p);
  VectorsToAngles(&facing, &f, &up);
  // The new unit inherits the launcher's flags except for the target bit, which operand 4 alone
  // decides: anything but ON, a missing operand included, clears it.
  uint32_t flags = launcher.flags;
  if (!std::strcmp(Tok(4), "ON"))
    flags |= kUnitFlagTarget;
  else
    flags &= ~kUnitFlagTarget;
  UnitSpawnParams params{launcher.side == 1 ? 1 : 2, definition, 0, LabelOperand(3), flags, p, facing, nullptr};
  g_BattlePart.CreateUnit(params);
  missionLog.Printf(0, "MSG-> [%s]をカタパルト発進ました：{%s}\n", g_UnitDefinitions[definition].name, Src());
}

void CScript::CmdCreateCopy() {
  // Operand 2 names the unit to copy and operand 1 the label of the new one. Place, rotation, side
  // and speed come from the source, but the definition does not: it is 3 for a non-aircraft and 2
  // or the recorded last aircraft for an aircraft.
  int found = FirstInLayer(LabelOperand(2));
  if (found < 0) return;
  CUnit& source = Pool()[found];
  int32_t definition = 3;
  if (source.attributes & kUnitAttrAircraft) definition = debugMode == 1 ? g_GameRecord.lastAircraft : 2;
  if (!ValidDefinition(definition, 2)) return;
  UnitSpawnParams params{source.side,
                         definition,
                         0,
                         LabelOperand(1),
                         kUnitFlagEventLayer | kUnitFlagFriend,
                         source.GetWorldPosition(),
                         source.GetRotation(),
                         nullptr};
  CUnit* unit = g_BattlePart.CreateUnit(params);
  if (!unit) return;
  unit->SetSpeed(source.GetSpeed());
  unit->SetState(kStatePadFlight, -1);
  unit->scriptSpeed = source.scriptSpeed;
}

// Takes no label: it clears each unit in use in the current layer. The unit is uncounted and its
// sound stopped before the two resets, while its fields and pool index still describe it.
void CScript::CmdDeleteObject() {
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    if (!InUse(u) || !InLayer(u)) continue;
    // Like releaseobject: the statistics and the engine loops must not outlive the unit.
    g_BattlePart.UncountUnit(&u);
    g_BattlePart.StopUnitSound(i, -1);
    u.CObject3D::Reset();
    u.Reset();
  }
  // The camera may be focused on a unit that was just reset, so the focus is dropped.
  if (eventMode_ != 0) g_BattlePart.SetCameraFocus(nullptr, nullptr);
}

void CScript::CmdCreateSprite() {
  int32_t definition = LiteralInt(2);
  if (!ValidDefinition(definition, 2)) return;
  // Position and rotation stay zero because the sprite is placed by the rectangle in operands 3 to
  // 6.
  UnitSpawnParams params{1,  definition, 0,      LabelOperand(1), eventMode_ != 0 ? kUnitFlagEventLayer : 0u,
                         {}, {},         nullptr};
  CUnit* unit = g_BattlePart.CreateUnit(params);
  if (!unit) return;
  unit->SetSpriteRect(LiteralInt(3), LiteralInt(4), LiteralInt(5), LiteralInt(6));
  unit->attributes |= kUnitAttrScreenSprite;
}

// ---- transform ----

template <typename Fn>
void CScript::ForTransform(bool withPlayer, Fn fn) {
  // Operand 1 is the label, operands 2 to 4 are the values that the callers read, and operand 5
  // may be CHILD. With withPlayer set, a negative label also selects pool slot 0, whatever label
  // that unit has.
  int32_t label = LabelOperand(1);
  bool children = !std::strcmp(Tok(5), "CHILD");
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    bool chosen = u.label == label || (withPlayer && label < 0 && i == 0);
    if (!chosen || !InUse(u) || !InLayer(u)) continue;
    // A unit hanging on another already follows its parent. If both carry the label, moving both
    // by 10 would shift the child by 20 in the world, so children are left out unless CHILD is
    // given.
    if (!children && HasNodeParent(u)) continue;
    Charge(1);
    fn(u);
  }
}

void CScript::CmdSetPos() {
  float x = CoordOperand(2), y = CoordOperand(3), z = CoordOperand(4);
  ForTransform(true, [&](CUnit& u) {
    // For a hanging unit the operands are an offset from its parent and are used as they stand;
    // only a free unit gets the shift to map coordinates.
    if (HasNodeParent(u)) {
      u.SetPosition(x, y, z);
    } else {
      platform::Vector3 p = WorldPoint(x, y, z);
      u.SetPosition(p.x, p.y, p.z);
    }
  });
}

void CScript::CmdMove() {
  float x = CoordOperand(2), y = CoordOperand(3), z = CoordOperand(4);
  // The operands are a difference, so no map shift is added. A negative label does not select slot
  // 0 here, unlike in CmdSetPos.
  ForTransform(false, [&](CUnit& u) {
    platform::Vector3 p = u.GetPosition();
    u.SetPosition(p.x + x, p.y + y, p.z + z);
  });
}

// Rotation, direction, up vector and velocity describe the same attitude and are set together, so
// that none keeps the old heading. The velocity is overwritten with the direction vector.
void CScript::Turn(CUnit& u, const platform::Vector3& r) {
  u.SetRotation(r.x, r.y, r.z);
  platform::Vector3 direction{}, up{};
  AnglesToVectors(&direction, &up, &r);
  u.SetDirection(direction.x, direction.y, direction.z);
  u.SetUpVector(up.x, up.y, up.z);
  u.SetVelocity(direction);
}

void CScript::CmdSetRot() {
  // The turn about y is negated: a script value of 90 is stored as about -1.5708, while 90 about x
  // or z gives +1.5708.
  platform::Vector3 r{CoordOperand(2) * kRadiansPerDegree, CoordOperand(3) * -kRadiansPerDegree,
                      CoordOperand(4) * kRadiansPerDegree};
  ForTransform(false, [&](CUnit& u) {
    Turn(u, r);
    // Steering left over from before would turn the unit away from the attitude just set, so it is
    // zeroed. CmdRelRot leaves the inputs alone.
    u.SetControlInputs(0, 0, 0);
  });
}

void CScript::CmdRelRot() {
  platform::Vector3 d{CoordOperand(2) * kRadiansPerDegree, CoordOperand(3) * -kRadiansPerDegree,
                      CoordOperand(4) * kRadiansPerDegree};
  ForTransform(false, [&](CUnit& u) {
    platform::Vector3 r = u.GetRotation();
    // The angles are added axis by axis and not wrapped, so 170 degrees plus 20 is stored as 190
    // degrees in radians.
    Turn(u, {r.x + d.x, r.y + d.y, r.z + d.z});
  });
}

void CScript::CmdSetScale() {
  float x = static_cast<float>(LiteralReal(2)), y = static_cast<float>(LiteralReal(3)),
        z = static_cast<float>(LiteralReal(4));
  ForTransform(false, [&](CUnit& u) { u.SetScale(x, y, z); });
}

// ---- motion ----

void CScript::CmdSetSpeed() {
  // The factor is 1/600: an operand of 600 gives speed 1.0 and 420 gives 0.7. CmdSetPad uses the
  // same scale for its speed operand.
  float s = static_cast<float>(LiteralInt(2)) * 0.0016666667f;
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    u.SetSpeed(s);
    u.scriptSpeed = s;
  });
}

void CScript::CmdRunAway() {
  platform::Vector3 p = WorldPoint(static_cast<float>(LiteralInt(2)), 0, static_cast<float>(LiteralInt(3)));
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    if (HasNodeParent(u)) return;
    // The goal goes into integer parameters, cut towards zero and saturated, before the state
    // changes, so state 210 begins with the new goal in place.
    u.params[0] = SaturateToInt(p.x);
    u.params[1] = SaturateToInt(p.z);
    u.SetState(210, -1);
  });
}

void CScript::CmdSetPad() {
  int32_t a = LiteralInt(2), b = LiteralInt(3), c = LiteralInt(4), d = LiteralInt(5);
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    u.scriptStickFrames = d;
    // Stick operands are hundredths: 100 becomes 1.0 and -50 becomes -0.5. A negative speed
    // operand leaves scriptSpeed as it was, so the stick can be set alone.
    u.scriptStick.x = static_cast<float>(a) * 0.01f;
    u.scriptStick.y = static_cast<float>(b) * 0.01f;
    if (c >= 0) u.scriptSpeed = static_cast<float>(c) / 600.0f;
  });
}

void CScript::CmdPadButton() {
  int32_t n = LiteralInt(2);
  // The virtual pad's buttons index 32-entry arrays.
  if (n < 0 || n > 31) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(2), Src());
    return;
  }
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // Button 0 only releases: the held button becomes 0, but a press recorded earlier is not
    // wiped.
    if (n != 0) u.scriptButtonPressed = n;
    u.scriptButtonHeld = n;
  });
}

// ---- behaviour and relations ----

void CScript::CmdSetSection() {
  int32_t s = LiteralInt(2);
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.SetState(s, 0); });
}

void CScript::CmdSetTarget() {
  // A label of 0 or less, or one that no unit in the layer carries, clears the target. When
  // several units match, the last one in the pool is taken.
  int32_t second = LabelOperand(2);
  int last = second > 0 ? LastInLayer(second) : -1;
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.target = last >= 0 ? &Pool()[last] : nullptr; });
}

void CScript::CmdSetMaster() {
  int last = LastInLayer(LabelOperand(2));
  // Without a match the existing masters stay, unlike CmdSetTarget, which clears the target in
  // that case.
  if (last < 0) return;
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.parent = &Pool()[last]; });
}

void CScript::CmdSetParent() {
  int32_t second = LabelOperand(2);
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // Pays for the inner walk over the pool, which is repeated for each unit that is to be hung.
    // If no candidate qualifies, the unit keeps its former parent and place.
    ChargeScan();
    // Each hanging replaces the one before, so the last unit u may hang on is the one it keeps.
    for (int i = Count() - 1; i >= 0; --i) {
      CUnit& v = Pool()[i];
      if (v.label != second || !InUse(v) || !InLayer(v)) continue;
      Charge(1);
      // A node cannot hang on itself or on one of its own descendants.
      if (&v == &u || v.HasAncestor(&u)) continue;
      u.CObject3D::SetParent(&v);
      // After hanging, these values count from the parent, so zeros put the unit at the parent's
      // origin.
      u.SetPosition(0, 0, 0);
      u.SetRotation(0, 0, 0);
      u.SetDirection(0, 0, 0);
      break;
    }
  });
}

void CScript::SetFlagBit(uint32_t bit, const char* word) {
  // Only the exact word ON sets the bit; anything else, a missing operand included, clears it.
  bool on = !std::strcmp(word, "ON");
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    if (on)
      u.flags |= bit;
    else
      u.flags &= ~bit;
  });
}

void CScript::CmdSetBarrier() { SetFlagBit(kUnitFlagBarrier, Tok(2)); }
void CScript::CmdSetMiso() { SetFlagBit(kUnitFlagNoAutoTarget, Tok(2)); }

void CScript::CmdAttackStyle() {
  static const struct {
    const char* word;
    uint32_t bit;
  } kKinds[] = {{"PRIORITY_AIR", kUnitFlagPriorityAir},
                {"PRIORITY_GROUND", kUnitFlagPriorityGround},
                {"PRIORITY_TARGET", kUnitFlagPriorityTarget},
                {"PRIORITY_NONTARGET", kUnitFlagPriorityNonTarget}};
  // The four bits are independent: switching PRIORITY_AIR on does not clear PRIORITY_GROUND. An
  // unknown word matches nothing and changes nothing.
  for (const auto& k : kKinds)
    if (!std::strcmp(k.word, Tok(2))) SetFlagBit(k.bit, Tok(3));
}

void CScript::SetOption(int32_t CUnit::*field) {
  int32_t v = !std::strcmp(Tok(2), "ON") ? 1 : 0;
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.*field = v; });
}

void CScript::CmdSetDuck() { SetOption(&CUnit::duck); }
void CScript::CmdSetDefensive() { SetOption(&CUnit::defensive); }
void CScript::CmdSetImportant() { SetOption(&CUnit::important); }

void CScript::CmdSetOriginalParam() {
  int32_t v = LiteralInt(2);
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.originalParam = v; });
}

void CScript::CmdSetLazy() {
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.lazy = 1; });
}

// ---- side, name, label and counting ----

void CScript::CmdTeamId() {
  const char* word = Tok(2);
  // The number is read first and the words override it. Sides 0 to 2 get fixed team names; any
  // other number keeps its own text as the name, so "5" gives side 5 named "5".
  int32_t side = LiteralInt(2);
  if (!std::strcmp(word, "ENEMY")) side = 2;
  if (!std::strcmp(word, "FRIEND")) side = 1;
  if (!std::strcmp(word, "OBJECT")) side = 0;
  const char* name = side == 0 ? "_T_OBJECT" : side == 1 ? "_T_PLAYER" : side == 2 ? "_T_ENEMY" : word;
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // Uncounting comes before the change because it has to see the old side. Units of side 0 are
    // passed over, since CmdLostObject has already taken its units out and they must not be
    // deducted twice.
    if (u.side != 0) g_BattlePart.UncountUnit(&u);
    u.side = side;
    // The name is cut on a character boundary so that a double-byte character is never split. With
    // room for 7 bytes, four double-byte characters (8 bytes) are cut to 6.
    std::snprintf(u.name, sizeof u.name, "%.*s",
                  static_cast<int>(ScriptCharBoundary(name, std::strlen(name), sizeof u.name - 1)), name);
    if (side != 0) CountIfAlive(u);
  });
}

void CScript::CmdTargetFlag() {
  int32_t v = LiteralInt(2);
  if (!std::strcmp(Tok(2), "OFF")) v = 0;
  if (!std::strcmp(Tok(2), "ON")) v = 1;
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // The unit is taken out of the counts with its old target status and put back with the new
    // one. The flag bit and isTarget hold the same fact and must change together.
    g_BattlePart.UncountUnit(&u);
    if (v != 0) {
      u.flags |= kUnitFlagTarget;
      u.isTarget = 1;
    } else {
      u.flags &= ~kUnitFlagTarget;
      u.isTarget = 0;
    }
    CountIfAlive(u);
  });
}

void CScript::CmdLostObject() {
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // There is no recount, so the unit stays in the pool but no longer belongs to a side.
    g_BattlePart.UncountUnit(&u);
    u.side = 0;
  });
}

void CScript::CmdSetName() {
  int32_t d = LiteralInt(2);
  if (!ValidDefinition(d, 2)) return;
  CTexture& picture = g_BattlePart.textureCacheB[d];
  // A width of 1 or less is taken to mean that the picture is not loaded yet. The file cost is
  // charged only when a load is attempted, so later uses of a loaded picture do not pay it.
  if (picture.GetWidth() <= 1 && g_UnitDefinitionFiles[d].hudNameFile[0]) {
    Charge(kScriptFileCost);
    picture.LoadFile(g_UnitDefinitionFiles[d].hudNameFile, 6);
  }
  int32_t label = LabelOperand(1);
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    // The layer is not tested, so units outside the current layer are renamed too.
    if (u.label == label && InUse(u)) u.spawnDefinitionId = d;
  }
}

void CScript::CmdSetHp() {
  int32_t n = LiteralInt(2);
  // Clamped to 0..65535, so 70000 becomes 65535. The same value is passed for both arguments of
  // SetHp.
  if (n < 0) n = 0;
  if (n > 65535) n = 65535;
  ForLabel(LabelOperand(1), [&](CUnit& u) { u.SetHp(n, n); });
}

void CScript::CmdSetLabel() {
  int32_t label = LabelOperand(1), definition = LiteralInt(2), next = LabelOperand(3);
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    // A negative label means each unit in use in the layer, which is why ForLabel is not used.
    if ((label < 0 || u.label == label) && InUse(u) && InLayer(u)) g_BattlePart.SetLabel(&u, definition, next);
  }
}

void CScript::CmdSetLabelOnline() {
  if (!g_BattlePart.networkGame) return;
  const char* word = Tok(1);
  int32_t label = LabelOperand(2);
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    // The high half of networkId is the member slot, and only ids with a zero low half are
    // considered: 0x00030000 belongs to member 3, while 0x00030001 is skipped.
    if (!InUse(u) || !InLayer(u) || (u.networkId & 0xFFFF) != 0) continue;
    int32_t owner = u.networkId >> 16;
    if (owner < 0 || owner >= kSessionMemberSlots) continue;
    const char* name = g_Session.GetMemberName(owner);
    const char* team = g_Session.GetMemberTeam(owner);
    // The word may be a member's name or a team, so one line can label the units of a whole team.
    // Either string may be null and is tested before the comparison.
    if ((name && !std::strcmp(word, name)) || (team && !std::strcmp(word, team))) u.label = label;
  }
}

// ---- weapons and destruction ----

void CScript::CmdShootMissile() {
  int s = LastInLayer(LabelOperand(1)), t = LastInLayer(LabelOperand(2));
  if (s < 0 || t < 0) return;
  CUnit& shooter = Pool()[s];
  // The target is set before the weapon is checked, so the shooter keeps it even if nothing is
  // launched.
  shooter.keepTarget = 1;
  shooter.target = &Pool()[t];
  int32_t weapon = shooter.definition.weapon2;
  if (weapon < 0 || weapon >= kUnitDefinitionCount) return;
  LaunchRecord launch{};
  const platform::Vector3& gun = shooter.definition.gunPos;
  shooter.LocalToWorld(&launch.position, gun.x, gun.y, gun.z);
  launch.velocity = shooter.GetDirection();
  launch.parent = &shooter;
  launch.definition = weapon;
  CUnit* unit = g_BattlePart.LaunchObject(launch);
  if (!unit) return;
  // The launched unit is turned along its velocity, with the shooter's up vector fixing the roll.
  platform::Vector3 up = shooter.GetUpVector(), angles{};
  VectorsToAngles(&angles, &launch.velocity, &up);
  unit->SetRotation(angles.x, angles.y, angles.z);
  unit->side = 2;
  unit->SetState(kStateReleased, -1);
  platform::Vector3 at = unit->GetWorldPosition(), from = shooter.GetWorldPosition();
  int32_t volume = g_Graphics.GetSoundVolumeAt(at.x, at.y, at.z);
  int32_t pan = g_Graphics.GetSoundPanAt(from.x, from.y, from.z) / 5;
  if (unit->attributes & kUnitAttrBomb)
    g_Sound.Play(24, 0, volume, pan, 16000);
  else
    g_Sound.Play(25, 0, volume, pan, 0);
}

void CScript::CmdBomb() {
  int32_t s = LiteralInt(2);
  // A size of 0 or less makes no burst.
  const int32_t bursts = s > 0 ? 5 * (s < 20 ? s : 20) : 0;
  // The puff size is 3 up to s = 23 and then grows by one for each 8: s = 40 gives 6. The number
  // of bursts is five per unit of s and stops at 100 from s = 20, but the spread below keeps
  // growing with s.
  int32_t size = s >= 16 ? s / 8 + 1 : 3;
  float fs = static_cast<float>(s);
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // Each burst lays out two smoke puffs.
    Charge(2 * kScriptSoundCost + bursts * 8);
    platform::Vector3 p = u.GetWorldPosition();
    for (int32_t i = 0; i < bursts; ++i) {
      // Each draw has its own statement, which fixes the order in which the random sequence is
      // used; inside one argument list C++ would leave that order open.
      float r1 = static_cast<float>(vke::rand() % 11 - 5);
      float r2 = static_cast<float>(vke::rand() % 11 - 5);
      float r3 = static_cast<float>(vke::rand() % 11 - 5);
      float len = std::sqrt(r3 * r3 + r2 * r2 + r1 * r1);
      // Three zero draws would divide by zero, so they give a zero vector and the puff sits on the
      // unit. Otherwise the vector has length 1, and for s = 10 the puff lies at most 10 away
      // sideways and 5 up or down.
      platform::Vector3 v = len > 0 ? platform::Vector3{r3 / len, r2 / len, r1 / len} : platform::Vector3{};
      platform::Vector3 q{p.x + fs * v.x, p.y + fs * v.y * 0.5f, p.z + fs * v.z};
      // For a unit above height 0, puffs that would fall below it are raised to 0; a unit at or
      // below 0 keeps them.
      if (p.y > 0 && q.y < 0) q.y = 0;
      int32_t parameter = vke::rand() % 30;
      g_BattlePart.SpawnSmoke(q, {0, 1, 0}, size, parameter);
    }
    int32_t volume = g_Graphics.GetSoundVolumeAt(p.x, p.y, p.z) / 5;
    int32_t pan = g_Graphics.GetSoundPanAt(p.x, p.y, p.z);
    g_Sound.Play(12, 0, volume, pan, 0);
    g_Sound.Play(13, 0, volume, pan, 0);
  });
}

void CScript::CmdDestroy() {
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // The damage is far above the 65535 hit points that CmdSetHp can give. Units with the object
    // flag are spared.
    if (!(u.flags & kUnitFlagObject)) u.ApplyDamage(1048576, 0, -1);
  });
}

void CScript::CmdReleaseObject() {
  // Works in passes: mark the labelled units, mark what hangs on them, undo counts, sounds and
  // mounted weapons, then reset the nodes. The parent chains must stay intact until marking is
  // done.
  int32_t label = LabelOperand(1);
  // Being static keeps the array off the stack. Entries 0 to n-1 are rewritten on each call, so no
  // mark survives from an earlier one.
  static bool marked[kUnitPoolSize];
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    const CUnit& u = Pool()[i];
    marked[i] = u.label == label && InUse(u) && InLayer(u);
  }
  // A parent chain is short, the pool is not: each unit walks its own chain for a marked unit.
  for (int i = 0; i < n; ++i) {
    const CUnit& u = Pool()[i];
    // Weapons are not marked through their parents; the mounted ones are released through their
    // carrier's slots below.
    if (marked[i] || !InUse(u) || (u.attributes & kUnitAttrWeapon)) continue;
    int32_t links = 0;
    // The walk stops at the root, at the first marked ancestor or at the link limit, so even a
    // closed chain ends. If C hangs on B and B on labelled A, C reaches A whether or not B is
    // marked yet.
    for (const CObject3D* p = u.CObject3D::GetParent(); p && links <= CObject3D::kMaxAncestors && !marked[i];
         p = p->GetParent(), ++links) {
      const int32_t j = PoolIndexOfNode(p);
      if (j >= 0 && j < n && j != i && marked[j]) marked[i] = true;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!marked[i]) continue;
    CUnit& u = Pool()[i];
    g_BattlePart.UncountUnit(&u);
    if (u.attributes & kUnitAttrAircraft) g_BattlePart.StopUnitSound(i, -1);
    // w refers to the slot itself, so assigning null empties it and the unit keeps no pointer to a
    // reset weapon.
    for (CUnit*& w : u.mountedWeapons) {
      if (w) w->CObject3D::Reset();
      w = nullptr;
    }
  }
  for (int i = 0; i < n; ++i)
    if (marked[i]) Pool()[i].CObject3D::Reset();
}

void CScript::StopFighters(bool guns) {
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    // Only units with type code 11 are affected. The guns lose power and speed, while the missile
    // variant zeroes both fcs values.
    if (!InUse(u) || !InLayer(u) || u.definition.typeCode != 11) continue;
    if (guns) {
      u.definition.gunPower = 0;
      u.definition.gunSpeed = 0;
    } else {
      u.definition.fcsAir = 0;
      u.definition.fcsGround = 0;
    }
  }
}

void CScript::CmdStopMissile() { StopFighters(false); }
void CScript::CmdStopGun() { StopFighters(true); }

void CScript::CmdStopWeapon() {
  static const char* const kSlots[] = {"MAIN", "SUB", "CENTER", "GUN"};
  // Any other word reads as a number: one that is not a number is slot 0, the main weapon.
  const char* word = Tok(2);
  int32_t slot = LiteralInt(2);
  for (int k = 0; k < 4; ++k)
    if (!std::strcmp(word, kSlots[k])) slot = k;
  int32_t v = LiteralInt(3);
  // The value is a stop flag, so START is 0 and STOP is 1. Only a non-zero value writes the
  // message.
  if (!std::strcmp(Tok(3), "START")) v = 0;
  if (!std::strcmp(Tok(3), "STOP")) v = 1;
  // A number outside the four slots is refused by the unit alone; the line is written all the same.
  int32_t label = LabelOperand(1);
  ForLabel(label, [&](CUnit& u) {
    u.SetWeaponStopped(slot, static_cast<int8_t>(v));
    if (v != 0) missionLog.Printf(0, "MSG-> Label=%dの%sを禁止：{%s}\n", label, Tok(2), Src());
  });
}

void CScript::CmdLimitEngine() {
  float a = static_cast<float>(LiteralReal(2)), b = static_cast<float>(LiteralReal(3));
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    u.throttleMin = a;
    u.throttleMax = b;
  });
}

// ---- gear and colour ----

void CScript::CmdPutGear() {
  ForLabel(LabelOperand(1), [&](CUnit& u) {
    // Gear positions are offsets from the unit. A leg with x = 0 is a single one on the centre
    // line; any other is paired with its mirror image, so x = 1.5 gives legs at 1.5 and -1.5. At
    // most four are made.
    const platform::Vector3 f = u.definition.gearFront, r = u.definition.gearRear;
    auto gear = [&](const platform::Vector3& at, const platform::Vector3& rotation) {
      Charge(kScriptCreateCost);
      UnitSpawnParams params{-1, kGearDefinition, 0, 0, 0, at, rotation, nullptr};
      CUnit* g = g_BattlePart.CreateUnit(params);
      // A leg that cannot be created is left out and the others are still tried.
      if (!g) return;
      g->CObject3D::SetParent(&u);
      if (eventMode_ != 0) g->flags |= kUnitFlagEventLayer;
    };
    gear(f, {0, 3.141592f, 0});
    if (f.x != 0) gear({-f.x, f.y, f.z}, {0, 3.141592f, 0});
    if (r.x == 0) {
      gear(r, {0, 0, 0});
    } else {
      // The paired rear legs are tilted about z by 5 degrees in opposite directions; a single rear
      // leg stands straight.
      gear(r, {0, 0, 0.087266445f});
      gear({-r.x, r.y, r.z}, {0, 0, -0.087266445f});
    }
  });
}

void CScript::CmdMoveGearHeight() {
  int32_t label = LabelOperand(1);
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    // Only the first match with a front gear height above 0 is moved, then the command ends.
    if (u.label != label || !InUse(u) || !InLayer(u) || !(u.definition.gearFront.y > 0)) continue;
    platform::Vector3 p = u.GetWorldPosition();
    // A unit at height 10 with a front gear height of 1.24 goes to 10 + 0.24 - 1.24 = 9.
    u.SetPosition(p.x, p.y + 0.24f - u.definition.gearFront.y, p.z);
    return;
  }
}

void CScript::CmdSetColor() {
  auto channel = [&](int i) {
    const char* t = Tok(i);
    // An operand beginning with R is read as a variable, and a failed lookup counts as 0; anything
    // else is parsed as a number.
    if (t[0] == 'R') {
      int32_t* v = Variable(t, true);
      return v ? *v : 0;
    }
    return ParseScriptInt(t);
  };
  int32_t r = channel(2), g = channel(3), b = channel(4), a = channel(5);
  int32_t label = LabelOperand(1);
  for (int i = 0; i < Count(); ++i) {
    CUnit& u = Pool()[i];
    // A negative label also selects pool slot 0, as in ForTransform with withPlayer set.
    bool chosen = u.label == label || (label < 0 && i == 0);
    if (chosen && InUse(u) && InLayer(u)) u.SetColor(r, g, b, a);
  }
}
