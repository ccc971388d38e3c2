/*
 * Builds .x model files in memory, as strings, for tests that read them. TextX writes a plain mesh
 * from lists, which CubeX and SplitGridX fill. The exported cube starts as the number lists of
 * MakeCube, which CubeText or CubeBinary then writes, so its encodings carry the same model.
 * CubeBinary chains its tokens through BinaryX, and CompressX packs a finished file of either kind
 * into deflate chunks. GoodXFiles pairs files with their face counts, BadXFiles pairs broken ones
 * with a phrase for the fault.
 */
#include "tests/common/XFixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vketest {

// Faces may have any number of corners. With no materials the material list is left out, and with
// no uvs the texture coordinates are. The indices and the number of uvs are written as given,
// unchecked, so they must fit the positions.
std::string TextX(const std::vector<platform::Vector3>& positions, const std::vector<std::vector<int>>& faces,
                  const std::vector<XMaterial>& materials, const std::vector<int>& faceMaterials,
                  const std::vector<platform::Vector2>& uvs) {
  std::string s = "xof 0303txt 0032\nMesh {\n";
  char line[256];
  s += std::to_string(positions.size()) + ";\n";
  for (size_t i = 0; i < positions.size(); ++i) {
    // Each number ends with ';', then ',' joins the vertex to the next and a second ';' closes the
    // list: a last vertex at the origin reads "0.000000;0.000000;0.000000;;".
    std::snprintf(line, sizeof line, "%.6f;%.6f;%.6f;%s\n", positions[i].x, positions[i].y, positions[i].z,
                  i + 1 < positions.size() ? "," : ";");
    s += line;
  }
  s += std::to_string(faces.size()) + ";\n";
  for (size_t f = 0; f < faces.size(); ++f) {
    s += std::to_string(faces[f].size()) + ";";
    // Indices are joined by ',' with no ';' of their own, so a lone triangle becomes "3;0,1,2;;".
    for (size_t k = 0; k < faces[f].size(); ++k)
      s += std::to_string(faces[f][k]) + (k + 1 < faces[f].size() ? "," : "");
    s += f + 1 < faces.size() ? ";,\n" : ";;\n";
  }
  if (!materials.empty()) {
    s += "MeshMaterialList {\n" + std::to_string(materials.size()) + ";\n" + std::to_string(faces.size()) + ";\n";
    for (size_t f = 0; f < faces.size(); ++f) {
      // Faces beyond the end of faceMaterials take material 0, so a caller with one material can
      // pass no list.
      int m = f < faceMaterials.size() ? faceMaterials[f] : 0;
      s += std::to_string(m) + (f + 1 < faces.size() ? ",\n" : ";;\n");
    }
    for (const XMaterial& m : materials) {
      std::snprintf(line, sizeof line, "Material {\n%.6f;%.6f;%.6f;%.6f;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n", m.r,
                    m.g, m.b, m.a);
      s += line;
      if (!m.texture.empty()) s += "TextureFilename {\n\"" + m.texture + "\";\n}\n";
      s += "}\n";
    }
    s += "}\n";
  }
  if (!uvs.empty()) {
    s += "MeshTextureCoords {\n" + std::to_string(uvs.size()) + ";\n";
    for (size_t i = 0; i < uvs.size(); ++i) {
      std::snprintf(line, sizeof line, "%.6f;%.6f;%s\n", uvs[i].x, uvs[i].y, i + 1 < uvs.size() ? "," : ";");
      s += line;
    }
    s += "}\n";
  }
  s += "}\n";
  return s;
}

namespace {

// The corners of a cube by index (x in bit 0, y in bit 1, z in bit 2) and its six faces, each
// clockwise seen from outside, with their outward normals.
const int kCubeQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
// Row f is the outward normal of row f in kCubeQuads, so the two tables must keep the same order:
// row 4 points to -x, and its corners 0, 4, 6, 2 all have bit 0 clear.
const float kCubeNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};

}  // namespace

// Each quad is split along its first diagonal, which keeps the winding: {0, 2, 3, 1} gives 0, 2, 3
// and 0, 3, 1. lo must be below hi, since swapping them mirrors the cube and turns its faces
// inwards.
std::string CubeX(float lo, float hi, const std::vector<XMaterial>& materials) {
  std::vector<platform::Vector3> p;
  for (int i = 0; i < 8; ++i) p.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
  std::vector<std::vector<int>> tris;
  for (const auto& q : kCubeQuads) {
    tris.push_back({q[0], q[1], q[2]});
    tris.push_back({q[0], q[2], q[3]});
  }
  return TextX(p, tris, materials);
}

