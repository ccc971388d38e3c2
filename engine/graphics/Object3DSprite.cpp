// The scene node's sprites, digit strings, drawing and hit tests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "engine/log/LogSystem.h"
#include "platform/math/DetMath.h"

using platform::Matrix;
using platform::Vector3;

namespace {

constexpr float kRadiansPerDegree = 0.017453289f;

// Cell of a digit-string character, or -1 for one that is skipped.
int32_t DigitCell(char c) {
  // The result picks a column of the digit texture: '7' gives 7, so DrawDigits reads the pixels
  // from 7 * cellWidth up to 8 * cellWidth.
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case '.': return 10;
    case ':': return 11;
#if !defined(VKE_VIEWER)
    case '-': return 12;
    case '/': return 13;
    case '=': return 14;
#endif
    default: return -1;
  }
}

// A texture size as a divisor: a texture that reports no size maps every pixel to 0.
float Per(int32_t size, int32_t pixels) { return size > 0 ? static_cast<float>(pixels) / static_cast<float>(size) : 0; }

// The colour is left alone, so white set by SetSprite or SetSpriteShape survives a later change of
// rectangle.
void Put(SpriteVertex& v, float x, float y, float z, float u, float t) {
  v.x = x;
  v.y = y;
  v.z = z;
  v.u = u;
  v.v = t;
}

#if !defined(VKE_VIEWER)
// The ranges are closed, so boxes that only touch count as overlapping: one ending at x = 1 meets
// one starting at x = 1.
bool Overlaps(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax) {
  return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
         aMax.z >= bMin.z;
}

Vector3 Min(const Vector3& a, const Vector3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vector3 Max(const Vector3& a, const Vector3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
#endif

}  // namespace

// A null texture takes the sprite off and returns 0, leaving visibility, vertices and shape mode
// as they were.
int32_t CObject3D::SetSprite(CTexture* texture) {
  spriteTexture_ = texture;
  if (!texture) {
    Moved();
    return 0;
  }
  // This must come before SetSpriteRect, which picks its layout by the mode; a leftover 12 would
  // build 260 vertices instead of a quad.
  shapeMode_ = 0;
  for (SpriteVertex& v : inlineVertices_) {
    v.z = 0;
    v.colour = 0xFFFFFFFF;
  }
  SetSpriteRect(0, 0, texture->GetWidth(), texture->GetHeight());
  visible_ = 1;
  return 1;
}

#if !defined(VKE_VIEWER)
void CObject3D::SetSpriteShape(CTexture* texture, int32_t shapeMode) {
  spriteTexture_ = texture;
  shapeMode_ = shapeMode;
  if (texture) SetSpriteRect(0, 0, texture->GetWidth(), texture->GetHeight());
  // Colours are written after SetSpriteRect because that call may swap the vertex array and its
  // count, and a new heap block starts with colour 0.
  for (int32_t i = 0; i < vertexCount_; ++i) vertices_[i].colour = 0xFFFFFFFF;
  visible_ = 1;
  flags_ = kNodeShapeSprite;
  if (!texture) Moved();
}
#endif

// Turns a pixel rectangle into texture coordinates and rebuilds the vertices to match. Right and
// bottom are exclusive: on a 256 x 128 texture, (64, 0, 96, 64) gives u from 0.25 to 0.375, v from
// 0 to 0.5 and a quad of 32 x 64 units. Without a texture nothing changes and 0 is returned.
int32_t CObject3D::SetSpriteRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!spriteTexture_) return 0;
  const int32_t tw = spriteTexture_->GetWidth(), th = spriteTexture_->GetHeight();
  const float uL = Per(tw, left), vT = Per(th, top), uR = Per(tw, right), vB = Per(th, bottom);
  const float w = static_cast<float>(right - left), h = static_cast<float>(bottom - top);

#if defined(VKE_VIEWER)
  // Each complete group of four vertices gets the same quad; a remainder of fewer than four is
  // left untouched.
  for (int32_t q = 0; q + 3 < vertexCount_; q += 4) {
    SpriteVertex* v = &vertices_[q];
    Put(v[0], 0, 0, 0, uL, vT);
    Put(v[1], w, 0, 0, uR, vT);
    Put(v[2], w, h, 0, uR, vB);
    Put(v[3], 0, h, 0, uL, vB);
  }
  return 1;
