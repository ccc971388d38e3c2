/*
 * Builds triangle meshes out of simple solids and writes them as text .x data. The shapes all end
 * in Triangle, which appends three fresh vertices and one face, so corners are not shared between
 * faces and each face can have its own texture coordinates. The selected material and the texture
 * rect are current state: they are baked into a part as it is added, and changing them later
 * touches only the parts that follow. ToX then writes the collected lists without altering them.
 */
#include "tools/databuilder/Model.h"

#include <cmath>
#include <cstdio>

namespace databuilder {
namespace {

constexpr float kPi = 3.14159265f;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero-length vector yields straight up instead of a division by zero; the normal of a triangle
// without area ends here.
Vec3 Normalise(Vec3 a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 1, 0};
}

// Fixed six decimals keep the text identical on every run.
void AppendFloat(std::string& out, float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(f));
  out += buf;
}

}  // namespace

// Returns the index that SetMaterial takes. Adding a material does not select it.
int Model::AddMaterial(uint32_t colour, const std::string& texture) {
  materials_.push_back({colour, texture});
  return static_cast<int>(materials_.size()) - 1;
}

int Model::AddVertex(Vec3 p, float u, float v) {
  // Maps 0..1 into the current rect: with u0 = 0.5 and u1 = 1, a u of 0.5 is stored as 0.75.
  verts_.push_back({p, uv_.u0 + u * (uv_.u1 - uv_.u0), uv_.v0 + v * (uv_.v1 - uv_.v0)});
  return static_cast<int>(verts_.size()) - 1;
}

void Model::Triangle(Vec3 a, Vec3 b, Vec3 c, float ua, float va, float ub, float vb, float uc, float vc) {
  // A face needs a material to refer to. The white one added here gets index 0, which is also what
  // material_ starts with.
  if (materials_.empty()) AddMaterial(0xFFFFFF);
  int ia = AddVertex(a, ua, va), ib = AddVertex(b, ub, vb), ic = AddVertex(c, uc, vc);
  faces_.push_back({ia, ib, ic, material_});
}

// Split along the a-c diagonal; both halves keep the winding of the outline. The corners a, b, c,
// d take the texture corners (0,0), (1,0), (1,1), (0,1).
void Model::Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  Triangle(a, b, c, 0, 0, 1, 0, 1, 1);
  Triangle(a, c, d, 0, 0, 1, 1, 0, 1);
}

void Model::Box(Vec3 o, Vec3 h) {
  // Turns a triple of signs into a corner: P(-1, 1, -1) is the left, top, back one. The six quads
  // make 12 faces and 36 vertices.
  auto P = [&](float sx, float sy, float sz) { return Vec3{o.x + sx * h.x, o.y + sy * h.y, o.z + sz * h.z}; };
  // Each face clockwise when seen from outside with y up, x right, z forward (left-handed).
  Quad(P(-1, 1, -1), P(-1, 1, 1), P(1, 1, 1), P(1, 1, -1));      // top
  Quad(P(-1, -1, -1), P(1, -1, -1), P(1, -1, 1), P(-1, -1, 1));  // bottom
  Quad(P(-1, -1, -1), P(-1, 1, -1), P(1, 1, -1), P(1, -1, -1));  // back (-z)
  Quad(P(1, -1, 1), P(1, 1, 1), P(-1, 1, 1), P(-1, -1, 1));      // front (+z)
  Quad(P(-1, -1, 1), P(-1, 1, 1), P(-1, 1, -1), P(-1, -1, -1));  // left (-x)
  Quad(P(1, -1, -1), P(1, 1, -1), P(1, 1, 1), P(1, -1, 1));      // right (+x)
}

void Model::Tube(float cx, float cy, float z0, float z1, float r0, float r1, int n, bool caps) {
  for (int i = 0; i < n; ++i) {
    // The end angle of the last side is a full turn rather than 0, and its u1 is likewise 1, so
    // the texture runs once round the tube without jumping back on the closing side.
    float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(n);
    Vec3 p00{cx + r0 * std::cos(a0), cy + r0 * std::sin(a0), z0},
        p01{cx + r0 * std::cos(a1), cy + r0 * std::sin(a1), z0};
    Vec3 p10{cx + r1 * std::cos(a0), cy + r1 * std::sin(a0), z1},
        p11{cx + r1 * std::cos(a1), cy + r1 * std::sin(a1), z1};
    float u0 = static_cast<float>(i) / static_cast<float>(n), u1 = static_cast<float>(i + 1) / static_cast<float>(n);
    if (r0 > 0 || r1 > 0) {
      Triangle(p00, p11, p10, u0, 0, u1, 1, u0, 1);
      // With r0 zero, p00 and p01 are the same point, and the triangle above already covers the
      // side.
      if (r0 > 0) Triangle(p00, p01, p11, u0, 0, u1, 0, u1, 1);
    }
    // Each cap is a fan round the axis. The two ends list their rim points in opposite order so
    // that both face away from the tube.
    if (caps && r0 > 0) Triangle(Vec3{cx, cy, z0}, p01, p00, 0.5f, 0.5f, u1, 0, u0, 0);
    if (caps && r1 > 0) Triangle(Vec3{cx, cy, z1}, p10, p11, 0.5f, 0.5f, u0, 1, u1, 1);
  }
}

