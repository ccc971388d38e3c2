#pragma once
// The scene node: one mesh (with an optional second mesh), a textured sprite of some shape, or
// a string of digit cells, placed by scale, pivot, rotation and position under an optional
// parent, with its bounds and its hit tests. Records such as units, effects and message
// windows begin with one.
#include <cstdint>

#include "engine/Build.h"
#include "engine/graphics/Texture.h"
#include "platform/math/Math.h"

class CMesh;
class CObject3D;

// One array of nodes under watch: told when a node in it may have changed its place, its parent
// or its bounds, so that a search index kept beside the array reads that node again, and when
// only its turn changed (its inverse matrix is then to be made again).
struct NodeWatch {
  uintptr_t begin = 0;
  uintptr_t bytes = 0;
  void (*changed)(const CObject3D* node) = nullptr;
  void (*turned)(const CObject3D* node) = nullptr;
};
extern NodeWatch g_NodeWatch;

// Node flags.
constexpr uint32_t kNodeShapeSprite = 0x40000;  // the sprite is drawn by its shape mode
constexpr uint32_t kNodeWireframe = 0x80000;

// Sprite alignment flags of CObject3D::AlignSprite (0 centres).
constexpr uint32_t kAlignLeft = 1, kAlignRight = 2, kAlignTop = 4, kAlignBottom = 8;

class CObject3D {
 public:
  static constexpr int32_t kMaxAncestors = 17;
  static constexpr int32_t kDigitTextSize = 256;

  CObject3D();
  ~CObject3D();
  // Copies own their vertex list: a heap block is duplicated, inline pointers stay inline.
  CObject3D(const CObject3D& other);
  CObject3D& operator=(const CObject3D& other);

  void Init();
  void Reset();

  // Meshes are not owned. A null mesh is ignored.
  void SetMesh(CMesh* mesh);
  void SetSubMesh(CMesh* mesh);
  CMesh* GetMesh() const { return mesh_; }
  CMesh* GetSubMesh() const { return subMesh_; }