#else
  // The corner order is left-top, right-top, right-bottom, left-bottom. GetSpriteRect and
  // AlignSprite read the rectangle back by these indices, so the order must not change.
  auto quadUv = [&](SpriteVertex* v) {
    v[0].u = uL, v[0].v = vT;
    v[1].u = uR, v[1].v = vT;
    v[2].u = uR, v[2].v = vB;
    v[3].u = uL, v[3].v = vB;
  };
  // Room for a shape of n vertices: the inline array for 4, else a heap block that is kept
  // while the count stays the same.
  auto reserve = [&](int32_t n) {
    if (n == 4) {
      FreeHeapVertices();
    } else if (vertices_ == inlineVertices_ || vertexCount_ != n) {
      FreeHeapVertices();
      vertices_ = new SpriteVertex[static_cast<size_t>(n)]();
    }
    vertexCount_ = n;
  };

  SpriteVertex* v = nullptr;
  // Modes 0, 1 and 2 lay a pixel-sized quad in the XY, XZ and YZ plane. Modes 3, 4 and 5 lay a
  // square from -1 to 1 in the same planes, then store 0, 1 or 2, because CTexture::DrawVertices
  // draws quads only under those numbers. Modes 11, 12 and 13 use their own texture coordinates
  // and ignore the rectangle.
  switch (shapeMode_) {
    case 0:
    case 3:
      reserve(4);
      v = vertices_;
      if (shapeMode_ == 0) {
        Put(v[0], 0, 0, 0, 0, 0), Put(v[1], w, 0, 0, 0, 0), Put(v[2], w, h, 0, 0, 0), Put(v[3], 0, h, 0, 0, 0);
      } else {
        Put(v[0], -1, -1, 0, 0, 0), Put(v[1], 1, -1, 0, 0, 0), Put(v[2], 1, 1, 0, 0, 0), Put(v[3], -1, 1, 0, 0, 0);
        shapeMode_ = 0;
      }
      quadUv(v);
      break;
    case 1:
    case 4:
      reserve(4);
      v = vertices_;
      if (shapeMode_ == 1) {
        Put(v[0], 0, 0, 0, 0, 0), Put(v[1], w, 0, 0, 0, 0), Put(v[2], w, 0, h, 0, 0), Put(v[3], 0, 0, h, 0, 0);
      } else {
        Put(v[0], -1, 0, -1, 0, 0), Put(v[1], 1, 0, -1, 0, 0), Put(v[2], 1, 0, 1, 0, 0), Put(v[3], -1, 0, 1, 0, 0);
        shapeMode_ = 1;
      }
      quadUv(v);
      break;
    case 2:
    case 5:
      reserve(4);
      v = vertices_;
      if (shapeMode_ == 2) {
        Put(v[0], 0, 0, 0, 0, 0), Put(v[1], 0, w, 0, 0, 0), Put(v[2], 0, w, h, 0, 0), Put(v[3], 0, 0, h, 0, 0);
      } else {
        Put(v[0], 0, -1, -1, 0, 0), Put(v[1], 0, 1, -1, 0, 0), Put(v[2], 0, 1, 1, 0, 0), Put(v[3], 0, -1, 1, 0, 0);
        shapeMode_ = 2;
      }
      quadUv(v);
      break;
    case 10: g_Log.Printf(0, "Error:SURFACE_6(正六面体)サーフェイスは現在未実装。\n"); break;
    // Two four-sided pyramids share a base at y = 0. Each is a fan of six vertices: the apex, four
    // corners and the first corner again to close the ring. The lower fan runs the corners
    // backwards so that its faces keep the same winding seen from outside.
    case 11: {
      reserve(12);
      v = vertices_;
      static const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
      static const int32_t bottomOrder[5] = {0, 3, 2, 1, 0};
      Put(v[0], 0, 1, 0, 0.5f, 0.5f);
      for (int32_t i = 0; i < 5; ++i) {
        const float* c = corners[i % 4];
        Put(v[1 + i], c[0], 0, c[1], c[2], c[3]);
      }
      Put(v[6], 0, -1, 0, 0.5f, 0.5f);
      for (int32_t i = 0; i < 5; ++i) {
        const float* c = corners[bottomOrder[i]];
        Put(v[7 + i], c[0], 0, c[1], c[2], c[3]);
      }
      // Texels at the very edge would wrap; pull the coordinates half a texel of a 256 wide
      // picture inwards.
      for (int32_t i = 0; i < 12; ++i) {
        // 0 becomes 1/256 and 1 becomes 255/256, while the apex value 0.5 stays. Exact comparison
        // works because the values are copied unchanged from the literals above.
        for (float* t : {&v[i].u, &v[i].v}) {
          if (*t == 0.0f) *t = 0.00390625f;
          if (*t == 1.0f) *t = 0.99609375f;
        }
      }
      // The whole lower fan samples the single point (0, 0), which also overrides the inset just
      // applied to it.
      for (int32_t i = 6; i < 12; ++i) v[i].u = v[i].v = 0;
      break;
    }
    case 12:
    case 13: {
      // One cone takes 130 vertices: the apex and 129 rim points, the last repeating the first to
      // close the circle. Mode 12 adds a second cone below, hence 260.
      reserve(shapeMode_ == 12 ? 260 : 130);
      v = vertices_;
      Put(v[0], 0, 1, 0, 0.5f, 0.5f);
      for (int32_t k = 0; k <= 128; ++k) {
        // The division is done in integers, so rim angles are whole degrees: k = 1 gives 2, k = 3
        // gives 8, k = 32 gives 90 and k = 128 gives 360.
        const float a = static_cast<float>(360 * k / 128) * kRadiansPerDegree;
        const float c = platform::det::Cos(a), s = platform::det::Sin(a);
        Put(v[1 + k], c, 0, -s, (c + 1) / 2, (s + 1) / 2);
      }
      if (shapeMode_ == 12) {
        Put(v[130], 0, -1, 0, 0.5f, 0.5f);
        // The lower rim is the upper one in reverse, for outward winding: vertex 131 copies 129
        // and vertex 259 copies 1. The copy takes the whole vertex, so the target's own colour is
        // saved and put back.
        for (int32_t i = 0; i < 129; ++i) {
          const uint32_t colour = v[131 + i].colour;
          v[131 + i] = v[129 - i];
          v[131 + i].colour = colour;
        }
        for (int32_t i = 130; i < 260; ++i) v[i].u = v[i].v = 0;
      }
      break;
    }
    // Two squares cross at the origin, one in the XZ plane and one in the YZ plane, and both show
    // the same rectangle.
    case 16:
      reserve(8);
      v = vertices_;
      Put(v[0], -1, 0, -1, 0, 0), Put(v[1], 1, 0, -1, 0, 0), Put(v[2], 1, 0, 1, 0, 0), Put(v[3], -1, 0, 1, 0, 0);
      Put(v[4], 0, -1, -1, 0, 0), Put(v[5], 0, 1, -1, 0, 0), Put(v[6], 0, 1, 1, 0, 0), Put(v[7], 0, -1, 1, 0, 0);
      quadUv(v);
      quadUv(v + 4);
      break;
    default: break;
  }
  SetScale(scale_.x, scale_.y, scale_.z);
  return 1;
