// The scene node's record, transform, parent chain, matrix caches and bounds.
#include "engine/graphics/Object3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"

using platform::Matrix;
using platform::Vector3;

namespace {

Vector3 Out2(const Vector3& v, Vector3* out, Vector3* out2) {
  if (out) *out = v;
  if (out2) *out2 = v;
  return v;
}

}  // namespace

// With bytes at 0 no node is under watch, because Moved and Turned compare this minus begin,
// unsigned, against bytes; an address below begin wraps to a huge value and fails too. Once bytes
// is non-zero, changed must be set, since Moved calls it without a null test; turned may stay
// null.
NodeWatch g_NodeWatch;

CObject3D::CObject3D() { Init(); }

CObject3D::~CObject3D() { FreeHeapVertices(); }

CObject3D::CObject3D(const CObject3D& other) {
  Init();
  CopyFrom(other);
}

CObject3D& CObject3D::operator=(const CObject3D& other) {
  // Copying a node onto itself would free its heap vertices before reading them.
  if (this != &other) CopyFrom(other);
  return *this;
}

// The mesh, texture and parent pointers are shared with the source, while vertices and digit text
// are duplicated. The matrix caches travel with their valid and pending flags, so an inverse still
// owed can be worked out here from the copied savedWorld_.
void CObject3D::CopyFrom(const CObject3D& other) {
  FreeHeapVertices();
  mesh_ = other.mesh_;
  subMesh_ = other.subMesh_;
  spriteTexture_ = other.spriteTexture_;
  local_ = other.local_;
  localValid_ = other.localValid_;
  inverse_ = other.inverse_;
  inverseValid_ = other.inverseValid_;
  savedWorld_ = other.savedWorld_;
  savedInverse_ = other.savedInverse_;
  inversePending_ = other.inversePending_;
  savedInversePending_ = other.savedInversePending_;
  saved_ = other.saved_;
  std::memcpy(inlineVertices_, other.inlineVertices_, sizeof inlineVertices_);
  vertexCount_ = other.vertexCount_;
  if (other.vertices_ == other.inlineVertices_) {
    // Taking over the source's pointer would leave this node drawing from another node's array.
    vertices_ = inlineVertices_;
  } else {
    vertices_ = new SpriteVertex[static_cast<size_t>(vertexCount_)];
    std::memcpy(vertices_, other.vertices_, sizeof(SpriteVertex) * static_cast<size_t>(vertexCount_));
  }
  boxMin_ = other.boxMin_;
  boxMax_ = other.boxMax_;
  parent_ = other.parent_;
  boundsMin_ = other.boundsMin_;
  boundsMax_ = other.boundsMax_;
  radius_ = other.radius_;
  flags_ = other.flags_;
  shapeMode_ = other.shapeMode_;
  visible_ = other.visible_;
  std::memcpy(digitBuffer_, other.digitBuffer_, sizeof digitBuffer_);
  // A set text must point into this node's own buffer, copied just above.
  digitText_ = other.digitText_ ? digitBuffer_ : nullptr;
  cellWidth_ = other.cellWidth_;
  userCounter = other.userCounter;
  scale_ = other.scale_;
  position_ = other.position_;
  direction_ = other.direction_;
  up_ = other.up_;
  pivot_ = other.pivot_;
  rotation_ = other.rotation_;
  speed_ = other.speed_;
  userId = other.userId;
  Moved();
}