void Model::Column(float cx, float cz, float y0, float y1, float r0, float r1, int n) {
  for (int i = 0; i < n; ++i) {
    float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(n);
    Vec3 b0{cx + r0 * std::cos(a0), y0, cz + r0 * std::sin(a0)}, b1{cx + r0 * std::cos(a1), y0, cz + r0 * std::sin(a1)};
    Vec3 t0{cx + r1 * std::cos(a0), y1, cz + r1 * std::sin(a0)}, t1{cx + r1 * std::cos(a1), y1, cz + r1 * std::sin(a1)};
    float u0 = static_cast<float>(i) / static_cast<float>(n), u1 = static_cast<float>(i + 1) / static_cast<float>(n);
    // v is 1 at y0 and 0 at y1, so the top of the texture rect lies at the upper end.
    Triangle(b0, t1, b1, u0, 1, u1, 0, u1, 1);
    // A zero r1 brings t0 and t1 together: one triangle per side is then enough and there is no
    // top to close. The bottom gets no cap with any radius.
    if (r1 > 0) Triangle(b0, t0, t1, u0, 1, u0, 0, u1, 0);
    if (r1 > 0) Triangle(Vec3{cx, y1, cz}, t1, t0, 0.5f, 0.5f, u1, 0, u0, 0);
  }
}

