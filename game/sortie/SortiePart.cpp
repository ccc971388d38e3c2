/*
 * Lets the player pick an aircraft and up to three pylon weapons before a mission, shows the
 * result as a 3D model under a moving camera, and leaves for the briefing, the title screen or the
 * sortie. Step drives a state machine: state 0 loads and fades in, 10 runs the menus, and 97 to 99
 * fade out until result changes from 5. The menus ask for a new state through nextState, which
 * AfterDraw applies. The live choice is in g_BattlePart; Start fills it from g_GameRecord, and End
 * writes it back and saves. Menu rows carry no ids: a row is turned into an id by rebuilding the
 * same filtered list.
 */
#include "game/sortie/SortiePart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/briefing/Briefing.h"
#include "game/menuback/MenuBack.h"

using platform::Vector3;

CSortiePart g_SortiePart;

namespace {

constexpr int32_t kMusicSlot = 87;
constexpr int32_t kVoiceSlot = 127;
constexpr int32_t kDecideSound = 1, kStartSound = 2, kBackSound = 3, kRefuseSound = 4, kSortieSound = 40;

// Entries 0 to 4 follow the rows of the main menu, so a cursor row indexes them directly; entry 5
// stands in for entry 0 when the mission has no briefing to show.
const char kHelpTexts[6][128] = {
    "もう一度ミッション内容を確認します。",
    "搭乗するSkarnetsを選択します。",
    "搭載する兵装を選択します。",
    "出撃します。",
    "タイトル画面に戻ります。",
    "このミッションにブリーフィングはありません。",
};
constexpr char kNoPylon[] = "搭載できません";

// A mission index outside the table falls back to slot 0, so Slot() and the briefing lookup in
// Start can index without a check of their own.
int32_t SlotIndex() {
  int32_t m = g_BattlePart.missionIndex;
  return m >= 0 && m < kMissionSlotCount ? m : 0;
}
const MissionSlot& Slot() { return g_MissionSlots[SlotIndex()]; }

// Guards the tables indexed by unit id: the definitions, their file names, and the owned and
// disabledWeapons flags. Test an id with it before the first lookup.
bool ValidId(int32_t id) { return id >= 0 && id < kUnitDefinitionCount; }

// Appends text, cut on a character boundary when the buffer is full; false once cut.
bool Append(char* out, int32_t cap, const char* text) {
  size_t used = std::strlen(out);
  // One byte is reserved for the terminator. With cap 8 and 7 bytes used nothing more fits, and
  // false comes back even for an empty text.
  if (used + 1 >= static_cast<size_t>(cap)) return false;
  size_t room = static_cast<size_t>(cap) - used - 1;
  size_t len = std::strlen(text);
  if (len <= room) {
    std::memcpy(out + used, text, len + 1);
    return true;
  }
  size_t n = 0;  // whole characters only
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); n < room && *p;) {
    // Steps by Shift-JIS character: a lead byte takes its second byte along, unless that is the
    // terminator. With room for 3 bytes and two double-byte characters, n stops at 2, because 4
    // would exceed the room; half a character is never copied.
    size_t step = ((*p >= 0x81 && *p <= 0x9F) || *p >= 0xE0) && p[1] ? 2 : 1;
    if (n + step > room) break;
    n += step;
    p += step;
  }
  std::memcpy(out + used, text, n);
  out[used + n] = 0;
  return false;
}

// A list of names, one per line; rows past the window's text size are not offered.
int32_t BuildList(char* out, int32_t cap, const int32_t* ids, int32_t count) {
  out[0] = 0;
  int32_t rows = 0;
  for (int32_t i = 0; i < count; ++i) {
    char line[64];
    // The newline goes before each name but the first, so the text does not end in an empty row
    // that the cursor could reach.
    std::snprintf(line, sizeof line, "%s%s", i ? "\n" : "", g_UnitDefinitions[ids[i]].selectionName);
    size_t before = std::strlen(out);
    if (!Append(out, cap, line)) {
      // Takes a partly appended name out again. The text then holds exactly the rows counted, and
      // row r still stands for ids[r].
      out[before] = 0;
      break;
    }
    ++rows;
  }
  return rows;
}

// Limits a computed bar length to 1 to 255, so a very low value still leaves a sliver of bar and a
// high one stays inside the 256-wide picture strip.
int32_t Bar(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 255)); }

// Called between the file loads of ShowUnit and LoadPylonWeapon, so streamed music is serviced
// while models and textures are read.
void Stream() { g_Sound.UpdateStreams(); }

}  // namespace

CSortiePart::CSortiePart() { Reset(); }
CSortiePart::~CSortiePart() = default;

// Forgets the window pointers without releasing the windows. It therefore belongs ahead of Start,
// and cannot stand in for End.
void CSortiePart::Reset() {
  frameCount = 0;
  spinCount = 0;
  menuWindow = subMenu = weaponListMenu = helpWindow = loadoutWindow = nullptr;
}

// An aircraft must have the aircraft attribute, not be disabled by the mission, and be owned. The
// owned flags are a snapshot taken in Start, so the answer means nothing before that.
int32_t CSortiePart::IsAircraftOffered(int32_t i) const {
  if (!ValidId(i)) return 0;
  return (g_UnitDefinitions[i].attributeBits & kUnitAttrAircraft) && !Slot().disabledWeapons[i] && owned[i];
}

// Row k is tested as bit k of the weapon's pylonBits: main is 1, sub 2, centre 4. A weapon with
// pylonBits 5 is offered on the main and centre rows but not on the sub row. Whether the chosen
// aircraft has that pylon is not asked here.
int32_t CSortiePart::IsWeaponOffered(int32_t k, int32_t w) const {
  if (!ValidId(w) || k < 0 || k > 2) return 0;
  const UnitDefinition& d = g_UnitDefinitions[w];
  return (d.attributeBits & kUnitAttrWeapon) && !Slot().disabledWeapons[w] && owned[w] && (d.pylonBits & (1 << k));
}