// The header is exactly 16 bytes, and its last four digits announce the float width that Floats
// must then write.
BinaryX::BinaryX(bool doubles) : doubles_(doubles) { s_ = doubles ? "xof 0303bin 0064" : "xof 0303bin 0032"; }

BinaryX& BinaryX::Tok(uint16_t t) { return Put(t, 2); }

BinaryX& BinaryX::Name(const std::string& n) {
  Tok(1).Put(n.size(), 4);
  s_ += n;
  return *this;
}

// The closing separator takes four bytes here, not the two of a token written by Tok.
BinaryX& BinaryX::String(const std::string& v) {
  Tok(2).Put(v.size(), 4);
  s_ += v;
  return Put(0x14, 4);
}

BinaryX& BinaryX::Int(uint32_t v) { return Tok(3).Put(v, 4); }

// No length is written, since a GUID is always 16 bytes.
BinaryX& BinaryX::Guid() {
  Tok(5);
  s_ += std::string(16, '\x11');
  return *this;
}

BinaryX& BinaryX::Ints(const std::vector<uint32_t>& v) {
  Tok(6).Put(v.size(), 4);
  for (uint32_t x : v) Put(x, 4);
  return *this;
}

// One token and one count cover the whole list. The bits are copied out through memcpy so that Put
// can write them in a fixed byte order: 1.0 as a 32-bit float is 0x3F800000 and goes out as 00 00
// 80 3F.
BinaryX& BinaryX::Floats(const std::vector<double>& v) {
  Tok(7).Put(v.size(), 4);
  for (double x : v) {
    if (doubles_) {
      uint64_t u;
      std::memcpy(&u, &x, 8);
      Put(u, 8);
    } else {
      float f = static_cast<float>(x);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      Put(u, 4);
    }
  }
  return *this;
}

// Appends the low n bytes of v, lowest first whatever the host's byte order: Put(0x0102, 2) adds
// 02 01. Higher bytes are dropped.
BinaryX& BinaryX::Put(uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  return *this;
}

// After the 16-byte header, with its format word changed, come the unpacked size in four bytes
// (header included) and the chunks. Each chunk has its unpacked size, its packed size, "CK" and a
// raw deflate stream. The file must hold a full header, chunk must not be 0 or the loop never
// advances, and both chunk sizes must fit in 16 bits.
std::string CompressX(const std::string& file, size_t chunk) {
  std::string out = file.substr(0, 16);
  out.replace(8, 4, file.compare(8, 4, "txt ") == 0 ? "tzip" : "bzip");
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<uint32_t>(file.size()), 4);
  for (size_t pos = 16; pos < file.size(); pos += chunk) {
    size_t n = std::min(chunk, file.size() - pos);
    z_stream z{};
    // Negative window bits give raw deflate, without the zlib header and checksum.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Each chunk is a stream of its own but may refer back to the data before it, up to deflate's
    // 32 KB window. The header never counts: with chunks of 512 the second starts at 528 and gets
    // 512 bytes of dictionary, the first none. A reader must keep its earlier output to unpack the
    // later chunks.
    size_t dict = std::min<size_t>(pos - 16, 32768);
    if (dict) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(file.data() + pos - dict), dict);
    // Room for the worst case, so that the single deflate call with Z_FINISH can end the stream.
    std::string packed(deflateBound(&z, n) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + pos));
    z.avail_in = n;
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = packed.size();
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    put(static_cast<uint32_t>(n), 2);
    // The packed size counts the two bytes of "CK" as well.
    put(static_cast<uint32_t>(packed.size() + 2), 2);
    out += "CK" + packed;
  }
  return out;
}

const char* XEncodingName(XEncoding e) {
  switch (e) {
    case XEncoding::Text: return "text";
    case XEncoding::Binary32: return "binary, 32-bit floats";
    case XEncoding::Binary64: return "binary, 64-bit floats";
    case XEncoding::CompressedText: return "compressed text";
    case XEncoding::CompressedBinary: return "compressed binary";
  }
  return "?";
}