void Model::Plate(const std::vector<Vec3>& o, float t) {
  const size_t n = o.size();
  if (n < 3) return;
  float hy = t / 2;
  // Fans out from the first corner, so the whole outline must be visible from there, as it is in a
  // convex one. Both flat sides take the single texture point in the middle of the rect. Six
  // corners give 4 triangles above, 4 below and 6 edge quads, 20 faces in all.
  for (size_t i = 1; i + 1 < n; ++i) {
    Vec3 a = o[0], b = o[i], c = o[i + 1];
    Triangle({a.x, a.y + hy, a.z}, {b.x, b.y + hy, b.z}, {c.x, c.y + hy, c.z}, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    Triangle({a.x, a.y - hy, a.z}, {c.x, c.y - hy, c.z}, {b.x, b.y - hy, b.z}, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
  }
  for (size_t i = 0; i < n; ++i) {
    Vec3 a = o[i], b = o[(i + 1) % n];
    Quad({a.x, a.y - hy, a.z}, {b.x, b.y - hy, b.z}, {b.x, b.y + hy, b.z}, {a.x, a.y + hy, a.z});
  }
}

void Model::Hill(float cx, float cz, float radius, float height, int rings, int sides, uint32_t seed) {
  // A repeatable factor from 0.8 to 1.2, hashed from ring, side and seed. Taking side modulo sides
  // gives the closing point of a ring the same factor as its first, so the ring meets itself.
  auto rough = [&](int ring, int side) {
    uint32_t h = (static_cast<uint32_t>(ring) * 73856093u) ^ (static_cast<uint32_t>(side % sides) * 19349663u) ^ seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    return 0.8f + 0.4f * static_cast<float>((h >> 8) & 0xFF) / 255.0f;
  };
  auto point = [&](int ring, int side) {
    if (ring == rings) return Vec3{cx, height, cz};
    float t = static_cast<float>(ring) / static_cast<float>(rings);
    // The base ring is left exact, with the full radius at height 0, so the foot of the hill is
    // level and even.
    float r = radius * (1 - t) * (ring == 0 ? 1.0f : rough(ring, side));
    float a = 2 * kPi * static_cast<float>(side) / static_cast<float>(sides);
    // Heights stay below the summit so that the slopes never fold back into a crater.
    float y =
        ring == 0 ? 0.0f : height * std::sin(t * kPi * 0.5f) * (0.75f + 0.25f * (rough(ring + 7, side) - 0.8f) / 0.4f);
    return Vec3{cx + r * std::cos(a), y, cz + r * std::sin(a)};
  };
  for (int ring = 0; ring < rings; ++ring)
    for (int s = 0; s < sides; ++s) {
      Vec3 a = point(ring, s), b = point(ring, s + 1), c = point(ring + 1, s + 1), d = point(ring + 1, s);
      float v0 = 1 - static_cast<float>(ring) / static_cast<float>(rings),
            v1 = 1 - static_cast<float>(ring + 1) / static_cast<float>(rings);
      float u0 = static_cast<float>(s) / static_cast<float>(sides),
            u1 = static_cast<float>(s + 1) / static_cast<float>(sides);
      Triangle(a, d, c, u0, v0, u0, v1, u1, v1);
      if (ring + 1 < rings) Triangle(a, c, b, u0, v0, u1, v1, u1, v0);
    }
}

std::string Model::ToX() const {
  // Materials stand inside the material list, so readers need no name references.
  std::string mats;
  for (size_t m = 0; m < materials_.size(); ++m) {
    const Material& mat = materials_[m];
    char head[64];
    std::snprintf(head, sizeof head, "  Material Mat%zu {\r\n   ", m);
    std::string& out = mats;
    out += head;
    // Channels go from 0..255 to 0..1: 0xFF8000 is written as 1.000000;0.501961;0.000000.
    AppendFloat(out, static_cast<float>((mat.colour >> 16) & 255) / 255.0f);
    out += ";";
    AppendFloat(out, static_cast<float>((mat.colour >> 8) & 255) / 255.0f);
    out += ";";
    AppendFloat(out, static_cast<float>(mat.colour & 255) / 255.0f);
    out += ";1.000000;;\r\n   8.000000;\r\n   0.200000;0.200000;0.200000;;\r\n   0.000000;0.000000;0.000000;;\r\n";
    if (!mat.texture.empty()) out += "   TextureFilename {\r\n    \"" + mat.texture + "\";\r\n   }\r\n";
    out += "  }\r\n";
  }
  std::string out = "xof 0303txt 0032\r\nMesh {\r\n " + std::to_string(verts_.size()) + ";\r\n";
  for (size_t i = 0; i < verts_.size(); ++i) {
    out += " ";
    AppendFloat(out, verts_[i].p.x);
    out += ";";
    AppendFloat(out, verts_[i].p.y);
    out += ";";
    AppendFloat(out, verts_[i].p.z);
    // A vector closes with its own semicolon; a comma then leads to the next one, or a second
    // semicolon ends the list. The lists below follow the same pattern.
    out += i + 1 < verts_.size() ? ";,\r\n" : ";;\r\n";
  }
  out += " " + std::to_string(faces_.size()) + ";\r\n";
  for (size_t i = 0; i < faces_.size(); ++i) {
    out += " 3;" + std::to_string(faces_[i].a) + "," + std::to_string(faces_[i].b) + "," + std::to_string(faces_[i].c);
    out += i + 1 < faces_.size() ? ";,\r\n" : ";;\r\n";
  }
  // Flat normals: one per face, shared by its three corners.
  out += " MeshNormals {\r\n  " + std::to_string(faces_.size()) + ";\r\n";
  for (size_t i = 0; i < faces_.size(); ++i) {
    const Face& f = faces_[i];
    // This order of the cross product points outward for faces wound clockwise from outside; the
    // top of a box gives (0, 1, 0).
    Vec3 n = Normalise(Cross(Sub(verts_[f.b].p, verts_[f.a].p), Sub(verts_[f.c].p, verts_[f.a].p)));
    out += "  ";
    AppendFloat(out, n.x);
    out += ";";
    AppendFloat(out, n.y);
    out += ";";
    AppendFloat(out, n.z);
    out += i + 1 < faces_.size() ? ";,\r\n" : ";;\r\n";
  }
  out += "  " + std::to_string(faces_.size()) + ";\r\n";
  // The normals are indexed per face as well: face i names normal i for its three corners, so this
  // list must be as long as the face list.
  for (size_t i = 0; i < faces_.size(); ++i) {
    out += "  3;" + std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(i);
    out += i + 1 < faces_.size() ? ";,\r\n" : ";;\r\n";
  }
  out += " }\r\n MeshTextureCoords {\r\n  " + std::to_string(verts_.size()) + ";\r\n";
  for (size_t i = 0; i < verts_.size(); ++i) {
    out += "  ";
    AppendFloat(out, verts_[i].u);
    out += ";";
    AppendFloat(out, verts_[i].v);
    out += i + 1 < verts_.size() ? ";,\r\n" : ";;\r\n";
  }
  out += " }\r\n MeshMaterialList {\r\n  " + std::to_string(materials_.size()) + ";\r\n  " +
         std::to_string(faces_.size()) + ";\r\n";
  // The numbers refer to materials by position, so the blocks collected in mats have to follow in
  // the order of materials_.
  for (size_t i = 0; i < faces_.size(); ++i) {
    out += "  " + std::to_string(faces_[i].material);
    out += i + 1 < faces_.size() ? ",\r\n" : ";;\r\n";
  }
  out += mats;
  out += " }\r\n}\r\n";
  return out;
}

}  // namespace databuilder