#endif
}

// Recovers the pixels from opposite corners 0 and 2, so it applies to layouts filled by quadUv; in
// modes 11 to 13 vertex 0 is an apex. Each output pointer may be null, and the casts drop any
// fraction.
int32_t CObject3D::GetSpriteRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
  if (!spriteTexture_) return 0;
  const float tw = static_cast<float>(spriteTexture_->GetWidth()), th = static_cast<float>(spriteTexture_->GetHeight());
  if (left) *left = static_cast<int32_t>(vertices_[0].u * tw);
  if (top) *top = static_cast<int32_t>(vertices_[0].v * th);
  if (right) *right = static_cast<int32_t>(vertices_[2].u * tw);
  if (bottom) *bottom = static_cast<int32_t>(vertices_[2].v * th);
  return 1;
}

// Sets the pivot from the sprite's size in pixels, centred unless a flag says otherwise. Later
// tests win, so right beats left and bottom beats top. A 64 x 32 sprite with only kAlignRight gets
// (64, 16, 0). Without a texture the node's pivot is kept and zero is returned.
Vector3 CObject3D::AlignSprite(Vector3* out, uint32_t flags) {
  Vector3 pivot{0, 0, 0};
  if (spriteTexture_) {
    const float w = (vertices_[1].u - vertices_[0].u) * static_cast<float>(spriteTexture_->GetWidth());
    const float h = (vertices_[3].v - vertices_[0].v) * static_cast<float>(spriteTexture_->GetHeight());
    float x = w / 2, y = h / 2;
    if (flags & kAlignLeft) x = 0;
    if (flags & kAlignRight) x = w;
    if (flags & kAlignTop) y = 0;
    if (flags & kAlignBottom) y = h;
    // The pivot has to lie in the plane of the quad: mode 1 runs its height along z, and mode 2
    // runs its width along y and its height along z.
    if (shapeMode_ == 1)
      pivot = {x, 0, y};
    else if (shapeMode_ == 2)
      pivot = {0, x, y};
    else
      pivot = {x, y, 0};
    SetPivot(pivot.x, pivot.y, pivot.z);
  }
  if (out) *out = pivot;
  return pivot;
}