// Writes the offered ids in ascending order, aircraft for a negative row and weapons for that
// pylon otherwise. This order is the link between menu rows and ids, so a menu and its later row
// lookup must both go through here.
int32_t CSortiePart::ListOffered(int32_t row, int32_t* out, int32_t cap) const {
  int32_t n = 0;
  for (int32_t i = 0; i < kUnitDefinitionCount && n < cap; ++i)
    if (row < 0 ? IsAircraftOffered(i) : IsWeaponOffered(row, i)) out[n++] = i;
  return n;
}

// Builds the list anew and picks from it. This matches the open menu as long as the mission and
// the owned flags do not change while it is up. A row outside the list gives -1, which callers
// must test before using the id.
int32_t CSortiePart::WeaponAtRow(int32_t k, int32_t row) const {
  int32_t ids[kUnitDefinitionCount];
  int32_t n = ListOffered(k, ids, kUnitDefinitionCount);
  return row >= 0 && row < n ? ids[row] : -1;
}

// As WeaponAtRow, for aircraft. Start also uses row 0 to find a default, where -1 means that no
// aircraft is offered.
int32_t CSortiePart::AircraftAtRow(int32_t row) const {
  int32_t ids[kUnitDefinitionCount];
  int32_t n = ListOffered(-1, ids, kUnitDefinitionCount);
  return row >= 0 && row < n ? ids[row] : -1;
}

// Weapon 0 counts as an empty pylon and gets no line, and a weapon kept for a pylon that this
// aircraft lacks is left out too. An invalid aircraft gives an empty text.
void CSortiePart::BuildLoadoutText(char* out, int32_t cap) const {
  const int32_t a = g_BattlePart.aircraftId;
  out[0] = 0;
  if (!ValidId(a)) return;
  Append(out, cap, g_UnitDefinitions[a].selectionName);
  for (int k = 0; k < 3; ++k) {
    const int32_t w = g_BattlePart.weapons[k];
    if (!(g_UnitDefinitions[a].pylonBits & (1 << k)) || w <= 0 || !ValidId(w)) continue;
    Append(out, cap, "\n");
    Append(out, cap, g_UnitDefinitions[w].selectionName);
  }
}

// Keeps a row for each of the three pylons even if the aircraft lacks one, so that the cursor row
// equals the pylon index and row 3 is "back". StepMenus depends on this layout.
void CSortiePart::BuildPylonText(char* out, int32_t cap) const {
  static const char* const kHeads[3] = {"メインパイロン　 ", "\nサブパイロン　　 ", "\nセンターパイロン "};
  const int32_t a = ValidId(g_BattlePart.aircraftId) ? g_BattlePart.aircraftId : 0;
  out[0] = 0;
  for (int k = 0; k < 3; ++k) {
    Append(out, cap, kHeads[k]);
    const int32_t w = ValidId(g_BattlePart.weapons[k]) ? g_BattlePart.weapons[k] : 0;
    Append(out, cap, (g_UnitDefinitions[a].pylonBits & (1 << k)) ? g_UnitDefinitions[w].selectionName : kNoPylon);
  }
  Append(out, cap, "\n戻る");
}

