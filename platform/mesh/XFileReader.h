#pragma once
// Reader of .x mesh files in the text, binary and compressed encodings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mesh/Mesh.h"

namespace platform {

// Reads every mesh of the file into one mesh: each mesh is moved by the matrices of the frames
// around it, polygons become triangle fans in file order, and the faces keep the materials of
// their mesh's material list (a mesh without one uses a shared white material appended at the
// end). A vertex that the normals list gives several different normals is split once per
// normal. Templates, animation, skin and unknown objects are skipped.
//
// The file is outside input: a bad count, index, length or structure fails the whole load
// and leaves *out empty. `why`, when given, receives a short reason for tests and tools.
// options: kMesh32Bit allows more than 65535 vertices.
bool LoadMeshFromX(const void* data, size_t size, uint32_t options, Mesh* out, std::string* why = nullptr);

}  // namespace platform
