// The flight display: ladder, tapes, radar, area map, target boxes, sights, gauges, the mission
// clock, warnings and tones. It describes the unit the camera follows. It alone counts the
// mission clock down, and a jammed player costs one world draw per step; everything else it
// writes is display state that the world never reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "platform/math/DetMath.h"

using platform::Matrix;
using platform::Vector3;

namespace {

constexpr float kDegree = 0.017453289f;
constexpr int32_t kUnitAttrTargetableHud = 0x400000;

const float kRadarScale[4] = {200, 400, 667, 1333};
const float kRadarOuter[4] = {200, 400, 667, 99999};
const float kRadarInner[4] = {0, 200, 400, 667};
const int32_t kRadarRects[4][4] = {{0, 0, 128, 128}, {128, 0, 256, 128}, {0, 128, 128, 256}, {128, 128, 256, 256}};

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const Vector3& a) { return platform::Vec3Length(&a); }

// Float to int as C truncation, but NaN as 0 and out of range saturated.
int32_t Trunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t InUse(const CUnit& u) { return u.GetMesh() || u.GetSpriteTexture() ? 1 : 0; }

int32_t InPool(const CUnit* u) {
  return u && u >= g_BattlePart.units && u < g_BattlePart.units + kUnitPoolSize && InUse(*u) ? 1 : 0;
}

// One log line per kind of bad value, not one per step.
void LogOnce(int32_t* flag, const char* text) {
  if (*flag) return;
  *flag = 1;
  g_Log.Write(text, 0);
}

// Air units mark their position; others their aim point.
Vector3 UnitPoint(CUnit& u) {
  if (u.attributes & kUnitAttrAircraft) return u.GetWorldPosition();
  Vector3 p;
  u.LocalToWorld(&p, u.aimPoint.x, u.aimPoint.y, u.aimPoint.z);
  return p;
}

float Aspect() {
  int32_t w = 640, h = 480;
  g_Graphics.GetScreenSize(&w, &h);
  return h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 4.0f / 3.0f;
}

Vector3 ScreenOf(const Vector3& s, float aspect) { return {320 + s.x * aspect * 240, 240 - s.y * 240, 0}; }

Vector3 Project(const Vector3& p) {
  Vector3 s;
  g_Graphics.ProjectPoint(&s, p.x, p.y, p.z);
  return s;
}

float HeadingYaw(CUnit& u) {
  Vector3 ahead, angles;
  u.LocalToWorld(&ahead, 0, 0, 1);
  Vector3 d = Sub(ahead, u.GetWorldPosition());
  VectorsToAngles(&angles, &d, nullptr);
  return angles.y;
}

Matrix RadarMatrix(const Vector3& centre, float yaw) {
  Matrix M, t1, t2;
  platform::MatrixTranslation(&t1, -centre.x, -centre.y, -centre.z);
  platform::MatrixRotationYawPitchRoll(&t2, yaw, 0, 0);
  platform::MatrixMultiply(&M, &t1, &t2);
  return M;
}

// Units with a blip: shown, on a side, not a weapon still on its pylon, not gone, and on the
// event layer while an event runs.
bool BlipShown(const CUnit& X, int32_t eventLayer) {
  return X.GetMesh() && X.side > 0 && !(X.CObject3D::GetParent() && (X.attributes & kUnitAttrWeapon)) &&
         X.state <= 900 && !(eventLayer && !(X.flags & kUnitFlagEventLayer));
}

// printf's "%<pad><width>d" as the HUD's digit strings need it, without snprintf's cost.
void Digits(CObject3D& s, int32_t width, char pad, int32_t value) {
  char digits[10], text[16];
  int32_t n = 0, k = 0;
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  int32_t length = n + (value < 0 ? 1 : 0);
  if (pad == ' ')
    for (; length < width; ++length) text[k++] = ' ';
  if (value < 0) text[k++] = '-';
  if (pad == '0')
    for (; length < width; ++length) text[k++] = '0';
  while (n) text[k++] = digits[--n];
  text[k] = 0;
  s.SetDigitText(text, 16);
}

// A line sprite from a to b on the virtual screen (projections a and b).
void PlaceLine(CObject3D& line, const Vector3& from, const Vector3& to, float aspect) {
  Vector3 p = ScreenOf(from, aspect);
  line.SetPosition(p.x, p.y, 0);
  line.SetRotation(0, 0, platform::det::Atan2((to.x - from.x) * aspect * 240, (to.y - from.y) * 240) - 1.570796f);
  Vector3 g{(from.x - to.x) * aspect * 240, (from.y - to.y) * 240, from.z - to.z};
  line.SetScale(Length(g) / 64, 1, 1);
  line.SetVisible(1);
}

// Where DrawHud draws the weapon panel's frame, name and row mark, and its charge bars.
constexpr float kWeaponPanelX = 540, kWeaponPanelY = 420, kWeaponBarsX = 630, kWeaponBarsY = 408;

// A box on the virtual screen.
struct Rect {
  float x0, y0, x1, y1;
};

