/*
 * Draws one frame of the map: sky domes, then ground quarters, then the objects under their own
 * light and fog. viewPoint_ and viewDistance_ are only read here and must be set beforehand.
 * Ground and objects outside the view are skipped; in tile mode whole cells are tested before
 * their slots, otherwise each object is tested alone. Light, fog and state bits carry over to
 * whatever is drawn next, so the order of the steps matters.
 */
#include <algorithm>
#include <cmath>

#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "platform/math/DetMath.h"

using platform::Vector3;

// The factor 1.4142 widens the side limits enough for a sphere as long as the half angles stay
// within 45 degrees; 1.3333334 allows for a 4:3 picture. With radius 100, z 300 and tangent 0.5,
// |x| may reach 200 + 141.4 = 341.4.
bool CMap::TileInView(const Vector3& v, float radius, float viewDistance, float tanHalfFov) {
  const float margin = radius * 1.4142f;
  return viewDistance + radius >= v.z && v.z + radius >= 0 &&
         v.z * 1.3333334f * tanHalfFov >= std::fabs(v.x) - margin && v.z * tanHalfFov >= std::fabs(v.y) - margin;
}

// The same test as TileInView for a fixed radius of 540, as 540 * 1.4142 = 763.668.
bool CMap::CellInView(const Vector3& v, float viewDistance, float tanHalfFov) {
  return v.z <= viewDistance + 540 && v.z >= -540 && std::fabs(v.x) <= v.z * 1.3333334f * tanHalfFov + 763.668f &&
         std::fabs(v.y) <= v.z * tanHalfFov + 763.668f;
}

void CMap::DrawObject(CObject3D& node) {
  // Buildings and the other low kinds are faceted.
  bool flat = node.userId < 100;
  if (flat) g_Graphics.SetStateBits(kStateFlat);
  node.Draw();
  if (flat) g_Graphics.ClearStateBits(kStateFlat);
}

void CMap::Draw() {
  platform::Matrix view;
  g_Graphics.GetViewMatrix(&view);
  const float tanHalf = platform::det::Tan(g_Graphics.GetFov() / 2);
  auto inView = [&](const CObject3D& node) {
    Vector3 v, p = node.GetWorldPosition();
    platform::Vec3TransformCoord(&v, &p, &view);
    return TileInView(v, node.GetRadius(), viewDistance_, tanHalf);
  };

  for (int32_t i = 0; i < (hasLowerSky_ ? 2 : 1); ++i) {
    if (!skyObjects_[i].GetSpriteTexture()) continue;
    // The domes follow the viewpoint, so the viewer never gets nearer to them.
    skyObjects_[i].SetPosition(viewPoint_.x, viewPoint_.y, viewPoint_.z);
    skyObjects_[i].Draw();
  }

  g_Graphics.SetStateBits(kStateMirror);
  for (CObject3D& node : tileObjects_)
    if (InUse(node) && inView(node)) node.Draw();
  g_Graphics.ClearStateBits(kStateMirror);

  const uint32_t tile = tileColour_ & 0xFFFFFF;
  // A lightMode_ from 1 to 4 sets light and fog again below, so these values reach the objects
  // only in other modes.
  if (environmentKind_ == 6) {
    g_Graphics.SetLight(0, 10, 0, 0xFFFFFF, 0xFFFFFF);
    g_Graphics.SetFog(viewDistance_ - 100, viewDistance_, tile);
  }
  if (lightMode_ >= 2 && lightMode_ <= 4) {
    g_Graphics.SetLight(0, -10, 0, 0xFFFFFF, 0);
    int32_t factor = 1;
    if (lightMode_ == 4) {
      g_Graphics.SetStateBits(kStateModulate4x);
      factor = 4;
    } else if (lightMode_ == 3) {
      g_Graphics.ClearStateBits(kStateModulate4x);
      g_Graphics.SetStateBits(kStateModulate2x);
      factor = 2;
    } else {
      // Brightness 1 also after a 4x mode drew the frame before.
      g_Graphics.ClearStateBits(kStateModulate4x);
      g_Graphics.ClearStateBits(kStateModulate2x);
    }
    // Fog is brightened by the same factor as the modulation: red 80 in mode 3 gives 160, the grey
    // 0xA0A0A0, and in mode 4 the 320 is capped at 255.
    uint32_t level = std::min<uint32_t>(((tileColour_ >> 16) & 0xFF) * factor, 255);
    float start = lightMode_ == 2 ? viewDistance_ - 100 : viewDistance_ / 2 - 100;
    g_Graphics.SetFog(start, viewDistance_, level * 0x010101u);
  } else if (lightMode_ == 1) {
    const Vector3& d = environment_.lightDirection;
    g_Graphics.SetLight(d.x, d.y, d.z, environment_.lightColour, environment_.ambient);
    g_Graphics.ClearStateBits(kStateModulate2x | kStateModulate4x);
    g_Graphics.SetFog(10, viewDistance_, tile);
  }

  if (tileMode_) {
    for (int32_t row = 0; row < kCells; ++row) {
      for (int32_t column = 0; column < kCells; ++column) {
        // The centre takes the viewpoint's height, so the distance below is measured in the ground
        // plane alone.
        Vector3 centre{originX_ + 500.0f * column + 250.0f, viewPoint_.y, originZ_ - 500.0f * row - 250.0f};
        Vector3 d;
        platform::Vec3Subtract(&d, &centre, &viewPoint_);
        if (platform::Vec3Length(&d) > viewDistance_ + 350) continue;
        Vector3 v;
        platform::Vec3TransformCoord(&v, &centre, &view);
        if (!CellInView(v, viewDistance_, tanHalf)) continue;
        CObject3D* cell = &objects_[(row * kCells + column) * kSlotsPerCell];
        for (int32_t s = 0; s < kSlotsPerCell; ++s)
          if (InUse(cell[s]) && cell[s].IsInView(&view, g_Graphics.GetFov(), viewDistance_)) DrawObject(cell[s]);
      }
    }
  } else {
    for (int32_t i = 0; i < objectCount_; ++i)
      if (InUse(objects_[i]) && inView(objects_[i])) DrawObject(objects_[i]);
  }

  if (environmentKind_ == 6) {
    const Vector3& d = environment_.lightDirection;
    g_Graphics.SetLight(d.x, d.y, d.z, environment_.lightColour, environment_.ambient);
    g_Graphics.SetFog(0, viewDistance_, tile);
  }
}
