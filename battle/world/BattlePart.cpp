/*
 * Prepares a battle on one global object in two stages: Load brings in what the chosen mission
 * needs, and Start sets the play state back for one run of it. Load reads missionIndex, aircraftId
 * and weapons, so they must be set first. It fills the map, the model caches, the HUD and the
 * effect pictures that Start relies on. Start sets the pools back, spawns the player, and then
 * sets up view mode, random table, script, weather, fog and light. The small functions ahead of
 * the members build sprites and turn mission and settings values into flags and distances.
 */
#include "battle/world/BattlePart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/effects/Effects.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattleFrame.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/session/SessionProtocol.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/system/Clock.h"

CBattlePart g_BattlePart;

namespace {

// Returns a static buffer that the next call overwrites, so use the text before calling again.
// ctime ends its text with a newline, and the fallback for a failed conversion is a bare newline,
// so the log line is ended either way.
const char* NowText() {
  static char text[64];
  std::time_t t = std::time(nullptr);
  const char* s = std::ctime(&t);
  std::snprintf(text, sizeof text, "%s", s ? s : "\n");
  return text;
}

// The field names differ on the two sides: the record's index becomes the upper sky and its
// groundValue the lower sky.
MapEnvironment MapEnvironmentOf(const EnvironmentRecord& e) {
  MapEnvironment m;
  m.kind = e.kind;
  m.upperSky = e.index;
  m.lowerSky = e.groundValue;
  m.lightDirection = e.lightDirection;
  m.lightColour = e.diffuse;
  m.ambient = e.ambient;
  return m;
}

// A picture that did not load is left off its sprites, which then draw nothing instead of a
// flat quad.
CTexture* Loaded(CTexture* t) { return t && t->IsLoaded() ? t : nullptr; }

// A camera sprite, a quad in the world, on a picture with a rect (right < 0: the whole picture).
void Sprite(CObject3D& s, CTexture* t, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  s.Init();
  s.SetSpriteShape(Loaded(t), 0);
  if (right >= 0) s.SetSpriteRect(left, top, right, bottom);
}

// A screen sprite, drawn on the 640 x 480 virtual screen: built without a shape mode.
void ScreenSprite(CObject3D& s, CTexture* t, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  s.Init();
  s.SetSprite(Loaded(t));
  if (right >= 0) s.SetSpriteRect(left, top, right, bottom);
}

void Green(CObject3D& s, int32_t alpha = 255) { s.SetColor(0, 255, 64, alpha); }

// SetColor takes all four channels at once, so the present alpha is read first and handed back
// with the new colour.
void KeepAlpha(CObject3D& s, int32_t r, int32_t g, int32_t b) {
  int32_t r0, g0, b0, a;
  s.GetColor(&r0, &g0, &b0, &a);
  s.SetColor(r, g, b, a);
}

// The HUD picture of a definition: the file its damage or FCS picture line names.
const char* HudPictureOf(int32_t id) {
  // An id outside the table falls back to definition 0, which keeps the lookup in range. LoadHud
  // also passes 0 on purpose for a pylon the aircraft does not have.
  if (id < 0 || id >= kUnitDefinitionCount) id = 0;
  return g_UnitDefinitionFiles[id].hudDamageFile;
}

}  // namespace

// The comparison is exact, so just these four headings move, each by 0.1 degree. A nudged value no
// longer matches: 90 becomes 90.1 and stays there, so Start can write the result back into the
// mission slot at every run without the heading drifting.
float NudgeHeading(float yaw) {
  if (yaw == 0.0f) return 0.1f;
  if (yaw == 90.0f) return 90.1f;
  if (yaw == 180.0f) return 180.1f;
  if (yaw == 270.0f) return 270.1f;
  return yaw;
}

// Each input sets at most one bit of its own, and a value with no match sets none. For example,
// quality 2, map size 1 and environment kind 6 give 8 + 16 + 64 = 88. Bit 0 is not used here,
// because Load adds it itself for its second map call.
uint32_t MapFlagsFor(int32_t quality, int32_t mapSize, int32_t environmentKind) {
  uint32_t flags = 0;
  if (quality == 1) flags |= 4;
  if (quality == 2) flags |= 8;
  if (mapSize == 1) flags |= 16;
  if (mapSize == 2) flags |= 32;
  if (environmentKind == 6) flags |= 64;
  return flags;
}

