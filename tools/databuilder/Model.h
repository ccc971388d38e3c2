#pragma once
// Meshes the builder shapes from simple solids and writes as text-encoded .x files: one
// frame-less mesh with normals, texture coordinates and one material per colour.
#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

class Model {
 public:
  // A material is a diffuse colour (0xRRGGBB) and an optional texture file name.
  int AddMaterial(uint32_t colour, const std::string& texture = "");
  void SetMaterial(int m) { material_ = m; }
  // Texture coordinates of the parts added next are squeezed into this rect of the texture,
  // so that one textured material can paint every part of a unit.
  void SetUvRect(float u0, float v0, float u1, float v1) { uv_ = {u0, v0, u1, v1}; }

  // Faces are wound clockwise seen from outside (the front face of a left-handed system).
  void Triangle(Vec3 a, Vec3 b, Vec3 c, float ua = 0, float va = 0, float ub = 1, float vb = 0, float uc = 0,
                float vc = 1);
  void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d);  // a b c d clockwise from outside
  // Axis-aligned box from its centre and half sizes; texture coordinates follow x and z.
  void Box(Vec3 centre, Vec3 half);
  // A tube along z from z0 to z1 with radii r0 and r1 (0 closes it to a point), n sides.
  void Tube(float cx, float cy, float z0, float z1, float r0, float r1, int sides, bool caps = true);
  // A tube along y (towers, masts, barrels standing up).
  void Column(float cx, float cz, float y0, float y1, float r0, float r1, int sides);
  // A flat plate in the x-z plane given by its outline (clockwise seen from above), with thickness.
  void Plate(const std::vector<Vec3>& outline, float thickness);
  // A dome over the x-z plane (a hill or a mountain): radius, height, rings, sides, seed for roughness.
  void Hill(float cx, float cz, float radius, float height, int rings, int sides, uint32_t seed);

  std::string ToX() const;
  size_t FaceCount() const { return faces_.size(); }
  size_t VertexCount() const { return verts_.size(); }

  struct Vertex {
    Vec3 p;
    float u, v;
  };
  struct Face {
    int a, b, c, material;
  };
  const std::vector<Vertex>& Vertices() const { return verts_; }
  const std::vector<Face>& Faces() const { return faces_; }

 private:
  struct Material {
    uint32_t colour;
    std::string texture;
  };
  int AddVertex(Vec3 p, float u, float v);

  std::vector<Vertex> verts_;
  std::vector<Face> faces_;
  std::vector<Material> materials_;
  int material_ = 0;
  struct {
    float u0, v0, u1, v1;
  } uv_{0, 0, 1, 1};
};

}  // namespace databuilder
