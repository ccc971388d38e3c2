/*
 * Hands out slots of the fixed unit and effect pools, fills the shared model and texture caches on
 * first use, and builds placed units and launched objects from their definitions. CreateUnit and
 * LaunchObject both take a slot from AllocUnit, have LoadUnitModel fill the caches, then copy the
 * definition into the unit; CreateUnit also calls itself for child units. A slot counts as taken
 * through its mesh, sprite or userId, so what is attached to a unit also decides whether its slot
 * can be reused. The mission statistics hang on kUnitFlagNotCounted: CountUnit clears it, while
 * UncountUnit and OnUnitDestroyed set it again, so a unit is entered and removed once.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "battle/data/Mission.h"
#include "battle/effects/Effects.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattleMessages.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"

using platform::Vector3;

namespace {

constexpr uint32_t kStyleLight = 0x1;
constexpr uint32_t kStyleSurface = 0x10;
constexpr uint32_t kStyleCross = 0x20;
constexpr uint32_t kStyleSprite = 0x40;
// Unlike the bits above, which are tested against a definition's textureStyle, this one is a flag
// for LoadUnitModel and is also handed to CMesh::Load.
constexpr uint32_t kNoTextures = 0x20000;

bool ValidDefinition(int32_t d) { return d >= 0 && d < kUnitDefinitionCount; }

// Callers multiply in 64 bits and saturate here: a product of 3,000,000,000 becomes 2,147,483,647
// instead of wrapping to a negative value.
int32_t ClampToI32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// An index outside the mission table gives 0, so callers testing for one particular kind simply
// find no match.
int32_t EnvironmentKind(int32_t missionIndex) {
  if (missionIndex < 0 || missionIndex >= kMissionSlotCount) return 0;
  return g_MissionSlots[missionIndex].environment.kind;
}

// A Shift-JIS text copied into a field of `size` bytes, cut on a character boundary.
void CopyName(char* dest, size_t size, const char* src) {
  size_t n = 0;
  while (src[n] && n + 1 < size) {
    uint8_t c = static_cast<uint8_t>(src[n]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead) {
      // A two-byte character is taken whole or not at all, with room kept for the NUL. With size 4
      // and two such characters, n is 2 at the second, 2 + 2 >= 4 stops the loop, and just the
      // first is copied.
      if (!src[n + 1] || n + 2 >= size) break;
      n += 2;
    } else {
      ++n;
    }
  }
  std::memcpy(dest, src, n);
  // n is at most size - 1 here, so at least one NUL follows the text, and nothing of a longer
  // earlier name stays in the field.
  std::memset(dest + n, 0, size - n);
}

// Reads unit->side, so the side must be set first. The name doubles as the unit's team: CUnitIndex
// gives equal names the same team id.
void SetTeamName(CUnit* unit, int32_t networkGame) {
  if (unit->side == 1) {
    if (networkGame) {
      CopyName(unit->name, sizeof unit->name, g_Session.GetMemberName(g_Session.GetOwnId()));
    } else {
      CopyName(unit->name, sizeof unit->name, "_T_PLAYER");
    }
  } else if (unit->side >= 2) {
    CopyName(unit->name, sizeof unit->name, "_T_ENEMY");
  } else {
    CopyName(unit->name, sizeof unit->name, "_T_OBJECT");
  }
}

// Statistics kind of a unit: air by its definition's attribute bit, everything else ground.
int32_t StatKind(const CUnit* unit) {
  return (unit->definition.attributeBits & kUnitAttrAircraft) ? MissionStatistics::kAir : MissionStatistics::kGround;
}

// Each change goes to the kAll entry and to the kind's own entry, which keeps the overall figure
// in step with air and ground.
void AddStat(MissionStatistics& s, int32_t group, int32_t counter, int32_t kind, int32_t delta) {
  s.counters[MissionStatistics::Index(group, counter, MissionStatistics::kAll)] += delta;
  s.counters[MissionStatistics::Index(group, counter, kind)] += delta;
}

}  // namespace

// Clears the marks of what was tried, not the caches themselves: entries that are still filled
// stay in use, and empty ones get another load attempt from LoadUnitModel.
void CBattlePart::ForgetUnitModels() {
  std::memset(meshTried, 0, sizeof meshTried);
  std::memset(textureTriedA, 0, sizeof textureTriedA);
  std::memset(textureTriedB, 0, sizeof textureTriedB);
  std::memset(modelLoading, 0, sizeof modelLoading);
  std::memset(textureShare, 0, sizeof textureShare);
}

// Finds the lowest definition with the same small texture and style, so that equal pictures are
// loaded once. The result is remembered plus one, because 0 means not looked up yet: if 9 uses the
// picture of 5, textureShare[9] becomes 6 and 5 is returned.
int32_t CBattlePart::SharedTextureIndex(int32_t definition) {
  if (!ValidDefinition(definition)) return 0;
  if (textureShare[definition]) return textureShare[definition] - 1;
  const UnitDefinitionFiles& own = g_UnitDefinitionFiles[definition];
  int32_t found = definition;
  // Entry 0 holds the player's aircraft picture, so the search starts at 1.
  for (int32_t n = 1; n < definition; ++n) {
    const UnitDefinitionFiles& f = g_UnitDefinitionFiles[n];
    // The style has to match too, since LoadUnitModel picks the load options and texture flags by
    // it; one cache entry cannot serve two styles.
    if (f.textureStyle == own.textureStyle &&
        std::strncmp(f.textureSmall, own.textureSmall, sizeof f.textureSmall) == 0) {
      found = n;
      break;
    }
  }
  textureShare[definition] = static_cast<int16_t>(found + 1);
  return found;
}

// Takes the lowest free slot and returns null when there is none. Slot 0 is given out only when
// playerSlotPermit was set beforehand; if it is occupied even then, the search goes on from slot 1
// or higher.
CUnit* CBattlePart::AllocUnit() {
  int32_t first = playerSlotPermit ? 0 : 1;
  // The permit is good for one call, whether or not slot 0 turns out to be free.
  playerSlotPermit = 0;
  int32_t slot = -1;
  auto isFree = [&](int32_t i) {
    const CUnit& u = units[i];
    // A userId other than 0 holds a slot before any model is attached. In slot 0 the userId is 0
    // even when taken, so only a mesh or sprite holds that one.
    return !u.GetMesh() && !u.GetSpriteTexture() && u.userId == 0;
  };
  if (first == 0 && isFree(0)) slot = 0;
  // The slots below the index's mark were found taken and have not been let go since.
  for (int32_t i = std::max(first, g_UnitIndex.FreeFrom()); slot < 0 && i < kUnitPoolSize; ++i)
    if (isFree(i)) slot = i;
  if (slot >= 0) {
    CUnit& u = units[slot];
    u.CObject3D::Reset();
    u.Reset();
    // Written after both resets, so neither can wipe it. The callers read it back as the slot's
    // index, and the scan below recognises taken slots by it.
    u.userId = slot;
    unitsTaken = std::max(unitsTaken, slot + 1);
    g_UnitIndex.Touch(slot);
    // The search passed only taken slots from the mark on, so the mark can move past this one:
    // starting at 5 with 5 and 6 taken, slot 7 is found and the mark becomes 8.
    g_UnitIndex.NoteTakenBelow(slot + 1);
    if (networkGame) {
      // The owner's session id fills the high half and the serial the low 16 bits: owner 3 with
      // serial 5 gives 0x30005.
      u.networkId = (g_Session.GetOwnId() << 16) | (networkSerial & 0xFFFF);
      ++networkSerial;
    }
  } else {
    // With the mark at the pool's end, further calls scan nothing until a node that lets go of its
    // slot lowers the mark again.
    g_UnitIndex.NoteTakenBelow(kUnitPoolSize);
  }
  // A slot above the old count can only hold its own index when it was just taken, so the
  // scan down may start at the higher of the two.
  int32_t top = unitCount - 1;
  if (slot > top) top = slot;
  if (top >= kUnitPoolSize) top = kUnitPoolSize - 1;
  // The count also shrinks here. Say unitCount is 10, slot 9 has been let go with its userId back
  // at 0, and slot 3 is taken now: the scan runs from 9 down to 3, if none between is in use, and
  // leaves 4.
  int32_t j = top;
  while (j > 0 && units[j].userId != j) --j;
  unitCount = j + 1;
  return slot >= 0 ? &units[slot] : nullptr;
}

int32_t CBattlePart::GetUnitCount() { return unitCount; }

// Never returns null: when the pool is full, an effect still in use is given up for the new one. A
// free entry is returned as it is, so callers run Init on it themselves.
CEffect* CBattlePart::AllocEffect() {
  if (effectCursor < 0 || effectCursor >= kEffectPoolSize) effectCursor = 0;
  const int32_t start = effectCursor;
  if (!g_EffectOccupancy.Full()) {
    for (int32_t n = 0; n < kEffectPoolSize; ++n) {
      CEffect& e = effects[effectCursor];
      // The cursor moves on before the test, so the next call starts behind the entry returned
      // here instead of trying it again.
      effectCursor = (effectCursor + 1) % kEffectPoolSize;
      if (!e.GetSpriteTexture() && !e.GetMesh()) {
        effectsTaken = std::max(effectsTaken, static_cast<int32_t>(&e - effects) + 1);
        return &e;
      }
    }
    // A whole round found nothing, so later calls can skip the sweep for as long as the occupancy
    // record says full.
    g_EffectOccupancy.NoteFull();
  }
  // A failed sweep brings the cursor back to start, so both ways into this part evict the next
  // entry in turn: a start of 10 gives up 11, and the following full call gives up 12.
  effectCursor = (start + 1) % kEffectPoolSize;
  CEffect& e = effects[effectCursor];
  effectsTaken = std::max(effectsTaken, effectCursor + 1);
  e.Reset();
  return &e;
}

// Makes sure the definition's texture, mesh and HUD picture are cached, then gives node its shape.
// A null node only preloads. The return value is node itself, or null for a definition out of
// range; a file that fails to load is not reported through it.
CObject3D* CBattlePart::LoadUnitModel(CObject3D* node, int32_t definition, uint32_t flags) {
  if (!ValidDefinition(definition)) {
    g_Log.Printf(10, "ユニット定義[%d]は範囲外のため読み込みません。\n", definition);
    return nullptr;
  }
  const UnitDefinitionFiles& files = g_UnitDefinitionFiles[definition];
  const uint32_t style = static_cast<uint32_t>(files.textureStyle);
  const int32_t t = SharedTextureIndex(definition);
  CTexture& texture = textureCacheA[t];
  if (style & kStyleSurface) {
    // A size of 1 or less means the entry is still empty. The tried mark is set before loading, so
    // a file that cannot be loaded is asked for once, not at each spawn, until ForgetUnitModels
    // clears the marks.
    if (texture.GetHeight() <= 1 && !textureTriedA[t] && files.textureSmall[0]) {
      textureTriedA[t] = 1;
      texture.Load(&g_DataLink, files.textureSmall, 0, kTexMipChain);
      if (style & kStyleLight) texture.SetFlags(6);
    }
    if (node) {
      if (style & kStyleCross) {
        node->SetSpriteShape(&texture, 16);
      } else if (style & kStyleSprite) {
        node->SetSprite(&texture);
      } else {
        node->SetSpriteShape(&texture, 3);
      }
    }
  } else {
    if (!(flags & kNoTextures) && texture.GetWidth() <= 1 && !textureTriedA[t] && files.textureSmall[0]) {
      textureTriedA[t] = 1;
      texture.Load(&g_DataLink, files.textureSmall, 0, g_Settings.groundTextureSize == 2 ? 0x402002u : 0x400002u);
      if (style & kStyleLight) texture.SetFlags(6);
    }
    CMesh& mesh = meshCacheA[definition];
    // Meshes are cached per definition, not at the shared texture index t: two definitions may
    // share a picture and still differ in shape.
    if (mesh.GetVertexCount() <= 0 && !meshTried[definition] && files.modelFile[0]) {
      meshTried[definition] = 1;
      if (mesh.Load(&g_DataLink, files.modelFile, 0, kNoTextures)) {
        // The texture is bound only at the moment the mesh loads, so the flags of the call that
        // loads it decide for all later users of the cached mesh.
        if (!(flags & kNoTextures)) mesh.SetTexture(0, &texture);
        mesh.userWord = definition;
      }
    }
    if (node) {
      // An empty cache entry still marks the slot as used: the unit lives on without a shape.
      node->SetMesh(&mesh);
      if (!(flags & kNoTextures) && eventMode && meshCacheB[definition].GetVertexCount() > 0)
        node->SetSubMesh(&meshCacheB[definition]);
    }
  }
  if (files.hudNameFile[0] && textureCacheB[definition].GetWidth() <= 1 && !textureTriedB[definition]) {
    textureTriedB[definition] = 1;
    textureCacheB[definition].Load(&g_DataLink, files.hudNameFile, 0, 6);
  }
  // A definition whose weapons lead back to itself stops here instead of repeating forever.
  if (!modelLoading[definition]) {
    // The mark lasts only while this definition's weapons are being walked. If A carries B and B
    // carries A, the walk goes A, B, then meets A marked and turns back.
    modelLoading[definition] = 1;
    const UnitDefinition& d = g_UnitDefinitions[definition];
    // Weapons are loaded along with their carrier, with no node to shape, so a later launch finds
    // the caches already filled.
    if (d.weapon1) LoadUnitModel(nullptr, d.weapon1, 0);
    if (d.weapon2) LoadUnitModel(nullptr, d.weapon2, 0);
    modelLoading[definition] = 0;
  }
  return node;
}

// Puts a weapon or other fired object into the world. Returns null for an invalid definition or a
// full pool. Direction and speed are both split out of record.velocity, and record.parent may be
// null, in which case the object gets no target or side from a parent.
CUnit* CBattlePart::LaunchObject(const LaunchRecord& record) {
  const int32_t def = record.definition;
  if (!ValidDefinition(def)) {
    g_Log.Printf(10, "ユニット定義[%d]は範囲外のため発射しません。\n", def);
    return nullptr;
  }
  CUnit* unit = AllocUnit();
  if (!unit) return nullptr;
  const int32_t slot = unit->userId;
  Vector3 velocity = record.velocity;
  const float speed = platform::Vec3Length(&velocity);
  Vector3 heading;
  platform::Vec3Normalize(&heading, &velocity);

  // Fills the caches only; the shape is attached below because the choice differs here: the cross
  // style is honoured without the surface bit, and no sub mesh is added.
  LoadUnitModel(nullptr, def, 0);
  const int32_t n = SharedTextureIndex(def);
  const uint32_t style = static_cast<uint32_t>(g_UnitDefinitionFiles[def].textureStyle);
  const bool sprite = (style & (kStyleCross | kStyleSurface)) != 0;
  if (style & kStyleCross) {
    unit->SetSpriteShape(&textureCacheA[n], 16);
  } else if (style & kStyleSurface) {
    unit->SetSpriteShape(&textureCacheA[n], 3);
  } else {
    unit->SetMesh(&meshCacheA[def]);
  }

  const UnitDefinition& d = g_UnitDefinitions[def];
  unit->definitionId = def;
  unit->definition = d;
  // AllocUnit only marked the slot as touched. The index reads these attributes when the next
  // search settles, so they must be in place before one runs.
  unit->attributes = d.attributeBits;

  unit->SetPosition(record.position.x, record.position.y, record.position.z);
  unit->SetDirection(heading.x, heading.y, heading.z);
  if (sprite) {
    Vector3 angles{};
    VectorsToAngles(&angles, &heading, nullptr);
    unit->SetRotation(angles.x, angles.y, angles.z);
  }
  unit->SetSpeed(speed);
  unit->parent = record.parent;
  // A scale of zero on all three axes means the definition sets none, and the unit keeps the scale
  // it has.
  if (d.scale.x != 0 || d.scale.y != 0 || d.scale.z != 0) unit->SetScale(d.scale.x, d.scale.y, d.scale.z);

  if (eventMode) unit->flags |= kUnitFlagEventLayer;
  if (EnvironmentKind(missionIndex) == 7) unit->flags |= kUnitFlagNoGravity;

  CUnit* parent = record.parent;
  if (parent) {
    CUnit* target = parent->target;
    // A locked target is passed on only when the weapon has a range against its sort: air range
    // for aircraft, ground range for ground units.
    if (parent->keepTarget && target) {
      if (((target->attributes & kUnitAttrAircraft) && d.rangeAir != 0) ||
          ((target->attributes & kUnitAttrGround) && d.rangeGround != 0))
        unit->target = target;
    }
    // Bombs and projectiles take the parent's target whatever the ranges say, even a null one,
    // overriding the choice above.
    if (d.attributeBits & (kUnitAttrBomb | kUnitAttrProjectile)) unit->target = parent->target;
    unit->side = parent->side;
  }
  // Has to follow the side taken from the parent, which selects the name.
  SetTeamName(unit, networkGame);

  if (d.typeCode == 53) {
    CTexture& tex = textureCacheA[def];
    unit->SetPivot(0, 0, -1);
    unit->parent = record.parent;
    unit->SetSpriteRect(0, 0, tex.GetWidth(), tex.GetHeight() * 64);
    unit->SetColor(-1, -1, -1, 128);
  }
  unitHudSprites[0][slot].SetSpriteRect(32, 0, 64, 32);
  unitHudSprites[1][slot].SetSpriteRect(32, 0, 64, 32);

  // Only a projectile fired by a local unit is announced to the session; one whose parent belongs
  // elsewhere is not sent on.
  if ((d.attributeBits & kUnitAttrProjectile) && parent && IsLocalUnit(parent->networkId)) {
    LaunchMessage m{};
    m.unitId = unit->networkId;
    m.firingId = parent->networkId;
    m.position = record.position;
    m.velocity = {heading.x * speed, heading.y * speed, heading.z * speed};
    m.definition = static_cast<int16_t>(def);
    uint8_t payload[kLaunchPayloadSize];
    EncodeLaunchMessage(m, payload);
    g_Session.Send(-1, -1, kBattleMessageLaunch, kBattleMessageMask, payload, kLaunchPayloadSize);
  }
  return unit;
}

// Places a unit and, through recursion, its children. Returns null for an invalid definition, a
// full pool, or a child too far from the map's centre. The steps build on each other: the
// definition copy and weapon ids feed the ammunition, the ammunition precedes mounting, and
// counting comes last.
CUnit* CBattlePart::CreateUnit(const UnitSpawnParams& params) {
  const int32_t def = params.definition;
  if (!ValidDefinition(def)) {
    g_Log.Printf(10, "ユニット定義[%d]は範囲外のため配置しません。\n", def);
    return nullptr;
  }
  CUnit* unit = AllocUnit();
  if (!unit) return nullptr;
  const int32_t slot = unit->userId;
  LoadUnitModel(unit, def, 0);

  const UnitDefinition& d = g_UnitDefinitions[def];
  uint32_t placement = params.flags;
  if (d.attributeBits & kUnitAttrObject) placement |= 0x21;

  unit->aimPoint = d.wingPos;
  unit->enginePos = d.enginePos;
  // The second engine mirrors the first across the x axis' zero; an engine on the centre line has
  // no twin.
  if (d.enginePos.x != 0) unit->enginePos2 = {-d.enginePos.x, d.enginePos.y, d.enginePos.z};

  const int32_t difficulty = g_GameRecord.difficulty;
  // Worked in 64 bits and clamped later. A defense of 100 at difficulty 0 becomes 75, and 300 for
  // a friend outside event mode; at difficulty 1 a friend gets 200. The fixed 9999 for uncounted
  // units replaces whatever was worked out before.
  int64_t h = d.defense;
  if (difficulty == 0) h = h * 3 / 4;
  if ((placement & kUnitFlagFriend) && !eventMode) {
    if (difficulty == 0) h *= 4;
    if (difficulty == 1) h *= 2;
  }
  if (placement & kUnitFlagNotCounted) h = 9999;
  const int32_t hp = ClampToI32(h);

  Vector3 position = params.position;
  float speed = 0;
  const bool air = (d.attributeBits & kUnitAttrAircraft) != 0;
  if (air) {
    speed = static_cast<float>(d.power) * 0.002f + 0.3f;
    if (params.kind != 2) position.y += 0.4f;
  }
  // Four flames belong to each slot. They are detached for units that are not aircraft, so flames
  // tied by the slot's earlier user do not stay attached.
  for (int32_t k = 0; k < 4; ++k) engineFlames[slot * 4 + k].CObject3D::SetParent(air ? unit : nullptr);

  if (networkGame) {
    // Replaces the number AllocUnit gave, so a created unit uses up two serials and a launched
    // object one.
    unit->networkId = (g_Session.GetOwnId() << 16) | (networkSerial & 0xFFFF);
    ++networkSerial;
  }

  unit->definitionId = def;
  // A child's spawn point is in world space; under its scene-node parent it is placed in the
  // parent's space so that it ends up there.
  Vector3 local = position;
  if (params.parent) params.parent->WorldToLocal(&local, position.x, position.y, position.z);
  unit->SetPosition(local.x, local.y, local.z);
  unit->homePosition = position;
  unit->SetRotation(params.rotation.x, params.rotation.y, params.rotation.z);
  Vector3 forward{}, up{};
  AnglesToVectors(&forward, &up, &params.rotation);
  unit->SetDirection(forward.x, forward.y, forward.z);
  unit->SetUpVector(up.x, up.y, up.z);
  unit->moveDirection = forward;
  if (d.scale.x != 0 || d.scale.y != 0 || d.scale.z != 0) unit->SetScale(d.scale.x, d.scale.y, d.scale.z);
  unit->SetSpeed(speed);
  unit->SetHp(hp, hp);
  // The scene-node parent makes the child move along; the parent field beside it only records the
  // relation. LaunchObject sets just the field, so its objects keep world positions.
  unit->CObject3D::SetParent(params.parent);
  unit->parent = params.parent;

  // Needs the world position, so it runs after the node has its parent. Each axis is tested alone:
  // a child off by 1400 in both x and z stays, one off by 1501 in x is dropped. Large units and
  // units without a parent are not tested.
  if (params.parent && !(d.attributeBits & kUnitAttrLarge)) {
    Vector3 world = unit->GetWorldPosition();
    Vector3 centre{};
    g_Map.GetCentre(&centre);
    if (std::fabs(world.x - centre.x) > 1500 || std::fabs(world.z - centre.z) > 1500) {
      for (int32_t k = 0; k < 4; ++k) engineFlames[slot * 4 + k].CObject3D::SetParent(nullptr);
      unit->CObject3D::Reset();
      return nullptr;
    }
  }

  if (EnvironmentKind(missionIndex) == 7) placement |= kUnitFlagNoGravity;
  // The flag is set on each unit because CountUnit enters only units that still carry it. Units
  // meant to stay uncounted are held out by side 0 on the next line instead, so that line must
  // test placement, not unit->flags.
  unit->flags = placement | kUnitFlagNotCounted;
  unit->side = (placement & kUnitFlagNotCounted) ? 0 : params.kind;
  SetTeamName(unit, networkGame);
  unit->attributes = d.attributeBits;
  unit->label = (params.parent && (d.attributeBits & kUnitAttrObject)) ? 0 : params.label;
  unit->spawnDefinitionId = def;
  unit->duck = 1;
  unit->defensive = 1;

  int64_t level = params.level;
  if (params.kind == 2) {
    unit->flags |= kUnitFlagPriorityAir;
    level += static_cast<int64_t>(difficulty) * 2 + 1;
  } else {
    level += 1;
  }
  // Kept within 1 to 10. A level of 3 at difficulty 2 gives 3 + 4 + 1 = 8 for kind 2 and 4 for the
  // others; a level of 8 would give 13 and is cut to 10.
  unit->level = static_cast<int32_t>(level < 1 ? 1 : level > 10 ? 10 : level);

  unit->randomDelay = vke::rand() % 60 + 20;
  // The unit owns a copy, which lets the friend bonus below change fcsGround without touching the
  // shared table. It must come before that change and before payload and pylonBits are read.
  unit->definition = d;

  if (placement & (kUnitFlagPlayerLoadout | kUnitFlagPlayerLoadout2)) {
    for (int32_t s = 0; s < 3; ++s) unit->weaponIds[s] = weapons[s];
  } else if (placement & kUnitFlagEventLayer) {
    unit->weaponIds[0] = d.weapon2;
    unit->weaponIds[1] = d.weapon2;
    unit->weaponIds[2] = 0;
  } else {
    unit->weaponIds[0] = d.weapon2;
  }

  if (placement & kUnitFlagTarget) unit->isTarget = 1;
  if (placement & kUnitFlagGuard) unit->isGuard = 1;
  if (placement & kUnitFlagInvulnerableStart) unit->invulnerableFrames = 300;
  if (placement & kUnitFlagFriend) unit->definition.fcsGround = ClampToI32(static_cast<int64_t>(d.fcsGround) * 4);

  // One of four 32 by 32 tiles: aircraft top left, facilities bottom right, ground bottom left,
  // the rest top right. Facility is tested before ground, so a unit with both attributes shows as
  // a facility.
  int32_t left = 32, top = 0, right = 64, bottom = 32;
  if (d.attributeBits & kUnitAttrAircraft) {
    left = 0, top = 0, right = 32, bottom = 32;
  } else if (d.attributeBits & kUnitAttrFacility) {
    left = 32, top = 32, right = 64, bottom = 64;
  } else if (d.attributeBits & kUnitAttrGround) {
    left = 0, top = 32, right = 32, bottom = 64;
  }
  unitHudSprites[0][slot].SetSpriteRect(left, top, right, bottom);
  unitHudSprites[1][slot].SetSpriteRect(left, top, right, bottom);

  if (air) {
    static constexpr int32_t kDivisor[3] = {1, 2, 4};
    static constexpr int32_t kPerMount[3] = {2, 2, 1};
    for (int32_t s = 0; s < 3; ++s) {
      UnitAmmo& a = unit->ammo[s];
      const int32_t w = unit->weaponIds[s];
      const int32_t reload = ValidDefinition(w) ? g_UnitDefinitions[w].reload : 0;
      // With a payload of 60 and a reload of 10 the base is 600, divided by 1, 2 or 4 per weapon
      // slot: 600, 300 and 150. A reload of 0 skips the division and leaves the count as it was.
      if (reload != 0)
        a.count = ClampToI32(static_cast<int64_t>(unit->definition.payload) * 100 / reload / kDivisor[s]);
      a.max = a.count;
      a.perMount = kPerMount[s];
      // Bit s of pylonBits says whether weapon slot s exists; without it the weapon is removed and
      // the next line empties its ammunition.
      if (!(unit->definition.pylonBits & (1 << s))) unit->weaponIds[s] = 0;
      if (unit->weaponIds[s] == 0) a.count = a.perMount = 0;
    }
    for (int32_t c = 0; c < 4; ++c) engineSoundHandles[slot][c] = kEngineSoundNone;
    // Names each weapon slot as often as kPerMount gives it mounts: two, two and one.
    static constexpr int32_t kMountOrder[5] = {0, 0, 1, 1, 2};
    for (int32_t s : kMountOrder) unit->LaunchWeapon(s, 1);
  }

  if (!(placement & kUnitFlagNoChildren) && d.children) {
    // createChain holds the definitions from the outermost unit down to this one, indexed by
    // depth. If 10 has child 20 and 20 has child 10, the chain reads 10, 20 when the second 10
    // comes up, and that child is skipped while its siblings go on.
    createChain[createDepth] = def;
    for (int32_t i = 0; i < kChildrenPerUnit; ++i) {
      const ChildDefinition* child = d.children[i];
      if (!child) break;
      bool loop = false;
      for (int32_t k = 0; k <= createDepth; ++k) loop = loop || createChain[k] == child->unitId;
      if (loop || createDepth >= kMaxChildDepth) {
        g_Log.Printf(10, "子ユニット[%d]は親の連鎖が深すぎるか循環するため配置しません。\n", child->unitId);
        continue;
      }
      UnitSpawnParams cp{};
      cp.kind = params.kind;
      cp.definition = child->unitId;
      cp.level = params.level;
      cp.label = params.label;
      // Only these two bits of the parent's placement reach the children.
      cp.flags = placement & 0x1000002;
      // The position is handed over in world space, as CreateUnit expects, which turns it back
      // into the parent's space; the rotation stays relative to the parent.
      unit->LocalToWorld(&cp.position, child->position.x, child->position.y, child->position.z);
      cp.rotation = child->rotation;
      cp.parent = unit;
      ++createDepth;
      // The result is not needed: a child that cannot be placed leaves the parent standing. The
      // depth must return to its old value afterwards, or the siblings would be checked against
      // the wrong chain.
      CreateUnit(cp);
      --createDepth;
    }
  }

  // Needs side, attributes, flags and definition in their final state. The children have already
  // counted themselves by now.
  CountUnit(unit);
  unit->CacheMatrices();
  return unit;
}

void CBattlePart::SpawnSmoke(const Vector3& position, const Vector3& direction, int32_t size, int32_t parameter) {
  const int32_t puffs = size == 1 ? 20 : 2;
  const float s = size >= 3 ? static_cast<float>(size) * 0.08f : size == 2 ? 0.125f : 0.07f;
  for (int32_t i = 0; i < puffs; ++i) {
    CEffect* e = AllocEffect();
    e->Init();
    const int32_t type = vke::rand() % 2 == 0 ? 4 : 3;
    e->effectType = type;
    e->SetSpriteShape(&effectTextures[type], 0);
    if (type == 4) e->SetColor(-1, -1, -1, 0);
    Vector3 pivot;
    e->AlignSprite(&pivot, 0);
    e->SetPosition(position.x, position.y, position.z);
    e->SetSpeed(static_cast<float>(vke::rand() % 10 + 5) * 0.005f);
    // The draw gives -4 to 5, so the spread on each axis runs from -2 to 2.5 around the given
    // direction.
    const float dx = static_cast<float>(vke::rand() % 10 - 4) * 0.5f;
    const float dy = static_cast<float>(vke::rand() % 10 - 4) * 0.5f;
    const float dz = static_cast<float>(vke::rand() % 10 - 4) * 0.5f;
    e->SetDirection(direction.x + dx, direction.y + dy, direction.z + dz);
    e->SetScale(s, s, 4.0f);
    if (parameter != 0) e->effectParam = parameter;
  }
}

CEffect* CBattlePart::SpawnDebris(const Vector3& position, int32_t kind) {
  CEffect* e = AllocEffect();
  e->Init();
  int32_t type = vke::rand() % 2 == 1 ? 5 : 6;
  // Kind 1 fixes the type after the random draw, not instead of it, so both cases take the same
  // number of values from the generator.
  if (kind == 1) type = 6;
  e->effectType = type;
  e->SetSprite(&effectTextures[type]);
  if (type == 6) e->SetColor(-1, -1, -1, 0);
  Vector3 pivot;
  e->AlignSprite(&pivot, 0);
  e->SetPosition(position.x, position.y, position.z);
  // Drawn in separate statements because C++ leaves the order of evaluating call arguments open. x
  // uses the third value and z the first; swapping the draws would change the directions for a
  // given random sequence.
  const int32_t r1 = vke::rand();
  const int32_t r2 = vke::rand();
  const int32_t r3 = vke::rand();
  e->SetDirection(static_cast<float>(r3 % 11 - 5) * 0.025f, static_cast<float>(r2 % 10) * 0.005f,
                  static_cast<float>(r1 % 11 - 5) * 0.025f);
  e->SetScale(0.07f, 0.07f, 4.0f);
  return e;
}

CEffect* CBattlePart::SpawnRing(const Vector3& position, const Vector3& normal, int32_t tint) {
  CEffect* e = AllocEffect();
  e->Init();
  e->effectType = 13;
  e->SetSprite(&effectTextures[13]);
  Vector3 angles{};
  VectorsToAngles(&angles, &normal, nullptr);
  e->SetRotation(angles.x, angles.y, angles.z);
  e->effectParam = 1;
  Vector3 pivot;
  e->AlignSprite(&pivot, 0);
  e->SetPosition(position.x, position.y, position.z);
  // Starts with no extent in its own plane, so nothing shows until the scale is raised later.
  e->SetScale(0, 0, 1);
  if (tint) {
    e->SetColor(255, 255, 255, 0);
  } else {
    e->SetColor(64, 255, 128, 0);
  }
  return e;
}

CEffect* CBattlePart::SpawnFlash(const Vector3& position) {
  CEffect* e = AllocEffect();
  e->Init();
  e->effectType = 14;
  e->SetSprite(&effectTextures[14]);
  e->SetSpriteRect(0, 0, 256, 512);
  e->SetPivot(128, 0, 0);
  // 256 is the picture's 512 rows at scale 0.5: with the negative y scale it hangs from its raised
  // top edge down to position. Half the width as pivot centres it, and the random sign of the x
  // scale mirrors it.
  e->SetPosition(position.x, position.y + 256, position.z);
  e->SetScale(vke::rand() % 2 == 0 ? 0.5f : -0.5f, -0.5f, 1.0f);
  return e;
}

// Enters a unit into the totals once. Weapons, side 0 and event mode are left out, and a repeated
// call does nothing because the flag is cleared at the end. An enemy target is added to the enemy
// group and to the target group.
void CBattlePart::CountUnit(CUnit* unit) {
  if (!unit || (unit->attributes & kUnitAttrWeapon) || unit->side <= 0 || eventMode ||
      !(unit->flags & kUnitFlagNotCounted))
    return;
  const int32_t kind = StatKind(unit);
  if (unit->side == 1) {
    AddStat(statistics, MissionStatistics::kFriend, MissionStatistics::kTotal, kind, 1);
    AddStat(statistics, MissionStatistics::kFriend, MissionStatistics::kAlive, kind, 1);
  } else {
    AddStat(statistics, MissionStatistics::kEnemy, MissionStatistics::kTotal, kind, 1);
    AddStat(statistics, MissionStatistics::kEnemy, MissionStatistics::kAlive, kind, 1);
    if (unit->flags & kUnitFlagTarget) {
      AddStat(statistics, MissionStatistics::kTarget, MissionStatistics::kTotal, kind, 1);
      AddStat(statistics, MissionStatistics::kTarget, MissionStatistics::kAlive, kind, 1);
    }
  }
  unit->flags &= ~kUnitFlagNotCounted;
}

// Takes a unit out as if it had never been placed: total and alive both drop, and nothing counts
// as destroyed. With the flag set again, CountUnit could enter it anew.
void CBattlePart::UncountUnit(CUnit* unit) {
  if (!unit || (unit->attributes & kUnitAttrWeapon) || unit->side <= 0 || eventMode ||
      (unit->flags & kUnitFlagNotCounted))
    return;
  const int32_t kind = StatKind(unit);
  if (unit->side == 1) {
    AddStat(statistics, MissionStatistics::kFriend, MissionStatistics::kTotal, kind, -1);
    AddStat(statistics, MissionStatistics::kFriend, MissionStatistics::kAlive, kind, -1);
  } else {
    AddStat(statistics, MissionStatistics::kEnemy, MissionStatistics::kTotal, kind, -1);
    AddStat(statistics, MissionStatistics::kEnemy, MissionStatistics::kAlive, kind, -1);
    if (unit->isTarget) {
      AddStat(statistics, MissionStatistics::kTarget, MissionStatistics::kTotal, kind, -1);
      AddStat(statistics, MissionStatistics::kTarget, MissionStatistics::kAlive, kind, -1);
    }
  }
  unit->flags |= kUnitFlagNotCounted;
}

// Moves a counted unit from alive to destroyed while its total stays. Sound and mounted weapons
// are released first for every unit that is no weapon, even one outside the statistics; the flag
// set at the end keeps a second call from counting the loss twice.
void CBattlePart::OnUnitDestroyed(CUnit* unit) {
  if (!unit || (unit->attributes & kUnitAttrWeapon)) return;
  StopUnitSound(unit->userId, -1);
  for (CUnit*& m : unit->mountedWeapons) {
    if (m) m->CObject3D::Reset();
    m = nullptr;
  }
  if (unit->side <= 0 || eventMode || (unit->flags & kUnitFlagNotCounted)) return;
  g_Replay.MarkEvent(unit->userId);
  const int32_t kind = StatKind(unit);
  if (unit->side == 1) {
    AddStat(statistics, MissionStatistics::kFriend, MissionStatistics::kDestroyed, kind, 1);
    AddStat(statistics, MissionStatistics::kFriend, MissionStatistics::kAlive, kind, -1);
  } else {
    const int32_t spawn = unit->spawnDefinitionId;
    if ((unit->attributes & kUnitAttrAircraft) && ValidDefinition(spawn)) {
      int32_t counted = spawn;
      const char* name = g_UnitDefinitions[spawn].briefingName;
      // Aircraft with the same briefing name share one tally under the lowest such definition: if
      // 7 and 12 are named alike, losing a 12 raises the tally of 7.
      for (int32_t n = 1; n < spawn; ++n) {
        if (std::strncmp(g_UnitDefinitions[n].briefingName, name, sizeof g_UnitDefinitions[n].briefingName) == 0) {
          counted = n;
          break;
        }
      }
      if (killsByDefinition[counted] < 255) ++killsByDefinition[counted];
    }
    AddStat(statistics, MissionStatistics::kEnemy, MissionStatistics::kDestroyed, kind, 1);
    AddStat(statistics, MissionStatistics::kEnemy, MissionStatistics::kAlive, kind, -1);
    if (unit->isTarget) {
      AddStat(statistics, MissionStatistics::kTarget, MissionStatistics::kDestroyed, kind, 1);
      AddStat(statistics, MissionStatistics::kTarget, MissionStatistics::kAlive, kind, -1);
    }
    // Watching a replay must not add to the player's lasting kill record, though the mission
    // statistics above still move.
    if (!replayPlayback) {
      const uint32_t bits = unit->definition.attributeBits;
      int32_t& counter = (bits & kUnitAttrAircraft)   ? g_GameRecord.killsAir
                         : (bits & kUnitAttrFacility) ? g_GameRecord.killsFacility
                                                      : g_GameRecord.killsVehicle;
      if (counter < INT32_MAX) ++counter;
    }
  }
  unit->flags |= kUnitFlagNotCounted;
}

// Relabels the units below this one in the hierarchy, never the unit itself. A definition of 0 or
// more picks only descendants of that definition; a negative one takes all of them except the
// unit's own mounted weapons.
void CBattlePart::SetLabel(CUnit* unit, int32_t definition, int32_t newLabel) {
  if (!unit) return;
  for (int32_t i = 0; i < unitCount && i < kUnitPoolSize; ++i) {
    CUnit& u = units[i];
    if (&u == unit || !u.HasAncestor(unit)) continue;
    if (definition >= 0) {
      if (u.definitionId == definition) u.label = newLabel;
    } else {
      bool mounted = false;
      for (const CUnit* m : unit->mountedWeapons) mounted = mounted || m == &u;
      if (!mounted) u.label = newLabel;
    }
  }
}