// Start uses the far value twice, as the fog's end and as drawDistance. Kind 5, for example, has
// fog from 0 to 400 and a drawDistance of 400, so a change here also changes how far the battle is
// drawn.
FogSetting FogFor(int32_t kind) {
  switch (kind) {
    case 3: return {0, 700};
    case 4: return {0, 500};
    case 5: return {0, 400};
    case 6: return {0, 1000};
    default: return {10, 1000};
  }
}

// Sets the hand-over values that Reset leaves alone, then calls Reset for the rest. A later Reset
// therefore keeps the mission, the aircraft, the weapons and the loaded flag.
CBattlePart::CBattlePart() {
  missionIndex = 0;
  aircraftId = 0;
  weapons[0] = 1;
  weapons[1] = 12;
  weapons[2] = 0;
  loaded = 0;
  demoMode = 0;
  retryOffered = 0;
  paused = 0;
  userMission = nullptr;
  nextStage = 0;
  Reset();
}

CBattlePart::~CBattlePart() {}

// Puts the step machine back to its first step. The window pointers are just set to null here,
// with no call to close the windows, and loaded stays as it is, so a Load after Reset still
// returns 0 if the data was in.
int32_t CBattlePart::Reset() {
  stepFrame = 0;
  step = 0;
  effectCursor = 0;
  unlockNotice = 0;
  speedFactor = 1;
  menuWindow = nullptr;
  for (CMsgWindow*& w : resultWindows) w = nullptr;
  modeFrames = 0;
  swayPhase = 0;
  cinematic = 0;
  return 0;
}

