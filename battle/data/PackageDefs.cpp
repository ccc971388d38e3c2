/*
 * Reads a package file and its includes into the package record, the mission slots and the global
 * unit tables. ParseFile gives PackageWalk three callbacks: OnFileBegin resets the state of one
 * include level, OnLine matches a line against the keyword table, and HandleKey stores the value
 * in the mission or unit that the same file selected last. The MISSION_FILE key and OnFileEnd both
 * install missions through one temporary record. Child parts come from fixed storage. Reset clears
 * the package record but not the unit tables, where a UNIT_ID line clears just its own entry.
 */
#include "battle/data/PackageDefs.h"

#include <cstdio>
#include <cstring>

#include "battle/data/DataName.h"
#include "battle/data/Mission.h"
#include "engine/archive/PackageHash.h"
#include "engine/log/LogSystem.h"
#include "platform/system/Encoding.h"

CPackageDefs g_PackageDefs;
UnitDefinition g_UnitDefinitions[kUnitDefinitionCount];
UnitDefinitionFiles g_UnitDefinitionFiles[kUnitDefinitionCount];
// Shared by the units' child lists; a record with unitId 0 is free.
ChildDefinition g_ChildDefinitions[kChildPoolSize];

namespace {

// One child list per unit id, taken on the unit's first CHILD line. Fixed storage: a package
// that defines a unit again and again cannot make the game allocate without end.
ChildDefinition* g_ChildLists[kUnitDefinitionCount][kChildrenPerUnit];

// The temporary record the package's missions are read into before they are installed.
CMission g_PackageMission;

constexpr float kDegToRad = 0.017453289f;

// One word of a value and its effect: the bits are added to those already set, and a type code of
// 0 or more replaces the current one.
struct Word {
  const char* text;
  int32_t typeCode;  // -1 keeps the type code
  uint32_t bits;
};

constexpr Word kAttributeWords[] = {
    {"DEFAULT", -1, kUnitAttrDefault},   {"UNLISTED", -1, kUnitAttrUnlisted},    {"DELAY", -1, kUnitAttrDelay},
    {"AUTOLOCK", -1, kUnitAttrAutoLock}, {"NEARFUSE", -1, kUnitAttrNearFuse},    {"FIXED", -1, kUnitAttrFixed},
    {"OBJECT", -1, kUnitAttrObject},     {"LARGE", -1, kUnitAttrLarge},          {"HUGE", -1, kUnitAttrHuge},
    {"GHOST", -1, kUnitAttrGhost},       {"UNLOCK", -1, kUnitAttrUnlock},        {"TUNNEL", -1, kUnitAttrTunnel},
    {"MONOGUN", -1, kUnitAttrMonoGun},   {"NO_NETWORK", -1, kUnitAttrNoNetwork},
};

// Several words can match one value ("LASERGUN" is also "LASER"): all act, the last one's type
// code stays. BEAM is listed twice on purpose.
constexpr Word kTypeWords[] = {
    {"FIGHTER", 11, 0x400002}, {"PLANE", 12, 0x400002},    {"VTOL", 13, 0x400002},     {"SHIP", 14, 0x400001},
    {"VEHICLE", -1, 0x400001}, {"FACILITY", -1, 0x400005}, {"BUILDING", -1, 0x400115}, {"EFFECT", 31, 0x400001},
    {"GUN", 50, 0x4008},       {"BEAM", 51, 0x4008},       {"GRENADE", 52, 0x4008},    {"LASER", 53, 0x8},
    {"MISSILE", 54, 0x8},      {"BOMB", 55, 0x1008},       {"BEAM", 51, 0x8},          {"LASERBEAM", 53, 0x8},
    {"CANNONGUN", 70, 0x2008}, {"MACHINEGUN", 71, 0x2008}, {"SHOTGUN", 122, 0x2008},   {"LASERGUN", 123, 0x2008},
};

// Apart from SPACESHIP these words carry no bits, so a UNIT_TYPE2 line changes the type code and
// keeps the attribute bits that UNIT_TYPE set. Whichever of the two lines comes later decides the
// code.
constexpr Word kType2Words[] = {
    {"PILLBOX_GUN", 20, 0},      {"PILLBOX_CANNON", 21, 0}, {"PILLBOX_MSL", 22, 0}, {"PILLBOX_LASER", 23, 0},
    {"FORT_GUN", 24, 0},         {"FORT_CANNON", 25, 0},    {"FORT_MSL", 26, 0},    {"FORT_LASER", 27, 0},
    {"SPACESHIP", 28, 0x400001}, {"AAGUN", 19, 0},          {"SAM", 18, 0},         {"FLAK", 16, 0},
    {"LASERFLAK", 17, 0},        {"TOYBOX", 32, 0},         {"RUNWAY", 33, 0},      {"PREDICTION", 61, 0},
    {"TORNADO", 62, 0},          {"HEADCRASHER", 63, 0},    {"NAPALM", 64, 0},      {"ECM", 65, 0},
};

// NORMAL adds nothing, so it does not undo a style given by an earlier line of the same unit.
constexpr Word kTextureStyleWords[] = {
    {"NORMAL", -1, 0}, {"LIGHT", -1, 0x1}, {"SURFACE", -1, 0x10}, {"CROSS", -1, 0x30}, {"SPRITE", -1, 0x50},
};

enum Key {
  kInclude,
  kMissionId,
  kMissionTitle,
  kMissionFile,
  kTitleFile,
  kSaveFile,
  kEditFolder,
  kReplayFolder,
  kTitleBgm,
  kUnitId,
  kUnitName,
  kUnitNameSelection,
  kUnitNameBriefing,
  kUnitExplanation,
  kModelFile,
  kTextureLarge,
  kTextureSmall,
  kHudNameFile,
  kHudDamageFile,
  kBriefingFile,
  kTextureStyle,
  kEnginePos,
  kWingPos,
  kHeadPos,
  kGunPos,
  kMainPos,
  kSubPos,
  kCenterPos,
  kGearFront,
  kGearRear,
  kScale,
  kStability,
  kMobility,
  kDefense,
  kPower,
  kVector,
  kPayload,
  kFcsAir,
  kFcsGround,
  kGunPower,
  kGunSpeed,
  kPilon,
  kAttribute,
  kType,
  kType2,
  kWeapon1,
  kWeapon2,
  kHudSize,
  kReload,
  kSpeed,
  kStrAir,
  kStrGround,
  kRangeAir,
  kRangeGround,
  kRangeBlast,
  kHudFcsFile,
  kChild,
  kMultiHead,
};

// Test order matters: every keyword that is a prefix of a line acts on it.
constexpr struct {
  // The trailing blank belongs to the keyword. It keeps "UNIT_TYPE " from matching a UNIT_TYPE2
  // line, and it makes the value start directly after the match.
  const char* text;
  Key key;
} kKeywords[] = {
    {"#include ", kInclude},
    {"MISSION_ID ", kMissionId},
    {"MISSION_TITLE ", kMissionTitle},
    {"MISSION_FILE ", kMissionFile},
    {"TITLE_FILE ", kTitleFile},
    {"SAVE_FILE ", kSaveFile},
    {"EDIT_FOLDER ", kEditFolder},
    {"REPLAY_FOLDER ", kReplayFolder},
    {"TITLE_BGM ", kTitleBgm},
    {"UNIT_ID ", kUnitId},
    {"UNIT_NAME ", kUnitName},
    {"UNIT_NAME_SELECTION ", kUnitNameSelection},
    {"UNIT_NAME_BRIEFING ", kUnitNameBriefing},
    {"UNIT_EXPLANATION ", kUnitExplanation},
    {"MODELFILE ", kModelFile},
    {"TEXTUREFILE_LARGE ", kTextureLarge},
    {"TEXTUREFILE_SMALL ", kTextureSmall},
    {"HUD_NAMEFILE ", kHudNameFile},
    {"HUD_DAMAGEFILE ", kHudDamageFile},
    {"BRIEFINGFILE ", kBriefingFile},
    {"TEXTURESTYLE ", kTextureStyle},
    {"ENGINEPOS ", kEnginePos},
    {"WINGPOS ", kWingPos},
    {"HEADPOS ", kHeadPos},
    {"WEAPONPOS_GUN ", kGunPos},
    {"WEAPONPOS_MAIN ", kMainPos},
    {"WEAPONPOS_SUB ", kSubPos},
    {"WEAPONPOS_CENTER ", kCenterPos},
    {"GEAR_FRONT ", kGearFront},
    {"GEAR_REAR ", kGearRear},
    {"SCALE ", kScale},
    {"UNIT_STABILITY ", kStability},
    {"UNIT_MOBILITY ", kMobility},
    {"UNIT_DEFENSE ", kDefense},
    {"UNIT_POWER ", kPower},
    {"UNIT_VECTOR ", kVector},
    {"UNIT_PAYLOAD ", kPayload},
    {"UNIT_FCS_AIR ", kFcsAir},
    {"UNIT_FCS_GROUND ", kFcsGround},
    {"UNIT_GUNPOWER ", kGunPower},
    {"UNIT_GUNSPEED ", kGunSpeed},
    {"UNIT_PILON ", kPilon},
    {"UNIT_ATTRIBUTE ", kAttribute},
    {"UNIT_TYPE ", kType},
    {"UNIT_TYPE2 ", kType2},
    {"UNIT_WEAPON1 ", kWeapon1},
    {"UNIT_WEAPON2 ", kWeapon2},
    {"UNIT_HUD_SIZE ", kHudSize},
    {"UNIT_RELOAD ", kReload},
    {"UNIT_SPEED ", kSpeed},
    {"UNIT_STR_AIR ", kStrAir},
    {"UNIT_STR_GROUND ", kStrGround},
    {"UNIT_RANGE_AIR ", kRangeAir},
    {"UNIT_RANGE_GROUND ", kRangeGround},
    {"UNIT_RANGE_BLAST ", kRangeBlast},
    {"HUD_FCSFILE ", kHudFcsFile},
    {"CHILD ", kChild},
    {"MULTIHEAD ", kMultiHead},
};

// What one file being read is working on. Each file starts at mission 0 and unit 0; -1 after
// an id outside its table, so that the lines that follow change nothing until the next id.
struct FileState {
  int mission = 0;
  int unit = 0;
};

// Holds one FileState per include level, indexed by depth, so a file goes on with its own mission
// and unit after a file it includes has selected others.
struct ParseContext {
  CPackageDefs* defs;
  int32_t nested;
  FileState files[kPackageIncludeDepth + 1];
};

void CopyText(char* field, size_t size, const char* value) { platform::CopyTextBounded(field, size, value); }

// A text field that names a file or folder the game opens: refused outside the game folder.
void CopyName(char* field, size_t size, const char* value) {
  // A refused name leaves the field with its earlier content.
  if (AcceptDataName(value)) CopyText(field, size, value);
}

// The bracket must be the first character of the value. Scanning stops at the first mismatch, so
// "(1,2" sets x and y and leaves z as it was.
void ScanXyz(const char* value, platform::Vector3* v) { std::sscanf(value, "(%f,%f,%f)", &v->x, &v->y, &v->z); }

void ScanInt(const char* value, int32_t* out) { std::sscanf(value, "%d", out); }

// Compares only the start of the value, so CANNONGUN does not count as GUN. LASERGUN first matches
// LASER, giving code 53 and bits 0x8, then itself, ending with code 123 and bits 0x2008. A null
// bits or typeCode pointer means that part is not wanted.
template <size_t N>
void ApplyWords(const Word (&words)[N], const char* value, uint32_t* bits, int32_t* typeCode) {
  for (const Word& w : words) {
    if (std::strncmp(value, w.text, std::strlen(w.text)) != 0) continue;
    if (bits) *bits |= w.bits;
    if (typeCode && w.typeCode >= 0) *typeCode = w.typeCode;
  }
}

// Leaves out untouched when the value is unreadable or out of range, so the unit keeps its earlier
// weapon. The keyword is used only in the log line.
bool ScanUnitId(const char* value, const char* keyword, int32_t* out) {
  int32_t id;
  if (std::sscanf(value, "%d", &id) != 1) return false;
  if (id < 0 || id >= kUnitDefinitionCount) {
    g_Log.Printf(10, "%sのユニットID[%d]は範囲外のため無視します。\n", keyword, id);
    return false;
  }
  *out = id;
  return true;
}

// Adds one part to the unit's list. It needs both a free list entry and a free pool record, and
// when either has run out the line is dropped without a log line.
void AddChild(int unitId, const char* value) {
  UnitDefinition& u = g_UnitDefinitions[unitId];
  if (!u.children) {
    // UNIT_ID sets children back to null, so the first CHILD line after it lands here and must
    // wipe the pointers left by an earlier definition of the same unit.
    u.children = g_ChildLists[unitId];
    std::memset(g_ChildLists[unitId], 0, sizeof g_ChildLists[unitId]);
  }
  // Entries are filled from the front without gaps, so the first null one is the end of the list.
  int entry = 0;
  while (entry < kChildrenPerUnit && u.children[entry]) ++entry;
  if (entry == kChildrenPerUnit) return;
  int record = 0;
  while (record < kChildPoolSize && g_ChildDefinitions[record].unitId != 0) ++record;
  if (record == kChildPoolSize) return;
  // Parsed into a zeroed local, so numbers missing from the line stay 0: "5, (1,2,3)" is part 5 at
  // 1, 2, 3 without rotation. Only the id is required.
  ChildDefinition c{};
  if (std::sscanf(value, "%d, (%f,%f,%f), (%f,%f,%f)", &c.unitId, &c.position.x, &c.position.y, &c.position.z,
                  &c.rotation.x, &c.rotation.y, &c.rotation.z) < 1)
    return;
  // Only a line that names a part takes the entry and the record; a part 0 would leave the
  // record looking free while the list still points at it.
  if (c.unitId == 0) return;
  if (c.unitId < 0 || c.unitId >= kUnitDefinitionCount) {
    g_Log.Printf(10, "CHILDのユニットID[%d]は範囲外のため無視します。\n", c.unitId);
    return;
  }
  c.rotation.x *= kDegToRad;
  // The yaw changes sign on the way to radians: 90 in the file becomes about -1.571.
  c.rotation.y *= -kDegToRad;
  c.rotation.z *= kDegToRad;
  g_ChildDefinitions[record] = c;
  u.children[entry] = &g_ChildDefinitions[record];
}

// Install runs even when the file could not be opened, and the slot then gets the defaults that
// Load set. Load resets the shared record first, so one mission's lines do not leak into the next.
void InstallMission(CPackageDefs* defs, int n) {
  g_PackageMission.Load(defs->missions[n].file);
  g_PackageMission.Install(n);
}

// Works in two stages: the first switch handles package and mission keys, which need no unit, and
// the second handles unit keys and is reached only while a valid unit is selected.
void HandleKey(ParseContext& ctx, FileState& st, Key key, const char* keyword, const char* value) {
  CPackageDefs* d = ctx.defs;
  switch (key) {
    case kInclude: return;  // the walk reads included files
    case kMissionId: {
      int32_t n;
      // A value that is not a number keeps the current mission selected, unlike a number outside
      // the table.
      if (std::sscanf(value, "%d", &n) != 1) return;
      if (n < 0 || n >= kPackageMissionCount) {
        g_Log.Printf(10, "MISSION_ID[%d]は範囲外のため無視します。\n", n);
        st.mission = -1;
        return;
      }
      st.mission = n;
      return;
    }
    case kMissionTitle:
    case kMissionFile:
      if (st.mission < 0) return;
      if (key == kMissionTitle) {
        CopyText(d->missions[st.mission].title, sizeof d->missions[st.mission].title, value);
      } else if (AcceptDataName(value)) {
        CopyText(d->missions[st.mission].file, sizeof d->missions[st.mission].file, value);
        // Installed at once into the slot of the current mission, so MISSION_ID has to stand above
        // MISSION_FILE; without one, the file goes to mission 0.
        InstallMission(d, st.mission);
      }
      return;
    case kTitleFile: CopyName(d->titleFile, sizeof d->titleFile, value); return;
    case kSaveFile: CopyName(d->saveFile, sizeof d->saveFile, value); return;
    case kEditFolder: CopyName(d->editFolder, sizeof d->editFolder, value); return;
    case kReplayFolder: CopyName(d->replayFolder, sizeof d->replayFolder, value); return;
    case kTitleBgm: {
      int32_t number;
      char file[kPackageLineSize];
      int got = std::sscanf(value, "%d,%1023s", &number, file);
      // The number counts on its own; the file name is changed only when both were read.
      if (got >= 1) d->titleMusicNumber = number;
      if (got == 2) CopyName(d->titleMusicFile, sizeof d->titleMusicFile, file);
      return;
    }
    case kUnitId: {
      int32_t id;
      if (std::sscanf(value, "%d", &id) != 1) return;
      if (id < 0 || id >= kUnitDefinitionCount) {
        g_Log.Printf(10, "UNIT_ID[%d]は範囲外のため無視します。\n", id);
        st.unit = -1;
        return;
      }
      st.unit = id;
      // A repeated UNIT_ID starts the unit from nothing, so the later definition replaces the
      // earlier one and is not merged with it. The bits that later lines add with OR depend on
      // this zero start.
      std::memset(&g_UnitDefinitions[id], 0, sizeof g_UnitDefinitions[id]);
      std::memset(&g_UnitDefinitionFiles[id], 0, sizeof g_UnitDefinitionFiles[id]);
      return;
    }
    default: break;
  }
  if (st.unit < 0) return;
  UnitDefinition& u = g_UnitDefinitions[st.unit];
  UnitDefinitionFiles& f = g_UnitDefinitionFiles[st.unit];
  switch (key) {
    case kUnitName:
      CopyText(u.name, sizeof u.name, value);
      // The two names fill in for each other, and the order of the lines does not matter:
      // UNIT_NAME A with UNIT_NAME_BRIEFING B ends as name A and briefing name B either way, while
      // a single line sets both.
      if (u.briefingName[0] == 0) CopyText(u.briefingName, sizeof u.briefingName, value);
      return;
    case kUnitNameSelection: CopyText(u.selectionName, sizeof u.selectionName, value); return;
    case kUnitNameBriefing:
      CopyText(u.briefingName, sizeof u.briefingName, value);
      if (u.name[0] == 0) CopyText(u.name, sizeof u.name, value);
      return;
    case kUnitExplanation: CopyText(f.explanation, sizeof f.explanation, value); return;
    case kModelFile: CopyName(f.modelFile, sizeof f.modelFile, value); return;
    case kTextureLarge:
    case kTextureSmall: {
      if (!AcceptDataName(value)) return;
      // A unit that names one texture gets it for both sizes, and a later line for the other size
      // replaces the borrowed name. Both copies use the size of textureLarge, so textureSmall must
      // not be shorter.
      char* mine = key == kTextureLarge ? f.textureLarge : f.textureSmall;
      char* other = key == kTextureLarge ? f.textureSmall : f.textureLarge;
      CopyText(mine, sizeof f.textureLarge, value);
      if (other[0] == 0) CopyText(other, sizeof f.textureLarge, value);
      return;
    }
    case kHudNameFile: CopyName(f.hudNameFile, sizeof f.hudNameFile, value); return;
    case kHudDamageFile:
    // HUD_DAMAGEFILE and HUD_FCSFILE share one field, so the later line wins.
    case kHudFcsFile: CopyName(f.hudDamageFile, sizeof f.hudDamageFile, value); return;
    case kBriefingFile: CopyName(f.briefingFile, sizeof f.briefingFile, value); return;
    case kTextureStyle: {
      uint32_t bits = 0;
      ApplyWords(kTextureStyleWords, value, &bits, nullptr);
      f.textureStyle |= static_cast<int32_t>(bits);
      return;
    }
    case kEnginePos: ScanXyz(value, &u.enginePos); return;
    case kWingPos:
    // WINGPOS and HEADPOS write the same vector, so a unit can keep only one of them.
    case kHeadPos: ScanXyz(value, &u.wingPos); return;
    case kGunPos: ScanXyz(value, &u.gunPos); return;
    case kMainPos: ScanXyz(value, &u.mainWeaponPos); return;
    case kSubPos: ScanXyz(value, &u.subWeaponPos); return;
    case kCenterPos: ScanXyz(value, &u.centerWeaponPos); return;
    case kGearFront: ScanXyz(value, &u.gearFront); return;
    case kGearRear: ScanXyz(value, &u.gearRear); return;
    case kScale: ScanXyz(value, &u.scale); return;
    case kStability: ScanInt(value, &u.stability); return;
    case kMobility: ScanInt(value, &u.mobility); return;
    case kDefense: ScanInt(value, &u.defense); return;
    case kPower: {
      int32_t p;
      // Clamped to 0 through 65535: 70000 is stored as 65535 and -5 as 0.
      if (std::sscanf(value, "%d", &p) == 1) u.power = p < 0 ? 0 : p > 65535 ? 65535 : p;
      return;
    }
    case kVector: ScanInt(value, &u.vector); return;
    case kPayload: ScanInt(value, &u.payload); return;
    case kFcsAir: ScanInt(value, &u.fcsAir); return;
    case kFcsGround: ScanInt(value, &u.fcsGround); return;
    case kGunPower: ScanInt(value, &u.gunPower); return;
    case kGunSpeed: ScanInt(value, &u.gunSpeed); return;
    case kPilon:
      // Each of the first three characters stands for one bit, set by an asterisk: "*-*" gives 1 +
      // 4 = 5. The zero test stops a shorter value at its end.
      for (int i = 0; i < 3 && value[i] != 0; ++i)
        if (value[i] == '*') u.pylonBits |= 1 << i;
      return;
    case kAttribute: ApplyWords(kAttributeWords, value, &u.attributeBits, nullptr); return;
    case kType: ApplyWords(kTypeWords, value, &u.attributeBits, &u.typeCode); return;
    case kType2: ApplyWords(kType2Words, value, &u.attributeBits, &u.typeCode); return;
    case kWeapon1: ScanUnitId(value, keyword, &u.weapon1); return;
    case kWeapon2: ScanUnitId(value, keyword, &u.weapon2); return;
    case kHudSize: ScanInt(value, &u.hudSize); return;
    case kReload: ScanInt(value, &u.reload); return;
    case kSpeed: ScanInt(value, &u.speed); return;
    case kStrAir: ScanInt(value, &u.strAir); return;
    case kStrGround: ScanInt(value, &u.strGround); return;
    case kRangeAir: ScanInt(value, &u.rangeAir); return;
    case kRangeGround: ScanInt(value, &u.rangeGround); return;
    case kRangeBlast: ScanInt(value, &u.rangeBlast); return;
    case kChild: AddChild(st.unit, value); return;
    case kMultiHead: std::sscanf(value, "%d,%d", &u.multiHeadFirst, &u.multiHeadSecond); return;
    default: return;
  }
}

// Runs with the depth of the file being started and gives that level a fresh state, so a second
// include at the same depth does not inherit the first one's unit.
void OnFileBegin(void* context, const char* path, int depth) {
  auto& ctx = *static_cast<ParseContext*>(context);
  ctx.files[depth] = FileState{};
  // Only the outermost file of a read that is not nested names the save file.
  if (depth != 0 || ctx.nested != 0) return;
  // The default save file: the package's name up to and including its first '.', then "dat".
  char* save = ctx.defs->saveFile;
  // Keeps four bytes free for "dat" and its zero.
  size_t cap = sizeof ctx.defs->saveFile - 4;
  size_t n = 0;
  while (path[n] != 0 && n < cap) {
    save[n] = path[n];
    if (path[n++] == '.') break;
  }
  // "pack.txt" becomes "pack.dat", while a name without a dot gets the letters attached directly,
  // as in "packdat". A SAVE_FILE line read afterwards replaces this default.
  std::memcpy(save + n, "dat", 4);
}

void OnLine(void* context, const char* text, int depth) {
  auto& ctx = *static_cast<ParseContext*>(context);
  // There is no early exit: the whole table is tried for each line, and a line that matches no
  // keyword is ignored.
  for (const auto& k : kKeywords) {
    size_t len = std::strlen(k.text);
    if (std::strncmp(text, k.text, len) == 0) HandleKey(ctx, ctx.files[depth], k.key, k.text, text + len);
  }
}

// Installs each mission that has a file, in ascending order, and does not look at the depth, so
// the end of an included file does this too. The shared enemy placement is left with the
// highest-numbered of these missions.
void OnFileEnd(void* context, const char*, int) {
  auto& ctx = *static_cast<ParseContext*>(context);
  for (int n = 0; n < kPackageMissionCount; ++n)
    if (ctx.defs->missions[n].file[0] != 0) InstallMission(ctx.defs, n);
}

}  // namespace

// ParseFile does not call this, so a caller that wants no values left from an earlier package has
// to do it first.
void CPackageDefs::Reset() {
  std::memset(titleFile, 0, sizeof titleFile);
  std::memset(saveFile, 0, sizeof saveFile);
  std::memset(editFolder, 0, sizeof editFolder);
  std::memset(replayFolder, 0, sizeof replayFolder);
  std::memset(titleMusicFile, 0, sizeof titleMusicFile);
  titleMusicNumber = 0;
  std::memset(missions, 0, sizeof missions);
  packageHash = 0;
}

int32_t CPackageDefs::ParseFile(const char* path, int32_t nested) {
  // The context and the handler live on this stack frame and are valid only until PackageWalk
  // returns. The empty braces start each level at mission 0 and unit 0.
  ParseContext ctx{this, nested, {}};
  PackageWalkHandler handler;
  handler.context = &ctx;
  handler.fileBegin = OnFileBegin;
  handler.line = OnLine;
  handler.fileEnd = OnFileEnd;
  // The walk receives the address of packageHash, and its result is passed on unchanged.
  return PackageWalk(path, &packageHash, &handler);
}