void CObject3D::Init() {
  mesh_ = subMesh_ = nullptr;
  spriteTexture_ = nullptr;
  parent_ = nullptr;
  digitText_ = nullptr;
  flags_ = 0;
  visible_ = 0;
  scale_ = {1, 1, 1};
  position_ = pivot_ = rotation_ = {0, 0, 0};
  direction_ = {0, 0, 1};
  up_ = {0, 1, 0};
  speed_ = 0;
  // A node set up again keeps no vertex block of its last shape.
  FreeHeapVertices();
  vertexCount_ = 4;
  boxMin_ = boxMax_ = boundsMin_ = boundsMax_ = {0, 0, 0};
  radius_ = 0;
  userCounter = userId = 0;
  localValid_ = inverseValid_ = saved_ = inversePending_ = savedInversePending_ = 0;
  // Identity rather than leftovers in the saved matrix.
  platform::MatrixIdentity(&local_);
  // InverseOf returns this cache unchanged for a singular matrix, so it needs a defined value from
  // the start.
  platform::MatrixIdentity(&inverse_);
  platform::MatrixIdentity(&savedWorld_);
  platform::MatrixIdentity(&savedInverse_);
  Moved();
}

// Leaves vertices_ on the inline array, never null, but does not touch vertexCount_: a caller
// coming from a larger list must set the count itself, as Init and CopyFrom do.
void CObject3D::FreeHeapVertices() {
  if (vertices_ && vertices_ != inlineVertices_) delete[] vertices_;
  vertices_ = inlineVertices_;
}

void CObject3D::Reset() {
  FreeHeapVertices();
  Init();
}

void CObject3D::SetMesh(CMesh* mesh) {
  if (!mesh) return;
  mesh_ = mesh;
  visible_ = 1;
  UpdateBounds();
  Moved();
}

// Unlike SetMesh this stores null, which removes the second mesh, and the node becomes visible
// either way. The bounds still come from mesh_ alone.
void CObject3D::SetSubMesh(CMesh* mesh) {
  subMesh_ = mesh;
  visible_ = 1;
  UpdateBounds();
  Moved();
}

void CObject3D::SetScale(float x, float y, float z) {
  scale_ = {x, y, z};
  InvalidateMatrices();
  if (mesh_) {
    UpdateBounds();
  } else if (spriteTexture_) {
#if !defined(VKE_VIEWER)
    UpdateSpriteRadius();
#endif
  }
  Moved();
}

// Takes vertices 0 and 2 as opposite corners and multiplies by the length of the whole scale
// vector. A 3 by 4 sprite at scale 1, 1, 1 gives (5 + 1) * 1.732, about 10.39.
void CObject3D::UpdateSpriteRadius() {
  Vector3 a{vertices_[0].x, vertices_[0].y, vertices_[0].z}, b{vertices_[2].x, vertices_[2].y, vertices_[2].z}, d;
  platform::Vec3Subtract(&d, &a, &b);
  radius_ = (platform::Vec3Length(&d) + 1.0f) * platform::Vec3Length(&scale_);
}

// The bounds leave the position out and need no update. Children need no notice either: their
// world matrix is built through the chain on each call.
void CObject3D::SetPosition(float x, float y, float z) {
  position_ = {x, y, z};
  InvalidateMatrices();
  Moved();
}

void CObject3D::SetPivot(float x, float y, float z) {
  // Stored negated so that LocalMatrix and UpdateBounds can use it directly as a translation;
  // GetPivot turns the sign back.
  pivot_ = {-x, -y, -z};
  InvalidateMatrices();
  if (mesh_) UpdateBounds();
  Moved();
}

void CObject3D::SetRotation(float pitch, float yaw, float roll) {
  rotation_ = {pitch, yaw, roll};
  InvalidateMatrices();
  // A rotation changes neither the position nor the bounds, which are kept unrotated, so the
  // watcher hears of a turn and not of a move.
  Turned();
}

Vector3 CObject3D::GetScale(Vector3* out, Vector3* out2) const { return Out2(scale_, out, out2); }
Vector3 CObject3D::GetRotation(Vector3* out, Vector3* out2) const { return Out2(rotation_, out, out2); }
Vector3 CObject3D::GetUpVector(Vector3* out, Vector3* out2) const { return Out2(up_, out, out2); }
Vector3 CObject3D::GetPivot(Vector3* out, Vector3* out2) const {
  return Out2(Vector3{-pivot_.x, -pivot_.y, -pivot_.z}, out, out2);
}