int32_t CBattlePart::Load() {
  if (loaded) return 0;
  g_Log.Printf(1, "\n--------- バトルパート起動準備 ---------\n\n");
  int32_t width = 640, height = 480;
  g_Graphics.GetScreenSize(&width, &height);
  // A height of zero would divide by zero, so the ratio then falls back to 4:3.
  float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 4.0f / 3.0f;
  g_Log.Printf(1, "TIME:%s", NowText());
  // Both caches are emptied over the whole table, because the weapon loop below takes a picture
  // wider than 1 as already loaded and skips that definition.
  for (int32_t j = 0; j < kUnitDefinitionCount; ++j) {
    textureCacheA[j].Release();
    meshCacheA[j].Release();
  }
  ForgetUnitModels();

  const MissionSlot& slot = g_MissionSlots[missionIndex];
  int32_t x = slot.centreX, z = slot.centreZ;
  // The mission's z runs opposite to the world's, so it is negated here, in fieldCentreZ and for
  // the player's start. A centre of x 12000, z 7000 passes 9500 and -9500, which is 2500 below the
  // world centre on both axes.
  g_EnemyPlacement.Load(slot.placementFile, x - 2500, -z - 2500);
  fieldCentreX = x;
  fieldCentreZ = -z;
  // Tiles are 1000 units wide, and their z index grows as world z falls. With x 12000 and z 7000
  // the centre tile is 12, 7, so x0 is 10 and z0 is -2 + 7 = 5, and the corners passed to
  // LoadTiles are 10, 5 and 14, 9.
  int32_t x0 = x / 1000 - 2, z0 = -2 - (-z) / 1000;
  uint32_t flags = MapFlagsFor(g_Settings.groundTextureSize, g_Settings.mapTextureSize, slot.environment.kind);
  g_Map.LoadTiles(x0, z0, x0 + 4, z0 + 4, flags);
  MapEnvironment env = MapEnvironmentOf(slot.environment);
  cameraPos = g_Map.Load(x0, z0, flags | 1, &env);
  // The map load chooses the camera's position, but its height is then replaced by a fixed 40.
  cameraPos.y = 40;
  g_Log.Printf(1, "--- 背景読み込み完了 ---\nTIME:%s\n", NowText());

  fadeTexture.Load(&g_DataLink, "fade.bmp", 0, 0);
  fadeSprite.Init();
  fadeSprite.SetSprite(&fadeTexture);
  // The width follows the screen's shape so that the fade covers wide screens too: at 640 x 480
  // the scale is 20 by 15. Its alpha starts at 0, so nothing shows until a fade raises it.
  fadeSprite.SetScale(15 * aspect, 15, 1);
  fadeSprite.AlignSprite(nullptr, 0);
  fadeSprite.SetPosition(320, 240, 0);
  fadeSprite.SetColor(0, 0, 0, 0);
  envTexture.Load(&g_DataLink, "env.bmp", 0, 0x10002);

  LoadPlayerModel();
  // Definition 0 means no weapon: loading it would put its model into the player's entry 0.
  for (int32_t j = 1; j < kUnitDefinitionCount; ++j) {
    if (textureCacheA[j].GetWidth() > 1) continue;
    // Matching goes by definition number, so a weapon carried on two pylons is loaded once. The
    // aircraft's built-in weapon2 counts as well as the three chosen ones.
    if (j == g_UnitDefinitions[aircraftId].weapon2 || j == weapons[0] || j == weapons[1] || j == weapons[2])
      LoadUnitModel(nullptr, j, 0);
  }
  g_Log.Printf(1, "--- キャラクター読み込み完了 ---\nTIME:%s\n", NowText());

  LoadHud();
  LoadEffectTextures();
  g_MsgWindows.Load(&g_DataLink);
  topTexture.Load(&g_DataLink, nullptr, 4120, 6);
  // The picture is cut into four strips of 32 rows, so strip 2 covers rows 64 to 96. All four
  // share one place on the screen and start hidden; Start hides them again.
  for (int k = 0; k < 4; ++k) {
    ScreenSprite(topSprites[k], &topTexture, 0, 32 * k, 256, 32 * k + 32);
    topSprites[k].AlignSprite(nullptr, 0);
    topSprites[k].SetPosition(320, 80, 0);
    topSprites[k].SetVisible(0);
  }
  g_Log.Printf(1, "--- システムオブジェクト読み込み完了 ---\nTIME:%s\n", NowText());
  loaded = 1;
  replayPlayback = demoMode;
  keptEndCode = 0;
  replaySaved = 0;
  if (networkGame) {
    g_Session.Send(-1, -1, 23, 3, nullptr, 0);
    // The whole buffer is sent, not just the string, so it is zeroed first to keep stray stack
    // bytes out of the message. snprintf cuts a long member name to fit.
    char text[kSessionTextSize] = {};
    std::snprintf(text, sizeof text, "[%s]が戦闘空域に到着しました。直ちに参戦します。",
                  g_Session.GetMemberName(g_Session.GetOwnId()));
    g_Session.Send(0, -1, -17, -1, text, sizeof text);
  }
  return 1;
}

// The player's model always goes into entry 0 of the caches, whatever aircraftId is. The same
// model file is read twice: the A mesh wears the aircraft's own picture and the B mesh wears
// envTexture. The old contents are released first, so the function can run again after the
// aircraft changes.
void CBattlePart::LoadPlayerModel() {
  const UnitDefinitionFiles& files = g_UnitDefinitionFiles[aircraftId];
  meshCacheB[0].Release();
  meshCacheA[0].Release();
  textureCacheA[0].Release();
  textureCacheA[0].Load(&g_DataLink, files.textureLarge, 0, g_Settings.groundTextureSize == 2 ? 0x2002 : 2);
  if (files.textureStyle & 1) textureCacheA[0].SetFlags(6);
  meshCacheA[0].Load(&g_DataLink, files.modelFile, 0, 0x220000);
  meshCacheA[0].SetTexture(0, &textureCacheA[0]);
  meshCacheB[0].Load(&g_DataLink, files.modelFile, 0, 0x210000);
  meshCacheB[0].SetTexture(0, &envTexture);
}

