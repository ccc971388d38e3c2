/*
 * Loads X meshes into plain arrays, places them in the world through nodes and tests segments
 * against them. A mesh keeps its geometry twice: positions with 32-bit indices for hit tests, and
 * lit vertices with 16-bit indices for drawing. A node only points at its mesh and caches bounds
 * taken from it, so a mesh is loaded before it is given to a node. A node's hit test moves the
 * segment into the mesh's space, lets the mesh test its triangles there and moves the result back
 * to the world.
 */
#include "engine/map/MapSeam.h"

#include <algorithm>
#include <cmath>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Geometry.h"
#include "engine/log/LogSystem.h"
#include "platform/mesh/XFileReader.h"

using platform::Vector3;

namespace {

// A positive id wins over the name. Without an archive, or with neither id nor name, the result is
// null and the size is left as the caller set it.
const void* ReadEntry(CDataLink* archive, const char* name, int32_t id, int32_t* size) {
  if (archive == nullptr) return nullptr;
  if (id > 0) return archive->Read(id, size);
  return name != nullptr ? archive->ReadByName(name, size) : nullptr;
}

}  // namespace

int32_t CMapMesh::Load(CDataLink* archive, const char* name, int32_t id, uint32_t) {
  if (id > 0)
    g_Log.Printf(0, "Xファイル[ID:%4d]を読み込みます。\n", id);
  else if (name != nullptr)
    g_Log.Printf(0, "Xファイル[Name:%s]を読み込みます。\n", name);
  int32_t size = 0;
  const void* data = ReadEntry(archive, name, id, &size);
  if (data == nullptr) return 0;
  platform::Mesh mesh;
  if (!platform::LoadMeshFromX(data, static_cast<size_t>(size), 0, &mesh)) {
    g_Log.Printf(0, "Xファイル読み込み失敗\n");
    return 0;
  }
  // Cleared only once the new data has been parsed, so a failed load leaves the earlier mesh
  // usable.
  positions_.clear();
  indices_.clear();
  // Starting from the origin instead of the first vertex is what keeps the origin in the box:
  // vertices with x from 3 to 5 give a range of 0 to 5.
  min_ = max_ = Vector3{0, 0, 0};
  for (uint32_t i = 0; i < mesh.GetNumVertices(); ++i) {
    const Vector3& p = mesh.Vertices()[i].position;
    positions_.push_back(p);
    min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y), std::min(min_.z, p.z)};
    max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y), std::max(max_.z, p.z)};
  }
  for (uint32_t i = 0; i < mesh.GetNumFaces() * 3; ++i) indices_.push_back(mesh.Index(i));
  platform::Mesh lit;
  vertices_.clear();
  indices16_.clear();
  // If the lit copy fails, the drawing arrays stay empty but the load still succeeds, and the mesh
  // can be hit-tested.
  if (mesh.CloneFvf(0, platform::kFvfMeshVertex, &lit) && lit.ComputeNormals()) {
    for (uint32_t i = 0; i < lit.GetNumVertices(); ++i) {
      const platform::MeshVertex& v = lit.Vertices()[i];
      vertices_.push_back({v.position, v.normal, 0xFFFFFFFFu, v.u, v.v});
    }
    for (uint32_t i = 0; i < lit.GetNumFaces() * 3; ++i) indices16_.push_back(static_cast<uint16_t>(lit.Index(i)));
  }
  loaded_ = true;
  return 1;
}

// Nodes that point at this mesh keep their pointer and cached bounds; the cleared flag makes later
// hit tests and draws return 0. The texture is forgotten here, whereas a repeated Load keeps it.
void CMapMesh::Release() {
  loaded_ = false;
  positions_.clear();
  indices_.clear();
  vertices_.clear();
  indices16_.clear();
  min_ = max_ = Vector3{0, 0, 0};
  texture_ = nullptr;
}

// Only material 0 has a place to be stored; higher numbers are accepted with 1 and ignored.
int32_t CMapMesh::SetTexture(int32_t material, CTexture* texture) {
  if (material < 0) return 0;
  if (material == 0) texture_ = texture;
  return 1;
}

Vector3 CMapMesh::GetBoundingBox(Vector3* min, Vector3* max) const {
  if (min) *min = min_;
  if (max) *max = max_;
  return max_;
}

