// Drawing of the stand-in records (kept apart from the loader: the mesh reader's and the
// device's headers cannot meet in one file).
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "engine/map/MapSeam.h"

using platform::Vector3;

// Returns 0 before any device state is touched when there is no mesh or device. A loaded mesh
// whose lit copy failed sets the states, draws nothing and still returns 1.
int32_t CMapMesh::Draw(const platform::Matrix* world) const {
  platform::GpuDevice* device = g_Graphics.GetDevice();
  if (!loaded_ || device == nullptr) return 0;
  g_Graphics.SetInScene(1);
  platform::Matrix identity;
  platform::MatrixIdentity(&identity);
  device->SetTransform(platform::kTsWorld, world ? *world : identity);
  g_Graphics.SetBlendMode(texture_ ? texture_->GetFlags() : 0);
  if (texture_)
    texture_->Bind();
  else
    g_Graphics.SetTexture(nullptr);
  if (!indices16_.empty())
    device->DrawIndexedPrimitiveUp(platform::kPrimTriangleList, 0, static_cast<uint32_t>(vertices_.size()),
                                   static_cast<uint32_t>(indices16_.size() / 3), indices16_.data(), vertices_.data(),
                                   sizeof(MapVertex));
  return 1;
}

namespace {

// The dome shapes: 13 is a cone of 128 triangles under the apex (0, 1, 0); 12 adds the mirrored
// cone under (0, -1, 0).
std::vector<SpriteVertex> DomeVertices(int32_t shape, uint32_t colour) {
  std::vector<SpriteVertex> v;
  v.push_back({0, 1, 0, colour, 0.5f, 0.5f});
  // Both k = 0 and k = 128 lie on the same rim point, which closes the circle: 129 rim points, 130
  // vertices with the apex. The integer division gives whole degrees, so k = 1 is at 2 degrees.
  for (int k = 0; k <= 128; ++k) {
    float a = static_cast<float>(360 * k / 128) * 0.017453289f;
    v.push_back({std::cos(a), 0, -std::sin(a), colour, (std::cos(a) + 1) / 2, (std::sin(a) + 1) / 2});
  }
  if (shape == 12) {
    v.push_back({0, -1, 0, colour, 0, 0});
    // The rim is walked backwards so that the mirrored cone gets the opposite winding and also
    // faces outwards. Shape 12 has 260 vertices in all.
    for (int i = 129; i >= 1; --i) v.push_back({v[i].x, v[i].y, v[i].z, colour, 0, 0});
  }
  return v;
}

}  // namespace

// A sprite of shape 12 or 13 wins over the mesh; with another shape the mesh is drawn, if there is
// one.
int32_t CMapNode::Draw() const {
  if (!visible_) return -1;
  platform::Matrix world;
  GetWorldMatrix(&world);
  if (sprite_ != nullptr && (shape_ == 12 || shape_ == 13)) {
    g_Graphics.SetRenderMode(1);
    std::vector<SpriteVertex> v = DomeVertices(shape_, colour_);
    return sprite_->DrawVertices(nullptr, &world, v.data(), shape_);
  }
  if (mesh_ == nullptr) return 0;
  CTexture* t = mesh_->GetTexture(0);
  g_Graphics.SetRenderMode(t && (t->GetFlags() & kTexBlendAdd) ? 4 : 0);
  return mesh_->Draw(&world);
}

int32_t CMapNode::IsInView(const platform::Matrix* view, float cone, float far) const {
  if (!visible_ || (sprite_ == nullptr && mesh_ == nullptr)) return 0;
  Vector3 v;
  platform::Vec3TransformCoord(&v, &position_, view);
  float r = radius_;
  // Out when the whole sphere is behind the eye or beyond the far distance.
  if (v.z + r < 0 || v.z > r + far) return 0;
  int32_t w = 640, h = 480;
  g_Graphics.GetScreenSize(&w, &h);
  float a = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 4.0f / 3.0f;
  // Half the view's width per unit of depth. At 640 x 480 and cone 1 it is about 1: at depth 100
  // with radius 10, an x of 110 passes (95.9 after the margin) and 120 does not (105.9).
  float f = a * 0.7500188f * cone;
  return v.z * f >= std::fabs(v.x) - 1.4142f * r && v.z * (f / a) >= std::fabs(v.y) - 1.4142f * r ? 1 : 0;
}