  // Transform.
  void SetScale(float x, float y, float z);
  void SetPosition(float x, float y, float z);
  void SetPivot(float x, float y, float z);
  void SetRotation(float pitch, float yaw, float roll);
  void SetRoll(float roll) { SetRotation(0, 0, roll); }
  void SetDirection(float x, float y, float z) { direction_ = {x, y, z}; }
  void SetUpVector(float x, float y, float z) { up_ = {x, y, z}; }
  void SetSpeed(float speed) { speed_ = speed; }
  platform::Vector3 GetScale(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetPosition(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const {
    if (out) *out = position_;
    if (out2) *out2 = position_;
    return position_;
  }
  platform::Vector3 GetRotation(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetUpVector(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetPivot(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetWorldPosition(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetDirection(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) {
    if (parent_) return DirectionUnderParent(out, out2);
    if (out) *out = direction_;
    if (out2) *out2 = direction_;
    return direction_;
  }
  float GetSpeed(float* out = nullptr) const {
    if (out) *out = speed_;
    return speed_;
  }

  // Hierarchy: 0 accepted, 1 rejected (a chain of more than 17 ancestors, or a loop); a
  // rejected parent is left null.
  int32_t SetParent(CObject3D* parent);
  CObject3D* GetParent() const { return parent_; }
  int32_t HasAncestor(const CObject3D* node) const;
  int32_t SetVisible(int32_t visible);
  // The own flag ANDed with every ancestor's.
  int32_t IsVisible() const;
  int32_t GetOwnVisible() const { return visible_; }
#if defined(VKE_VIEWER)
  // The flags before.
  uint32_t AddFlags(uint32_t mask);
  uint32_t ClearFlags(uint32_t mask);
#else
  uint32_t AddFlags(uint32_t mask);
#endif
  uint32_t GetFlags() const { return flags_; }

  // Matrices.
  platform::Matrix* GetWorldMatrix(platform::Matrix* out);
  platform::Matrix* GetWorldMatrixAt(platform::Matrix* out, platform::Matrix* out2, float x, float y, float z);
  platform::Matrix* GetInverseWorldMatrix(platform::Matrix* out);
  // Leaves the inverse cache as GetInverseWorldMatrix does, without the copy (an inverse owed
  // to a parentless node's cache stays owed: paid later it has the same bits).
  void ReadInverseWorldMatrix() {
#if !defined(VKE_VIEWER)
    if (inverseValid_ && !parent_) return;
#endif
    platform::Matrix m;
    GetInverseWorldMatrix(&m);
  }
  platform::Vector3* LocalToWorld(platform::Vector3* out, float x, float y, float z);
  platform::Vector3* WorldToLocal(platform::Vector3* out, float x, float y, float z);
  void CacheMatrices();
  platform::Vector3* GetLocalMotion(platform::Vector3* out, float x, float y, float z);

  // Bounds.
  void UpdateBounds();
  platform::Vector3 GetBoundingBox(platform::Vector3* min, platform::Vector3* max) const;
  float GetRadius(float* out = nullptr) const;
  // 1 when the node may be on screen through the view matrix: within the cone (widened by k)
  // and nearer than the far distance, by its bounding radius.
  int32_t IsInView(const platform::Matrix* view, float coneFactor, float farDistance);

  // Sprites. A shape mode other than those listed builds nothing.
  int32_t SetSprite(CTexture* texture);
#if !defined(VKE_VIEWER)
  void SetSpriteShape(CTexture* texture, int32_t shapeMode);
#endif
  int32_t SetSpriteRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t GetSpriteRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
  // Channels below 0 are kept; the others are taken modulo 256. The new colour, or 0
  // without a texture.
  // Inline: the effects fade their sprites every step.
  uint32_t SetColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    if (!spriteTexture_) return 0;
    uint32_t c = vertices_[0].colour;
    // Each channel keeps to its own byte: a value beyond 255 must not spill into the next.
    auto put = [&c](int32_t value, int shift) {
      if (value < 0) return;
      c = (c & ~(0xFFu << shift)) | ((static_cast<uint32_t>(value) & 0xFFu) << shift);
    };
    put(a, 24);
    put(r, 16);
    put(g, 8);
    put(b, 0);
    // Read once: the stores could otherwise alias the count and the pointer.
    SpriteVertex* v = vertices_;
    for (int32_t i = 0, n = vertexCount_; i < n; ++i) v[i].colour = c;
    return c;
  }
  uint32_t GetColor(int32_t* r, int32_t* g, int32_t* b, int32_t* a) const {
    if (!spriteTexture_) return 0;
    const uint32_t c = vertices_[0].colour;
    if (a) *a = static_cast<int32_t>(c >> 24);
    if (r) *r = static_cast<int32_t>((c >> 16) & 0xFF);
    if (g) *g = static_cast<int32_t>((c >> 8) & 0xFF);
    if (b) *b = static_cast<int32_t>(c & 0xFF);
    return c;
  }
  platform::Vector3 AlignSprite(platform::Vector3* out, uint32_t flags);
  const char* SetDigitText(const char* text, int32_t cellWidth);
  CTexture* GetSpriteTexture() const { return spriteTexture_; }
  int32_t GetShapeMode() const { return shapeMode_; }
  const SpriteVertex* GetSpriteVertices() const { return vertices_; }
  int32_t GetSpriteVertexCount() const { return vertexCount_; }
  const char* GetDigitText() const { return digitText_; }

  // Drawing: -1 when hidden, 0 when nothing was drawn, else the last draw's result.
  int32_t Draw();
  int32_t DrawAt(float x, float y, float z);
  int32_t DrawDigits(const char* text, int32_t cellWidth, float x, float y, float z);

  // Hit tests; the segment and the box are in world space.
  void SetBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
#if defined(VKE_VIEWER)
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez);
#else
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez, int32_t skipBackFaces);
  // segments: start and end pointers in pairs, ended by a null start. The index of the first
  // segment that hits, or -1.
  int32_t HitTestSegmentList(platform::Vector3* point, platform::Vector3* normal,
                             const platform::Vector3* const* segments);
  int32_t HitTestBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
#endif
  int32_t HitTestPoint(float x, float y, float z);

  // Free for the record that embeds the node.
  int32_t userCounter = 0;
  int32_t userId = 0;

 private:
  void InvalidateMatrices() { localValid_ = inverseValid_ = 0; }
  void Moved() const {
    if (reinterpret_cast<uintptr_t>(this) - g_NodeWatch.begin < g_NodeWatch.bytes) g_NodeWatch.changed(this);
  }
  void Turned() const {
    if (reinterpret_cast<uintptr_t>(this) - g_NodeWatch.begin < g_NodeWatch.bytes && g_NodeWatch.turned)
      g_NodeWatch.turned(this);
  }
  const platform::Matrix& LocalMatrix();
  platform::Vector3 DirectionUnderParent(platform::Vector3* out, platform::Vector3* out2);
  // Inverts world, the node's world matrix now, into the inverse cache (kept when singular).
  const platform::Matrix& InverseOf(const platform::Matrix& world);
  // Pays the inverse of the saved matrix owed to the cache.
  void SettleInverse();
  // The inverse of the matrix saved at the last CacheMatrices.
  const platform::Matrix& SavedInverse();
  void FreeHeapVertices();
  void CopyFrom(const CObject3D& other);
  // The sprite's radius from its vertex list and the scale.
  void UpdateSpriteRadius();
  int32_t DrawMeshes(const platform::Matrix& world, int32_t mode);
  int32_t DrawSpriteQuad(const platform::Matrix& world);
  int32_t DrawShape(const platform::Matrix& world);
#if !defined(VKE_VIEWER)
  // Steps shared by the segment tests: the ends into the node's frame, the mesh test and the
  // results back into world space.
  int32_t HitTestMesh(platform::Vector3* point, platform::Vector3* normal, const platform::Vector3& start,
                      const platform::Vector3& end, int32_t skipBackFaces);
#endif
  int32_t SpriteBoxTest(const platform::Vector3& s, const platform::Vector3& e) const;
  void SetRenderModeForTests() const;

  CMesh* mesh_ = nullptr;
  CMesh* subMesh_ = nullptr;
  CTexture* spriteTexture_ = nullptr;
  platform::Matrix local_{};
  int32_t localValid_ = 0;
  platform::Matrix inverse_{};
  int32_t inverseValid_ = 0;
  platform::Matrix savedWorld_{};
  platform::Matrix savedInverse_{};
  int32_t saved_ = 0;
  // The inverse of savedWorld_ (invertible) is owed to inverse_ and to savedInverse_.
  int32_t inversePending_ = 0;
  int32_t savedInversePending_ = 0;
  SpriteVertex* vertices_ = nullptr;
  SpriteVertex inlineVertices_[4] = {};
  int32_t vertexCount_ = 4;
  platform::Vector3 boxMin_{}, boxMax_{};
  CObject3D* parent_ = nullptr;
  platform::Vector3 boundsMin_{}, boundsMax_{};
  float radius_ = 0;
  uint32_t flags_ = 0;
  int32_t shapeMode_ = 0;
  int32_t visible_ = 0;
  char digitBuffer_[kDigitTextSize] = {};
  char* digitText_ = nullptr;
  int32_t cellWidth_ = 0;
  platform::Vector3 scale_{1, 1, 1};
  platform::Vector3 position_{};
  platform::Vector3 direction_{0, 0, 1};
  platform::Vector3 up_{0, 1, 0};
  platform::Vector3 pivot_{};  // stored negated
  platform::Vector3 rotation_{};
  float speed_ = 0;
};

// Construct and destroy a node in place, for arrays of records that begin with one.
void Object3DElementCtor(void* node);
void Object3DElementDtor(void* node);
