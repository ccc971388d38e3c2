/*
 * Works on a mesh's vertex and attribute arrays for the viewer build. Saving edits a clone, so the
 * caller's mesh stays as it was; transforming changes the mesh in place; the bounds and the detail
 * count only read their input.
 */
#include "engine/graphics/ViewerMeshOps.h"

#if defined(VKE_VIEWER)

#include <cmath>

#include "platform/mesh/XFileWriter.h"
#include "platform/system/Path.h"

bool SaveViewerMesh(const platform::Mesh& mesh, const std::vector<platform::MeshMaterial>& materials,
                    const char* path) {
  if (!path || !*path) return false;
  platform::Mesh clone;
  if (!mesh.CloneFvf(mesh.GetOptions(), platform::kFvfPositionTex, &clone)) return false;
  clone.Materials() = materials;
  // At least one material must exist: with none, size() - 1 would wrap and no face index would be
  // clamped.
  if (clone.Materials().empty()) clone.Materials().push_back(platform::MeshMaterial{});
  const uint32_t last = static_cast<uint32_t>(clone.Materials().size() - 1);
  uint32_t* attributes = clone.Attributes();
  for (uint32_t f = 0; f < clone.GetNumFaces(); ++f)
    if (attributes[f] > last) attributes[f] = last;
  return platform::SaveMeshToXFile(platform::MapPath(path), clone);
}

void TransformViewerMesh(platform::Mesh& mesh, const platform::Matrix& m) {
  platform::MeshVertex* v = mesh.Vertices();
  for (uint32_t i = 0; i < mesh.GetNumVertices(); ++i) {
    // The source is copied because the result is written over it.
    platform::Vector3 p = v[i].position;
    platform::Vec3TransformCoord(&v[i].position, &p, &m);
  }
  mesh.ComputeNormals();
}

void ViewerMeshBounds(const platform::Mesh& mesh, platform::Vector3* min, platform::Vector3* max, float* radius) {
  // Starting from zero gives an empty mesh a zero box and radius.
  platform::Vector3 lo{0, 0, 0}, hi{0, 0, 0};
  const platform::MeshVertex* v = mesh.Vertices();
  for (uint32_t i = 0; i < mesh.GetNumVertices(); ++i) {
    const platform::Vector3& p = v[i].position;
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  if (min) *min = lo;
  if (max) *max = hi;
  if (radius) *radius = std::fmax(platform::Vec3Length(&lo), platform::Vec3Length(&hi));
}

int32_t ViewerDetailCount(int32_t vertexCount, float ratio) {
  if (!(ratio > 0)) ratio = 0;  // NaN too
  if (ratio > 1) ratio = 1;
  // Rounds toward zero: 101 vertices at 0.5 give 50.
  return static_cast<int32_t>(static_cast<float>(vertexCount) * ratio);
}

#endif