Vector3 CObject3D::GetWorldPosition(Vector3* out, Vector3* out2) const {
  Vector3 p = position_;
  if (parent_) {
    Matrix parentWorld;
    const_cast<CObject3D*>(parent_)->GetWorldMatrix(&parentWorld);
    platform::Vec3TransformCoord(&p, &position_, &parentWorld);
  }
  return Out2(p, out, out2);
}

// Subtracting two transformed points cancels the translation and leaves the node's turned z axis;
// normalising removes the scale. The stored direction_ plays no part here.
Vector3 CObject3D::DirectionUnderParent(Vector3* out, Vector3* out2) {
  Vector3 origin, ahead, d;
  LocalToWorld(&origin, 0, 0, 0);
  LocalToWorld(&ahead, 0, 0, 1);
  platform::Vec3Subtract(&d, &ahead, &origin);
  platform::Vec3Normalize(&d, &d);
  return Out2(d, out, out2);
}

int32_t CObject3D::SetParent(CObject3D* parent) {
  parent_ = parent;
  // The inverse of the old chain must not outlive it.
  inverseValid_ = 0;
  int32_t links = 0;
  for (const CObject3D* p = parent_; p; p = p->parent_) {
    // A loop never reaches null, so it runs into the same limit as a long chain. A parent with 16
    // ancestors makes 17 links and is accepted; one with 17 makes 18 and is refused.
    if (++links > kMaxAncestors) {
      parent_ = nullptr;
      Moved();
      return 1;
    }
  }
  Moved();
  return 0;
}

int32_t CObject3D::HasAncestor(const CObject3D* node) const {
  int32_t links = 0;
  // The bound on links ends the walk even if the chain has become a loop. The node does not count
  // as its own ancestor unless it is in one.
  for (const CObject3D* p = parent_; p && links <= kMaxAncestors; p = p->parent_, ++links)
    if (p == node) return 1;
  return 0;
}

int32_t CObject3D::SetVisible(int32_t visible) {
  int32_t before = visible_;
  visible_ = visible;
  return before;
}

int32_t CObject3D::IsVisible() const {
  int32_t v = visible_;
  int32_t links = 0;
  // The AND is bitwise, so flags should be 0 or 1: 1 and 2 would combine to 0.
  for (const CObject3D* p = parent_; p && links <= kMaxAncestors; p = p->parent_, ++links) v &= p->visible_;
  return v;
}

#if defined(VKE_VIEWER)
uint32_t CObject3D::AddFlags(uint32_t mask) {
  uint32_t before = flags_;
  flags_ |= mask;
  return before;
}

uint32_t CObject3D::ClearFlags(uint32_t mask) {
  uint32_t before = flags_;
  flags_ &= ~mask;
  return before;
}
#else
// Returns the flags after the change, where the viewer's version returns those before it.
uint32_t CObject3D::AddFlags(uint32_t mask) { return flags_ |= mask; }
#endif

// Applies pivot, scale, rotation and position in that order. With pivot 2, scale 3, position 10
// and no rotation, x = 5 becomes 3, then 9, then 19.
const Matrix& CObject3D::LocalMatrix() {
  if (!localValid_) {
    Matrix m, step;
    platform::MatrixTranslation(&m, pivot_.x, pivot_.y, pivot_.z);
    platform::MatrixScaling(&step, scale_.x, scale_.y, scale_.z);
    platform::MatrixMultiply(&m, &m, &step);
    platform::MatrixRotationYawPitchRoll(&step, -rotation_.y, -rotation_.x, rotation_.z);
    platform::MatrixMultiply(&m, &m, &step);
    platform::MatrixTranslation(&step, position_.x, position_.y, position_.z);
    platform::MatrixMultiply(&local_, &m, &step);
    localValid_ = 1;
  }
  return local_;
}

