/*
 * Runs the mission's unit placement editor as one game part, with Frame called once per game
 * frame. The first Frame loads the mission's placements, map and sprites through Start. Each Frame
 * then turns the mouse into a ground point, lets the buttons or the placement table act on it,
 * moves the view and draws the result. The placement table is the data being edited, and a global
 * dialog record carries values between the mouse handling and the placement dialog. A frame that
 * ends with another part as its result calls End, which also makes the next Frame start afresh.
 */
#include "game/editor/Editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/editor/PlacementDialog.h"
#include "game/frame/FrameStep.h"
#include "game/startup/StartUp.h"
#include "platform/system/MessageBox.h"
#include "platform/text/Text.h"

using platform::Vector3;

CEditor g_Editor;
EditorMouse g_LastMouse = {0, 0};

namespace {

constexpr float kPi = 3.1415920f;
// The status lines keep off the screen's left edge; the height ends left of its scale's ticks.
constexpr int32_t kStatusX = 8;
constexpr int32_t kHeightRight = 566;

float Len(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The record's own height is left out, so a raised unit is picked by the ground below it. A unit
// at (100, 300, 100) matches a pick at (103, 0, 103), 4.2 away, but not one at (103, 0, 104),
// which is exactly 5.
bool NearPoint(const PlacementRecord& r, const Vector3& p) {
  return Len(r.position.x - p.x, -p.y, r.position.z - p.z) < 5;
}

// The range test has to come first, because the id indexes the definition table.
bool Aircraft(int32_t id) {
  return id > 0 && id < kUnitDefinitionCount && (g_UnitDefinitions[id].attributeBits & kUnitAttrAircraft);
}

// The temporary object that shows one record's model.
void PoseRecord(CObject3D& obj, const PlacementRecord& r) {
  // One object is posed again for record after record, so it starts from Init each time. The id
  // indexes the definition table unchecked here; callers test it with ValidUnit first.
  obj.Init();
  const int32_t id = r.unitId;
  g_BattlePart.LoadUnitModel(&obj, id, 0);
  obj.SetPosition(r.position.x, r.position.y + (Aircraft(id) ? 0.5f : 0.0f), r.position.z);
  obj.SetRotation(r.rotation.x, r.rotation.y, r.rotation.z);
  // A scale of all zeros counts as not given and leaves the model at its own size. One nonzero
  // part is enough for all three to be applied.
  const Vector3& s = g_UnitDefinitions[id].scale;
  if (s.x != 0 || s.y != 0 || s.z != 0) obj.SetScale(s.x, s.y, s.z);
}

// Id 0 marks an empty slot, and ids past the definition table must not index it. Code that draws
// or poses records skips both, while picking and clearing test only for 0 and so still reach an id
// outside the table.
bool ValidUnit(int32_t id) { return id > 0 && id < kUnitDefinitionCount; }

}  // namespace

// Converts the yaw in radians to whole degrees 0..359, counted the opposite way. A yaw of 1 gives
// 3600 - 57.3, cut to 3542, hence 302. The second remainder is for yaws beyond ten turns, where d
// is negative: yaw 70 gives -410, then -50, then 310.
int32_t EditorDirection(float yaw) {
  const int32_t d = static_cast<int32_t>(3600 - yaw * 57.29579f);
  return ((d % 360) + 360) % 360;
}

CEditor::CEditor() { Reset(); }
CEditor::~CEditor() = default;

// The mission and the edit flag are left as they are, so Frame can call this on entry without
// losing what it is to edit.
void CEditor::Reset() {
  frameCount = 0;
  mode = 0;
  viewMode = 0;
  dragAnchor = dragPoint = {0, 0, 0};
  viewPoint = {0, 480, 0};
  yaw = 0;
}

void CEditor::SetFogForView() {
  if (viewMode == 0)
    g_Graphics.SetFog(0, 0, 0xFFFFFFFF);
  else
    g_Graphics.SetFog(500, 1000, 0xFF6688AA);
}

void CEditor::Start() {
  g_Log.Printf(1, "\n--------- エディットパート起動準備 ---------\n\n");
  const int32_t tileX = mission ? mission->fieldTileX : 0, tileZ = mission ? mission->fieldTileZ : 0;
  // World position of the edited field's corner, at 1000 units a tile: tile (5, 7) gives (3000,
  // -10000). Load and Save must be given the same pair, and the status line subtracts it to show
  // field coordinates.
  originX = (tileX - 2) * 1000;
  originZ = -(tileZ + 3) * 1000;
  if (mission) g_EnemyPlacement.Load(mission->placementFile, originX, originZ);

  uiTextures[0].Load(&g_DataLink, nullptr, 9900, 0);
  uiTextures[1].Load(&g_DataLink, nullptr, 9902, 0);
  uiTextures[2].Load(&g_DataLink, nullptr, 5000, 6);
  uiTextures[3].Load(&g_DataLink, nullptr, 5005, 0);
  for (int k = 0; k < 30; ++k) {
    buttons[k].SetSprite(&uiTextures[1]);
    // Draw goes through all of entries 0 to 29, so those that get no layout below are left with an
    // empty rectangle.
    buttons[k].SetSpriteRect(0, 0, 0, 0);
  }
  // One button sprite: its index in buttons, its rectangle in the texture and its place on the
  // screen.
  struct Layout {
    int entry, l, t, r, b;
    float x, y;
  };
  // Entries 8 to 12 lie on the same spots as 0 to 4 and are drawn after them. Frame can therefore
  // dim and turn 1 and 2 while 9 and 10 on top stay as they are.
  static const Layout kButtons[] = {
      {0, 0, 0, 128, 32, 64, 16},       {1, 0, 32, 128, 64, 64, 48},    {2, 0, 64, 128, 96, 64, 80},
      {3, 64, 96, 128, 128, 96, 112},   {4, 0, 96, 64, 128, 32, 112},   {8, 128, 0, 256, 32, 64, 16},
      {9, 128, 32, 256, 64, 64, 48},    {10, 128, 64, 256, 96, 64, 80}, {11, 192, 96, 256, 128, 96, 112},
      {12, 128, 96, 192, 128, 32, 112},
  };
  for (const Layout& l : kButtons) {
    CObject3D& b = buttons[l.entry];
    b.SetSpriteRect(l.l, l.t, l.r, l.b);
    b.AlignSprite(nullptr, 0);
    b.SetPosition(l.x, l.y, 0);
  }
  // The boxes match the sprite sizes. Only entries 0 to 4 and 20 get one, and these are the
  // entries Frame tests against the mouse.
  for (int k = 0; k < 3; ++k) buttons[k].SetBox(0, 0, 0, 128, 32, 1);
  buttons[3].SetBox(0, 0, 0, 64, 32, 1);
  buttons[4].SetBox(0, 0, 0, 64, 32, 1);

  buttons[20].SetSprite(&uiTextures[3]);
  buttons[20].AlignSprite(nullptr, 0);
  buttons[20].SetPosition(40, 360, 0);
  buttons[20].SetColor(128, 255, 160, 128);
  buttons[20].SetBox(10, 10, 0, 54, 54, 1);

  // Shares its place with entry 20. This one is turned with the yaw in Draw, and a click on 20
  // below it sets the yaw back to 0.
  buttons[21].SetSprite(&uiTextures[2]);
  buttons[21].SetSpriteRect(256, 128, 320, 192);
  buttons[21].AlignSprite(nullptr, 0);
  buttons[21].SetPosition(40, 360, 0);
  buttons[21].SetColor(64, 255, 64, 255);
  buttons[21].SetScale(0.5f, 0.5f, 1);

  // The height scale: 512 rows at 0.625 make 320 pixels, from 450 up to 130. The piece below it,
  // 32 rows at 0.9375, fills the 30 pixels from 450 to 480. Entry 29 is the knob, which Draw moves
  // up one pixel per unit of height.
  buttons[27].SetSpriteRect(257, 0, 319, 512);
  buttons[27].AlignSprite(nullptr, kAlignBottom);
  buttons[27].SetPosition(600, 450, 0);
  buttons[27].SetScale(1.5f, 0.625f, 1);
  buttons[28].SetSpriteRect(320, 0, 384, 32);
  buttons[28].AlignSprite(nullptr, kAlignBottom);
  buttons[28].SetPosition(600, 480, 0);
  buttons[28].SetScale(1, 0.9375f, 1);
  buttons[28].SetColor(-1, -1, -1, 192);
  buttons[29].SetSpriteRect(320, 32, 384, 64);
  buttons[29].AlignSprite(nullptr, 0);
  buttons[29].SetPosition(600, 450, 0);
  buttons[29].SetColor(-1, -1, -1, 192);
  // Two bars crossing at the middle of the screen, the second given a quarter turn. At three times
  // 256 pixels each is 768 long, more than the 640 by 480 screen in either direction. Draw shows
  // them in the overhead view only.
  for (int k = 30; k < 32; ++k) {
    buttons[k].SetSprite(&uiTextures[0]);
    buttons[k].SetSpriteRect(0, 192, 256, 224);
    buttons[k].AlignSprite(nullptr, 0);
    buttons[k].SetPosition(320, 240, 0);
    buttons[k].SetColor(-1, -1, -1, 128);
    buttons[k].SetScale(3, 1, 1);
  }
  buttons[31].SetRotation(0, 0, 1.5708f);
  markerTexture.Load(&g_DataLink, "レーダー.bmp", 0, 0);

  g_Map.LoadTiles(0, 0, 0, 0, 0);
  const Vector3 c = g_Map.Load(tileX - 2, tileZ - 2, static_cast<uint32_t>(editFlag), nullptr);
  // Replaces the start point from Reset with one half a tile in from the returned corner, at
  // height 0.
  viewPoint = {c.x + 500, 0, c.z - 500};
  g_Graphics.SetFog(0, 0, 0xFFFFFFFF);
}

// Finds the ground under a screen point by running a segment from near to far depth through it and
// testing that against the map without its objects. It uses the camera set last, which in Frame is
// that of the previous drawing. A miss gives (0, 0, 0), which Frame recognises by a length of 1 or
// less.
Vector3* CEditor::PickTerrain(Vector3* out, int32_t x, int32_t y) {
  platform::Matrix vp, inverse;
  g_Graphics.GetViewProjection(&vp);
  platform::MatrixInverse(&inverse, nullptr, &vp);
  // Maps pixels to -1..1 with y turned upwards: x = 0 gives -1 and x = 641 gives 1, while y = 0
  // gives 1 and y = 481 gives -1.
  const float nx = 0.0031201248f * static_cast<float>(x) - 1;
  const float ny = 1 - 0.004158004f * static_cast<float>(y);
  Vector3 nearPoint{nx, ny, 0.01f}, farPoint{nx, ny, 0.99999f};
  platform::Vec3TransformCoord(&nearPoint, &nearPoint, &inverse);
  platform::Vec3TransformCoord(&farPoint, &farPoint, &inverse);
  Vector3 hit{0, 0, 0}, normal{};
  if (!g_Map.HitTestSegment(&hit, &normal, nearPoint.x, nearPoint.y, nearPoint.z, farPoint.x, farPoint.y, farPoint.z,
                            kMapHitSkipObjects))
    hit = {0, 0, 0};
  *out = hit;
  return out;
}

// Needs a mission, which Frame checks before the call. The result changes only after a successful
// save, so a failed one keeps the editor open with the placements still in memory.
void CEditor::Save(int32_t andReturn, int32_t* result) {
  const char* path = mission->placementFile;
  char text[512];
  if (g_EnemyPlacement.Save(path, originX, originZ) != 0) {
    std::snprintf(text, sizeof text, "%sに保存できません。", path);
    platform::ShowMessageBox(text, "VKEditor", platform::kMbIconWarning);
    return;
  }
  std::snprintf(text, sizeof text, "敵配置データを%sに保存しました。", path);
  platform::ShowMessageBox(text, "VKEditor", platform::kMbIconInformation);
  if (andReturn) *result = kPartTitle;
}

// Adds a unit at the picked point, or edits the first one found near it in group and slot order.
// The dialog works on a shared record: for a found unit it is filled from that unit, otherwise it
// still holds the values last used, with the height Frame put there.
void CEditor::PlaceOrChange(const Vector3& picked) {
  PlacementDialogRecord& d = g_PlacementDialogRecord;
  int32_t foundGroup = -1, foundSlot = -1;
  PlacementRecord found{};
  for (int32_t g = 0; g < kPlacementGroups && foundGroup < 0; ++g)
    for (int32_t s = 0; s < kPlacementSlots; ++s) {
      const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
      if (r.unitId != 0 && NearPoint(r, picked)) {
        foundGroup = g;
        foundSlot = s;
        found = r;
        break;
      }
    }
  Vector3 point = picked;
  if (foundGroup >= 0) {
    d.group = foundGroup;
    d.unitId = found.unitId;
    d.label = found.label;
    d.level = found.level;
    d.flag = found.flag;
    d.height = static_cast<int32_t>(found.position.y);
    for (int k = 0; k < 4; ++k) d.data[k] = found.data[k];
    // An edited unit keeps its exact x and z instead of moving to the spot that was clicked.
    point = found.position;
  }
  if (RunPlacementDialog() != 1) return;
  // Cleared only once the dialog is confirmed, so cancelling changes no placement. It must come
  // before the drop and the add: the unit would otherwise land on its own old model, and a full
  // group would have no slot for its return.
  if (foundGroup >= 0) g_EnemyPlacement.ClearRecord(foundGroup, foundSlot);
  if (d.group < 0 || d.group >= kPlacementGroups) {
    g_Log.Printf(1, "グループ[%d]は範囲外です。\n", d.group);
    d.group = std::clamp<int32_t>(d.group, 0, kPlacementGroups - 1);
  }
  const float h = static_cast<float>(d.height);
  point.y = h;

  // Drop from above the chosen height onto the ground, a map object or a placed unit.
  Vector3 landing{point.x, h, point.z};
  // Twenty steps of 10 cover the range from 200.1 above the chosen height to 0.1 above it. With
  // height 100 and ground at 130, the step from 130.1 to 120.1 hits and the unit lands at 130.
  // With ground at 50 nothing is hit and it stays at 100.
  const float y0 = h + 200.1f;
  bool landed = false;
  CObject3D probe;
  for (int k = 0; k < 20 && !landed; ++k) {
    const float y = y0 - 10.0f * static_cast<float>(k);
    const float sx = point.x + 0.1f, sy = y, sz = point.z + 0.1f, ex = point.x, ey = y - 10, ez = point.z;
    Vector3 hit{}, normal{};
    // Within one step the map is tried before the units, so a map hit wins even if a unit's
    // surface lies higher in the same 10 units.
    if (g_Map.HitTestSegment(&hit, &normal, sx, sy, sz, ex, ey, ez, kMapHitHeightGrid | kMapHitBackFace)) {
      landing = hit;
      landed = true;
      break;
    }
    for (int32_t g = 0; g < kPlacementGroups && !landed; ++g)
      for (int32_t s = 0; s < kPlacementSlots; ++s) {
        const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
        if (!ValidUnit(r.unitId)) continue;
        PoseRecord(probe, r);
        if (probe.HitTestSegment(&hit, &normal, sx, sy, sz, ex, ey, ez, 8)) {
          landing = hit;
          landed = true;
          break;
        }
      }
  }
  probe.Reset();

  PlacementRecord rec{};
  rec.position = landing;
  // The unit faces along the editor's current yaw. This goes for an edited unit too, whose earlier
  // rotation is not carried over.
  rec.rotation = {0, yaw, 0};
  rec.unitId = d.unitId;
  rec.flag = d.flag;
  rec.level = d.level;
  rec.label = d.label;
  for (int k = 0; k < 4; ++k) rec.data[k] = d.data[k];
  if (g_EnemyPlacement.AddRecord(d.group, rec) < 0) {
    // The chosen group is full: the changed unit keeps its old place.
    g_Log.Printf(1, "グループ[%d]に空きがありません。\n", d.group);
    if (foundGroup >= 0) g_EnemyPlacement.SetRecord(foundGroup, foundSlot, found);
  }
}

// Order matters here: picking uses the last drawn camera, clicks come before drags, and drawing
// comes last so that it shows this frame's changes. Without a mission it returns before Start, so
// there is nothing for End to release.
int32_t CEditor::Frame() {
  int32_t result = kPartEditor;
  if (frameCount == 0) {
    Reset();
    if (!mission) {
      g_Log.Printf(1, "編集するミッションがありません。\n");
      return kPartTitle;
    }
    Start();
  }
  MouseRecord& m = g_Mouse;
  const int32_t x = m.x, y = m.y;
  Vector3 p{};
  PickTerrain(&p, x, y);
  const bool onGround = Len(p.x, p.y, p.z) > 1;

  // Bit 2 is handled as the start of a press and is stripped at the end of the frame; whatever
  // remains in the state keeps a drag going. Branches that use up a click set the whole state to
  // 0, so the same press does not also move the view.
  if (m.leftState & 2) {
    if (mission && (buttons[3].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0) ||
                    buttons[4].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0))) {
      Save(buttons[4].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0), &result);
      m.leftState = 0;
    } else if (buttons[1].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0)) {
      mode = 0;
      dragPoint = dragAnchor = {0, 0, 0};
      g_Sound.Play(5, 0, 0, 0, 0);
      m.leftState = 0;
    } else if (buttons[2].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0)) {
      mode = 0x10;
      dragPoint = dragAnchor = {0, 0, 0};
      g_Sound.Play(5, 0, 0, 0, 0);
      m.leftState = 0;
    } else if (buttons[0].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0)) {
      viewMode = (viewMode + 1) % 2;
      mode = 0;
      g_Sound.Play(6, 0, 0, 0, 0);
      SetFogForView();
      m.leftState = 0;
    } else if (buttons[20].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0)) {
      yaw = 0;
      m.leftState = 0;
    } else if (mode == 0x10 && onGround) {
      // Reached only when no button was hit. In mode 0x10 a press on the ground therefore edits,
      // while one that misses the ground falls through to dragging.
      PlaceOrChange(p);
      m.leftState = 0;
    }
  }
  if (m.rightState & 2) {
    if (buttons[3].HitTestPoint(static_cast<float>(x), static_cast<float>(y), 0)) {
      viewMode = viewMode - 1 < 0 ? 1 : viewMode - 1;
      SetFogForView();
      m.rightState = 0;
    } else if (mode == 0x10 && onGround) {
      // Clears all the records near the point, whereas PlaceOrChange takes just the first.
      for (int32_t g = 0; g < kPlacementGroups; ++g)
        for (int32_t s = 0; s < kPlacementSlots; ++s) {
          const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
          if (r.unitId != 0 && NearPoint(r, p)) g_EnemyPlacement.ClearRecord(g, s);
        }
      m.rightState = 0;
    } else {
      // Starts a turn: the mouse is taken relative to the screen centre with y upwards, and the
      // yaw is kept as the base for the whole drag.
      dragAnchor = {static_cast<float>(x - 320), static_cast<float>(240 - y), 0};
      dragYaw = yaw;
    }
  }
  if (m.leftState != 0) {
    // The mouse movement since the last frame, turned by the yaw into field directions. It is
    // subtracted so that the ground follows the mouse: at yaw 0, moving 10 pixels right takes the
    // view point 10 units left.
    Vector3 v{static_cast<float>(x - g_LastMouse.x), 0, static_cast<float>(g_LastMouse.y - y)};
    platform::Matrix turn;
    platform::MatrixRotationYawPitchRoll(&turn, -yaw, 0, 0);
    platform::Vec3TransformCoord(&v, &v, &turn);
    viewPoint.x -= v.x;
    viewPoint.z -= v.z;
    Vector3 c{};
    g_Map.GetCentre(&c);
    viewPoint.x = std::clamp(viewPoint.x, c.x - 2500, c.x + 2500);
    viewPoint.z = std::clamp(viewPoint.z, c.z - 2500, c.z + 2500);
  }
  if (m.rightState != 0) {
    dragPoint = {static_cast<float>(x - 320), static_cast<float>(240 - y), 0};
    // Adds the angle the mouse has swept around the screen centre, measured from straight up. From
    // (0, 100) to (100, 0) adds a quarter turn. On the press frame both points are equal, so the
    // yaw does not jump.
    yaw = dragYaw + std::atan2(dragPoint.x, dragPoint.y) - std::atan2(dragAnchor.x, dragAnchor.y);
  }
  if (m.wheel != 0) {
    const float step = (g_ShiftHeld || m.middleState) ? 1.0f : 10.0f;
    viewPoint.y = std::clamp(viewPoint.y + step * static_cast<float>(m.wheel), 0.0f, 500.0f);
    m.wheel = 0;
  }
  // Offers the view height as the default for the next new unit. Being set every frame, it
  // replaces whatever height the dialog last left there.
  g_PlacementDialogRecord.height = static_cast<int32_t>(viewPoint.y);

  const bool edit = mode == 0x10;
  buttons[1].SetColor(-1, -1, -1, edit ? 128 : 255);
  buttons[1].SetRotation(0, 0, edit ? 0 : kPi);
  buttons[2].SetColor(-1, -1, -1, edit ? 255 : 128);
  buttons[2].SetRotation(0, 0, edit ? kPi : 0);
  // Must follow the drag code, which needs the previous position.
  g_LastMouse = {x, y};
  m.leftState &= ~2;
  m.rightState &= ~2;
  m.middleState &= ~2;
  m.leftClicked = m.rightClicked = m.middleClicked = 0;

  Draw(p);
  ++frameCount;
  // End sets frameCount to 0, so it has to come after the increment. The other way round, the next
  // entry would begin at 1 and skip Start.
  if (result != kPartEditor) End();
  return result;
}