// Keeps a copy cut to kDigitTextSize - 1 characters; null turns digit drawing off. The result is
// the earlier pointer, not the earlier text: if it points at digitBuffer_, it already shows the
// new characters.
const char* CObject3D::SetDigitText(const char* text, int32_t cellWidth) {
  const char* before = digitText_;
  cellWidth_ = cellWidth;
  if (!text) {
    digitText_ = nullptr;
    return before;
  }
  size_t n = std::min<size_t>(std::strlen(text), kDigitTextSize - 1);
  // The text may be a pointer this method returned before, which lies in digitBuffer_ itself, so
  // the copy must allow overlap.
  std::memmove(digitBuffer_, text, n);
  digitBuffer_[n] = 0;
  digitText_ = digitBuffer_;
  return before;
}

int32_t CObject3D::DrawShape(const Matrix& world) {
  if (!spriteTexture_) return 0;
  g_Graphics.SetRenderMode(1);
  spriteTexture_->DrawVertices(g_Graphics.GetDevice(), &world, vertices_, shapeMode_);
  return 1;
}

// Callers check spriteTexture_ first; there is no test here.
int32_t CObject3D::DrawSpriteQuad(const Matrix& world) {
  g_Graphics.SetRenderMode(2);
  spriteTexture_->DrawVertices(g_Graphics.GetDevice(), &world, vertices_, 0);
  return 1;
}

// When both meshes are present, the result is the second one's.
int32_t CObject3D::DrawMeshes(const Matrix& world, int32_t mode) {
  g_Graphics.SetRenderMode(mode);
  int32_t r = 0;
  if (mesh_) r = mesh_->Draw(g_Graphics.GetDevice(), &world);
  if (subMesh_) r = subMesh_->Draw(g_Graphics.GetDevice(), &world);
  return r;
}

// Returns -1 for a hidden node and 0 when there is nothing to draw. Digits come first, since
// DrawDigits gets a fresh world matrix for each cell through DrawAt. A mesh is preferred to a
// plain sprite, the reverse of DrawAt.
int32_t CObject3D::Draw() {
#if defined(VKE_VIEWER)
  if (!visible_) return -1;
#else
  if (!IsVisible()) return -1;
#endif
  if (digitText_) return DrawDigits(digitText_, cellWidth_, 0, 0, 0);
  Matrix world;
  GetWorldMatrix(&world);
#if !defined(VKE_VIEWER)
  if (flags_ & kNodeShapeSprite) return DrawShape(world);
#endif
  if (mesh_ || subMesh_) {
    int32_t mode = 0;
    // Wireframe wins over additive blending, and only the first mesh's texture 0 is asked about
    // blending.
    if (flags_ & kNodeWireframe) {
      mode = 3;
#if !defined(VKE_VIEWER)
    } else if (mesh_ && mesh_->GetTexture(0) && (mesh_->GetTexture(0)->GetFlags() & kTexBlendAdd)) {
      mode = 4;
#endif
    }
    return DrawMeshes(world, mode);
  }
  if (spriteTexture_) return DrawSpriteQuad(world);
  return 0;
}

