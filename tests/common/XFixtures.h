#pragma once
// .x files written by the tests: hand-made text meshes, a cube in every encoding as exporters
// write it, a mesh whose faces share no vertex, and files that must fail.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/math/Math.h"

namespace vketest {

struct XMaterial {
  float r = 1, g = 1, b = 1, a = 1;
  std::string texture;  // empty for none
};

// A text .x file of one mesh: triangles by vertex index, one material index per face (the
// material list left out when there are no materials).
std::string TextX(const std::vector<platform::Vector3>& positions, const std::vector<std::vector<int>>& faces,
                  const std::vector<XMaterial>& materials = {}, const std::vector<int>& faceMaterials = {},
                  const std::vector<platform::Vector2>& uvs = {});

// The cube (lo..hi)^3 as 12 triangles, clockwise seen from outside.
std::string CubeX(float lo, float hi, const std::vector<XMaterial>& materials = {});

// A binary .x token stream, built token by token.
class BinaryX {
 public:
  explicit BinaryX(bool doubles);
  BinaryX& Tok(uint16_t t);
  BinaryX& Name(const std::string& n);
  // The terminator written as a 32-bit word, as some writers do.
  BinaryX& String(const std::string& v);
  BinaryX& Int(uint32_t v);
  BinaryX& Guid();
  BinaryX& Ints(std::initializer_list<uint32_t> v) { return Ints(std::vector<uint32_t>(v)); }
  BinaryX& Ints(const std::vector<uint32_t>& v);
  BinaryX& Floats(std::initializer_list<double> v) { return Floats(std::vector<double>(v)); }
  BinaryX& Floats(const std::vector<double>& v);
  BinaryX& Open() { return Tok(0x0A); }
  BinaryX& Close() { return Tok(0x0B); }
  const std::string& str() const { return s_; }

 private:
  BinaryX& Put(uint64_t v, int n);
  bool doubles_;
  std::string s_;
};

// The compressed encoding of a text or binary file: its header with the encoding changed, the
// total size, then chunks of at most `chunk` bytes, each deflated with the data before it as
// dictionary.
std::string CompressX(const std::string& file, size_t chunk);

enum class XEncoding { Text, Binary32, Binary64, CompressedText, CompressedBinary };
inline constexpr XEncoding kXEncodings[] = {XEncoding::Text, XEncoding::Binary32, XEncoding::Binary64,
                                            XEncoding::CompressedText, XEncoding::CompressedBinary};
const char* XEncodingName(XEncoding e);

// A cube of side 2 around the origin as exporters write it: templates declared, an object the
// reader skips, a material declared at the top and referenced by name, a frame turning y into z
// around a frame of its own, 24 vertices in 6 quads (12 triangles) with normals, texture
// coordinates and vertex colours, and a second material with a texture for the last two quads.
std::string ExportedCubeX(XEncoding encoding);
inline constexpr uint32_t kExportedCubeFaces = 12;
inline constexpr float kExportedCubeDiffuse = 0.625f;  // of the referenced material
inline constexpr float kExportedCubePower = 96.5f;
inline constexpr const char* kExportedCubeTexture = "cube.bmp";

// An n x n grid of quads whose triangles share no vertex, as some exporters write every face:
// 2 n^2 faces, 6 n^2 vertices, two materials (left and right half).
std::string SplitGridX(int n);

struct XFixture {
  std::string name;
  std::string bytes;
  uint32_t faces;
};
// Files every reader must take: the exported cube in each encoding and the split grid.
std::vector<XFixture> GoodXFiles();

struct BadXFixture {
  std::string name;
  std::string bytes;
  const char* why;  // the reader's reason
};
// Files that must fail cleanly: skin weights past the vertices, deflate data that is no deflate
// stream, a compressed file cut short.
std::vector<BadXFixture> BadXFiles();

}  // namespace vketest