// The order matters: the owned flags come before the saved choice is checked, the choice before
// ShowUnit reads it, and ShowUnit before LoadPylonWeapon, which takes its position from the placed
// pylon objects.
void CSortiePart::Start() {
  g_Log.Printf(1, "\n--------- 出撃画面パート起動準備 ---------\n\n");
  fadeTexture.Load(&g_DataLink, "fade.bmp", 0, 0);
  g_MenuBack.Load();
  g_Graphics.SetNearFar(1, 2048);
  g_Graphics.SetFog(80, 1000, 0);
  g_Graphics.SetLight(1, -1, 1, 0xFFFFFF, 0x404040);
  g_MsgWindows.Load(&g_DataLink);

  for (int32_t i = 0; i < kUnitDefinitionCount; ++i) owned[i] = IdSetContains(g_GameRecord, i) ? 1 : 0;

  LayOutPlates(plateTexture, plateSprites);

  // The difficulty picks a strip of the label picture, so it is held to 0 to 2. For d = 1 sprite 4
  // shows the rows from 160 to 192.
  const int32_t d = std::clamp<int32_t>(g_GameRecord.difficulty, 0, 2);
  const BriefingSlot& brief = g_BriefingSlots[SlotIndex()];
  labelTextures[0].Load(&g_DataLink, "briefing_level.bmp", 0, 6);
  for (int k = 0; k < 3; ++k) {
    labelSprites[k].SetSprite(&labelTextures[0]);
    labelSprites[k].SetSpriteRect(0, 32 * k, 192, 32 * k + 32);
  }
  if (brief.captionFile[0]) {
    labelTextures[1].Load(&g_DataLink, brief.captionFile, 0, 6);
    labelSprites[3].SetSprite(&labelTextures[1]);
    labelSprites[3].SetSpriteRect(128, 0, 384, 32);
  }
  labelSprites[4].SetSprite(&labelTextures[0]);
  labelSprites[4].SetSpriteRect(0, 32 * (d + 4), 192, 32 * (d + 5));
  // The labels become children of the plates, so they travel along when SlidePlates moves those.
  // The two positions set after the loop replace the common one for labels 3 and 4.
  for (int k = 0; k < 5; ++k) {
    labelSprites[k].SetPosition(32, 12, 0);
    labelSprites[k].SetParent(&plateSprites[k]);
  }
  labelSprites[3].SetPosition(0, 8, 0);
  labelSprites[4].SetPosition(16, 8, 0);
  for (int32_t& p : plateDown) p = 0;

  // The saved choice; a value a save file cannot hold counts as not offered.
  g_BattlePart.aircraftId = g_GameRecord.lastAircraft;
  const int32_t saved[3] = {g_GameRecord.lastMainWeapon, g_GameRecord.lastSubWeapon, g_GameRecord.lastCenterWeapon};
  // Id 0 is treated as no choice. The first offered aircraft takes its place; if none is offered,
  // a valid saved id stays and an invalid one becomes 0, so the table lookups below remain in
  // range.
  if (!IsAircraftOffered(g_BattlePart.aircraftId) || g_BattlePart.aircraftId == 0) {
    int32_t first = AircraftAtRow(0);
    if (first >= 0)
      g_BattlePart.aircraftId = first;
    else if (!ValidId(g_BattlePart.aircraftId))
      g_BattlePart.aircraftId = 0;
  }
  for (int k = 0; k < 3; ++k) {
    // The range check must come first, since the next line indexes two tables with w. Anything
    // refused becomes 0, no weapon.
    int32_t w = ValidId(saved[k]) ? saved[k] : 0;
    if (Slot().disabledWeapons[w] || !owned[w]) w = 0;
    // A weapon that cannot hang on this row at all is what a tampered save holds.
    if (w != 0 && !IsWeaponOffered(k, w)) w = 0;
    g_BattlePart.weapons[k] = w;
  }

  gearMesh.Load(&g_DataLink, "gear_small.x", 0, 0);
  for (CObject3D& g : gearObjects) {
    g.SetMesh(&gearMesh);
    g.SetVisible(0);
  }
  ShowUnit(g_BattlePart.aircraftId);
  for (int k = 0; k < 3; ++k) {
    LoadPylonWeapon(k, g_BattlePart.weapons[k]);
    // The aircraft lacks this pylon, so its objects are hidden, but the weapon stays in weapons[k]
    // and is there again when an aircraft with the pylon is picked.
    if (!(g_UnitDefinitions[g_BattlePart.aircraftId].pylonBits & (1 << k))) {
      pylonObjects[2 * k].SetVisible(0);
      pylonObjects[2 * k + 1].SetVisible(0);
    }
  }

  // The pictures of the offered aircraft, then the bars; room is kept for the bars and the end.
  for (CObject3D*& p : attachedSprites) p = nullptr;
  int32_t attached = 0;
  int32_t skipped = 0;
  for (int32_t i = 0; i < kUnitDefinitionCount; ++i) {
    if (!IsAircraftOffered(i)) continue;
    // The 17 are the 16 bar sprites and the null that ends the list. With the maximum of 1007
    // pictures the bars fill entries 1007 to 1022, and entry 1023 stays null.
    if (attached >= 1024 - 17) {
      ++skipped;
      continue;
    }
    unitTextures[i].Load(&g_DataLink, g_UnitDefinitionFiles[i].briefingFile, 0, 0);
    unitSprites[i].SetSprite(&unitTextures[i]);
    unitSprites[i].SetPosition(16, 0, 0);
    unitSprites[i].SetScale(0.75f, 0.75f, 0);
    attachedSprites[attached++] = &unitSprites[i];
  }
  if (skipped) g_Log.Printf(1, "機体画像を%d件表示できません。\n", skipped);
  specBarTexture.Load(&g_DataLink, "specbar.bmp", 0, 6);
  // Sprites k and 8 + k share one row: the first holds the filled part from x 20, the second the
  // remainder, ending at x 196. The full 256 pixels at scale 0.6875 are 176 wide, and 20 + 176 =
  // 196, so the two meet.
  for (int k = 0; k < 8; ++k) {
    specBarSprites[k].SetSprite(&specBarTexture);
    specBarSprites[k].SetPosition(20, static_cast<float>(20 * k + 26), 0);
    specBarSprites[k].SetScale(0.6875f, 1, 1);
    specBarSprites[8 + k].SetSprite(&specBarTexture);
    specBarSprites[8 + k].SetPosition(196, static_cast<float>(20 * k + 26), 0);
    specBarSprites[8 + k].SetScale(0.6875f, 1, 1);
  }
  for (int k = 0; k < 16; ++k) attachedSprites[attached++] = &specBarSprites[k];

  tileTexture.Load(&g_DataLink, "briefing_tile.jpg", 0, 2);
  tileSprite.SetSpriteShape(&tileTexture, 1);
  tileSprite.SetScale(0.04f, 0.04f, 0.04f);
  tileSprite.SetPosition(0, 0, 0);
  tileSprite.AlignSprite(nullptr, 0);
  envTexture.Load(&g_DataLink, "env.bmp", 0, 0x10002);
}