// Every triangle is tried and the hit closest to the start is kept, unless the caller wants no
// point: then the first hit is enough. Point and normal are in the mesh's own space.
int32_t CMapMesh::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                                 float ez, int32_t backFace) const {
  if (!loaded_) return 0;
  const Vector3 s{sx, sy, sz}, e{ex, ey, ez};
  int32_t result = 0;
  float best = 1e8f;
  for (size_t f = 0; f + 2 < indices_.size(); f += 3) {
    const Vector3& a = positions_[indices_[f]];
    const Vector3& b = positions_[indices_[f + 1]];
    const Vector3& c = positions_[indices_[f + 2]];
    Vector3 ab, bc, n, se;
    platform::Vec3Subtract(&ab, &a, &b);
    platform::Vec3Subtract(&bc, &b, &c);
    platform::Vec3Cross(&n, &ab, &bc);
    platform::Vec3Subtract(&se, &s, &e);
    // A non-zero backFace leaves out triangles the segment leaves through the back. For a normal
    // pointing up, a segment rising from 0 to 10 has a negative product and is skipped; a falling
    // one is tested.
    if (backFace && platform::Vec3Dot(&n, &se) < 0) continue;
    Vector3 hit;
    if (!IntersectSegmentTriangle(&hit, &a, &b, &c, &s, &e)) continue;
    result = 1;
    if (point == nullptr) break;
    Vector3 d;
    platform::Vec3Subtract(&d, &hit, &s);
    float dist = platform::Vec3Length(&d);
    if (dist < best) {
      best = dist;
      *point = hit;
      if (normal) {
        platform::Plane plane;
        platform::PlaneFromPoints(&plane, &a, &b, &c);
        platform::PlaneNormalize(&plane, &plane);
        *normal = {plane.a, plane.b, plane.c};
        Vector3 dir;
        platform::Vec3Subtract(&dir, &e, &s);
        platform::Vec3Normalize(&dir, &dir);
        if (platform::Vec3Dot(normal, &dir) > 0) result = 0;
      }
    }
  }
  return result;
}

// The mesh must not be null, since its box is read at once. A later Load into the same mesh
// reaches the cached bounds only through another call that updates them.
void CMapNode::SetMesh(CMapMesh* mesh) {
  mesh_ = mesh;
  visible_ = 1;
  UpdateBounds();
}

void CMapNode::SetScale(float x, float y, float z) {
  scale_ = {x, y, z};
  if (mesh_) UpdateBounds();
}

// The bounds and radius are relative to the position, so moving the node does not change them.
void CMapNode::SetPosition(float x, float y, float z) { position_ = {x, y, z}; }

// Stored negated so that the world matrix can add it as a translation: a pivot of (0, 5, 0) brings
// the mesh point at height 5 to the node's position. GetPivot negates it back.
void CMapNode::SetPivot(float x, float y, float z) {
  pivot_ = {-x, -y, -z};
  if (mesh_) UpdateBounds();
}

void CMapNode::SetRotation(float pitch, float yaw, float roll) { rotation_ = {pitch, yaw, roll}; }

namespace {
Vector3 Out2(const Vector3& v, Vector3* out, Vector3* out2) {
  if (out) *out = v;
  if (out2) *out2 = v;
  return v;
}
}  // namespace

Vector3 CMapNode::GetScale(Vector3* out, Vector3* out2) const { return Out2(scale_, out, out2); }
Vector3 CMapNode::GetPosition(Vector3* out, Vector3* out2) const { return Out2(position_, out, out2); }
Vector3 CMapNode::GetWorldPosition(Vector3* out, Vector3* out2) const { return Out2(position_, out, out2); }
Vector3 CMapNode::GetPivot(Vector3* out, Vector3* out2) const {
  return Out2({-pivot_.x, -pivot_.y, -pivot_.z}, out, out2);
}
Vector3 CMapNode::GetRotation(Vector3* out, Vector3* out2) const { return Out2(rotation_, out, out2); }

Vector3 CMapNode::GetBoundingBox(Vector3* min, Vector3* max) const {
  if (min) *min = boundsMin_;
  if (max) *max = boundsMax_;
  return boundsMax_;
}

float CMapNode::GetRadius(float* out) const {
  if (out) *out = radius_;
  return radius_;
}

int32_t CMapNode::SetVisible(int32_t visible) {
  int32_t previous = visible_;
  visible_ = visible;
  return previous;
}

// Resets the colour to opaque white, so SetColor belongs after this call; before it, without a
// sprite, SetColor does nothing.
int32_t CMapNode::SetSpriteShape(CTexture* texture, int32_t shape) {
  sprite_ = texture;
  shape_ = shape;
  colour_ = 0xFFFFFFFF;
  visible_ = 1;
  return 1;
}