Rect Moved(const Rect& r, float dx, float dy) { return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}; }
Rect Around(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
// Boxes that only touch, or share a sliver left by rounding, do not cover one another.
bool Covers(const Rect& a, const Rect& b) {
  constexpr float kTouch = 0.5f;
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kTouch && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kTouch;
}
bool Inside(const Rect& r, const Rect& area) {
  return r.x0 >= area.x0 && r.y0 >= area.y0 && r.x1 <= area.x1 && r.y1 <= area.y1;
}

// Where a screen sprite covers the screen when drawn at its position plus (dx, dy), unturned.
Rect SpriteRect(CObject3D& s, float dx = 0, float dy = 0) {
  Matrix m;
  s.GetWorldMatrix(&m);
  const SpriteVertex* v = s.GetSpriteVertices();
  Rect r{1e30f, 1e30f, -1e30f, -1e30f};
  for (int32_t k = 0; k < s.GetSpriteVertexCount() && k < 4; ++k) {
    const Vector3 p{v[k].x, v[k].y, v[k].z};
    Vector3 q;
    platform::Vec3TransformCoord(&q, &p, &m);
    r = Around(r, {q.x, q.y, q.x, q.y});
  }
  return Moved(r, dx, dy);
}

// Where a digit string covers the screen: one cell after the other, the first a cell to the
// right of the pivot.
Rect DigitsRect(const CObject3D& s, float cell) {
  const Vector3 p = s.GetPosition(), pivot = s.GetPivot(), scale = s.GetScale();
  const float n = static_cast<float>(std::strlen(s.GetDigitText() ? s.GetDigitText() : ""));
  const float x0 = p.x + (cell - pivot.x) * scale.x, x1 = p.x + ((n + 1) * cell - pivot.x) * scale.x;
  const float y0 = p.y - pivot.y * scale.y, y1 = y0 + 2 * cell * scale.y;
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The move that brings r inside the area, or as far in as it goes where it is larger.
float IntoRange(float lo, float hi, float areaLo, float areaHi) {
  if (hi - lo > areaHi - areaLo) return areaLo - lo;
  if (lo < areaLo) return areaLo - lo;
  if (hi > areaHi) return areaHi - hi;
  return 0;
}

// A target box with the sign over it (its mark) and its label (name plate and range digits), as
// one layout places them.
struct HudTag {
  int32_t slot;
  Rect mark, label;
  int32_t labelled;  // 0 no label (or no room for it), 1 one to place, 2 placed
};
HudTag g_HudTags[kUnitPoolSize];

// The least move that takes a unit's mark wholly inside the screen and off the weapon panel; a
// mark stays on its unit but where a part of it would be lost.
void ClampMark(HudTag& t, const Rect& screen, const Rect& panel, float& dx, float& dy) {
  dx = IntoRange(t.mark.x0, t.mark.x1, screen.x0, screen.x1);
  dy = IntoRange(t.mark.y0, t.mark.y1, screen.y0, screen.y1);
  Rect m = Moved(t.mark, dx, dy);
  if (Covers(m, panel)) {
    // Out over the panel's nearest edge that stays inside the screen.
    const float moves[4][2] = {{0, panel.y0 - m.y1}, {panel.x0 - m.x1, 0}, {panel.x1 - m.x0, 0}, {0, panel.y1 - m.y0}};
    float best = 1e30f;
    int32_t pick = -1;
    for (int32_t k = 0; k < 4; ++k) {
      const float d = std::fabs(moves[k][0]) + std::fabs(moves[k][1]);
      if (d < best && Inside(Moved(m, moves[k][0], moves[k][1]), screen)) {
        best = d;
        pick = k;
      }
    }
    if (pick >= 0) {
      dx += moves[pick][0];
      dy += moves[pick][1];
      m = Moved(m, moves[pick][0], moves[pick][1]);
    }
  }
  t.mark = m;
  t.label = Moved(t.label, dx, dy);
}

// At most this many of others' marks and labels near one label: beyond, the screen is crowded
// there and the label is not searched a place for.
constexpr int32_t kNearMax = 24;
// How far a label may stand off its mark where it cannot touch it (about a box's width).
constexpr float kReach = 24;

// The move of tag k's label to the free place nearest its own beside its mark: against the
// mark's right side (where it is laid out), left, top or bottom, touching it, or where that
// place is taken, up to kReach off it against a box in the way. A place is free inside the
// screen, off the panel, and off every other mark and every label placed before. Along a side
// the places tried are the label's own, the side's ends and those where its edge meets an edge
// of a box in the way: the nearest free place is one of them.
bool PlaceLabel(const HudTag* tags, int32_t count, int32_t k, const Rect& screen, const Rect& panel, float& dx,
                float& dy) {
  const HudTag& t = tags[k];
  const Rect &m = t.mark, &l = t.label;
  const float w = l.x1 - l.x0, h = l.y1 - l.y0;
  const Rect reach{std::min(m.x0, l.x0) - w - kReach, std::min(m.y0, l.y0) - h - kReach,
                   std::max(m.x1, l.x1) + w + kReach, std::max(m.y1, l.y1) + h + kReach};
  Rect near[kNearMax + 1];
  int32_t n = 0;
  near[n++] = panel;
  for (int32_t j = 0; j < count; ++j) {
    if (j == k) continue;
    const HudTag& o = tags[j];
    for (const Rect* r : {&o.mark, o.labelled == 2 ? &o.label : nullptr}) {
      if (!r || !Covers(*r, reach)) continue;
      if (n > kNearMax) return false;
      near[n++] = *r;
    }
  }
  auto free = [&](float x, float y) {
    const Rect at{x, y, x + w, y + h};
    if (!Inside(at, screen)) return false;
    for (int32_t j = 0; j < n; ++j)
      if (Covers(at, near[j])) return false;
    return true;
  };
  // A side: the label's coordinate across it (touching the mark, outward by `out`), and the
  // range of the other in which the label still meets the mark's span.
  constexpr float kMeet = 4;
  struct Side {
    int32_t alongX;  // 1: the label slides along x (the top and bottom sides)
    float touch, out, lo, hi;
  };
  const Side sides[4] = {{0, l.x0, 1, m.y0 - h + kMeet, m.y1 - kMeet},
                         {0, m.x0 - w, -1, m.y0 - h + kMeet, m.y1 - kMeet},
                         {1, m.y0 - h, -1, m.x0 - w + kMeet, m.x1 - kMeet},
                         {1, m.y1, 1, m.x0 - w + kMeet, m.x1 - kMeet}};
  float best = 1e30f;
  for (const Side& s : sides) {
    const float want = s.alongX ? l.x0 : l.y0, size = s.alongX ? w : h, across = s.alongX ? h : w;
    const float lo = std::min(s.lo, want), hi = std::max(s.hi, want);
    auto tryAt = [&](float fixed, float v) {
      if (!(v >= lo && v <= hi)) return;
      const float x = s.alongX ? v : fixed, y = s.alongX ? fixed : v;
      const float d = (x - l.x0) * (x - l.x0) + (y - l.y0) * (y - l.y0);
      if (d < best && free(x, y)) {
        best = d;
        dx = x - l.x0;
        dy = y - l.y0;
      }
    };
    auto slide = [&](float fixed) {
      tryAt(fixed, want);
      tryAt(fixed, lo);
      tryAt(fixed, hi);
      tryAt(fixed, s.alongX ? screen.x0 : screen.y0);
      tryAt(fixed, (s.alongX ? screen.x1 : screen.y1) - size);
      for (int32_t j = 0; j < n; ++j) {
        tryAt(fixed, (s.alongX ? near[j].x0 : near[j].y0) - size);
        tryAt(fixed, s.alongX ? near[j].x1 : near[j].y1);
      }
    };
    slide(s.touch);
    // Off the mark, against the far edge of a box in the way.
    for (int32_t j = 0; j < n; ++j) {
      const float edge =
          s.out > 0 ? (s.alongX ? near[j].y1 : near[j].x1) : (s.alongX ? near[j].y0 : near[j].x0) - across;
      const float off = (edge - s.touch) * s.out;
      if (off > 0 && off <= kReach) slide(edge);
    }
  }
  return best < 1e30f;
}

}  // namespace

int32_t CBattlePart::BlinkPhase() const {
  uint32_t rate = static_cast<uint32_t>(effectiveFrameRate);
  return static_cast<int32_t>(static_cast<uint32_t>(stepFrame) * rate / 60u);
}

void CBattlePart::UpdateHud() {
  static int32_t badFocus = 0;
  int32_t ui = focusUnit;
  if (ui < 0 || ui >= kUnitPoolSize || !InUse(units[ui])) {
    if (ui != 0) LogOnce(&badFocus, "HUD: the followed slot is not in use; the HUD shows slot 0\n");
    ui = 0;
  }
  CUnit& U = units[ui];
  CUnit* target = InPool(U.target) ? U.target : nullptr;
  const Vector3 uPos = U.GetWorldPosition();
  radarRange = Clamp(radarRange, 0, 3);
  const int32_t count = unitCount < kUnitPoolSize ? unitCount : kUnitPoolSize;
  const int32_t rate30 = effectiveFrameRate < 30 ? effectiveFrameRate : 30;
  hudStep.unit = ui;
  hudStep.range = radarRange;
  hudStep.blink = BlinkPhase();
  hudStep.warnPhase = static_cast<int32_t>(static_cast<uint32_t>(stepFrame) * static_cast<uint32_t>(rate30) / 60u);
  hudStep.areaMap = panelSprites[10].GetOwnVisible();
  hudStep.count = count;

  // 12. Radar transform; a jammed player sees it spin.
  float yaw = U.GetRotation().y;
  if (units[0].flightState[kFlightJammed] != 0) yaw = static_cast<float>(vke::rand() % 360) * kDegree;
  hudStep.radarYaw = yaw;
  // 13. Highlight: the nearer of the target and the weapons homing on U.
  CUnit* H = target;
  float hd = target ? Length(Sub(target->GetWorldPosition(), uPos)) : 10000;
  int32_t mark = target ? 1 : 0;
  const int32_t eventLayer = eventMode != 0 ? 1 : 0;
  hudStep.eventLayer = eventLayer;
  for (int32_t i = 0; i < count; ++i) {
    CUnit& X = units[i];
    if (!(X.attributes & kUnitAttrWeapon) || X.target != &U || X.CObject3D::GetParent() || !X.GetMesh() ||
        X.state > 900 || ((X.flags & kUnitFlagEventLayer) != 0) != eventLayer)
      continue;
    float dist = Length(Sub(X.GetWorldPosition(), uPos));
    if (dist < hd) {
      hd = dist;
      H = &X;
      mark = 1;
    }
  }
  // 14, for H only: it zooms the radar when it has a blip beyond or inside the range's limits.
  if (H && H < units + count && BlipShown(*H, eventLayer)) {
    Matrix M = RadarMatrix(uPos, yaw);
    Vector3 point = UnitPoint(*H), p;
    platform::Vec3TransformCoord(&p, &point, &M);
    float e = std::sqrt(p.z * p.z + p.x * p.x);
    if (e > kRadarOuter[radarRange]) mark = 0;
    if (e < kRadarInner[radarRange]) mark = 2;
  }
  // 15. Radar zoom.
  if (mark == 1) {
    radarMode = 0;
  } else if (radarMode <= 1) {
    ++radarMode;
  } else {
    if (mark == 0 && radarRange < 3) ++radarRange;
    if (mark == 2 && radarRange > 0) --radarRange;
    radarMode = 0;
  }
  // 18. Mission clock; a negative limit counts on and shows 00 00.
  if (eventMode == 0 && timeLimit != 0 && timeLimit > INT32_MIN) --timeLimit;
  hudStep.timeLimit = timeLimit;
  // 24. Tones.
  {
    int32_t& alarm = U.flightState[kFlightAlarm];
    const int32_t alarmPlaying = (g_Sound.GetStatus(22, -1) & 2) != 0;
    if (U.state == kStateCrashing) {
      alarm = 0;
      if (alarmPlaying) g_Sound.Stop(22, -1);
    } else if (U.cameraMode != 0) {
      if (!alarmPlaying && alarm > 0) {
        --alarm;
        g_Sound.Play(22, 0, 0, 0, 0);
      }
    } else if (U.state != kStateDestroyed) {
      if (alarmPlaying) g_Sound.Stop(22, -1);
      alarm = 0;
    }
    const int32_t words[2] = {U.flightState[kFlightLockedBy], U.flightState[kFlightIncomingMissile]};
    for (int32_t k = 0; k < 2; ++k) {
      int32_t slot = 20 + k;
      int32_t playing = (g_Sound.GetStatus(slot, 0) & 2) != 0;
      if (U.cameraMode != 0 && words[k] != 0) {
        if (!playing) g_Sound.Play(slot, 1, 0, 0, 0);
      } else if (playing) {
        g_Sound.Stop(slot, 0);
      }
    }
  }
  hudStep.pending = 1;
  if (hudLayoutEveryStep) LayoutHud();
}

void CBattlePart::LayoutHud() {
  if (!hudStep.pending) return;
  hudStep.pending = 0;
  static int32_t badReload = 0, badWeapon = 0, badDefinition = 0;
  CUnit& U = units[hudStep.unit];
  CUnit* target = InPool(U.target) ? U.target : nullptr;
  const float aspect = Aspect();
  const int32_t blink = hudStep.blink;
  const int32_t warnPhase = hudStep.warnPhase;
  const int32_t count = hudStep.count;
  const int32_t eventLayer = hudStep.eventLayer;
  const float yaw = hudStep.radarYaw;
  const Vector3 uPos = U.GetWorldPosition();

  // 1. Colour and camera angles.
  const int32_t red = U.flightState[kFlightIncomingMissile] != 0;
  const int32_t cr = red ? 255 : 0, cg = red ? 64 : 255, cb = 64;
  Vector3 cam;
  VectorsToAngles(&cam, &cameraDir, &cameraUp);

  // The ladder and the fixed marks change colour together, seldom.
  int32_t r0 = -1, g0 = -1, b0 = -1;
  hudSprites[0].GetColor(&r0, &g0, &b0, nullptr);
  const bool recolour = r0 != cr || g0 != cg || b0 != cb;
  // 2. Pitch ladder.
  for (int32_t k = 0; k <= 36; ++k) {
    float a = static_cast<float>(90 - 5 * k) * kDegree;
    int32_t show = std::fabs(a - cam.x) <= 0.20943946666666668f ? 1 : 0;
    for (CObject3D* s : {&hudSprites[k], &hudSprites[40 + k], &hudSprites[80 + k]}) {
      s->SetPosition(cameraPos.x, cameraPos.y, cameraPos.z);
      s->SetRotation(a, cam.y, 0);
      s->SetVisible(show);
      if (recolour) s->SetColor(cr, cg, cb, -1);
    }
  }
  // 3. Fixed marks.
  for (int32_t k = 120; k <= 127; ++k) {
    hudSprites[k].SetPosition(cameraPos.x, cameraPos.y, cameraPos.z);
    hudSprites[k].SetRotation(cam.x, cam.y, cam.z);
    if (recolour) hudSprites[k].SetColor(cr, cg, cb, -1);
  }
  // 4. Speed.
  {
    float speed = U.GetSpeed();
    int64_t y0 = 192 - static_cast<int64_t>(Trunc(speed * 1200));
    if (y0 < 0) y0 = (y0 + 4000) % 80;
    int32_t y = static_cast<int32_t>(y0 < INT32_MIN / 2 ? 0 : y0);
    hudSprites[125].SetSpriteRect(352, y, 384, y + 256);
    Digits(hudSprites[121], 3, ' ', Trunc(speed * 600));
  }
  // 5. Altitude.
  {
    float h = uPos.y + static_cast<float>(heightOffset);
    int64_t y0 = 192 - static_cast<int64_t>(Trunc(std::fabs(h) * 8));
    if (y0 < 0) y0 = (y0 + 12000) % 80;
    int32_t y = static_cast<int32_t>(y0);
    hudSprites[126].SetSpriteRect(352, y, 384, y + 256);
    hudSprites[126].SetScale(-0.004f, h > 0 ? -0.004f : 0.004f, 1);
    Digits(hudSprites[122], 4, ' ', Trunc(h * 10));
    hudSprites[122].SetScale(0.0032f, -0.0032f, 1);
  }
  // 6. Flight-path mark.
  {
    Vector3 r;
    VectorsToAngles(&r, &U.moveDirection, &cameraUp);
    hudSprites[127].SetRotation(r.x, r.y, r.z);
  }
  // 7. Gun heat.
  {
    int32_t h = static_cast<int32_t>(static_cast<int64_t>(Clamp(U.fireTimers[0], -100000, 100000)) * 64 / 500);
    panelSprites[9].SetSpriteRect(288, 304 - h, 320, 320);
    panelSprites[9].AlignSprite(nullptr, kAlignBottom);
  }
  // 8. Weapon panel.
  {
    int32_t w = U.currentSlot;
    if (w < 0 || w > 2) {
      LogOnce(&badWeapon, "HUD: the selected weapon row is outside 0..2; the weapon panel is hidden\n");
      for (int32_t k = 16; k <= 23; ++k) panelSprites[k].SetVisible(0);
    } else {
      int32_t D = U.weaponIds[w];
      const UnitDefinition* def = D >= 0 && D < kUnitDefinitionCount ? &g_UnitDefinitions[D] : nullptr;
      if (!def) LogOnce(&badDefinition, "HUD: a weapon id outside the definition table; its panel is empty\n");
      // A name picture that did not load leaves the bars bare: they draw nothing.
      CTexture* T = weaponNameTextures[w].IsLoaded() ? &weaponNameTextures[w] : nullptr;
      int32_t HS = def ? def->hudSize : 0;
      int32_t reload = def ? def->reload : 0;
      if (def && reload <= 0)
        LogOnce(&badReload, "HUD: a weapon's UNIT_RELOAD is 0 or less; its charge bar shows full\n");
      for (int32_t b = 0; b < 4; ++b) {
        CObject3D& s = panelSprites[18 + b];
        s.SetSprite(T);
        s.SetScale(-0.9f, 0.9f, 0.9f);
        s.SetPosition(static_cast<float>(HS / 2 - 96), static_cast<float>(18 * (b % 2)), 0);
        if (!def) s.SetVisible(0);
        if (b < 2) {
          // The centre row has one pylon: only mount 4.
          CUnit* m = (w == 2 && b == 1) ? nullptr : U.mountedWeapons[2 * w + b];
          if (m && def) {
            int64_t c = reload > 0 ? static_cast<int64_t>(m->work[0]) * HS / reload : HS;
            c = c < 0 ? 0 : (c > HS ? HS : c);
            s.SetSpriteRect(128, 0, 128 + static_cast<int32_t>(c), 32);
          } else {
            s.SetSpriteRect(128, 0, 128, 0);
          }
          s.SetColor(0, 255, 64, 128);
        } else {
          s.SetSpriteRect(128, 0, 256, 32);
          s.SetColor(0, 255, 64, 64);
        }
      }
      if (w == 2) {
        panelSprites[18].SetPosition(static_cast<float>(HS / 2 - 96), 9, 0);
        panelSprites[20].SetPosition(static_cast<float>(HS / 2 - 96), 9, 0);
        panelSprites[19].SetPosition(1000, 0, 0);
        panelSprites[21].SetPosition(1000, 0, 0);
      }
      CObject3D& name = panelSprites[17];
      name.SetSprite(T);
      int32_t row = def ? D : 0;
      name.SetSpriteRect(0, 32 * row, 80, 32 * row + 32);
      name.SetColor(0, 255, 64, 255);
      name.SetPosition(-60, -20, 0);
      if (!def) name.SetVisible(0);
      Digits(panelSprites[22], 2, ' ', U.ammo[w].count);
      panelSprites[23].SetSpriteRect(0, 16 * w, 64, 16 * w + 16);
      panelSprites[23].SetPosition(-60, -32, 0);
    }
  }
  // 9. Damage.
  {
    float r = U.GetHpRatio();
    panelSprites[5].SetColor(Clamp(Trunc(255 - 255 * r), 0, 255), Clamp(Trunc(255 * r), 0, 255), 64, 96);
    if (r < 0.2f && (blink & 1)) panelSprites[5].SetColor(-1, -1, -1, 0);
    int32_t pct = 100 - Trunc(100 * r);
    Digits(panelSprites[7], 2, '0', pct < 99 ? pct : 99);
  }
  // 10. Target arrow.
  {
    CObject3D& arrow = panelSprites[0];
    if (target && target->side > 0) {
      Vector3 P = U.flightState[kFlightArea] != 0 ? g_Map.GetCentre(nullptr) : UnitPoint(*target), q;
      Matrix inv;
      U.GetInverseWorldMatrix(&inv);
      platform::Vec3TransformCoord(&q, &P, &inv);
      platform::Vec3Normalize(&q, &q);
      int32_t alpha = 100;
      float rho = std::sqrt(q.x * q.x + q.y * q.y);
      if (q.z > 0 && rho < 0.5f) alpha = Clamp(Trunc(400 * rho - 100), 0, 255);
      q.z = 0;
      platform::Vec3Normalize(&q, &q);
      arrow.SetPosition(320 + 200 * q.x, 240 - 200 * q.y, 0);
      arrow.SetRotation(0, 0, platform::det::Atan2(q.x, q.y));
      arrow.SetScale(1, 1, 1);
      arrow.SetColor(-1, -1, -1, alpha);
    } else {
      arrow.SetColor(-1, -1, -1, 0);
    }
  }
  // 11. Radar face, at the range the step began with.
  {
    const int32_t* r = kRadarRects[hudStep.range];
    panelSprites[1].SetSpriteRect(r[0], r[1], r[2], r[3]);
  }
  const Matrix M = RadarMatrix(uPos, yaw);
  // 14. Blips.
  const float R = kRadarScale[hudStep.range];
  for (int32_t i = 0; i < count; ++i) {
    CUnit& X = units[i];
    CObject3D& blip = unitHudSprites[0][i];
    if (!BlipShown(X, eventLayer)) {
      blip.SetVisible(0);
      continue;
    }
    Vector3 point = UnitPoint(X), p;
    platform::Vec3TransformCoord(&p, &point, &M);
    Vector3 q{p.x * 64 / R, p.y * 64 / R, p.z * 64 / R};
    if (!(q.x * q.x + q.z * q.z <= 10000)) {
      blip.SetVisible(0);
      continue;
    }
    if (q.x < -60 || q.x > 60 || q.z < -60 || q.z > 60) {
      float k = 60 / std::fmax(std::fabs(q.x), std::fabs(q.z));
      q = {q.x * k, q.y * k, q.z * k};
    }
    blip.SetPosition(q.x, -q.z, 0);
    float s = std::fmin(std::fmax(q.y * 0.002f + 0.4f, 0.2f), 0.6f);
    blip.SetScale(s, s, 1);
    blip.SetVisible(1);
    float e = std::sqrt(q.z * q.z + q.x * q.x);
    int32_t a = e > 60 ? Trunc(100 - e) * 64 / 40 : 192;
    if (X.isTarget)
      blip.SetColor(255, 64, 0, a);
    else if (X.isGuard)
      blip.SetColor(0, 255, 64, a);
    else if (&X == &U)
      blip.SetColor(255, 255, 255, a);
    else if (X.side == 1 && (X.attributes & kUnitAttrTargetableHud))
      blip.SetColor(0, 64, 255, 2 * a / 3);
    else
      blip.SetColor(255, 255, 0, 2 * a / 3);
    if (&X == target && blink % 3 == 0) blip.SetColor(-1, -1, -1, 0);
    blip.SetRotation(0, 0, yaw - HeadingYaw(X));
  }
  // 16. Area map.
  if (hudStep.areaMap) {
    Vector3 centre = g_Map.GetCentre(nullptr);
    for (int32_t i = 0; i < count; ++i) {
      CUnit& X = units[i];
      CObject3D& m = unitHudSprites[1][i];
      if (!X.GetMesh() || X.side <= 0 || (X.CObject3D::GetParent() && (X.attributes & kUnitAttrWeapon)) ||
          X.state > 900) {
        m.SetVisible(0);
        continue;
      }
      Vector3 q = Sub(X.GetWorldPosition(), centre);
      q = {q.x / 16, q.y / 16, q.z / 16};
      if (!(q.x >= -120 && q.x <= 120 && q.z >= -120 && q.z <= 120)) {
        m.SetVisible(0);
        continue;
      }
      m.SetPosition(320 + q.x, 240 - q.z, 0);
      m.SetRotation(0, 0, -HeadingYaw(X));
      m.SetScale(0.5f, 0.5f, 1);
      m.SetVisible(1);
      if (X.isTarget)
        m.SetColor(255, 64, 0, 192);
      else if (X.isGuard)
        m.SetColor(0, 255, 64, 192);
      else if (&X == &U)
        m.SetColor(255, 255, 255, 192);
      else if (X.side == 1 && (X.attributes & kUnitAttrTargetableHud))
        m.SetColor(0, 64, 255, 128);
      else
        m.SetColor(255, 255, 0, 128);
    }
  }
  // 17. Compass.
  panelSprites[3].SetRotation(0, 0, U.GetRotation().y);
  // 18. Mission clock.
  {
    int32_t t = hudStep.timeLimit > 0 ? hudStep.timeLimit : 0;
    int32_t seconds = t / 60;
    Digits(timerSprites[0], 2, '0', seconds / 60);
    Digits(timerSprites[1], 2, '0', seconds % 60);
  }
  // 19. Target boxes. A box marks a unit on the screen (the screen's height: a unit above or
  // below it has none), whole and off the weapon panel; its label goes beside it where it covers
  // no other tag.
  {
    Matrix view = *g_Graphics.GetViewMatrix(), vp = *g_Graphics.GetViewProjection();
    int32_t tagCount = 0;
    for (int32_t i = 0; i < count; ++i) {
      CUnit& X = units[i];
      // Only a slot that had a box is cleared: walking every slot's sprites is what costs.
      if (hudBoxShown[i]) {
        for (int32_t row : {2, 4, 5, 6}) unitHudSprites[row][i].SetVisible(0);
        unitHudData[i][0] = unitHudData[i][1] = unitHudData[i][2] = 0;
        hudBoxShown[i] = 0;
      }
      if (&X == &U || !X.GetMesh() || X.side <= 0 || !(X.attributes & kUnitAttrTargetableHud) ||
          (networkGame == 0 && X.side == U.side))
        continue;
      Vector3 P = UnitPoint(X), vs, s;
      platform::Vec3TransformCoord(&vs, &P, &view);
      if (vs.z < 0 || !(Length(Sub(P, uPos)) <= 667)) continue;
      platform::Vec3TransformCoord(&s, &P, &vp);
      if (!(std::fabs(s.x) <= 1) || !(std::fabs(s.y) <= 1)) continue;
      Vector3 at = ScreenOf(s, aspect);
      hudBoxShown[i] = 1;
      for (int32_t row : {2, 4, 5, 6}) unitHudSprites[row][i].SetPosition(at.x, at.y, 0);
      CObject3D& box = unitHudSprites[2][i];
      if (U.GetWeaponRange(&X) != 0)
        box.SetSpriteRect(320, 64, 352, 96);
      else
        box.SetSpriteRect(320, 32, 352, 64);
      box.SetScale(0.8f, 0.8f, 1);
      box.SetVisible(1);
      if (&X == target && U.keepTarget)
        box.SetColor(255, 64, 64, -1);
      else
        box.SetColor(0, 255, 64, -1);
      HudTag& tag = g_HudTags[tagCount++];
      tag.slot = i;
      tag.mark = SpriteRect(box);
      if (X.isTarget) {
        CObject3D& sign = unitHudSprites[6][i];
        sign.SetVisible(1);
        sign.SetColor(-1, -1, -1, blink % 3 == 0 ? 127 : 255);
        if (sign.GetSpriteTexture()) tag.mark = Around(tag.mark, SpriteRect(sign));
      }
      tag.labelled = 0;
      tag.label = {at.x, at.y, at.x, at.y};
      CObject3D& plate = unitHudSprites[4][i];
      if (X.definitionId >= 0 && X.definitionId < kUnitDefinitionCount && textureCacheB[X.definitionId].IsLoaded()) {
        plate.SetSprite(&textureCacheB[X.definitionId]);
        plate.SetScale(0.9f, 0.9f, 0.9f);
        plate.SetPivot(-14, 13, 0);
        plate.SetVisible(1);
        tag.label = SpriteRect(plate);
        tag.labelled = 1;
      }
      if (&X == target) {
        CObject3D& range = unitHudSprites[5][i];
        range.SetScale(0.5f, 0.5f, 1);
        range.SetColor(0, 255, 64, -1);
        Digits(range, 0, ' ', Trunc(3 * Length(Sub(uPos, P))));
        range.SetVisible(1);
        if (range.GetSpriteTexture()) {
          // The digits start right of the box, whose edge would otherwise run through the first.
          Rect r = DigitsRect(range, 16);
          const float clear = std::max(0.0f, SpriteRect(box).x1 + 1 - r.x0);
          range.SetPosition(at.x + clear, at.y, 0);
          r = Moved(r, clear, 0);
          tag.label = tag.labelled ? Around(tag.label, r) : r;
          tag.labelled = 1;
        }
      }
    }
    // The marks first, each kept whole on the screen; then the labels, the target's first, each
    // where it covers none of the marks and none of the labels before it. Once a few labels
    // found no room the screen is full, and the rest are not searched a place for.
    const Rect screen{320 - 240 * aspect, 0, 320 + 240 * aspect, 480};
    Rect panel{1e30f, 1e30f, -1e30f, -1e30f};
    for (int32_t k = 16; k <= 23; ++k)
      if (k != 22 && panelSprites[k].GetOwnVisible() && panelSprites[k].GetSpriteTexture())
        panel = Around(panel, k >= 18 && k <= 21 ? SpriteRect(panelSprites[k], kWeaponBarsX, kWeaponBarsY)
                                                 : SpriteRect(panelSprites[k], kWeaponPanelX, kWeaponPanelY));
    for (int32_t k = 0; k < tagCount; ++k) {
      HudTag& t = g_HudTags[k];
      float dx = 0, dy = 0;
      ClampMark(t, screen, panel, dx, dy);
      const int32_t i = t.slot;
      for (int32_t row : {2, 4, 5, 6}) {
        const Vector3 p = unitHudSprites[row][i].GetPosition();
        unitHudSprites[row][i].SetPosition(p.x + dx, p.y + dy, 0);
      }
      const Vector3 p = unitHudSprites[2][i].GetPosition();
      unitHudData[i][0] = p.x;
      unitHudData[i][1] = p.y;
    }
    int32_t first = -1;
    for (int32_t k = 0; k < tagCount && first < 0; ++k)
      if (target && units + g_HudTags[k].slot == target) first = k;
    if (first > 0) std::rotate(g_HudTags, g_HudTags + first, g_HudTags + first + 1);
    // More labels than these do not read anyway.
    constexpr int32_t kMaxRoomless = 4, kMaxLabels = 32;
    int32_t roomless = 0, placed = 0;
    for (int32_t k = 0; k < tagCount; ++k) {
      HudTag& t = g_HudTags[k];
      if (!t.labelled) continue;
      float dx = 0, dy = 0;
      const int32_t i = t.slot;
      if (roomless < kMaxRoomless && placed < kMaxLabels && PlaceLabel(g_HudTags, tagCount, k, screen, panel, dx, dy)) {
        ++placed;
        t.label = Moved(t.label, dx, dy);
        t.labelled = 2;
        for (int32_t row : {4, 5}) {
          const Vector3 p = unitHudSprites[row][i].GetPosition();
          unitHudSprites[row][i].SetPosition(p.x + dx, p.y + dy, 0);
        }
      } else {
        ++roomless;
        t.labelled = 0;
        for (int32_t row : {4, 5}) unitHudSprites[row][i].SetVisible(0);
      }
    }
  }
  // 20. Aim mark.
  centreMarker.SetVisible(0);
  if (U.steerVector.x != 0 || U.steerVector.y != 0 || U.steerVector.z != 0) {
    Vector3 p;
    if (U.keepTarget && target)
      p = UnitPoint(*target);
    else
      U.LocalToWorld(&p, U.steerVector.x, U.steerVector.y, U.steerVector.z);
    Vector3 at = ScreenOf(Project(p), aspect);
    centreMarker.SetPosition(at.x, at.y, 0);
    centreMarker.SetVisible(1);
  }
  // 21. Gun lead.
  for (CObject3D& s : lockMarks) s.SetVisible(0);
  for (CObject3D& s : clockTicks) s.SetVisible(0);
  if (target && target->side > 0) {
    Vector3 P = UnitPoint(*target);
    float d = Length(Sub(P, uPos));
    Vector3 td = target->GetDirection();
    float k = target->GetSpeed() * d / 3;
    Vector3 L{P.x + td.x * k, P.y + td.y * k, P.z + td.z * k};
    Vector3 M2{P.x + target->moveDirection.x * k, P.y + target->moveDirection.y * k, P.z + target->moveDirection.z * k};
    Vector3 pl, ml;
    U.WorldToLocal(&pl, P.x, P.y, P.z);
    U.WorldToLocal(&ml, M2.x, M2.y, M2.z);
    if (d < 110 && pl.z > 0 && ml.z > 0) {
      Vector3 l = Project(L), t = Project(P);
      Vector3 at = ScreenOf(l, aspect);
      lockMarks[0].SetPosition(at.x, at.y, 0);
      lockMarks[0].SetVisible(1);
      PlaceLine(lockMarks[1], t, l, aspect);
      Vector3 g{(t.x - l.x) * aspect * 240, (t.y - l.y) * 240, t.z - l.z};
      float n = 12 - d * 0.1111111f;
      for (int32_t tick = 0; tick < 12 && static_cast<float>(tick) < n; ++tick) {
        clockTicks[tick].SetPosition(at.x, at.y, 0);
        clockTicks[tick].SetVisible(1);
      }
      if (Length(g) > 480) {
        for (CObject3D& s : lockMarks) s.SetVisible(0);
        for (CObject3D& s : clockTicks) s.SetVisible(0);
      } else {
        int32_t a = Clamp(Trunc((110 - d) * 16), 0, 128);
        for (CObject3D& s : lockMarks) s.SetColor(-1, -1, -1, a);
        for (CObject3D& s : clockTicks) s.SetColor(-1, -1, -1, a);
      }
    }
  }
  // 22. Bomb sight.
  for (CObject3D& s : lockMarks2) s.SetVisible(0);
  if (!(U.flags & kUnitFlagNoGravity) && U.currentSlot >= 0 && U.currentSlot <= 2) {
    int32_t D = U.weaponIds[U.currentSlot];
    if (D >= 0 && D < kUnitDefinitionCount && (g_UnitDefinitions[D].attributeBits & kUnitAttrBomb)) {
      float G = target && target->side > 0 && (target->attributes & kUnitAttrGround) ? target->GetWorldPosition().y : 0;
      Vector3 p = uPos, v = U.moveDirection;
      float sp = U.GetSpeed();
      int32_t n = 0;
      while (p.y > G && n < 420) {
        Vector3 step{v.x * sp, v.y * sp, v.z * sp};
        if (n % 10 == 0) {
          step.y -= 0.015625f;
          platform::Vec3Normalize(&v, &step);
          sp = Length(step);
        }
        p = {p.x + step.x, p.y + step.y, p.z + step.z};
        ++n;
      }
      Vector3 I{p.x, G, p.z};
      int32_t N = n == 0 ? 420 : n;
      Vector3 B{cameraPos.x + cameraDir.x * 20, cameraPos.y + cameraDir.y * 20, cameraPos.z + cameraDir.z * 20};
      Vector3 il, bv;
      U.WorldToLocal(&il, I.x, I.y, I.z);
      g_Graphics.ToViewSpace(&bv, B.x, B.y, B.z);
      if (N < 400 && il.z >= 0 && bv.z >= 0) {
        Vector3 i = Project(I), b = Project(B);
        Vector3 at = ScreenOf(i, aspect);
        lockMarks2[0].SetPosition(at.x, at.y, 0);
        lockMarks2[0].SetVisible(1);
        PlaceLine(lockMarks2[1], b, i, aspect);
        int32_t a = Clamp(Trunc(420 - Length(Sub(I, uPos))), 0, 192);
        for (CObject3D& s : lockMarks2) {
          s.SetColor(-1, -1, -1, 255);
          s.SetColor(-1, -1, -1, a);
        }
      }
    }
  }
  // 23. Warning message: group A on even phases, B on odd ones; the first row that applies.
  {
    CObject3D& w = panelSprites[4];
    w.SetSpriteRect(0, 0, 0, 0);
    w.SetScale(1, 1, 1);
    const int32_t* rect = nullptr;
    static const int32_t kA[4][4] = {{0, 256, 128, 288}, {0, 416, 128, 448}, {0, 288, 128, 320}, {0, 320, 128, 352}};
    static const int32_t kB[5][4] = {
        {0, 384, 128, 416}, {0, 352, 128, 384}, {0, 448, 128, 480}, {0, 480, 128, 512}, {128, 256, 256, 288}};
    if ((warnPhase & 1) == 0) {
      const int32_t on[4] = {U.flightState[kFlightIncomingMissile], U.damageIndicator, U.flightState[kFlightLockedBy],
                             U.flightState[kFlightAimedAt]};
      for (int32_t k = 0; k < 4 && !rect; ++k)
        if (on[k]) rect = kA[k];
      w.SetPosition(320, 280, 0);
    } else {
      const int32_t on[5] = {U.flightState[kFlightArea], U.flightState[kFlightStalled],
                             U.killIndicator && U.lastHitDamage, U.hitIndicator && U.lastHitDamage, U.missIndicator};
      for (int32_t k = 0; k < 5 && !rect; ++k)
        if (on[k]) rect = kB[k];
      w.SetPosition(320, 200, 0);
    }
    if (rect) w.SetSpriteRect(rect[0], rect[1], rect[2], rect[3]);
    w.AlignSprite(nullptr, 0);
  }
  // 25. The warning takes the HUD colour.
  panelSprites[4].SetColor(cr, cg, cb, -1);
}

void CBattlePart::DrawHud() {
  LayoutHud();
  const int32_t count = unitCount < kUnitPoolSize ? unitCount : kUnitPoolSize;
  for (CObject3D& s : hudSprites) s.Draw();
  panelSprites[0].Draw();
  panelSprites[1].DrawAt(80, 380, 0);
  panelSprites[2].DrawAt(40, 280, 0);
  panelSprites[3].DrawAt(40, 280, 0);
  for (int32_t i = 0; i < count; ++i) unitHudSprites[0][i].DrawAt(80, 380, 0);
  for (int32_t k : {16, 17, 23}) panelSprites[k].DrawAt(kWeaponPanelX, kWeaponPanelY, 0);
  for (int32_t k = 18; k <= 21; ++k) panelSprites[k].DrawAt(kWeaponBarsX, kWeaponBarsY, 0);
  panelSprites[22].DrawAt(552, 390, 0);
  panelTextures[11].SetFlags(0);
  panelSprites[5].Draw();
  panelTextures[11].SetFlags(6);
  panelSprites[5].Draw();
  for (int32_t k : {6, 7, 4, 8, 9}) panelSprites[k].Draw();
  if (eventMode == 0)
    for (CObject3D& s : timerSprites) s.Draw();
  // A slot's box, plate, range and target mark show only while the layout has its box up.
  for (int32_t i = 0; i < count; ++i)
    if (hudBoxShown[i])
      for (int32_t row : {2, 4, 5, 6}) unitHudSprites[row][i].Draw();
  centreMarker.Draw();
  for (CObject3D& s : lockMarks) s.Draw();
  for (CObject3D& s : clockTicks) s.Draw();
  for (CObject3D& s : lockMarks2) s.Draw();
  if (panelSprites[10].GetOwnVisible()) {
    panelSprites[10].Draw();
    for (int32_t i = 0; i < count; ++i) unitHudSprites[1][i].Draw();
  }
}
