// Fuzzes the .x reader in all three encodings, and the mesh operations and writer on whatever
// it accepts. A file that starts with the magic goes in as it is; otherwise the first byte
// picks an encoding and the rest is the body (compressed here for the compressed encodings,
// so the parser behind the decompressor sees arbitrary data too).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"

namespace {

void Put(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Chunks of up to 4 KiB, each deflated with the data before it as dictionary.
void AppendCompressed(std::vector<uint8_t>& out, const uint8_t* body, size_t size) {
  Put(out, static_cast<uint32_t>(size + 16), 4);
  for (size_t pos = 0; pos < size; pos += 4096) {
    size_t n = size - pos < 4096 ? size - pos : 4096;
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    size_t dict = pos < 32768 ? pos : 32768;
    if (dict) deflateSetDictionary(&z, body + pos - dict, static_cast<uInt>(dict));
    std::vector<uint8_t> packed(deflateBound(&z, n) + 16);
    z.next_in = const_cast<Bytef*>(body + pos);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    size_t got = z.total_out;
    deflateEnd(&z);
    if (got + 2 > 0xFFFF) return;
    Put(out, static_cast<uint32_t>(n), 2);
    Put(out, static_cast<uint32_t>(got + 2), 2);
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(got));
  }
}

void Exercise(const platform::Mesh& mesh) {
  platform::Mesh full;
  if (!mesh.CloneFvf(0, platform::kFvfMeshVertex, &full)) return;
  full.ComputeNormals();
  std::vector<uint32_t> adjacency = full.GenerateAdjacency(0.0f);
  (void)full.GetAttributeTable();
  if (full.GetNumFaces() <= 4096 && full.Validate(adjacency.data())) {
    platform::ProgressiveMesh pm;
    if (pm.Generate(full, adjacency.data(), 1)) pm.SetNumVertices(full.GetNumVertices() / 2);
  }
  // What the writer writes, the reader must read back the same.
  std::string text;
  if (platform::WriteMeshToXText(mesh, &text)) {
    platform::Mesh again;
    if (!platform::LoadMeshFromX(text.data(), text.size(), mesh.GetOptions(), &again) ||
        again.GetNumFaces() != mesh.GetNumFaces() || again.GetNumVertices() != mesh.GetNumVertices())
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file;
  if (size >= 4 && std::memcmp(data, "xof ", 4) == 0) {
    file.assign(data, data + size);
  } else if (size >= 1) {
    // 0 text, 1 and 2 binary, 3 to 5 compressed here, 6 and 7 raw chunk bytes.
    static const char* const kHeaders[] = {"xof 0303txt 0032", "xof 0303bin 0032", "xof 0303bin 0064",
                                           "xof 0303tzip0032", "xof 0303bzip0032", "xof 0303bzip0064",
                                           "xof 0303bzip0032", "xof 0303tzip0032"};
    uint8_t mode = data[0] % 8;
    file.assign(kHeaders[mode], kHeaders[mode] + 16);
    if (mode >= 3 && mode <= 5)
      AppendCompressed(file, data + 1, size - 1);
    else
      file.insert(file.end(), data + 1, data + size);
  }
  platform::Mesh mesh;
  if (platform::LoadMeshFromX(file.data(), file.size(), 0, &mesh)) Exercise(mesh);
  return 0;
}
