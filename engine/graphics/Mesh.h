#pragma once
// A .x mesh in the engine's vertex layout (position, normal, colour, one texture coordinate),
// with its materials and their textures, the bounding box and radius, one box per face for
// the segment test, and optionally a progressive mesh.
#include <cstdint>
#include <memory>

#include "engine/Build.h"
#include "engine/graphics/Texture.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/math/Math.h"

class CDataLink;

namespace platform {
class Mesh;
class ProgressiveMesh;
class GpuDevice;
}  // namespace platform

// Load flags; the other bits go on to the material textures.
constexpr uint32_t kMeshEnvironment = 0x10000;
constexpr uint32_t kMeshNoTextures = 0x20000;
constexpr uint32_t kMeshProgressive = 0x100000;
constexpr uint32_t kMeshPlainFile = 0x1000000;

class CMesh {
 public:
#if defined(VKE_VIEWER)
  static constexpr uint32_t kMaxMaterials = 16;
#else
  static constexpr uint32_t kMaxMaterials = 160;
#endif
  // Size of the heap block that holds a material's texture name.
  static constexpr size_t kTextureNameSize = 256;

  CMesh();
  ~CMesh();
  CMesh(const CMesh&) = delete;
  CMesh& operator=(const CMesh&) = delete;

  void Clear();
  void Release();
  // 1 loaded, 0 failed (one log line). The record must be empty.
  int32_t Load(CDataLink* archive, const char* name, int32_t id, uint32_t flags);
  int32_t LoadFile(const char* name, uint32_t flags);
  // The archive (or null for plain files) is where the material textures come from.
  int32_t LoadFromMemory(CDataLink* archive, const void* bytes, int32_t size, uint32_t flags);

  uint32_t GetMaterialCount() const { return materialCount_; }
  int32_t SetTexture(int32_t material, CTexture* texture);
  CTexture* GetTexture(int32_t material) const;
  // The game's build counts vertices; the viewer's counts faces. -1 without a mesh.
  int32_t GetVertexCount() const;
  // The max corner; min and max receive the corners when given.
  platform::Vector3 GetBoundingBox(platform::Vector3* min, platform::Vector3* max) const;
  float GetBoundingRadius() const { return radius_; }

  // In the mesh's own frame. 1 when the segment meets a face (the nearest crossing in *point,
  // the face's unit normal in *normal), 0 when it meets none or, with a normal asked for, when
  // the nearest face it meets is met from behind.
#if defined(VKE_VIEWER)
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez) const;
#else
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez, int32_t skipBackFaces) const;
#endif
  // Draws every material's subset with the world matrix (identity when null). 0 without a
  // mesh or a device, else 1.
  int32_t Draw(platform::GpuDevice* device, const platform::Matrix* world);

  // What the loader read, for tests and the viewer's operations.
  const platform::Mesh* GetMesh() const { return mesh_.get(); }
  const platform::ProgressiveMesh* GetProgressiveMesh() const { return progressive_.get(); }
  int32_t GetProgressiveVertexCount() const { return progressiveVertexCount_; }
  const platform::Material& GetMaterial(int32_t i) const { return materials_[i]; }
  const char* GetTextureName(int32_t i) const { return textureNames_[i]; }
  uint32_t GetLoadFlags() const { return loadFlags_; }
  // Per face: min x, y, z, max x, y, z; null without face boxes.
  const float* GetFaceBoxes() const { return faceBoxes_.get(); }
  CTexture& MaterialTexture(int32_t i) { return materialTextures_[i]; }
  // The mesh drawn in place of the mesh when set; null draws the mesh.
  void SetCurrentDetail(const platform::Mesh* mesh) { currentDetail_ = mesh; }

#if defined(VKE_VIEWER)
  // The viewer's own operations (ViewerMesh.cpp). SaveX writes a text .x file of positions and
  // texture coordinates: 0 saved, -1 without a mesh or when saving failed.
  int32_t SaveX(const char* path);
  // Asks the progressive mesh, when there is one, for that part of the vertex count; below the
  // full count the simplified level is what draws.
  void SetDetail(float ratio);
  // Moves every vertex by the matrix: 0 done, -1 without a mesh.
  int32_t Transform(platform::Matrix m);
  float GetRadius(float* out = nullptr) const;
  int32_t GetRequestedDetail() const { return requestedDetail_; }
#endif

  // Free for the owner of the record: the battle stores the unit definition of its model cache.
  int32_t userWord = 0;

 private:
  // Subset i of the mesh drawn now.
  void DrawSubset(platform::GpuDevice* device, uint32_t subset) const;

  std::unique_ptr<platform::Mesh> mesh_;
  std::unique_ptr<platform::ProgressiveMesh> progressive_;
  std::unique_ptr<platform::Mesh> detail_[4];
  const platform::Mesh* currentDetail_ = nullptr;
  platform::Material materials_[kMaxMaterials];
  CTexture materialTextures_[kMaxMaterials];
  CTexture* textures_[kMaxMaterials];
  char* textureNames_[kMaxMaterials];
  uint32_t materialCount_ = 0;
  int32_t vertexCount_ = 0;
  int32_t progressiveVertexCount_ = 0;
#if defined(VKE_VIEWER)
  // The vertex count last asked of the progressive mesh.
  int32_t requestedDetail_ = 0;
#endif
  std::unique_ptr<float[]> faceBoxes_;
  platform::Vector3 boxMin_{}, boxMax_{};
  float radius_ = 0;
  uint32_t loadFlags_ = 0;
};