int32_t CObject3D::DrawAt(float x, float y, float z) {
  if (!visible_) return -1;
  if (digitText_) return DrawDigits(digitText_, cellWidth_, x, y, z);
  Matrix world;
  GetWorldMatrixAt(&world, nullptr, x, y, z);
#if !defined(VKE_VIEWER)
  if (flags_ & kNodeShapeSprite) return DrawShape(world);
#endif
  if (spriteTexture_) return DrawSpriteQuad(world);
  if (mesh_ || subMesh_) return DrawMeshes(world, (flags_ & kNodeWireframe) ? 3 : 0);
  return 0;
}

// Draws one cell per character by moving the pivot and the texture rectangle, with x, y, z the
// same for all. With cellWidth 16 and pivot x 0, "12" draws pixels 16 to 32 at pivot x -16, then
// 32 to 48 at -32. Pivot and text are restored afterwards; the rectangle stays on the last cell
// drawn.
int32_t CObject3D::DrawDigits(const char* text, int32_t cellWidth, float x, float y, float z) {
  if (!text) return 0;
  const Vector3 pivot = GetPivot();
  // If the pointer stayed set, DrawAt would call DrawDigits again without end. The characters
  // remain readable through text meanwhile.
  char* digits = digitText_;
  // Cleared while the cells draw, so that each draws as a plain sprite.
  digitText_ = nullptr;
  const float c = static_cast<float>(cellWidth);
  Vector3 at = pivot;
  int32_t r = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') {
      at.x -= c;
      continue;
    }
    const int32_t n = DigitCell(*p);
    // An unknown character takes up no room, whereas a space moves on by one cell.
    if (n < 0) continue;
    SetSpriteRect(cellWidth * n, 0, cellWidth * (n + 1), 2 * cellWidth);
    at.x -= c;
    SetPivot(at.x, at.y, at.z);
    r = DrawAt(x, y, z);
  }
  digitText_ = digits;
  SetPivot(pivot.x, pivot.y, pivot.z);
  return r;
}

void CObject3D::SetBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  boxMin_ = {minX, minY, minZ};
  boxMax_ = {maxX, maxY, maxZ};
}

// Tests the box spanned by s and e, with s taken as the low corner. It is strict at the box's
// maximum and inclusive at its minimum: for a box from 0 to 1, a point at 0 hits and one at 1
// misses.
int32_t CObject3D::SpriteBoxTest(const Vector3& s, const Vector3& e) const {
  return boxMax_.x > s.x && boxMin_.x <= e.x && boxMax_.y > s.y && boxMin_.y <= e.y && boxMax_.z > s.z &&
                 boxMin_.z <= e.z
             ? 1
             : 0;
}

void CObject3D::SetRenderModeForTests() const {
#if defined(VKE_VIEWER)
  g_Graphics.SetRenderMode(spriteTexture_ ? 2 : 0);
#else
  g_Graphics.SetRenderMode((flags_ & kNodeShapeSprite) ? 1 : spriteTexture_ ? 2 : 0);
#endif
}

#if defined(VKE_VIEWER)
int32_t CObject3D::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                                  float ez) {
  if (!mesh_ && !spriteTexture_) return 0;
  SetRenderModeForTests();
  Matrix world, inverse;
  GetWorldMatrix(&world);
  GetInverseWorldMatrix(&inverse);
  Vector3 s{sx, sy, sz}, e{ex, ey, ez};
  platform::Vec3TransformCoord(&s, &s, &inverse);
  platform::Vec3TransformCoord(&e, &e, &inverse);
  if (!mesh_) return SpriteBoxTest(s, e);
  int32_t r = mesh_->HitTestSegment(point, normal, s.x, s.y, s.z, e.x, e.y, e.z);
  if (r && point) {
    // The normal is carried as the difference of two transformed points, which cancels the
    // translation; a scale of 2 doubles its length. It needs the point still in node space, so the
    // point is converted last.
    if (normal) {
      Vector3 tip, a, b;
      platform::Vec3Add(&tip, point, normal);
      platform::Vec3TransformCoord(&a, &tip, &world);
      platform::Vec3TransformCoord(&b, point, &world);
      platform::Vec3Subtract(normal, &a, &b);
    }
    platform::Vec3TransformCoord(point, point, &world);
  }
  return r;
}

