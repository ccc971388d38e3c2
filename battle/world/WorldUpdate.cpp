/*
 * Advances the battle by one step and keeps what the drawing of engine flames needs from it.
 * UpdateWorld takes in network data, marks lazy units, lets the units think, sends network state,
 * then steps effects, camera, weather and HUD. Flames cross from step to drawing through one
 * record per unit slot: the step fills it, and LayOutFlames later reads it to place the scene
 * objects.
 */
#include "battle/data/Mission.h"
#include "battle/effects/Effects.h"
#include "battle/world/BattleFrame.h"
#include "battle/world/BattlePart.h"
#include "battle/world/UnitIndex.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/session/Session.h"

namespace {

constexpr int32_t kActiveFriendsByDifficulty[5] = {9, 5, 3, 2, 0};

}  // namespace

int32_t ActiveFriendLimit(int32_t difficulty) {
  return kActiveFriendsByDifficulty[difficulty < 0 ? 0 : difficulty > 4 ? 4 : difficulty];
}

// Recounted from nothing each step, so when an active friend's HP ratio reaches 0 it stops
// counting and its place passes to a later slot.
void CBattlePart::MarkLazyUnits() {
  if (networkGame) {
    for (int32_t i = 0; i < unitCount; ++i) units[i].lazy = 0;
    return;
  }
  int32_t limit = ActiveFriendLimit(g_GameRecord.difficulty);
  int32_t c = 0;
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    u.lazy = 0;
    if (u.side != 1 || !(u.attributes & 0x2) || !u.GetMesh() || u.GetHpRatio() == 0 || u.isGuard != 0 ||
        (u.flags & 0x1000000))
      continue;
    // The player's unit is one of the friendly air force: with no active places it is lazy too.
    if ((u.flags & 0x200) || c >= limit) u.lazy = 1;
    ++c;
  }
}

namespace {

// What a step decided of a unit's flames: drawn only when the unit is, so laid out then.
struct FlameRecord {
  platform::Vector3 engine[2];
  platform::Vector3 offset[2];
  float level;
  uint8_t stepped;  // by a world step since the battle started
  uint8_t shown;    // the unit thought and has a side: its engines' flames show
  uint8_t flicker;
};

FlameRecord g_FlameRecords[kUnitPoolSize];

}  // namespace

void CBattlePart::ForgetFlames() {
  // Clearing this one field is enough, since LayOutFlames tests it before reading the rest.
  for (FlameRecord& r : g_FlameRecords) r.stepped = 0;
}

void CBattlePart::UpdateFlames(int32_t i) {
  CUnit& u = units[i];
  FlameRecord& r = g_FlameRecords[i];
  r.shown = u.side > 0 ? 1 : 0;
  if (!r.shown) return;
  r.level = u.GetEngineLevel();
  // Multiplying before dividing keeps rates below 60 working: at 30 the value changes every second
  // step, at 60 every step.
  r.flicker = ((stepFrame * frameRate / 60) & 1) != 0 ? 1 : 0;
  r.engine[0] = u.enginePos;
  r.engine[1] = u.enginePos2;
  for (int k = 0; k < 2; ++k)
    if (r.engine[k].z != 0) r.offset[k] = u.GetVectorOffset(nullptr, k);
}

void CBattlePart::LayOutFlames(int32_t i) {
  if (i < 0 || i >= kUnitPoolSize) return;
  const FlameRecord& r = g_FlameRecords[i];
  if (!r.stepped) return;
  // Hide all four first, so an early exit below leaves no old flame visible.
  for (int k = 0; k < 4; ++k) engineFlames[i * 4 + k].SetVisible(0);
  if (!r.shown) return;
  float e = r.level;
  for (int k = 0; k < 2; ++k) {
    const platform::Vector3& p = r.engine[k];
    // A z of 0 means no engine here; it also ends the loop, so the second engine shows only if the
    // first exists.
    if (p.z == 0) break;
    CObject3D& f = engineFlames[i * 4 + k];
    f.SetVisible(1);
    if (r.flicker)
      f.SetScale(0.125f, 0.125f, -0.125f * e);
    else
      f.SetScale(0.0875f, 0.0875f, -0.1f * e);
    const platform::Vector3& v = r.offset[k];
    f.SetPosition(p.x - 0.05f * v.y, p.y - 0.05f * v.x, p.z);
    f.SetRotation(v.x, v.y, 0.785398f);
  }
  for (int k = 2; k < 4; ++k) {
    const platform::Vector3& p = r.engine[k - 2];
    if (p.z == 0) break;
    CObject3D& g = engineFlames[i * 4 + k];
    g.SetVisible(1);
    float s = 0.01f * e + 0.04f;
    g.SetScale(s / 4, s / 4, 0.25f);
    const platform::Vector3& v = r.offset[k - 2];
    g.SetPosition(p.x - 0.05f * v.y, p.y - 0.05f * v.x, p.z);
  }
}

void CBattlePart::UpdateWorld() {
  if (networkGame) ReceiveNetwork();
  MarkLazyUnits();
  bool eventLayer = eventMode != 0;
  g_UnitIndex.Begin(unitCount);
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    g_FlameRecords[i].stepped = 1;
    // Reset before the skips below, so a unit that does not think this step loses its flames.
    g_FlameRecords[i].shown = 0;
    if (!u.GetMesh() && !u.GetSpriteTexture()) continue;
    // Event mode runs only the units with this flag, normal play only those without it.
    if (((u.flags & 0x1000000) != 0) != eventLayer) continue;
    u.Think();
    UpdateFlames(i);
  }
  g_UnitIndex.End();
  if (networkGame) {
    int32_t n = g_Session.GetMemberTable(nullptr);
    int32_t kind = NetworkStateKind(stepFrame, n);
    if (kind >= 0) SendNetworkState(kind);
  }
  if (g_Session.GetOwnId() >= 0)
    for (int32_t& f : memberFrames) ++f;
  // Only the slots that may be busy: a free slot's step changes nothing.
  g_EffectOccupancy.StepPool(effects, effectCursor);
  UpdateCamera();
  // Built after UpdateCamera so the weather follows this step's view.
  CameraRecord camera{cameraPos, {}, cameraMotion, viewAngle};
  g_Graphics.GetCameraDirection(&camera.direction);
  static_assert(sizeof weatherSprites / sizeof weatherSprites[0] == CWeather::kParticles);
  g_Weather.Step(MissionEnvironmentKind(), weatherSprites, &camera);
  UpdateHud();
}
