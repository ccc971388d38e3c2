#pragma once
// Stand-ins for the mesh and scene-node records the map is built from, with the subset of
// their calls the map makes. They load and hit-test for real but draw nothing; the map reaches
// them only through the names MapMesh and MapNode.
#include <cstdint>
#include <vector>

#include "platform/math/Math.h"

class CDataLink;
class CTexture;
using MapTexture = CTexture;

// Vertex of a drawn mesh: position, normal, diffuse colour, texture coordinate (format 0x152).
struct MapVertex {
  platform::Vector3 position;
  platform::Vector3 normal;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(MapVertex) == 36);

class CMapMesh {
 public:
  CMapMesh() = default;
  CMapMesh(const CMapMesh&) = delete;
  CMapMesh& operator=(const CMapMesh&) = delete;
  int32_t Load(CDataLink* archive, const char* name, int32_t id, uint32_t flags);
  void Release();
  int32_t SetTexture(int32_t material, CTexture* texture);
  CTexture* GetTexture(int32_t material) const { return material == 0 ? texture_ : nullptr; }
  // The box max corner; the box always contains the origin.
  platform::Vector3 GetBoundingBox(platform::Vector3* min = nullptr, platform::Vector3* max = nullptr) const;
  int32_t GetVertexCount() const { return loaded_ ? static_cast<int32_t>(positions_.size()) : -1; }
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez, int32_t backFace) const;
  // 0 without a mesh, else 1.
  int32_t Draw(const platform::Matrix* world) const;

 private:
  bool loaded_ = false;
  std::vector<platform::Vector3> positions_;
  std::vector<uint32_t> indices_;
  std::vector<MapVertex> vertices_;
  std::vector<uint16_t> indices16_;
  platform::Vector3 min_{}, max_{};
  CTexture* texture_ = nullptr;
};

class CMapNode {
 public:
  CMapNode() = default;
  CMapNode(const CMapNode&) = delete;
  CMapNode& operator=(const CMapNode&) = delete;
  void Init() { *this = CMapNode{0}; }
  void Reset() { Init(); }
  void SetMesh(CMapMesh* mesh);
  CMapMesh* GetMesh() const { return mesh_; }
  void SetScale(float x, float y, float z);
  void SetPosition(float x, float y, float z);
  void SetPivot(float x, float y, float z);
  void SetRotation(float pitch, float yaw, float roll);
  platform::Vector3 GetScale(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetPosition(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetWorldPosition(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetPivot(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetRotation(platform::Vector3* out = nullptr, platform::Vector3* out2 = nullptr) const;
  platform::Vector3 GetBoundingBox(platform::Vector3* min = nullptr, platform::Vector3* max = nullptr) const;
  float GetRadius(float* out = nullptr) const;
  int32_t SetVisible(int32_t visible);
  int32_t IsVisible() const { return visible_; }
  void SetUserId(int32_t id) { userId_ = id; }
  int32_t GetUserId() const { return userId_; }
  int32_t SetSpriteShape(CTexture* texture, int32_t shape);
  int32_t GetShapeMode() const { return shape_; }
  CTexture* GetSpriteTexture() const { return sprite_; }
  uint32_t SetColor(int32_t r, int32_t g, int32_t b, int32_t a);
  uint32_t GetColor() const { return colour_; }
  platform::Matrix* GetWorldMatrix(platform::Matrix* out) const;
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez, int32_t backFace) const;
  // Pairs of start and end pointers, ended by a null start. The index of the first segment that
  // hits, -1 when none does or the node has no mesh.
  // -1 hidden, else what the mesh or sprite draw returns.
  int32_t Draw() const;
  // 1 when the node may be on screen: within the far distance and the view cone (cone factor
  // tan(fov / 2)), with a margin of 1.4142 x its radius.
  int32_t IsInView(const platform::Matrix* view, float cone, float far) const;
  int32_t HitTestSegmentList(platform::Vector3* point, platform::Vector3* normal,
                             const platform::Vector3* const* segments) const;

 private:
  explicit CMapNode(int) {}
  CMapNode& operator=(CMapNode&&) = default;
  void UpdateBounds();
  int32_t HitLocal(platform::Vector3* point, platform::Vector3* normal, const platform::Vector3& s,
                   const platform::Vector3& e, int32_t backFace) const;

  CMapMesh* mesh_ = nullptr;
  CTexture* sprite_ = nullptr;
  platform::Vector3 scale_{1, 1, 1}, position_{}, pivot_{}, rotation_{};
  platform::Vector3 boundsMin_{}, boundsMax_{};
  float radius_ = 0;
  int32_t visible_ = 0;
  int32_t userId_ = 0;
  int32_t shape_ = 0;
  uint32_t colour_ = 0xFFFFFFFF;
};

using MapMesh = CMapMesh;
using MapNode = CMapNode;
