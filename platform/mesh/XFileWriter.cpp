/*
 * Turns a mesh into .x text in one pass: header, positions, faces, then the optional blocks that
 * the vertex format and material list call for. The numbers and punctuation go through one small
 * appender into the caller's string. Each list is preceded by its count and closed by a semicolon,
 * even when it is empty. Saving builds the whole text in memory first, so a mesh that can't be
 * written never reaches the file.
 */
#include "platform/mesh/XFileWriter.h"

#include <charconv>
#include <cmath>

#include "platform/system/File.h"

namespace platform {

namespace {

// Appends to a string it does not own, which must outlive it. Numbers go through to_chars, so the
// locale can't turn the decimal point into a comma.
class TextOut {
 public:
  explicit TextOut(std::string* s) : s_(s) {}
  TextOut& operator<<(const char* t) {
    s_->append(t);
    return *this;
  }
  TextOut& operator<<(const std::string& t) {
    s_->append(t);
    return *this;
  }
  TextOut& operator<<(uint32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s_->append(buf, r.ptr);
    return *this;
  }
  // Fixed notation without an exponent, shortest that reads back exactly; readers of the
  // format do not all take exponents. Values that are not finite are written as 0.
  TextOut& operator<<(float v) {
    if (!std::isfinite(v)) v = 0.0f;
    // Fixed notation of the largest or smallest float stays near 50 characters, so the result code
    // needs no check.
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    s_->append(buf, r.ptr);
    return *this;
  }

 private:
  std::string* s_;
};

// The last semicolon closes the colour as a whole: opaque red with alpha gives "1;0;0;1;;".
void WriteColor(TextOut& o, const MeshColor& c, bool alpha) {
  o << c.r << ";" << c.g << ";" << c.b << ";";
  if (alpha) o << c.a << ";";
  o << ";\n";
}

}  // namespace

bool WriteMeshToXText(const Mesh& mesh, std::string* out) {
  out->clear();
  // Names are written between quotes without escaping. Checking them before any output means a
  // false return leaves *out empty.
  for (const MeshMaterial& m : mesh.Materials())
    if (m.textureFilename.find_first_of("\"\r\n") != std::string::npos) return false;

  const uint32_t nv = mesh.GetNumVertices(), nf = mesh.GetNumFaces();
  const MeshVertex* v = mesh.Vertices();
  const uint32_t fvf = mesh.GetFvf();
  out->reserve(static_cast<size_t>(nv) * 96 + static_cast<size_t>(nf) * 24 + 256);
  TextOut o(out);
  // Separator after item i of n: with n = 3, items 0 and 1 get a comma and item 2 the closing
  // semicolon. It is not called for n = 0, so the callers close empty lists themselves.
  auto listEnd = [&](uint32_t i, uint32_t n) { return i + 1 < n ? ",\n" : ";\n"; };

  o << "xof 0303txt 0032\n\nMesh {\n " << nv << ";\n";
  for (uint32_t i = 0; i < nv; ++i)
    o << " " << v[i].position.x << ";" << v[i].position.y << ";" << v[i].position.z << ";" << listEnd(i, nv);
  if (nv == 0) o << " ;\n";
  o << " " << nf << ";\n";
  // Shared by the mesh and its normals: there is one normal per vertex in the same order, so the
  // same indices serve both.
  auto writeFaces = [&](const char* indent) {
    for (uint32_t f = 0; f < nf; ++f)
      o << indent << "3;" << mesh.Index(f * 3) << "," << mesh.Index(f * 3 + 1) << "," << mesh.Index(f * 3 + 2) << ";"
        << listEnd(f, nf);
    if (nf == 0) o << indent << ";\n";
  };
  writeFaces(" ");

  if (fvf & kFvfNormal) {
    o << "\n MeshNormals {\n  " << nv << ";\n";
    for (uint32_t i = 0; i < nv; ++i)
      o << "  " << v[i].normal.x << ";" << v[i].normal.y << ";" << v[i].normal.z << ";" << listEnd(i, nv);
    if (nv == 0) o << "  ;\n";
    o << "  " << nf << ";\n";
    writeFaces("  ");
    o << " }\n";
  }
  if (fvf & kFvfTex1) {
    o << "\n MeshTextureCoords {\n  " << nv << ";\n";
    for (uint32_t i = 0; i < nv; ++i) o << "  " << v[i].u << ";" << v[i].v << ";" << listEnd(i, nv);
    if (nv == 0) o << "  ;\n";
    o << " }\n";
  }
  if (fvf & kFvfDiffuse) {
    o << "\n MeshVertexColors {\n  " << nv << ";\n";
    for (uint32_t i = 0; i < nv; ++i) {
      MeshColor c = ArgbToMeshColor(v[i].diffuse);
      o << "  " << i << ";" << c.r << ";" << c.g << ";" << c.b << ";" << c.a << ";;" << listEnd(i, nv);
    }
    if (nv == 0) o << "  ;\n";
    o << " }\n";
  }

  const auto& materials = mesh.Materials();
  if (!materials.empty()) {
    o << "\n MeshMaterialList {\n  " << static_cast<uint32_t>(materials.size()) << ";\n  " << nf << ";\n";
    // One material index per face, counted from 0 in the order the materials are written below.
    const uint32_t* a = mesh.Attributes();
    for (uint32_t f = 0; f < nf; ++f) o << "  " << a[f] << listEnd(f, nf);
    if (nf == 0) o << "  ;\n";
    for (const MeshMaterial& m : materials) {
      o << "\n  Material {\n   ";
      WriteColor(o, m.diffuse, true);
      o << "   " << m.power << ";\n   ";
      WriteColor(o, m.specular, false);
      o << "   ";
      WriteColor(o, m.emissive, false);
      if (!m.textureFilename.empty()) o << "\n   TextureFilename {\n    \"" << m.textureFilename << "\";\n   }\n";
      o << "  }\n";
    }
    o << " }\n";
  }
  o << "}\n";
  return true;
}

bool SaveMeshToXFile(const std::string& hostPath, const Mesh& mesh) {
  std::string text;
  if (!WriteMeshToXText(mesh, &text)) return false;
  return WriteFileReplacing(hostPath, text.data(), text.size());
}

}  // namespace platform