// Only the local part is cached; the parents are multiplied in by recursion, which relies on
// SetParent having kept the chain free of loops.
Matrix* CObject3D::GetWorldMatrix(Matrix* out) {
  *out = LocalMatrix();
  if (parent_) {
    Matrix parentWorld;
    parent_->GetWorldMatrix(&parentWorld);
    platform::MatrixMultiply(out, out, &parentWorld);
  }
  return out;
}

Matrix* CObject3D::GetWorldMatrixAt(Matrix* out, Matrix* out2, float x, float y, float z) {
  Matrix move;
  GetWorldMatrix(out);
  platform::MatrixTranslation(&move, x, y, z);
  // Multiplied last, so the offset runs along world axes, unaffected by the node's rotation or
  // scale.
  platform::MatrixMultiply(out, out, &move);
  if (out2) *out2 = *out;
  return out;
}

Matrix* CObject3D::GetInverseWorldMatrix(Matrix* out) {
#if !defined(VKE_VIEWER)
  // A parent's move does not clear its children's inverseValid_, so only a parentless node can
  // rely on this cache.
  if (inverseValid_ && !parent_) {
    SettleInverse();
    *out = inverse_;
    return out;
  }
#endif
  Matrix world;
  GetWorldMatrix(&world);
  *out = InverseOf(world);
  return out;
}

const Matrix& CObject3D::InverseOf(const Matrix& world) {
  // A singular matrix leaves the cache as it was: with what the owed inverse would have put there.
  if (platform::MatrixInverse(&inverse_, nullptr, &world))
    inversePending_ = 0;
  else
    SettleInverse();
  // Set for a singular matrix too: the earlier inverse then serves until the next change clears
  // the flag.
  inverseValid_ = 1;
  return inverse_;
}

// Reads savedWorld_, so it has to run before that matrix is overwritten.
void CObject3D::SettleInverse() {
  if (!inversePending_) return;
  platform::MatrixInverse(&inverse_, nullptr, &savedWorld_);
  inversePending_ = 0;
}

// Has its own pending flag, so paying one cache leaves the other's debt standing.
const Matrix& CObject3D::SavedInverse() {
  if (savedInversePending_) {
    platform::MatrixInverse(&savedInverse_, nullptr, &savedWorld_);
    savedInversePending_ = 0;
  }
  return savedInverse_;
}

Vector3* CObject3D::LocalToWorld(Vector3* out, float x, float y, float z) {
  Vector3 p{x, y, z};
  if (!parent_) return platform::Vec3TransformCoord(out, &p, &LocalMatrix());
  Matrix world;
  GetWorldMatrix(&world);
  return platform::Vec3TransformCoord(out, &p, &world);
}

Vector3* CObject3D::WorldToLocal(Vector3* out, float x, float y, float z) {
  Matrix inverse;
  Vector3 p{x, y, z};
  GetInverseWorldMatrix(&inverse);
  return platform::Vec3TransformCoord(out, &p, &inverse);
}

void CObject3D::CacheMatrices() {
  Matrix world;
  GetWorldMatrix(&world);
  saved_ = 1;
#if !defined(VKE_VIEWER)
  if (inverseValid_ && !parent_) {
    // Unmoved since the cache was made: world is the matrix whose inverse may still be owed.
    savedWorld_ = world;
    savedInverse_ = inverse_;
    // The debt is copied along with the value, as both caches wait for the inverse of the same
    // matrix.
    savedInversePending_ = inversePending_;
    return;
  }
#endif
  // A node's inverse is asked for far less often than the node moves: the inverse of the saved
  // matrix is owed to both caches until someone reads it. Each cache holds meanwhile what a
  // singular matrix leaves in it, the inverse an earlier matrix gave; one still owed for an
  // earlier matrix is paid first, unless this one is invertible and takes its place.
  if (inversePending_ && !platform::MatrixIsInvertible(&world)) SettleInverse();
  savedWorld_ = world;
  savedInverse_ = inverse_;
  inverseValid_ = 1;
  inversePending_ = savedInversePending_ = 1;
}

