#pragma once
// A triangle mesh in memory: vertices, indices, one attribute (material) id per face and the
// materials. It knows nothing of drawing: the graphics device reads the arrays and the
// attribute table and draws a subset from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/VertexFormat.h"
#include "platform/math/Math.h"

namespace platform {

// Mesh option: 32-bit indices (16-bit otherwise).
constexpr uint32_t kMesh32Bit = 0x001;

// Adjacency entry of an edge that no other face shares.
constexpr uint32_t kNoAdjacentFace = 0xFFFFFFFFu;

// The engine's vertex layout, 36 bytes. Every mesh stores its vertices this way; the format
// says which of the fields hold data (the others are zero, the colour white).
struct MeshVertex {
  Vector3 position;
  Vector3 normal;
  uint32_t diffuse;  // ARGB
  float u, v;
};
static_assert(sizeof(MeshVertex) == 36);

struct MeshColor {
  float r, g, b, a;
};

struct MeshMaterial {
  MeshColor diffuse{1.0f, 1.0f, 1.0f, 1.0f};
  MeshColor ambient{0.0f, 0.0f, 0.0f, 1.0f};
  MeshColor specular{0.0f, 0.0f, 0.0f, 1.0f};
  MeshColor emissive{0.0f, 0.0f, 0.0f, 1.0f};
  float power = 0.0f;
  std::string textureFilename;  // bytes as the file holds them (CP932); empty for none
};

// A run of consecutive faces with one attribute id, and the span of vertices they use.
struct AttributeRange {
  uint32_t attribId;
  uint32_t faceStart;
  uint32_t faceCount;
  uint32_t vertexStart;
  uint32_t vertexCount;
};

class Mesh {
 public:
  // Vertex count limit of a mesh with 16-bit indices; index 0xFFFF is never used.
  static constexpr uint32_t kMaxVertices16 = 0xFFFF;
  static constexpr uint32_t kMaxVertices32 = 0xFFFFFF;

  // Sizes the arrays: zero positions, zero normals, white vertices, no faces' indices set,
  // attributes 0, no materials. False (and the mesh left empty) when the vertex count does
  // not fit the index width or the format lacks a position.
  bool Create(uint32_t numFaces, uint32_t numVertices, uint32_t options, uint32_t fvf);
  void Clear();

  uint32_t GetFvf() const { return fvf_; }
  uint32_t GetOptions() const { return options_; }
  uint32_t GetNumVertices() const { return static_cast<uint32_t>(vertices_.size()); }
  uint32_t GetNumFaces() const { return numFaces_; }
  bool Uses32BitIndices() const { return (options_ & kMesh32Bit) != 0; }
  // Bytes a vertex of this format takes in the original layout (36 for 0x152, 20 for 0x102).
  uint32_t GetVertexSize() const { return FvfSize(fvf_); }
  static uint32_t FvfSize(uint32_t fvf);

  MeshVertex* Vertices() { return vertices_.data(); }
  const MeshVertex* Vertices() const { return vertices_.data(); }

  // Three indices per face, clockwise front faces. Exactly one of the two arrays is in use.
  uint32_t Index(size_t i) const { return Uses32BitIndices() ? indices32_[i] : indices16_[i]; }
  void SetIndex(size_t i, uint32_t v);
  const uint16_t* Indices16() const { return Uses32BitIndices() ? nullptr : indices16_.data(); }
  const uint32_t* Indices32() const { return Uses32BitIndices() ? indices32_.data() : nullptr; }
  const void* IndexData() const;
  uint32_t GetIndexSize() const { return Uses32BitIndices() ? 4 : 2; }

  // One attribute id per face. The mutable access marks the attribute table for rebuilding.
  uint32_t* Attributes() {
    tableDirty_ = true;
    return attributes_.data();
  }
  const uint32_t* Attributes() const { return attributes_.data(); }

  std::vector<MeshMaterial>& Materials() { return materials_; }
  const std::vector<MeshMaterial>& Materials() const { return materials_; }

  // Runs of faces with the same attribute id, in face order. Drawing subset i draws every
  // run whose id is i.
  const std::vector<AttributeRange>& GetAttributeTable() const;

  // A copy in another vertex format and index width. Fields the new format lacks are cleared
  // (normals to zero, colours to white, texture coordinates to zero); fields it gains start
  // that way too. False when the vertex count does not fit the new index width.
  bool CloneFvf(uint32_t options, uint32_t fvf, Mesh* out) const;

  // Vertex normals: the normalised sum of the (area-weighted) normals of the faces that use
  // each vertex index. Vertices that share a position but not an index are not merged. A
  // vertex no face uses gets a zero normal. False for a format without normals.
  bool ComputeNormals();

  // Three entries per face: the face across edge (i0,i1), (i1,i2) and (i2,i0), or
  // kNoAdjacentFace. Vertices whose positions differ by at most epsilon in every coordinate
  // count as one point. An edge shared by more than two faces pairs its first two.
  std::vector<uint32_t> GenerateAdjacency(float epsilon) const;

  // True for a mesh fit for simplification: indices in range, no face that repeats a vertex
  // index, and (when given) adjacency that is in range and symmetric.
  bool Validate(const uint32_t* adjacency, std::string* why = nullptr) const;

  // Bounding box of the vertex positions; both zero for a mesh without vertices.
  void GetBounds(Vector3* min, Vector3* max) const;

 private:
  std::vector<MeshVertex> vertices_;
  std::vector<uint16_t> indices16_;
  std::vector<uint32_t> indices32_;
  std::vector<uint32_t> attributes_;
  std::vector<MeshMaterial> materials_;
  uint32_t numFaces_ = 0;
  uint32_t options_ = 0;
  uint32_t fvf_ = 0;
  mutable std::vector<AttributeRange> table_;
  mutable bool tableDirty_ = true;
};

// Vertex colour of a material colour, channels clamped to 0..1.
uint32_t MeshColorToArgb(const MeshColor& c);
MeshColor ArgbToMeshColor(uint32_t argb);

}  // namespace platform