namespace {

// The exported cube's data, written by either encoding below.
struct Cube {
  // Flat lists: three numbers per position and normal, two per uv. Positions and uvs go by vertex,
  // normals by face.
  std::vector<double> positions, normals, uvs;
  std::vector<uint32_t> quads;         // count, then 4; a, b, c, d per quad
  std::vector<uint32_t> normalQuads;   // the same for the normal indices
  std::vector<double> colours;         // r, g, b, a per vertex
  std::vector<uint32_t> materialList;  // materials, faces, then one index per quad
  std::vector<double> skin, paint;     // diffuse rgba, power, specular rgb, emissive rgb
  // Sixteen numbers row by row, for row vectors, with the translation in the last row.
  std::vector<double> rootMatrix, boxMatrix;
};

// Faces share no vertices, so each corner can have its own uv and colour: 6 faces of 4 give 24
// vertices, and corner k of face f is vertex f * 4 + k. The normals are indexed apart, all four
// corners of a face naming its one normal.
Cube MakeCube() {
  Cube c;
  c.quads.push_back(6);
  c.normalQuads.push_back(6);
  for (int f = 0; f < 6; ++f) {
    c.quads.push_back(4);
    c.normalQuads.push_back(4);
    for (int k = 0; k < 4; ++k) {
      int corner = kCubeQuads[f][k];
      // Corner 6 is binary 110: x clear, y and z set, so it lies at (-1, 1, 1).
      for (int axis = 0; axis < 3; ++axis) c.positions.push_back(corner & (1 << axis) ? 1.0 : -1.0);
      // Corners 0 to 3 get (0, 1), (0, 0), (1, 0) and (1, 1), the whole texture once per face.
      c.uvs.push_back(k == 2 || k == 3 ? 1.0 : 0.0);
      c.uvs.push_back(k == 1 || k == 2 ? 0.0 : 1.0);
      const uint32_t v = static_cast<uint32_t>(f * 4 + k);
      // The full channel moves on with each vertex: vertex 4 leaves remainder 1 and is green,
      // (0.25, 1, 0.25, 1).
      c.colours.insert(c.colours.end(),
                       {v % 3 == 0 ? 1.0 : 0.25, v % 3 == 1 ? 1.0 : 0.25, v % 3 == 2 ? 1.0 : 0.25, 1.0});
      c.quads.push_back(v);
      c.normalQuads.push_back(static_cast<uint32_t>(f));
    }
    for (float n : kCubeNormals[f]) c.normals.push_back(n);
  }
  // Quads 0 to 3 use the first material, and 4 and 5, the two x sides, the second.
  c.materialList = {2, 6, 0, 0, 0, 0, 1, 1};
  c.skin = {
      kExportedCubeDiffuse, kExportedCubeDiffuse, kExportedCubeDiffuse, 1, kExportedCubePower, 0.5, 0.5, 0.5, 0, 0, 0};
  c.paint = {0.25, 0.5, 0.75, 1, 8, 0, 0, 0, 0.125, 0, 0};
  // A quarter turn about x takes y into z; the inner frame leaves the cube where it is.
  c.rootMatrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  c.boxMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return c;
}

// Numbers as a text file lists them: each group of `width` ends with ';', groups are joined by
// ',' and the list ends with ';' again.
std::string TextList(const std::vector<double>& v, size_t width) {
  std::string s;
  char n[32];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(n, sizeof n, "%.6f;", v[i]);
    s += n;
    // The size of v must be a multiple of width, or the last group and the list stay unclosed.
    if ((i + 1) % width == 0) s += i + 1 < v.size() ? ",\n" : ";\n";
  }
  return s;
}

std::string TextFaces(const std::vector<uint32_t>& faces) {
  std::string s = std::to_string(faces[0]) + ";\n";
  // The step skips a face's count and its indices, so quads start at 1, 6, 11 and so on. The last
  // of six starts at 26, and 26 + 4 + 1 reaches the size, 31, which closes the list.
  for (size_t at = 1; at < faces.size(); at += faces[at] + 1) {
    s += std::to_string(faces[at]) + ";";
    for (uint32_t k = 0; k < faces[at]; ++k) s += std::to_string(faces[at + 1 + k]) + (k + 1 < faces[at] ? "," : "");
    s += at + faces[at] + 1 < faces.size() ? ";,\n" : ";;\n";
  }
  return s;
}

