#pragma once
// The viewer's mesh operations on the mesh arrays themselves: saving as a text .x file,
// baking a matrix into the vertices, the box and radius, and the detail count.
#include <cstdint>
#include <vector>

#include "engine/Build.h"
#include "platform/math/Math.h"
#include "platform/mesh/Mesh.h"

#if defined(VKE_VIEWER)

// Writes positions and texture coordinates with the given materials (every material the file
// had, so no face refers to one the saved file lacks). A face whose material is not in the
// list is given the last one. Path in the callers' form (MapPath). False when nothing could
// be written; an existing file then stays as it was.
bool SaveViewerMesh(const platform::Mesh& mesh, const std::vector<platform::MeshMaterial>& materials, const char* path);

// Moves every vertex position by m, then recomputes the normals from the moved faces.
void TransformViewerMesh(platform::Mesh& mesh, const platform::Matrix& m);

// The box of every vertex position widened to hold the origin, and the longer of its two
// corner vectors.
void ViewerMeshBounds(const platform::Mesh& mesh, platform::Vector3* min, platform::Vector3* max, float* radius);

// The vertex count a detail ratio asks for (truncated; ratios outside 0 to 1 held in).
int32_t ViewerDetailCount(int32_t vertexCount, float ratio);

#endif