void CEditor::Draw(const Vector3& picked) {
  g_Graphics.SetInScene(1);
  // A quarter turn is added so that yaw 0 faces along +z. The overhead camera uses this heading as
  // its up direction, the other one as its forward direction.
  const float a = yaw + 1.5707960f;
  // At 480 above zero, half this angle spans 240 units, half the screen's 480 lines. In the
  // overhead view one pixel is thus one unit, which matches the drag in Frame.
  const float fov = 2 * std::atan(0.5f);
  const float height = viewPoint.y;
  if (viewMode == 0)
    g_Graphics.SetCamera(viewPoint.x, 480, viewPoint.z, 0, -1, 0, std::cos(a), 0, std::sin(a), fov);
  else
    g_Graphics.SetCamera(viewPoint.x - 240 * std::cos(a), std::max(height + 120, 1.0f), viewPoint.z - 240 * std::sin(a),
                         std::cos(a), -0.46364662f, std::sin(a), 0, 1, 0, fov);
  g_Map.SetView(viewPoint.x, viewPoint.y, viewPoint.z, 2000);
  g_Map.Draw();

  platform::Matrix view;
  // Read after SetCamera, so that the models are culled against this frame's camera.
  g_Graphics.GetViewMatrix(&view);
  DrawRecordModels(view, fov);

  CObject3D marker, stalk;
  for (int32_t g = 0; g < kPlacementGroups; ++g)
    for (int32_t s = 0; s < kPlacementSlots; ++s) {
      const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
      if (!ValidUnit(r.unitId)) continue;
      Vector3 v{};
      g_Graphics.ToViewSpace(&v, r.position.x, r.position.y, r.position.z);
      if (v.z < 0 || v.z > 1400) continue;
      const uint32_t attr = g_UnitDefinitions[r.unitId].attributeBits;
      marker.SetSpriteShape(&markerTexture, 1);
      if (attr & kUnitAttrAircraft)
        marker.SetSpriteRect(0, 0, 32, 32);
      else if (attr & kUnitAttrGround)
        marker.SetSpriteRect(0, 32, 32, 64);
      else
        marker.SetSpriteRect(32, 32, 64, 64);
      // Yellow unless a flag is set. Later tests override earlier ones, so flags 4 and 2 together
      // give red, and 16 wins over all the others.
      int32_t cr = 255, cg = 255, cb = 0;
      if (r.flag & 4) cr = 0, cg = 0, cb = 255;
      if (r.flag & 2) cr = 255, cg = 0, cb = 0;
      if (r.flag & 1) cr = 255, cg = 255, cb = 255;
      if (r.flag & 16) cr = 128, cg = 0, cb = 255;
      marker.SetColor(cr, cg, cb, 192);
      marker.SetScale(0.5f, 0.5f, -0.5f);
      marker.AlignSprite(nullptr, 0);
      marker.SetPosition(r.position.x, r.position.y + 0.4f, r.position.z);
      marker.SetRotation(r.rotation.x, r.rotation.y, r.rotation.z);
      stalk.SetSpriteShape(&markerTexture, 16);
      stalk.SetSpriteRect(15, 15, 17, 17);
      stalk.SetColor(-1, -1, -1, 128);
      stalk.SetPivot(0, 0, 1);
      stalk.SetPosition(r.position.x, r.position.y, r.position.z);
      // The length follows the unit's height, so a unit at height 0 has no stalk.
      stalk.SetScale(2, 2, r.position.y / 2);
      stalk.SetRotation(1.570796f, r.rotation.y, 0);
      // Both sprites are translucent, so the farther one goes first. With height 50 the camera is
      // at 170: a marker at 200 is seen from below, behind its stalk, and is drawn first. Seen
      // from above, the marker goes last.
      if (viewMode == 1 && r.position.y >= height + 120) {
        marker.Draw();
        stalk.Draw();
      } else {
        stalk.Draw();
        marker.Draw();
      }
    }
  marker.Reset();
  stalk.Reset();

  buttons[21].SetRotation(0, 0, yaw);
  buttons[29].SetPosition(600, 450 - height, 0);
  for (int k = 0; k < 30; ++k) buttons[k].Draw();
  if (viewMode == 0) {
    buttons[30].Draw();
    buttons[31].Draw();
  }
  g_Graphics.SetInScene(0);

  const char* face = g_Graphics.GetFontFace();
  DrawLabels(face, picked);

  g_Graphics.SetFont(face, 24, 0xFFFFFFFF);
  // The overhead view reports the ground under the mouse, the other view the point the camera
  // follows.
  const Vector3& shown = viewMode == 0 ? picked : viewPoint;
  char status[96];
  std::snprintf(status, sizeof status, "X:%5d\nZ:%5d\nDir:%03d", static_cast<int32_t>(shown.x) - originX,
                static_cast<int32_t>(shown.z) - originZ, EditorDirection(yaw));
  g_Graphics.DrawText(kStatusX, 408, status);
  // The height stands on the knob's line, left of the scale's ticks, which it would cover.
  std::snprintf(status, sizeof status, "Y:%03d", static_cast<int32_t>(height));
  g_Graphics.DrawText(kHeightRight - platform::TextWidth(face, 24, status), 450, status);
}