std::string TextMaterialBody(const std::vector<double>& m) {
  char s[256];
  std::snprintf(s, sizeof s, "%.6f;%.6f;%.6f;%.6f;;\n%.6f;\n%.6f;%.6f;%.6f;;\n%.6f;%.6f;%.6f;;\n", m[0], m[1], m[2],
                m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]);
  return s;
}

// The first material stands at the top of the file and the mesh only refers to it by name, while
// the second is written inside the list. Their order there must match the indices in materialList.
std::string CubeText(const Cube& c) {
  std::string s = "xof 0303txt 0032\n";
  s += "template SceneInfo {\n <5a0c6e12-3b44-4c1d-9e2f-7d18a3c9b001>\n DWORD frames;\n}\n\n";
  s += "SceneInfo {\n 24;\n}\n\n";
  s += "Material CubeSkin {\n" + TextMaterialBody(c.skin) + "}\n\n";
  s += "Frame Root {\n FrameTransformMatrix {\n" + TextList(c.rootMatrix, 16) + " }\n";
  s += " Frame Box {\n  FrameTransformMatrix {\n" + TextList(c.boxMatrix, 16) + "  }\n";
  s += "  Mesh Box {\n" + std::to_string(c.positions.size() / 3) + ";\n" + TextList(c.positions, 3);
  s += TextFaces(c.quads);
  s += "   MeshNormals {\n" + std::to_string(c.normals.size() / 3) + ";\n" + TextList(c.normals, 3) +
       TextFaces(c.normalQuads) + "   }\n";
  s += "   MeshTextureCoords {\n" + std::to_string(c.uvs.size() / 2) + ";\n" + TextList(c.uvs, 2) + "   }\n";
  s += "   MeshVertexColors {\n" + std::to_string(c.colours.size() / 4) + ";\n";
  char n[32];
  // Each entry names its vertex first; vertex 0 reads "0;1.000000;0.250000;0.250000;1.000000;;,".
  for (size_t v = 0; v < c.colours.size() / 4; ++v) {
    s += std::to_string(v) + ";";
    for (int k = 0; k < 4; ++k) {
      std::snprintf(n, sizeof n, "%.6f;", c.colours[v * 4 + k]);
      s += n;
    }
    s += v + 1 < c.colours.size() / 4 ? ";,\n" : ";;\n";
  }
  s += "   }\n";
  s +=
      "   MeshMaterialList {\n" + std::to_string(c.materialList[0]) + ";\n" + std::to_string(c.materialList[1]) + ";\n";
  for (size_t i = 2; i < c.materialList.size(); ++i)
    s += std::to_string(c.materialList[i]) + (i + 1 < c.materialList.size() ? ",\n" : ";;\n");
  s += "    { CubeSkin }\n";
  s += "    Material Painted {\n" + TextMaterialBody(c.paint) + "     TextureFilename {\n      \"" +
       kExportedCubeTexture + "\";\n     }\n    }\n";
  s += "   }\n  }\n }\n}\n";
  return s;
}

// Follows CubeText object by object, so a change to one belongs in the other. Lists carry their
// own counts and need no separators between their numbers.
std::string CubeBinary(const Cube& c, bool doubles) {
  BinaryX b(doubles);
  b.Tok(0x1F).Name("SceneInfo").Open().Guid().Tok(0x29).Name("frames").Tok(0x14).Close();
  b.Name("SceneInfo").Open().Ints({24}).Close();
  b.Name("Material").Name("CubeSkin").Open().Floats(c.skin).Close();
  b.Name("Frame").Name("Root").Open().Name("FrameTransformMatrix").Open().Floats(c.rootMatrix).Close();
  b.Name("Frame").Name("Box").Open().Name("FrameTransformMatrix").Open().Floats(c.boxMatrix).Close();
  // The vertex count is a single integer token here, but a list of one for the normals and uvs
  // below, so a reader meets both forms.
  b.Name("Mesh").Name("Box").Open().Int(static_cast<uint32_t>(c.positions.size() / 3)).Floats(c.positions);
  b.Ints(c.quads);
  b.Name("MeshNormals").Open().Ints({static_cast<uint32_t>(c.normals.size() / 3)}).Floats(c.normals);
  b.Ints(c.normalQuads).Close();
  b.Name("MeshTextureCoords").Open().Ints({static_cast<uint32_t>(c.uvs.size() / 2)}).Floats(c.uvs).Close();
  b.Name("MeshVertexColors").Open().Ints({static_cast<uint32_t>(c.colours.size() / 4)});
  for (size_t v = 0; v < c.colours.size() / 4; ++v)
    b.Ints({static_cast<uint32_t>(v)})
        .Floats(std::vector<double>(c.colours.begin() + v * 4, c.colours.begin() + v * 4 + 4));
  b.Close();
  b.Name("MeshMaterialList").Open().Ints(c.materialList).Open().Name("CubeSkin").Close();
  b.Name("Material").Name("Painted").Open().Floats(c.paint);
  b.Name("TextureFilename").Open().String(kExportedCubeTexture).Close().Close();
  // Closes the material list, the mesh, the inner frame and the root frame.
  b.Close().Close().Close().Close();
  return b.str();
}

}  // namespace