// The pictures have to be loaded before the sprites are built, because Loaded tests each picture
// at the moment its sprite is made. A picture loaded later would not reach a sprite that was built
// without it.
void CBattlePart::LoadHud() {
  hudTexture.Load(&g_DataLink, nullptr, 5000, 6);
  // Picture n has the archive id 5000 + n, so panel 7 is 5007 with flags 2. Entry 11 is left out
  // because it comes from the aircraft's own file below.
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 9, 12}) {
    uint32_t flags = (n == 4 || n == 5) ? 0 : (n == 7 || n == 12) ? 2 : 6;
    panelTextures[n].Load(&g_DataLink, nullptr, 5000 + n, flags);
  }
  panelTextures[11].Load(&g_DataLink, HudPictureOf(aircraftId), 0, 0);
  const UnitDefinition& craft = g_UnitDefinitions[aircraftId];
  // Bit k of pylonBits says whether pylon k exists. With a value of 5, pylons 0 and 2 take the
  // picture of their weapon, and pylon 1 takes that of definition 0.
  for (int k = 0; k < 3; ++k)
    weaponNameTextures[k].Load(&g_DataLink, HudPictureOf((craft.pylonBits >> k) & 1 ? weapons[k] : 0), 0, 6);

  // The pitch ladder above, at and below the horizon, and its labels on both sides.
  for (int i = 0; i <= 36; ++i) {
    int32_t top = i < 18 ? 32 : i == 18 ? 0 : 64;
    Sprite(hudSprites[i], &hudTexture, 0, top, 320, top + 32);
    // The pivot is the middle of the 320 x 32 bar, so each ladder bar is centred on its own
    // position.
    hudSprites[i].SetPivot(160, 16, -2.5f);
    hudSprites[i].SetScale(0.0025f, -0.0025f, 1);
  }
  for (int r = 1; r <= 37; ++r) {
    // The labels lie in a grid of three columns, 32 pixels apart both ways. Label 5 is in column 2
    // of row 1, at 449, 32. Counting starts at 1, so the grid's first cell is not used.
    int32_t l = 385 + 32 * (r % 3), t = 32 * (r / 3);
    for (int side = 0; side < 2; ++side) {
      // The left and right sets take entries 40 to 76 and 80 to 116, clear of the ladder's 0 to
      // 36. Code that places the labels has to use the same offsets.
      CObject3D& s = hudSprites[(side ? 79 : 39) + r];
      Sprite(s, &hudTexture, l, t, l + 31, t + 24);
      // Both pivots are the label's middle, 16, moved by half the ladder's width of 160: 16 + 160
      // = 176 on one side and 16 - 160 = -144 on the other.
      s.SetPivot(side ? -144.0f : 176.0f, 12, -2.5f);
      s.SetScale(0.0025f, -0.0025f, 1);
    }
  }
  Sprite(hudSprites[120], &hudTexture, 320, 0, 352, 32);
  hudSprites[120].SetPivot(16, 16, -2.5f);
  hudSprites[120].SetScale(0.0035f, -0.0035f, 1);
  for (int k = 0; k < 2; ++k) {
    Sprite(hudSprites[121 + k], &panelTextures[2], 0, 0, 16, 32);
    hudSprites[121 + k].SetPivot(k ? -320.0f : 426.0f, 40, -5);
    hudSprites[121 + k].SetScale(0.0032f, -0.0032f, 1);
    Sprite(hudSprites[123 + k], &hudTexture, 128 * k, 128, 128 * k + 128, 200);
    // The same scheme as the ladder labels: the middle of a 128 pixel picture is 64, moved by 300
    // each way to give 364 and -236.
    hudSprites[123 + k].SetPivot(k ? -236.0f : 364.0f, 64, -5);
    hudSprites[123 + k].SetScale(0.004f, -0.004f, 1);
    Sprite(hudSprites[125 + k], &hudTexture, 0, 0, -1, -1);
    hudSprites[125 + k].SetPivot(266, 128, -5);
    // Both halves use the same picture, and the negative x scale mirrors the second one.
    hudSprites[125 + k].SetScale(k ? -0.004f : 0.004f, -0.004f, 1);
  }
  Sprite(hudSprites[127], &hudTexture, 320, 196, 352, 220);
  hudSprites[127].SetPivot(16, 16, -2.5f);
  hudSprites[127].SetScale(0.002f, -0.002f, 1);
  for (CObject3D& s : hudSprites) Green(s);

  // An align of -1 skips AlignSprite, so the sprite keeps the alignment it has after ScreenSprite.
  auto place = [](CObject3D& s, CTexture* t, int32_t l, int32_t tp, int32_t r, int32_t b, int32_t align) {
    ScreenSprite(s, t, l, tp, r, b);
    if (align >= 0) s.AlignSprite(nullptr, static_cast<uint32_t>(align));
  };
  place(panelSprites[0], &panelTextures[1], 0, 0, -1, -1, 0);
  std::memset(hudBoxShown, 1, sizeof hudBoxShown);
  // Every pool slot gets its sprites here, so a unit spawned later needs no HUD set-up of its own.
  // Rows 3 and 4 are not built in this loop.
  for (int32_t i = 0; i < kUnitPoolSize; ++i) {
    place(unitHudSprites[0][i], &panelTextures[6], 0, 0, 32, 32, 0);
    place(unitHudSprites[1][i], &panelTextures[6], 0, 0, 32, 32, 0);
    place(unitHudSprites[2][i], &hudTexture, 320, 64, 352, 96, 0);
    Green(unitHudSprites[2][i]);
    place(unitHudSprites[5][i], &panelTextures[2], 0, 0, 16, 32, -1);
    place(unitHudSprites[6][i], &hudTexture, 320, 128, 352, 144, -1);
    unitHudSprites[6][i].SetPivot(16, 26, 0);
    unitHudSprites[6][i].SetColor(255, 0, 0, 255);
  }
  place(centreMarker, &hudTexture, 320, 96, 352, 128, 0);
  centreMarker.SetPosition(320, 240, 0);
  centreMarker.SetColor(255, 64, 64, 255);
  place(lockMarks[0], &hudTexture, 384, 448, 448, 512, 0);
  place(lockMarks[1], &hudTexture, 32, 0, 96, 32, 1);
  place(lockMarks2[0], &hudTexture, 320, 160, 352, 192, 0);
  place(lockMarks2[1], &hudTexture, 32, 0, 96, 32, 1);
  for (CObject3D* s : {&lockMarks[0], &lockMarks[1], &lockMarks2[0], &lockMarks2[1]}) Green(*s, 128);
  for (int k = 0; k < 12; ++k) {
    place(clockTicks[k], &hudTexture, 480, 448, 496, 480, 9);
    // The step is a twelfth of a full turn in radians, or 30 degrees, so tick 3 stands at 1.5708,
    // a quarter turn.
    clockTicks[k].SetRoll(static_cast<float>(k) * 0.5235987f);
    Green(clockTicks[k], 128);
  }
  place(panelSprites[1], &panelTextures[4], 0, 128, 128, 256, 0);
  place(panelSprites[2], &panelTextures[5], 0, 0, -1, -1, 0);
  place(panelSprites[3], &hudTexture, 256, 128, 320, 192, 0);
  panelSprites[3].SetScale(0.5f, 0.5f, 1);
  panelSprites[3].SetColor(64, 255, 64, 255);
  place(panelSprites[8], &hudTexture, 256, 224, 288, 320, 8);
  place(panelSprites[9], &hudTexture, 288, 224, 320, 320, 8);
  panelSprites[8].SetPosition(610, 380, 0);
  panelSprites[9].SetPosition(610, 380, 0);
  place(panelSprites[10], &panelTextures[12], 0, 0, -1, -1, 0);
  panelSprites[10].SetPosition(320, 240, 0);
  panelSprites[10].SetVisible(0);
  place(panelSprites[16], &panelTextures[7], 0, 0, -1, -1, 0);
  for (int n : {1, 2, 8, 10, 16}) panelSprites[n].SetColor(128, 255, 160, 128);
  // Sprites 8 and 9 lie at the same place; 9 gets the same tint with a higher alpha, 192 against
  // 128, so that it stands out against 8.
  panelSprites[9].SetColor(128, 255, 160, 192);
  place(panelSprites[23], &panelTextures[9], 0, 0, 64, 16, -1);
  Green(panelSprites[23]);
  place(panelSprites[22], &panelTextures[2], 0, 0, 16, 32, -1);
  panelSprites[22].SetScale(0.7f, 0.6f, 1);
  Green(panelSprites[22]);
  place(panelSprites[5], &panelTextures[11], 0, 0, -1, -1, 0);
  panelSprites[5].SetPosition(550, 320, 0);
  panelSprites[5].SetScale(0.7f, 0.7f, 1);
  panelSprites[5].SetColor(0, 255, 64, 96);
  place(panelSprites[6], &hudTexture, 0, 224, 128, 240, 0);
  panelSprites[6].SetPosition(550, 360, 0);
  panelSprites[6].SetScale(0.8f, 1, 1);
  Green(panelSprites[6]);
  place(panelSprites[7], &panelTextures[2], 0, 0, 16, 32, -1);
  panelSprites[7].SetPosition(548, 352, 0);
  panelSprites[7].SetScale(0.6f, 0.5f, 1);
  Green(panelSprites[7]);
  place(panelSprites[4], &hudTexture, 0, 0, -1, -1, 0);
  panelSprites[4].SetPosition(320, 280, 0);
  Green(panelSprites[4]);

  timerTexture.Load(&g_DataLink, "timer.bmp", 0, 6);
  for (int k = 0; k < 2; ++k) {
    ScreenSprite(timerSprites[k], &timerTexture, 0, 0, -1, -1);
    timerSprites[k].SetDigitText("00", 16);
    timerSprites[k].SetPosition(k ? 65.0f : 20.0f, 20, 0);
  }
  place(timerSprites[2], &timerTexture, 0, 32, 16, 64, -1);
  timerSprites[2].SetPosition(65, 22, 0);
  replayTexture.Load(&g_DataLink, "Replay.bmp", 0, 6);
  place(replaySprite, &replayTexture, 0, 0, 128, 64, -1);
  replaySprite.SetPosition(24, 416, 0);
  for (CObject3D* s : {&timerSprites[0], &timerSprites[1], &timerSprites[2], &replaySprite})
    KeepAlpha(*s, 128, 128, 255);
}