void CSortiePart::ShowUnit(int32_t a) {
  if (!ValidId(a)) a = 0;
  const UnitDefinition& def = g_UnitDefinitions[a];
  const UnitDefinitionFiles& files = g_UnitDefinitionFiles[a];
  for (CObject3D& p : pylonObjects) p.SetVisible(0);
  for (CObject3D& g : gearObjects) g.SetVisible(0);
  unitEnvMesh.Release();
  unitMesh.Release();
  unitTexture.Release();

  unitTexture.Load(&g_DataLink, files.textureLarge, 0, 2);
  Stream();
  unitMesh.Load(&g_DataLink, files.modelFile, 0, 0x20000);
  Stream();
  unitMesh.SetTexture(0, &unitTexture);
  // The model is loaded a second time because this copy carries the environment texture while the
  // first carries the aircraft's own; it joins the object as its sub-mesh.
  unitEnvMesh.Load(&g_DataLink, files.modelFile, 0, 0x10000);
  unitEnvMesh.SetTexture(0, &envTexture);

  unitObject.SetMesh(&unitMesh);
  unitObject.SetSubMesh(&unitEnvMesh);
  unitObject.SetVisible(1);
  // Places the front gear at height 1.2 whatever the model's size. With gearFront.y = -0.2 the
  // object sits at 2.2, and the gear, scaled by 5, at 2.2 - 1.0 = 1.2.
  unitObject.SetPosition(0, 1.2f - def.gearFront.y * 5, 0);
  unitObject.SetRotation(0, 0, 0);
  unitObject.SetScale(5, 5, 5);

  const Vector3 f = def.gearFront, r = def.gearRear;
  // A front gear position of all zeros means there is no gear to show; the four objects then stay
  // hidden, as set at the top.
  if (f.x != 0 || f.y != 0 || f.z != 0) {
    for (CObject3D& g : gearObjects) {
      g.SetParent(&unitObject);
      g.SetVisible(1);
    }
    // A sideways offset means a pair mirrored across the centre line. With x = 0 there is a single
    // leg, and the second object is hidden so that it does not coincide with the first. The rear
    // gear follows the same rule.
    if (f.x != 0) {
      gearObjects[0].SetPosition(f.x, f.y, f.z);
      gearObjects[1].SetPosition(-f.x, f.y, f.z);
      gearObjects[0].SetRotation(0, 3.1415927f, 0);
      gearObjects[1].SetRotation(0, 3.1415927f, 0);
    } else {
      gearObjects[0].SetPosition(f.x, f.y, f.z);
      gearObjects[0].SetRotation(0, 3.1415927f, 0);
      gearObjects[1].SetVisible(0);
    }
    if (r.x != 0) {
      gearObjects[2].SetPosition(r.x, r.y, r.z);
      // About 5 degrees of tilt; the mirrored leg takes the opposite sign to keep the pair
      // symmetrical.
      gearObjects[2].SetRotation(0, 0, 0.0872665f);
      gearObjects[3].SetPosition(-r.x, r.y, r.z);
      gearObjects[3].SetRotation(0, 0, -0.0872665f);
    } else {
      gearObjects[2].SetPosition(r.x, r.y, r.z);
      gearObjects[2].SetRotation(0, 0, 0);
      gearObjects[3].SetVisible(0);
    }
  }

  // The array order must match the pylon bits, since k serves as both the index and the bit
  // number.
  const Vector3 pylons[3] = {def.mainWeaponPos, def.subWeaponPos, def.centerWeaponPos};
  for (int k = 0; k < 3; ++k) {
    const Vector3 p = pylons[k];
    const bool shown = (def.pylonBits & (1 << k)) && g_BattlePart.weapons[k] != 0;
    for (int s = 0; s < 2; ++s) {
      CObject3D& o = pylonObjects[2 * k + s];
      o.SetParent(&unitObject);
      // Side 1 is the mirror image of side 0. The centre pylon gets a second object here as well,
      // but LoadPylonWeapon gives that one no mesh and Draw leaves it out.
      o.SetPosition(s ? -p.x : p.x, p.y, p.z);
      o.SetVisible(shown);
    }
  }
}

// Swaps the model hanging on pylon k. ShowUnit must have placed the pylon before, and the objects
// end up visible, so callers hide them again where nothing should hang.
void CSortiePart::LoadPylonWeapon(int32_t k, int32_t w) {
  if (k < 0 || k > 2) return;
  if (!ValidId(w)) w = 0;
  // Read before the objects are reset below, as it is the only source here for placing them again.
  const Vector3 at = pylonObjects[2 * k].GetPosition();
  weaponTextures[k].Release();
  weaponMeshes[k].Release();
  for (int s = 0; s < 2; ++s) {
    pylonObjects[2 * k + s].Reset();
    pylonObjects[2 * k + s].Init();
  }
  const UnitDefinitionFiles& files = g_UnitDefinitionFiles[w];
  weaponTextures[k].Load(&g_DataLink, files.textureLarge, 0, 2);
  Stream();
  weaponMeshes[k].Load(&g_DataLink, files.modelFile, 0, 0x20000);
  Stream();
  weaponMeshes[k].SetTexture(0, &weaponTextures[k]);
  // Main and sub pylons carry a weapon on both sides; the centre pylon carries one.
  const int count = k < 2 ? 2 : 1;
  for (int s = 0; s < count; ++s) {
    CObject3D& o = pylonObjects[2 * k + s];
    o.SetMesh(&weaponMeshes[k]);
    o.SetParent(&unitObject);
    o.SetPosition(s ? -at.x : at.x, at.y, at.z);
    o.SetVisible(1);
  }
}

// Shows the details of one aircraft in the unit and help windows without choosing it, so it can
// follow the cursor. An invalid id leaves everything as it was.
void CSortiePart::SetUnitInfo(int32_t a) {
  if (!ValidId(a)) return;
  const UnitDefinition& d = g_UnitDefinitions[a];
  if (unitWindow) unitWindow->SetText(nullptr, d.selectionName);
  // The pictures of all offered aircraft hang in the same window at the same place, so the others
  // must be hidden before this one is shown.
  for (CObject3D& s : unitSprites) s.SetVisible(0);
  unitSprites[a].SetVisible(1);
  if (helpWindow) helpWindow->SetText(nullptr, g_UnitDefinitionFiles[a].explanation);

  // 64-bit so that no definition value can overflow; a zero divisor gives the shortest bar.
  const int64_t mobilityDiv = d.mobility / 2 + 50;
  int64_t payload = 0;
  // The main pylon counts in full, the sub pylon half, the centre a quarter. A payload of 40 with
  // all three gives 40 + 20 + 10 = 70, and the bar becomes (70 - 30) * 256 / 120 = 85.
  if (d.pylonBits & 1) payload += d.payload;
  if (d.pylonBits & 2) payload += d.payload / 2;
  if (d.pylonBits & 4) payload += d.payload / 4;
  // Each entry subtracts a base and scales a range to 256. Power 100 gives 30 * 256 / 120 = 64, 70
  // or less ends as the shortest bar, and 190 gives 256, which Bar cuts to 255. The order is that
  // of the strips in the bar picture.
  const int64_t v[8] = {
      (int64_t{d.power} - 70) * 256 / 120,
      (int64_t{d.mobility} - 60) * 256 / 80,
      mobilityDiv == 0 ? 1 : (int64_t{d.stability} * (100 - d.vector / 4) / mobilityDiv - 4) * 256 / 8,
      (int64_t{d.defense} - 50) * 256 / 100,
      (int64_t{d.fcsAir} - 5) * 256 / 10,
      (int64_t{d.fcsGround} - 5) * 256 / 10,
      d.gunSpeed < 1 ? 0 : (int64_t{d.gunPower} * 100 / d.gunSpeed - 40) * 256 / 100,
      (payload - 30) * 256 / 120,
  };
  for (int k = 0; k < 8; ++k) {
    barTarget[k] = Bar(v[k]);
    // Back to zero, so that Step lets the bars grow anew for each aircraft looked at.
    barValue[k] = 0;
  }
}