std::string ExportedCubeX(XEncoding encoding) {
  const Cube c = MakeCube();
  switch (encoding) {
    case XEncoding::Text: return CubeText(c);
    case XEncoding::Binary32: return CubeBinary(c, false);
    case XEncoding::Binary64: return CubeBinary(c, true);
    // Chunks of 512 bytes split the cube into several, so reading it depends on the dictionary
    // carried between chunks.
    case XEncoding::CompressedText: return CompressX(CubeText(c), 512);
    case XEncoding::CompressedBinary: return CompressX(CubeBinary(c, false), 512);
  }
  return {};
}

// Every cell brings six vertices of its own, none shared. Those at one grid point are exactly
// equal, as the height depends on x and z alone: n = 20 writes 2400 vertices at 441 different
// points.
std::string SplitGridX(int n) {
  std::vector<platform::Vector3> p;
  std::vector<std::vector<int>> faces;
  std::vector<int> materials;
  auto at = [](int x, int z) {
    return platform::Vector3{static_cast<float>(x), 0.1f * std::sin(static_cast<float>(x * z)), static_cast<float>(z)};
  };
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      const platform::Vector3 a = at(x, z), b = at(x + 1, z), c = at(x, z + 1), d = at(x + 1, z + 1);
      const int first = static_cast<int>(p.size());
      // Both triangles are wound to face +y, by the same clockwise rule as the cube.
      p.insert(p.end(), {a, c, b, b, c, d});
      faces.push_back({first, first + 1, first + 2});
      faces.push_back({first + 3, first + 4, first + 5});
      // The left half takes material 0. An odd n gives the extra column to material 1: n = 5
      // splits into 2 and 3.
      materials.push_back(x < n / 2 ? 0 : 1);
      materials.push_back(x < n / 2 ? 0 : 1);
    }
  return TextX(p, faces, {XMaterial{}, XMaterial{0.5f, 0.5f, 0.5f, 1, ""}}, materials);
}

std::vector<XFixture> GoodXFiles() {
  std::vector<XFixture> files;
  for (XEncoding e : kXEncodings)
    files.push_back({std::string("cube, ") + XEncodingName(e), ExportedCubeX(e), kExportedCubeFaces});
  files.push_back({"split grid", SplitGridX(20), 2 * 20 * 20});
  return files;
}

std::vector<BadXFixture> BadXFiles() {
  std::vector<BadXFixture> files;
  // The mesh has vertices 0 to 2 and the one weight names vertex 3, the first index past the end.
  files.push_back({"skin weights past the vertices",
                   "xof 0303txt 0032\nMesh { 3; 0;0;0;, 0;1;0;, 1;1;0;; 1; 3;0,1,2;;\n"
                   " SkinWeights { \"bone\"; 1; 3; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n",
                   "skin weight past the vertices"});
  std::string packed = ExportedCubeX(XEncoding::CompressedText);
  std::string noDeflate = packed;
  // Byte 26 is the first of the deflate data: 16 of header, 4 of total size, 2 and 2 of chunk
  // sizes and 2 of "CK" precede it. 0x07 sets the last-block bit and block type 3.
  noDeflate[26] = 0x07;  // the first block's type is the reserved one
  files.push_back({"deflate data that is no deflate stream", noDeflate, "bad deflate data"});
  // The sizes written earlier stay as they were, so the file promises more data than it holds.
  files.push_back({"compressed file cut short", packed.substr(0, packed.size() - 10), "bad chunk"});
  return files;
}

}  // namespace vketest