// Loads the effect pictures, then builds the engine flames and the sun with its ghosts on them.
// The sun's size depends on the mission's environment, so missionIndex must already be set.
void CBattlePart::LoadEffectTextures() {
  struct Entry {
    int32_t index, id;
    uint32_t flags;
  };
  static const Entry kEntries[] = {{3, 5103, 0x400006},  {4, 5104, 0x400012},  {5, 5105, 0x400006},
                                   {6, 5106, 0x400012},  {7, 5107, 0x400000},  {10, 5110, 0x400006},
                                   {11, 5111, 0x400006}, {14, 5114, 0x400006}, {8, 5108, 6},
                                   {9, 5109, 0x400006},  {12, 5112, 0x400006}, {13, 5113, 0x400006}};
  // Picture 5100 + n goes to effectTextures[n], except that 5101 and 5102 are the two flame
  // pictures. Entries 1 and 2 are therefore not filled here.
  effectTextures[0].Load(&g_DataLink, nullptr, 5100, 0x400006);
  flameTextures[0].Load(&g_DataLink, nullptr, 5101, 0x400006);
  flameTextures[1].Load(&g_DataLink, nullptr, 5102, 0x400006);
  for (const Entry& e : kEntries) effectTextures[e.index].Load(&g_DataLink, nullptr, e.id, e.flags);

  // Unit u owns the four sprites from 4 x u, so unit 5 has 20 to 23. The first two of each four
  // use flame picture 0 and the last two picture 1. A scale of zero keeps them from showing until
  // they are laid out for a unit.
  for (int32_t i = 0; i < kUnitPoolSize * 4; ++i) {
    int k = i % 4;
    CObject3D& f = engineFlames[i];
    f.Init();
    f.SetSpriteShape(&flameTextures[k < 2 ? 0 : 1], k < 2 ? 16 : 0);
    f.SetScale(0, 0, 0);
    if (k < 2)
      f.SetPivot(0, 0, -0.9f);
    else
      f.AlignSprite(nullptr, 0);
  }

  struct Ghost {
    int32_t l, t, r, b;
    float scale;
    int32_t red, green, blue, param;
  };
  static const Ghost kGhosts[7] = {
      {128, 0, 256, 128, 0.8f, 32, 80, 40, 65},    {128, 0, 256, 128, 0.3f, 64, 40, 80, 50},
      {0, 128, 0, 256, 0.4f, 128, 96, 128, -70},   {128, 128, 256, 256, 0.2f, 140, 64, 128, 20},
      {128, 0, 256, 128, 0.7f, 32, 64, 40, -80},   {0, 128, 0, 256, 0.2f, 64, 32, 108, 10},
      {128, 128, 256, 256, 1.0f, 48, 64, 48, -170}};
  for (int k = 0; k < 8; ++k) {
    CEffect& e = sunEffects[k];
    e.Init();
    e.userId = k;
    e.effectType = 8;
    e.SetSpriteShape(&effectTextures[8], 0);
    // Sprite 0 is the sun itself, cut from the right half of the picture and left out of the ghost
    // table. Sprites 1 to 7 are its ghosts and read row k - 1.
    if (k == 0) {
      e.SetSpriteRect(256, 0, 512, 256);
      e.SetPivot(128, 128, -1000);
      if (g_MissionSlots[missionIndex].environment.kind == 7) e.SetScale(2, 2, 1);
      KeepAlpha(e, 255, 255, 255);
      continue;
    }
    const Ghost& gh = kGhosts[k - 1];
    e.SetSpriteRect(gh.l, gh.t, gh.r, gh.b);
    e.SetScale(gh.scale, gh.scale, gh.scale);
    KeepAlpha(e, gh.red, gh.green, gh.blue);
    e.effectParam = gh.param;
    e.AlignSprite(nullptr, 0);
  }
}