// The pointer is cleared at once, so the null and focus tests elsewhere pass over a window that
// has merely begun to close. A null window is accepted.
void CSortiePart::CloseWindow(CMsgWindow*& window) {
  if (window) window->BeginClose();
  window = nullptr;
}

// Replaces the current help window. A null text leaves the new one empty, for a caller such as the
// aircraft menu that fills it through SetUnitInfo right after.
void CSortiePart::OpenHelp(int32_t width, const char* text, int32_t fontHeight, int32_t lineGap, int32_t xMargin,
                           int32_t yMargin) {
  CloseWindow(helpWindow);
  helpWindow = g_MsgWindows.OpenWindow(5, 320, 400, 0, width, 100, 0);
  if (!helpWindow) return;
  if (text) helpWindow->SetText(nullptr, text);
  helpWindow->SetAnchor(0);
  helpWindow->SetMetrics(fontHeight, lineGap, xMargin, yMargin);
}

void CSortiePart::RefreshLoadout() {
  if (!loadoutWindow) return;
  char text[kMsgTextSize];
  BuildLoadoutText(text, sizeof text);
  loadoutWindow->SetText(nullptr, text);
}

// Looks at the innermost menu first and returns after the one that has focus. A press that closes
// a list therefore cannot also act on the menu that gets the focus back in the same frame.
void CSortiePart::StepMenus(const PartButtons&) {
  const int32_t a = g_BattlePart.aircraftId;
  const bool briefingAllowed = Slot().briefingEnabled && !g_BattlePart.networkGame;

  if (weaponListMenu && weaponListMenu->HasFocus()) {
    // The pylon menu has lost focus but its cursor still rests on the row that opened this list,
    // which tells which pylon is meant.
    const int32_t k = subMenu ? subMenu->GetCursorRow() : 0;
    if (weaponListMenu->Query(kMsgCursorMoved)) {
      int32_t w = WeaponAtRow(k, weaponListMenu->GetCursorRow());
      if (w >= 0 && helpWindow) helpWindow->SetText(nullptr, g_UnitDefinitionFiles[w].explanation);
    } else if (weaponListMenu->Query(kMsgDecided)) {
      g_Sound.Play(kDecideSound, 0, 0, 0, 0);
      int32_t w = WeaponAtRow(k, weaponListMenu->GetCursorRow());
      // An unchanged choice skips the release and reload of the model.
      if (w >= 0 && w != g_BattlePart.weapons[k]) {
        g_BattlePart.weapons[k] = w;
        LoadPylonWeapon(k, w);
        // LoadPylonWeapon has just made the objects visible, but weapon 0 means an empty pylon.
        if (w == 0) {
          pylonObjects[2 * k].SetVisible(0);
          pylonObjects[2 * k + 1].SetVisible(0);
        }
      }
      char text[kMsgTextSize];
      BuildPylonText(text, sizeof text);
      if (subMenu) subMenu->ReplaceText(nullptr, text);
      OpenHelp(480, kHelpTexts[2], 20, 8, 8, 8);
      CloseWindow(weaponListMenu);
      if (subMenu) subMenu->SetFocus(1);
      RefreshLoadout();
    } else if (weaponListMenu->Query(kMsgCancelled)) {
      // Moving the cursor changed nothing but the help text, so cancelling has no choice to undo.
      OpenHelp(480, kHelpTexts[2], 20, 8, 8, 8);
      CloseWindow(weaponListMenu);
      if (subMenu) subMenu->SetFocus(1);
      g_Sound.Play(kBackSound, 0, 0, 0, 0);
    }
    return;
  }

  if (subMenu && subMenu->HasFocus() && subMenuKind == 2) {
    if (subMenu->Query(kMsgDecided)) {
      const int32_t row = subMenu->GetCursorRow();
      if (row == 3) {
        CloseWindow(subMenu);
        if (menuWindow) menuWindow->SetFocus(1);
        g_Sound.Play(kDecideSound, 0, 0, 0, 0);
        plateDown[2] = 0;
      } else if (row >= 0 && row < 3 && ValidId(a) && (g_UnitDefinitions[a].pylonBits & (1 << row))) {
        int32_t ids[kUnitDefinitionCount];
        const int32_t n = ListOffered(row, ids, kUnitDefinitionCount);
        char text[kMsgTextSize];
        const int32_t rows = BuildList(text, sizeof text, ids, n);
        Vector3 cursor{}, at = subMenu->GetPosition();
        subMenu->GetCursorPos(&cursor);
        weaponListMenu =
            g_MsgWindows.OpenMenu(4, cursor.x + at.x + 140, cursor.y + at.y, cursor.z + at.z, 280, text, 8);
        int32_t cursorRow = 0;
        // Searches the rows that fitted into the text, not all n ids, so the cursor cannot be set
        // past the end of the menu. If the weapon is not found it stays on row 0.
        for (int32_t i = 0; i < rows; ++i)
          if (ids[i] == g_BattlePart.weapons[row]) cursorRow = i;
        if (weaponListMenu) {
          weaponListMenu->SetCursor(cursorRow);
          weaponListMenu->SetFontName("ＭＳ 明朝");
          weaponListMenu->SetMetrics(16, 2, 1, 1);
        }
        // The help explains the weapon under the cursor, the one a decide takes: the chosen one, or
        // the first of the list while the pylon has none of it (none at all on a new game).
        int32_t w = ValidId(g_BattlePart.weapons[row]) ? g_BattlePart.weapons[row] : 0;
        if (rows > 0) w = ids[cursorRow];
        OpenHelp(540, g_UnitDefinitionFiles[w].explanation, 18, 4, 8, 8);
        subMenu->SetFocus(0);
        g_Sound.Play(kDecideSound, 0, 0, 0, 0);
      } else {
        g_Sound.Play(kRefuseSound, 0, 0, 0, 0);
      }
    } else if (subMenu->Query(kMsgCancelled)) {
      plateDown[2] = 0;
      CloseWindow(subMenu);
      if (menuWindow) menuWindow->SetFocus(1);
      g_Sound.Play(kBackSound, 0, 0, 0, 0);
    }
    return;
  }

  if (subMenu && subMenu->HasFocus() && subMenuKind == 1) {
    // Deciding and cancelling close the menu in the same way; they differ in whether the aircraft
    // is taken and in the sound.
    bool leave = false, cancelled = false;
    if (subMenu->Query(kMsgCursorMoved)) {
      int32_t i = AircraftAtRow(subMenu->GetCursorRow());
      if (i >= 0) SetUnitInfo(i);
    } else if (subMenu->Query(kMsgDecided)) {
      g_Sound.Play(kDecideSound, 0, 0, 0, 0);
      int32_t i = AircraftAtRow(subMenu->GetCursorRow());
      // The weapons are not touched on a change of aircraft; ShowUnit hides those for which the
      // new one has no pylon.
      if (i >= 0 && i != g_BattlePart.aircraftId) {
        g_BattlePart.aircraftId = i;
        ShowUnit(i);
      }
      leave = true;
    } else if (subMenu->Query(kMsgCancelled)) {
      leave = cancelled = true;
    }
    if (leave) {
      plateDown[1] = 0;
      OpenHelp(480, kHelpTexts[1], 20, 8, 8, 8);
      unitSprites[g_BattlePart.aircraftId].SetPosition(12, 0, 0);
      unitSprites[g_BattlePart.aircraftId].SetVisible(1);
      RefreshLoadout();
      CloseWindow(subMenu);
      CloseWindow(unitWindow);
      if (menuWindow) menuWindow->SetFocus(1);
      if (cancelled) g_Sound.Play(kBackSound, 0, 0, 0, 0);
    }
    return;
  }

  if (menuWindow && menuWindow->HasFocus()) {
    if (menuWindow->Query(kMsgCursorMoved)) {
      int32_t r = menuWindow->GetCursorRow();
      if (r == 0 && (g_BattlePart.missionIndex >= 30 || g_BattlePart.networkGame)) r = 5;
      if (r >= 0 && r < 6 && helpWindow) helpWindow->SetText(nullptr, kHelpTexts[r]);
    } else if (menuWindow->Query(kMsgDecided)) {
      switch (menuWindow->GetCursorRow()) {
        case 0:
          if (briefingAllowed) {
            g_Sound.Play(kDecideSound, 0, 0, 0, 0);
            plateDown[3] = plateDown[4] = 0;
            CloseWindow(menuWindow);
            CloseWindow(helpWindow);
            CloseWindow(loadoutWindow);
            g_Sound.FadeTo(kMusicSlot, 0, -10000, 100);
            // The windows are closed before the state changes, since the fade states no longer
            // call StepMenus.
            nextState = 97;
          } else {
            g_Sound.Play(kRefuseSound, 0, 0, 0, 0);
          }
          break;
        case 1: {
          plateDown[1] = 1;
          int32_t ids[kUnitDefinitionCount];
          const int32_t n = ListOffered(-1, ids, kUnitDefinitionCount);
          char text[kMsgTextSize];
          const int32_t rows = BuildList(text, sizeof text, ids, n);
          subMenu = g_MsgWindows.OpenMenu(4, 90, 110, 0, 200, text, 8);
          subMenuKind = 1;
          if (subMenu) {
            for (int32_t i = 0; i < rows; ++i)
              if (ids[i] == g_BattlePart.aircraftId) subMenu->SetCursor(i);
            subMenu->SetFontName("ＭＳ 明朝");
            subMenu->SetMetrics(18, 2, 1, 1);
          }
          unitWindow = g_MsgWindows.OpenWindow(5, 320, 140, 0, 224, 192, 0);
          if (unitWindow) {
            unitWindow->SetFontName("ＭＳ 明朝");
            unitWindow->SetMetrics(18, 2, 4, 4);
            unitWindow->SetAttachedSprites(attachedSprites);
          }
          // Both windows must be open before SetUnitInfo, which fills them and skips a missing
          // one.
          OpenHelp(540, nullptr, 18, 4, 8, 8);
          SetUnitInfo(g_BattlePart.aircraftId);
          // StepMenus goes by focus, so the main menu has to give it up for the new sub-menu to be
          // served.
          menuWindow->SetFocus(0);
          g_Sound.Play(kDecideSound, 0, 0, 0, 0);
          break;
        }
        case 2: {
          plateDown[2] = 1;
          char text[kMsgTextSize];
          BuildPylonText(text, sizeof text);
          subMenu = g_MsgWindows.OpenMenu(4, 90, 50, 0, 460, text, 0);
          subMenuKind = 2;
          if (subMenu) {
            subMenu->SetFontName("ＭＳ 明朝");
            subMenu->SetMetrics(18, 2, 2, 2);
            // A pylon's weapon list opens 140 to the right of its row: the pylons' names end
            // before it at this size, their weapons lying under it.
            subMenu->SetTextSize(16);
          }
          menuWindow->SetFocus(0);
          g_Sound.Play(kDecideSound, 0, 0, 0, 0);
          break;
        }
        case 3:
        case 4: {
          // Read before the menu is closed, because CloseWindow clears menuWindow.
          const bool sortie = menuWindow->GetCursorRow() == 3;
          plateDown[3] = plateDown[4] = 0;
          CloseWindow(menuWindow);
          CloseWindow(helpWindow);
          CloseWindow(loadoutWindow);
          if (sortie) {
            g_Sound.Play(kStartSound, 0, 0, 0, 0);
            g_Sound.Play(kSortieSound, 0, 0, 0, 0);
          } else {
            g_Sound.Play(kDecideSound, 0, 0, 0, 0);
          }
          g_Sound.FadeTo(kMusicSlot, 0, -10000, 100);
          nextState = sortie ? 99 : 98;
          break;
        }
        default: break;
      }
    }
  }
}