// A negative part keeps its old value: (16, -1, 0, -1) turns 0xFFFFFFFF into 0xFF10FF00.
uint32_t CMapNode::SetColor(int32_t r, int32_t g, int32_t b, int32_t a) {
  if (sprite_ == nullptr) return 0;
  uint32_t c = colour_;
  if (a >= 0) c = (c & 0x00FFFFFFu) | (static_cast<uint32_t>(a & 0xFF) << 24);
  if (r >= 0) c = (c & 0xFF00FFFFu) | (static_cast<uint32_t>(r & 0xFF) << 16);
  if (g >= 0) c = (c & 0xFFFF00FFu) | (static_cast<uint32_t>(g & 0xFF) << 8);
  if (b >= 0) c = (c & 0xFFFFFF00u) | static_cast<uint32_t>(b & 0xFF);
  colour_ = c;
  return c;
}

// Pivot first, then scale, as in GetWorldMatrix. The radius takes the farther side of each axis,
// so (3, 4, 0) gives 5; measured from the pivot, it holds for any rotation.
void CMapNode::UpdateBounds() {
  Vector3 min, max;
  mesh_->GetBoundingBox(&min, &max);
  boundsMin_ = {(min.x + pivot_.x) * scale_.x, (min.y + pivot_.y) * scale_.y, (min.z + pivot_.z) * scale_.z};
  boundsMax_ = {(max.x + pivot_.x) * scale_.x, (max.y + pivot_.y) * scale_.y, (max.z + pivot_.z) * scale_.z};
  Vector3 r{std::max(-boundsMin_.x, boundsMax_.x), std::max(-boundsMin_.y, boundsMax_.y),
            std::max(-boundsMin_.z, boundsMax_.z)};
  radius_ = platform::Vec3Length(&r);
}

platform::Matrix* CMapNode::GetWorldMatrix(platform::Matrix* out) const {
  platform::Matrix t, s, r, p;
  platform::MatrixTranslation(&t, pivot_.x, pivot_.y, pivot_.z);
  platform::MatrixScaling(&s, scale_.x, scale_.y, scale_.z);
  platform::MatrixRotationYawPitchRoll(&r, -rotation_.y, -rotation_.x, rotation_.z);
  platform::MatrixTranslation(&p, position_.x, position_.y, position_.z);
  // The order matters: pivot, scale, rotation, position. Without rotation, a vertex at height 7
  // with pivot 5, scale 2 and position 10 ends at (7 - 5) * 2 + 10 = 14.
  platform::MatrixMultiply(out, &t, &s);
  platform::MatrixMultiply(out, out, &r);
  platform::MatrixMultiply(out, out, &p);
  return out;
}

int32_t CMapNode::HitLocal(Vector3* point, Vector3* normal, const Vector3& s, const Vector3& e,
                           int32_t backFace) const {
  platform::Matrix world, inverse;
  GetWorldMatrix(&world);
  // This needs a world matrix that can be inverted, so no axis may have a scale of 0.
  platform::MatrixInverse(&inverse, nullptr, &world);
  Vector3 ls, le;
  platform::Vec3TransformCoord(&ls, &s, &inverse);
  platform::Vec3TransformCoord(&le, &e, &inverse);
  Vector3 min, max;
  mesh_->GetBoundingBox(&min, &max);
  // A cheap rejection before the triangles are tried. It uses the mesh's own box, not the node's
  // bounds, because the inverse has already undone pivot and scale.
  if (std::max(ls.x, le.x) < min.x || std::min(ls.x, le.x) > max.x || std::max(ls.y, le.y) < min.y ||
      std::min(ls.y, le.y) > max.y || std::max(ls.z, le.z) < min.z || std::min(ls.z, le.z) > max.z)
    return 0;
  int32_t hit = mesh_->HitTestSegment(point, normal, ls.x, ls.y, ls.z, le.x, le.y, le.z, backFace);
  if (hit && point) {
    Vector3 local = *point;
    platform::Vec3TransformCoord(point, &local, &world);
    if (normal) {
      Vector3 tip, worldTip;
      // The normal is moved as the difference of two points, which cancels the translation. Its
      // length follows the node's scale.
      platform::Vec3Add(&tip, &local, normal);
      platform::Vec3TransformCoord(&worldTip, &tip, &world);
      platform::Vec3Subtract(normal, &worldTip, point);
    }
  }
  return hit;
}

int32_t CMapNode::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                                 float ez, int32_t backFace) const {
  if (mesh_ == nullptr) return 0;
  return HitLocal(point, normal, {sx, sy, sz}, {ex, ey, ez}, backFace);
}

int32_t CMapNode::HitTestSegmentList(Vector3* point, Vector3* normal, const Vector3* const* segments) const {
  if (mesh_ == nullptr || segments == nullptr) return -1;
  // Only the start of a pair is checked for null, so each start needs a valid end behind it.
  for (int32_t i = 0; segments[2 * i] != nullptr; ++i)
    if (HitLocal(point, normal, *segments[2 * i], *segments[2 * i + 1], 1)) return i;
  return -1;
}
