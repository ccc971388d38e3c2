/*
 * Checks .x bytes by loading them with the platform's reader.
 */
#include <string>

#include "platform/mesh/XFileReader.h"

bool LoadsAsMesh(const uint8_t* data, size_t size, std::string* why) {
  platform::Mesh mesh;
  // A mesh that loads without faces fails too.
  return platform::LoadMeshFromX(data, size, 0, &mesh, why) && mesh.GetNumFaces() > 0;
}