// Returns 5 while the screen goes on; 4 after state 97, 2 after 98 and 6 after 99 tell the caller
// where to go. The bars, plates and camera below the switch are updated in every state.
int32_t CSortiePart::Step(const PartButtons& b) {
  const MissionSlot& slot = Slot();
  switch (state) {
    case 0:
      if (frameCount == 0) {
        Reset();
        Start();
        // The briefing and this screen share one piece of music, so the stream is resumed and
        // faded up instead of being opened again.
        if (std::strcmp(slot.briefingMusicFile, slot.selectMusicFile) == 0) {
          g_Sound.Resume(kMusicSlot, 0);
          g_Sound.FadeTo(kMusicSlot, 0, 0, 100);
        }
      }
      // A position still at 0 shows that nothing is playing in the slot, so music resumed in frame
      // 0 is not restarted. An empty file name leaves the slot alone.
      if (frameCount == 2 && g_Sound.GetPlayPosition(kMusicSlot, 0) == 0 && slot.selectMusicFile[0]) {
        g_Sound.OpenStreamFile(kMusicSlot, slot.selectMusicFile, slot.selectMusicNumber < 0 ? 0 : 1);
        if (slot.selectMusicNumber >= 0) g_Sound.SetStreamFlag(kMusicSlot, slot.selectMusicNumber);
      }
      // Falls from 16 to 0 over the first 16 frames. On frame 17 it is -1, which Draw clamps to a
      // fully transparent quad, and the menus are requested.
      fade = 16 - frameCount;
      if (frameCount > 16) {
        nextState = 10;
        plateDown[3] = plateDown[4] = 1;
      }
      break;
    case 10:
      if (frameCount == 0) {
        // The row order is fixed by the switch in StepMenus and by kHelpTexts; a new row must be
        // added in all three places.
        menuWindow = g_MsgWindows.OpenMenu(4, 50, 70, 0, 160, "ブリーフィング\n機体選択\n武装選択\n出撃\n戻る", 0);
        if (menuWindow) menuWindow->SetMetrics(24, 8, 8, 8);
        helpWindow = g_MsgWindows.OpenWindow(5, 320, 400, 0, 480, 100, 0);
        if (helpWindow) {
          const bool briefing = slot.briefingEnabled && !g_BattlePart.networkGame;
          helpWindow->SetText(nullptr, briefing ? kHelpTexts[0] : kHelpTexts[5]);
          helpWindow->SetAnchor(0);
          helpWindow->SetMetrics(20, 8, 8, 8);
        }
        CloseWindow(loadoutWindow);
        loadoutWindow = g_MsgWindows.OpenWindow(5, 240, 70, 0, 360, 114, 0);
        if (loadoutWindow) {
          loadoutWindow->SetFontName("ＭＳ 明朝");
          loadoutWindow->SetMetrics(20, 4, 4, 4);
        }
        unitSprites[g_BattlePart.aircraftId].SetPosition(12, 0, 0);
        RefreshLoadout();
      } else {
        StepMenus(b);
      }
      // Counts in this state alone, so the camera stands still during the fades.
      ++spinCount;
      break;
    case 97:
    case 98:
      fade = frameCount;
      // Frame 17 is the first past the full fade. With result no longer 5, AfterDraw makes no
      // further change of state.
      if (frameCount > 16) result = state == 97 ? 4 : 2;
      break;
    case 99:
      // Four times as quick as the other exits: fade is 16 on frame 4, and result is set on frame
      // 5.
      fade = 4 * frameCount;
      if (frameCount > 4) result = 6;
      break;
    default: break;
  }

  for (int k = 0; k < 8; ++k) {
    // Grows by 10 a frame and stops exactly on the target: 85 is reached on the ninth frame, after
    // 80 on the eighth.
    barValue[k] = std::min(barValue[k] + 10, barTarget[k]);
    // The filled part shows columns 0 to barValue of a strip in the lower half of the picture, the
    // rest columns barValue to 256 of the matching strip above. Right alignment of the second
    // keeps its outer end fixed as it shrinks.
    specBarSprites[k].SetSpriteRect(0, 128 + 16 * k, barValue[k], 143 + 16 * k);
    specBarSprites[8 + k].SetSpriteRect(barValue[k], 16 * k, 256, 16 * k + 15);
    specBarSprites[8 + k].AlignSprite(nullptr, kAlignRight | kAlignTop);
  }
  SlidePlates(plateSprites, plateDown);
  // A quarter of a degree per count, in radians. The differing factors make the camera wander
  // instead of repeating a plain circle; it starts at (0, 4.5, 20), and its height stays between
  // 0.5 and 8.5.
  const double t = spinCount * 0.004363322164863348;
  cameraPos = {static_cast<float>(20 * std::cos(3.4 * t) * std::sin(0.97 * t)),
               static_cast<float>(4.5 + 4 * std::sin(3.4 * t)), static_cast<float>(20 * std::cos(1.03 * t))};
  // From the camera towards the fixed point (0.1, 1.5, 0.1), near the model, so the aircraft stays
  // in view wherever the camera goes.
  Vector3 dir{0.1f - cameraPos.x, 1.5f - cameraPos.y, 0.1f - cameraPos.z};
  platform::Vec3Normalize(&dir, &dir);
  g_Graphics.SetCameraAngles(cameraPos.x, cameraPos.y, cameraPos.z, dir.x, dir.y, dir.z, 0, 0.6981316f);
  return result;
}

