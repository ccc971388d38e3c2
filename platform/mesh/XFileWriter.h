#pragma once
// Writer of .x mesh files in the text encoding.
#include <string>

#include "platform/mesh/Mesh.h"

namespace platform {

// The mesh as one top-level Mesh object with what its vertex format holds (normals, vertex
// colours, texture coordinates) and a material list with inline materials and their texture
// file names. Numbers are written in the shortest form that reads back to the same float.
// False when a texture file name cannot be written as a string (it holds '"' or a line end).
bool WriteMeshToXText(const Mesh& mesh, std::string* out);

// WriteMeshToXText into a host path; the old file survives a failed write.
bool SaveMeshToXFile(const std::string& hostPath, const Mesh& mesh);

}  // namespace platform
