#pragma once
// A mesh whose level of detail is chosen by vertex count. Each level is simplified from the
// full mesh, subset by subset, so faces keep their materials; where there are several subsets
// their shared borders stay in place so no cracks open between them.
#include <cstdint>
#include <vector>

#include "platform/mesh/Mesh.h"

namespace platform {

class ProgressiveMesh {
 public:
  // From a mesh that passes Mesh::Validate. minVertices is the floor SetNumVertices keeps to
  // (at least 1). False for a mesh without faces or one that fails validation.
  bool Generate(const Mesh& mesh, const uint32_t* adjacency, uint32_t minVertices);
  void Clear();
  bool IsValid() const { return full_.GetNumFaces() > 0; }

  uint32_t GetMaxVertices() const { return full_.GetNumVertices(); }
  uint32_t GetMaxFaces() const { return full_.GetNumFaces(); }
  // The fewest vertices the simplifier reaches, never below the floor given to Generate.
  uint32_t GetMinVertices() const;
  uint32_t GetNumVertices() const { return current_.GetNumVertices(); }
  uint32_t GetNumFaces() const { return current_.GetNumFaces(); }

  // Chooses the level with at most n vertices (n held within the minimum and maximum), as
  // near to n as the simplifier gets. The full mesh is used for the maximum or more.
  void SetNumVertices(uint32_t n);

  // The mesh at the current level: vertices used by its faces only, materials of the full mesh.
  const Mesh& GetMesh() const { return current_; }

 private:
  // Simplifies every subset to about `ratio` of its indices into current_.
  void Simplify(float ratio, Mesh* out) const;

  Mesh full_;
  Mesh current_;
  // Vertices merged by position and texture coordinate: each vertex's welded id, and per
  // welded id its first vertex and position.
  std::vector<uint32_t> welded_;
  std::vector<uint32_t> weldedVertex_;
  std::vector<Vector3> weldedPositions_;
  uint32_t floor_ = 1;
  mutable uint32_t minVertices_ = 0;  // 0 until first asked
};

}  // namespace platform