void CSortiePart::UpdateBackground() { g_MenuBack.Update(); }

// Draws from back to front: the scene and plates, the windows, the fade over both, and last the
// loading picture and its text, which the fade must not cover.
void CSortiePart::Draw() {
  g_Graphics.SetInScene(1);
  for (CObject3D& g : gearObjects) g.Draw();
  // Five of the six objects: the last is the mirror half of the centre pylon, which carries a
  // single weapon.
  for (int k = 0; k < 5; ++k) pylonObjects[k].Draw();
  unitObject.Draw();
  tileSprite.Draw();
  g_MenuBack.Draw(1);
  for (int k = 0; k < 5; ++k) {
    plateSprites[k].Draw();
    labelSprites[k].Draw();
  }
  g_Graphics.SetInScene(0);
  g_MsgWindows.DrawAll();
  int32_t sw = 640, sh = 480;
  g_Graphics.GetScreenSize(&sw, &sh);
  // Guards against a division by zero when the screen height is reported as 0.
  const float aspect = sh > 0 ? static_cast<float>(sw) / static_cast<float>(sh) : 4.0f / 3.0f;
  if (fade != 0) {
    CObject3D quad;
    quad.SetSprite(&fadeTexture);
    // A fade of 16 gives 256, so the clamp is needed for full black; it also catches the negative
    // value at the end of the fade-in.
    quad.SetColor(0, 0, 0, std::clamp(16 * fade, 0, 255));
    quad.SetScale(15 * aspect, 15, 1);
    quad.AlignSprite(nullptr, 0);
    quad.DrawAt(320, 240, 0);
  }
  if (state >= 97) {
    g_LoadingPicture.Draw(16 * fade);
    g_Graphics.SetFont("ＭＳ Ｐ明朝", 28, g_Graphics.GetTextColour());
    g_Graphics.SetFont("ＭＳ Ｐ明朝", 18, g_Graphics.GetTextColour());
    g_Graphics.DrawText(0, 460, "画像データ読み込み中...");
  }
}