// Labels drawn where their units project would print over one another where units stand close:
// each label takes the first place, at its unit's line or a line or two below or above it, where
// it covers no label placed before it, or is left out (its marker still shows). The label of the
// unit under the mouse goes first, then those of the dialog's group, then the rest.
void CEditor::DrawLabels(const char* face, const Vector3& picked) {
  // A label waiting for its place: a lower rank is placed earlier, and within a rank the one
  // nearer the camera.
  struct Label {
    int32_t rank, size;
    uint32_t colour;
    float depth;
    int32_t x, y;
    char text[96];
  };
  std::vector<Label> labels;
  for (int32_t g = 0; g < kPlacementGroups; ++g)
    for (int32_t s = 0; s < kPlacementSlots; ++s) {
      const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
      if (!ValidUnit(r.unitId)) continue;
      Vector3 v{};
      g_Graphics.ToViewSpace(&v, r.position.x, r.position.y, r.position.z);
      // The same depth limits as for the markers, so a label has its marker. Points behind the
      // camera must be dropped before the projection, which would put them at a false place on the
      // screen.
      if (v.z < 0 || v.z > 1400) continue;
      Label l{};
      if (NearPoint(r, picked))
        l = {0, 20, 0xFFFF8080, v.z, 0, 0, {}};
      else if (g == g_PlacementDialogRecord.group)
        l = {1, 16, 0xFFFFFFFF, v.z, 0, 0, {}};
      else
        l = {2, 16, 0xFFAAAAAA, v.z, 0, 0, {}};
      Vector3 q{};
      g_Graphics.ProjectPoint(&q, r.position.x, r.position.y, r.position.z);
      // From -1..1 to pixels: (0.5, 0.5) becomes (480, 120).
      l.x = static_cast<int32_t>(320 + 320 * q.x);
      l.y = static_cast<int32_t>(240 - 240 * q.y);
      std::snprintf(l.text, sizeof l.text, "(%2d:%2d)%s", g, s, g_UnitDefinitions[r.unitId].name);
      labels.push_back(l);
    }
  std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.depth < b.depth;
  });
  struct Box {
    int32_t x0, y0, x1, y1;
  };
  std::vector<Box> placed;
  for (const Label& l : labels) {
    // The shadow belongs to the label too.
    const int32_t w = platform::TextWidth(face, l.size, l.text) + l.size / 8 + 1, h = l.size + l.size / 8 + 1;
    // A label of size 16 is 19 high with its shadow, so it tries offsets 0, 19, -19, 38 and -38.
    // If none is free the loop ends without drawing it.
    for (int32_t line : {0, 1, -1, 2, -2}) {
      const Box b{l.x, l.y + line * h, l.x + w, l.y + line * h + h};
      bool free = true;
      // Two boxes are clear of each other if they are apart on at least one axis; touching edges
      // count as apart.
      for (const Box& o : placed) free = free && (b.x1 <= o.x0 || o.x1 <= b.x0 || b.y1 <= o.y0 || o.y1 <= b.y0);
      if (!free) continue;
      placed.push_back(b);
      g_Graphics.SetFont(face, l.size, l.colour);
      g_Graphics.DrawText(b.x0, b.y0, l.text);
      break;
    }
  }
}