int32_t CObject3D::HitTestPoint(float x, float y, float z) {
  return HitTestSegment(nullptr, nullptr, x, y, z, x, y, z);
}
#else
// Tests in node space and returns point and normal in world space by the present matrix. If the
// node moved from x = 0 to x = 5, a resting point at x = 3 starts at 3 and ends at -2 in node
// space, so the segment passes through the node.
int32_t CObject3D::HitTestMesh(Vector3* point, Vector3* normal, const Vector3& start, const Vector3& end,
                               int32_t skipBackFaces) {
  Matrix world, inverse;
  GetWorldMatrix(&world);
  GetInverseWorldMatrix(&inverse);
  // A node that saved its matrices last step is tested against the sweep of its own motion.
  Vector3 s, e;
  platform::Vec3TransformCoord(&s, &start, saved_ ? &SavedInverse() : &inverse);
  platform::Vec3TransformCoord(&e, &end, &inverse);
  if (!mesh_) return SpriteBoxTest(s, e);
  Vector3 lo, hi;
  mesh_->GetBoundingBox(&lo, &hi);
  // A cheap rejection before the triangle test. The ends are sorted first because either may be
  // the larger on an axis.
  if (!Overlaps(Min(s, e), Max(s, e), lo, hi)) return 0;
  int32_t r = mesh_->HitTestSegment(point, normal, s.x, s.y, s.z, e.x, e.y, e.z, skipBackFaces);
  if (r && point) {
    if (normal) {
      Vector3 tip, a, b;
      platform::Vec3Add(&tip, point, normal);
      platform::Vec3TransformCoord(&a, &tip, &world);
      platform::Vec3TransformCoord(&b, point, &world);
      platform::Vec3Subtract(normal, &a, &b);
    }
    platform::Vec3TransformCoord(point, point, &world);
  }
  return r;
}

int32_t CObject3D::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                                  float ez, int32_t skipBackFaces) {
  if (!mesh_ && !spriteTexture_) return 0;
  SetRenderModeForTests();
  return HitTestMesh(point, normal, Vector3{sx, sy, sz}, Vector3{ex, ey, ez}, skipBackFaces);
}

// The list holds pairs of start and end pointers and stops at a null start. A pair with a null end
// is skipped but keeps its index, so a hit on the third pair returns 2. Returns -1 for no hit, no
// mesh or no list.
int32_t CObject3D::HitTestSegmentList(Vector3* point, Vector3* normal, const Vector3* const* segments) {
  if (!mesh_ || !segments) return -1;
  g_Graphics.SetRenderMode(0);
  for (int32_t i = 0; segments[2 * i]; ++i) {
    const Vector3* end = segments[2 * i + 1];
    if (!end) continue;
    if (HitTestMesh(point, normal, *segments[2 * i], *end, 1)) return i;
  }
  return -1;
}

// A point is a segment of zero length.
int32_t CObject3D::HitTestPoint(float x, float y, float z) {
  return HitTestSegment(nullptr, nullptr, x, y, z, x, y, z, 0);
}

// Only two opposite corners go into node space, where they span a new axis-aligned box. A mesh is
// compared by its bounding box alone, not by its triangles.
int32_t CObject3D::HitTestBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  if (!mesh_ && !spriteTexture_) return 0;
  SetRenderModeForTests();
  Matrix inverse;
  GetInverseWorldMatrix(&inverse);
  Vector3 a{minX, minY, minZ}, b{maxX, maxY, maxZ};
  platform::Vec3TransformCoord(&a, &a, &inverse);
  platform::Vec3TransformCoord(&b, &b, &inverse);
  if (!mesh_) return SpriteBoxTest(a, b);
  Vector3 lo, hi;
  mesh_->GetBoundingBox(&lo, &hi);
  return Overlaps(Min(a, b), Max(a, b), lo, hi) ? 1 : 0;
}
#endif