// The change waits until after drawing, so Step and Draw see the same state within a frame.
// frameCount restarts at 0 because the states do their setup on that count. A request made in a
// frame that ends the screen is dropped.
void CSortiePart::AfterDraw() {
  if (result == 5 && nextState >= 0) {
    state = nextState;
    frameCount = 0;
  }
  nextState = -1;
}

void CSortiePart::End() {
  g_Log.Printf(1, "\n--------- 出撃画面パート終了 ---------\n\n");
  fadeTexture.Release();
  g_MenuBack.Free();
  // Released outright instead of through BeginClose, since no further frames of this screen follow
  // in which they could finish closing.
  for (CMsgWindow** w : {&menuWindow, &unitWindow, &weaponListMenu, &subMenu, &helpWindow, &loadoutWindow}) {
    if (*w) (*w)->Release();
    *w = nullptr;
  }
  tileSprite.Reset();
  tileTexture.Release();
  unitObject.Reset();
  unitEnvMesh.Release();
  unitMesh.Release();
  unitTexture.Release();
  envTexture.Release();
  for (int k = 0; k < 4; ++k) {
    weaponTextures[k].Release();
    weaponMeshes[k].Release();
  }
  for (CObject3D& p : pylonObjects) p.Reset();
  specBarTexture.Release();
  for (CObject3D& s : specBarSprites) s.Reset();
  for (CObject3D& s : unitSprites) s.Reset();
  for (CTexture& t : unitTextures) t.Release();
  for (CObject3D& p : plateSprites) p.Reset();
  for (CObject3D& l : labelSprites) l.Reset();
  plateTexture.Release();
  labelTextures[0].Release();
  labelTextures[1].Release();
  gearMesh.Release();
  for (CObject3D& g : gearObjects) g.Reset();

  // Copied into the record before SaveRecord, so the file holds this choice and the next Start
  // finds it. A failed save is logged and the shutdown goes on.
  g_GameRecord.lastAircraft = g_BattlePart.aircraftId;
  g_GameRecord.lastMainWeapon = g_BattlePart.weapons[0];
  g_GameRecord.lastSubWeapon = g_BattlePart.weapons[1];
  g_GameRecord.lastCenterWeapon = g_BattlePart.weapons[2];
  if (SaveRecord(1, g_PackageDefs.saveFile) != 0)
    g_Log.Printf(1, "セーブファイル[%s]に書き込めません。\n", g_PackageDefs.saveFile);

  g_Map.Unload();
  g_Map.FreeTiles();
  g_Map.FreeObjects();
  g_Sound.Stop(kVoiceSlot, -1);
  g_Sound.Stop(kMusicSlot, -1);
  // State 0 with count 0 makes the next visit run the setup in Step again.
  frameCount = 0;
  state = 0;
}

// Both values are defaults for one frame: no fade and "stay". Step must set them again in each
// frame that needs something else.
int32_t CSortiePart::Frame() {
  fade = 0;
  result = 5;
  return RunPartFrame(*this, 5);
}