// Needs a finished Load, since it uses the map's colour and the effect pictures. It can run again
// on the same loaded data, because it sets the pools, counters and view back itself.
void CBattlePart::Start(int32_t replay) {
  // The slots above those taken are as the last Start left them.
  const int32_t unitSlots = std::clamp(std::max(unitsTaken, unitCount), 0, kUnitPoolSize);
  for (int32_t i = 0; i < unitSlots; ++i) {
    // The qualified call runs the base class's Reset, which the unit's own Reset on the next line
    // hides.
    units[i].CObject3D::Reset();
    units[i].Reset();
    for (int32_t& h : engineSoundHandles[i]) h = kEngineSoundNone;
  }
  unitCount = 0;
  unitsTaken = 0;
  // Within a battle a slot taken again keeps its type and parameter until the spawn sets them;
  // a new battle starts from none, as the first of the process does.
  for (int32_t k = 0; k < std::clamp(effectsTaken, 0, kEffectPoolSize); ++k) {
    CEffect& e = effects[k];
    e.CObject3D::Reset();
    e.CObject3D::Init();
    e.effectType = 0;
    e.effectParam = 0;
  }
  // Must stay after the loop, whose condition reads effectsTaken on each pass; clearing it earlier
  // would leave used effects in place.
  effectsTaken = 0;
  g_EffectOccupancy.Clear();
  ForgetFlames();
  eventMode = 0;
  effectCursor = 0;
  timeLimit = 9000;
  endCode = 0;
  paused = 0;
  elapsedFrames = 0;
  menuWindow = nullptr;
  speedFactor = 1;
  ugSetting = 0;
  destroyView = 0;
  fadeTarget = 0;
  fadeStep = 0;
  fadeLevel = 0;
  radarRange = 3;
  radarMode = 0;
  heightOffset = 0;
  stallHeight = 600;
  std::memset(&statistics, 0, sizeof statistics);
  std::memset(killsByDefinition, 0, sizeof killsByDefinition);

  // Messages that arrived before the battle are dropped.
  while (g_Session.GetQueuedCount() != 0)
    if (g_Session.PopQueued(nullptr, 0) < 0) break;
  // A fixed seed before the player is spawned, so that any draws made on the way repeat from run
  // to run.
  vke::srand(0);

  MissionSlot& slot = g_MissionSlots[missionIndex];
  slot.playerStartYaw = NudgeHeading(slot.playerStartYaw);
  SpawnPlayer(replay);

  focusUnit = 0;
  focusUnit2 = 0;
  for (CObject3D& s : topSprites) s.SetVisible(0);
  g_Input.ClearState(-1);
  g_Replay.Rewind(replay);
  // A replay value of 1 forces view mode 2. Otherwise a nonzero battleView setting gives mode 1,
  // and zero gives mode 0.
  SetViewMode(replay == 1 ? 2 : g_Settings.battleView != 0 ? 1 : 0);

  // The camera's bytes differ from run to run; every draw after them is the same in each run
  // and replay.
  vke::srand(platform::TimeGetTime() + randomTable[0]);
  // The seed adds the old table's first byte to the clock, so the table depends on the previous
  // battle as well as on the time.
  for (uint8_t& b : randomTable) b = static_cast<uint8_t>(vke::rand() % 256);
  randomCursor = 0;
  vke::srand(0);

  script.Load(slot.scriptFile);
  script.SetArchive(&g_DataLink);
  panelSprites[10].SetVisible(0);
  // Runs after the seed is set back to 0, so the particles start at the same offsets in each
  // battle of the same weather.
  InitWeather(slot.environment.kind, {slot.playerStart.x, slot.playerStart.y, -slot.playerStart.z});

  g_Sound.Stop(CSound::kMusicSlot, -1);
  g_Sound.Stop(-1, -1);
  g_Sound.Stop(CSound::kVoiceSlot, -1);
  // Zeroed entries have a null variable, which is what marks them free.
  std::memset(printList, 0, sizeof printList);

  FogSetting fog = FogFor(slot.environment.kind);
  drawDistance = fog.end;
  // The fog takes its colour from the loaded map, so that distant ground fades into a matching
  // tone.
  g_Graphics.SetFog(fog.start, fog.end, g_Map.GetTileColour());
  const EnvironmentRecord& e = slot.environment;
  g_Graphics.SetLight(e.lightDirection.x, e.lightDirection.y, e.lightDirection.z, e.diffuse, e.ambient);
  std::memset(memberFrames, 0, sizeof memberFrames);
  networkSerial = 0;
}