void CEditor::DrawRecordModels(const platform::Matrix& view, float fov) {
  CObject3D obj;
  for (int32_t g = 0; g < kPlacementGroups; ++g)
    for (int32_t s = 0; s < kPlacementSlots; ++s) {
      const PlacementRecord& r = g_EnemyPlacement.Record(g, s);
      if (!ValidUnit(r.unitId)) continue;
      PoseRecord(obj, r);
      // The test needs the pose set just above. Its range of 1000 is shorter than the 1400 of the
      // markers, so a distant unit can show a marker and label without its model.
      if (obj.IsInView(&view, fov, 1000)) obj.Draw();
    }
  obj.Reset();
}

void CEditor::End() {
  g_Log.Printf(1, "\n--------- エディットパート終了 ---------\n\n");
  // The sprites were given pointers to these textures, so they are reset before the textures are
  // released.
  for (CObject3D& b : buttons) b.Reset();
  for (CTexture& t : uiTextures) t.Release();
  markerTexture.Release();
  g_MsgWindows.Release();
  g_Map.Unload();
  g_Sound.StopBgm();
  g_Sound.Stop(-1, -1);
  g_Sound.Stop(127, -1);
  // Makes the next Frame run Reset and Start again, which reloads everything released here.
  frameCount = 0;
}