// Finds how far the world point x, y, z has been carried since the last CacheMatrices, by taking
// it into the node's frame and out through the saved matrix. If the node went from x = 10 to 13, a
// point at 15 is local 2, was at 12, and the motion is 3.
Vector3* CObject3D::GetLocalMotion(Vector3* out, float x, float y, float z) {
  // Before its first CacheMatrices a node has not moved; the identity would read its whole
  // offset from the origin as motion.
  if (!saved_) {
    *out = {0, 0, 0};
    return out;
  }
  Matrix inverse;
  Vector3 p{x, y, z}, p1, p2;
  GetInverseWorldMatrix(&inverse);
  platform::Vec3TransformCoord(&p1, &p, &inverse);
  platform::Vec3TransformCoord(&p2, &p1, &savedWorld_);
  return platform::Vec3Subtract(out, &p, &p2);
}

void CObject3D::UpdateBounds() {
  // Without a primary mesh there are no bounds to take (a sub mesh alone gives none).
  if (!mesh_) return;
  Vector3 lo, hi;
  mesh_->GetBoundingBox(&lo, &hi);
  Matrix t, s;
  platform::MatrixTranslation(&t, pivot_.x, pivot_.y, pivot_.z);
  platform::MatrixScaling(&s, scale_.x, scale_.y, scale_.z);
  platform::Vec3TransformCoord(&lo, &lo, &t);
  platform::Vec3TransformCoord(&hi, &hi, &t);
  platform::Vec3TransformCoord(&boundsMin_, &lo, &s);
  platform::Vec3TransformCoord(&boundsMax_, &hi, &s);
  // The farthest reach on each axis gives a sphere around the node's position, not around the box
  // centre. Corners (-1, -2, 0) and (3, 1, 4) give (3, 2, 4) and a radius of about 5.39.
  Vector3 far{std::max(-boundsMin_.x, boundsMax_.x), std::max(-boundsMin_.y, boundsMax_.y),
              std::max(-boundsMin_.z, boundsMax_.z)};
  radius_ = platform::Vec3Length(&far);
}

Vector3 CObject3D::GetBoundingBox(Vector3* min, Vector3* max) const {
  if (min) *min = boundsMin_;
  if (max) *max = boundsMax_;
  return boundsMax_;
}

float CObject3D::GetRadius(float* out) const {
  if (out) *out = radius_;
  return radius_;
}

int32_t CObject3D::IsInView(const Matrix* view, float coneFactor, float farDistance) {
  // Tests the node's own flag only; ancestors' visibility is left to IsVisible.
  if (!visible_ || (!spriteTexture_ && !mesh_) || !view) return 0;
  Vector3 world = GetWorldPosition(), v;
  platform::Vec3TransformCoord(&v, &world, view);
  const float r = radius_;
  if (v.z + r < 0 || v.z > r + farDistance) return 0;
  int32_t w = 0, h = 0;
  g_Graphics.GetScreenSize(&w, &h);
  const float a = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
  // Half the visible width per unit of depth; dividing by the aspect gives the half height. At 800
  // by 600 and coneFactor 1, f is about 1, so depth 100 shows about 100 to each side and 75 up and
  // down.
  const float f = a * 0.7500188f * coneFactor;
  // The side planes slant, so a sphere touching one has its centre more than r away along the
  // axis: r * sqrt(1 + f * f), which is 1.4142 r at slope 1.
  const float margin = 1.4142f * r;
  return v.z * f >= std::fabs(v.x) - margin && v.z * (f / a) >= std::fabs(v.y) - margin ? 1 : 0;
}

// The caller supplies raw storage, large enough and aligned for a node; any node already there
// must have been destroyed first.
void Object3DElementCtor(void* node) { new (node) CObject3D(); }

// Frees a heap vertex list but not the node's own storage, which stays with the array.
void Object3DElementDtor(void* node) { static_cast<CObject3D*>(node)->~CObject3D(); }