// Only kinds 3 and 4 have particles; for the others the weather is just cleared and the sprites
// are left untouched.
void CBattlePart::InitWeather(int32_t kind, const platform::Vector3& p) {
  g_Weather.Clear();
  if (kind != 3 && kind != 4) return;
  for (CObject3D& s : weatherSprites) {
    s.Init();
    s.SetSpriteShape(&effectTextures[kind == 3 ? 7 : 10], 16);
    // Each offset is a whole number from -500 to 499, scaled by 0.01, so particles start between
    // -5.00 and +4.99 units from the player on each axis. The draws are kept in separate variables
    // because C++ does not fix the order in which arguments are evaluated, and x, y and z must
    // draw in the same order everywhere.
    int32_t a = vke::rand() % 1000 - 500;
    int32_t b = vke::rand() % 1000 - 500;
    int32_t c = vke::rand() % 1000 - 500;
    s.SetPosition(p.x + static_cast<float>(a) * 0.01f, p.y + static_cast<float>(b) * 0.01f,
                  p.z + static_cast<float>(c) * 0.01f);
    // Kind 3 makes thin, faint streaks, 0.5 long and 0.003 across. Kind 4 makes small, even flakes
    // that keep their own colour and take an alpha of 192.
    if (kind == 3) {
      s.SetColor(192, 192, 204, 40);
      s.SetScale(0.003f, 0.003f, 0.5f);
    } else {
      int32_t r, g, bl, al;
      s.GetColor(&r, &g, &bl, &al);
      s.SetColor(r, g, bl, 192);
      s.SetScale(0.01f, 0.01f, 0.01f);
    }
    s.SetPivot(0, 0, -1);
  }
}
