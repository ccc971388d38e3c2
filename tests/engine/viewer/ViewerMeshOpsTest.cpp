// The viewer's mesh operations on the mesh arrays: saving as text .x, baking a matrix, the
// box and radius, the detail count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/graphics/ViewerMeshOps.h"
#include "platform/mesh/XFileReader.h"
#include "tests/common/TestUtil.h"

using namespace platform;

namespace {

// Two triangles on two materials; the second material is the 17th of the file, past the old
// 16-material limit, so a save that drops materials would leave its face pointing at nothing.
Mesh TwoFaces() {
  Mesh m;
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and this one
  // returns the mesh.
  EXPECT_TRUE(m.Create(2, 4, 0, kFvfMeshVertex));
  MeshVertex* v = m.Vertices();
  v[0].position = {0, 0, 0};
  v[1].position = {1, 0, 0};
  v[2].position = {0, 1, 0};
  v[3].position = {0, 0, 2};
  for (int i = 0; i < 4; ++i) {
    // Each vertex gets its own pair, vertex 1 for example (0.25, 0.75), so a mix-up of vertices
    // shows in a comparison. Steps of a quarter are exact in a float.
    v[i].u = 0.25f * i;
    v[i].v = 1 - 0.25f * i;
  }
  // The faces share vertices 0 and 2, while vertex 1 belongs to the first face alone. The
  // transform test relies on that to read a normal that no other face has blended into.
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) m.SetIndex(i, idx[i]);
  m.Attributes()[0] = 0;
  m.Attributes()[1] = 16;
  return m;
}

// Needs n of at least 1, since the first entry is written without a check. Red is i / 20, which
// tells the materials apart: number 16 has 0.8.
std::vector<MeshMaterial> Materials(int n) {
  std::vector<MeshMaterial> list(n);
  for (int i = 0; i < n; ++i) list[i].diffuse = {i / 20.0f, 0.5f, 1, 1};
  list[0].textureFilename = "skin.bmp";
  return list;
}

// Compares the whole file byte for byte, so separators, indentation and number format count too:
// 1.5f is written as 1.5 and 1.0f as plain 1. Coordinates not set here are expected to come out as
// 0.
TEST(ViewerMeshSave, GoldenTextOfPositionsTextureCoordinatesAndMaterials) {
  vketest::ScopedTempDir dir;
  Mesh m;
  ASSERT_TRUE(m.Create(1, 3, 0, kFvfMeshVertex));
  MeshVertex* v = m.Vertices();
  v[0].position = {0, 0, 0};
  v[1].position = {1.5f, 0, 0};
  v[2].position = {0, -2, 0.25f};
  v[1].u = 1;
  v[2].v = 0.5f;
  v[0].normal = {0, 0, -1};  // normals and colours are not saved
  for (int i = 0; i < 3; ++i) m.SetIndex(i, i);
  std::vector<MeshMaterial> mats(1);
  mats[0].textureFilename = "skin.bmp";
  ASSERT_TRUE(SaveViewerMesh(m, mats, "out.x"));
  EXPECT_EQ(vketest::ReadFile("out.x"),
            "xof 0303txt 0032\n\n"
            "Mesh {\n 3;\n 0;0;0;,\n 1.5;0;0;,\n 0;-2;0.25;;\n 1;\n 3;0,1,2;;\n\n"
            " MeshTextureCoords {\n  3;\n  0;0;,\n  1;0;,\n  0;0.5;;\n }\n\n"
            " MeshMaterialList {\n  1;\n  1;\n  0;\n\n"
            "  Material {\n   1;1;1;1;;\n   0;\n   0;0;0;;\n   0;0;0;;\n\n"
            "   TextureFilename {\n    \"skin.bmp\";\n   }\n  }\n }\n}\n");
}

TEST(ViewerMeshSave, RoundTripKeepsEveryMaterialAndFace) {
  vketest::ScopedTempDir dir;
  Mesh m = TwoFaces();
  ASSERT_TRUE(SaveViewerMesh(m, Materials(20), "out.x"));
  std::string bytes = vketest::ReadFile("out.x");
  Mesh back;
  std::string why;
  ASSERT_TRUE(LoadMeshFromX(bytes.data(), bytes.size(), 0, &back, &why)) << why;
  ASSERT_EQ(back.GetNumFaces(), 2u);
  // All 20 materials must come back, also the 18 that no face uses; dropping those would shift the
  // numbers the faces refer to.
  ASSERT_EQ(back.Materials().size(), 20u);
  EXPECT_EQ(back.Materials()[0].textureFilename, "skin.bmp");
  EXPECT_FLOAT_EQ(back.Materials()[16].diffuse.r, 16 / 20.0f);
  EXPECT_EQ(back.Attributes()[1], 16u);
  // Compares corner by corner through the indices, so the result does not depend on how the loader
  // numbers its vertices.
  for (uint32_t f = 0; f < 2; ++f)
    for (uint32_t k = 0; k < 3; ++k) {
      const MeshVertex& a = m.Vertices()[m.Index(f * 3 + k)];
      const MeshVertex& b = back.Vertices()[back.Index(f * 3 + k)];
      EXPECT_FLOAT_EQ(a.position.x, b.position.x);
      EXPECT_FLOAT_EQ(a.position.y, b.position.y);
      EXPECT_FLOAT_EQ(a.position.z, b.position.z);
      EXPECT_FLOAT_EQ(a.u, b.u);
      EXPECT_FLOAT_EQ(a.v, b.v);
    }
}

TEST(ViewerMeshSave, MissingFolderFailsAndAnOldFileSurvivesIt) {
  vketest::ScopedTempDir dir;
  Mesh m = TwoFaces();
  EXPECT_FALSE(SaveViewerMesh(m, Materials(1), "no\\such\\folder\\out.x"));
  EXPECT_FALSE(SaveViewerMesh(m, Materials(1), ""));
  // A texture name that a .x string cannot hold fails before anything is written.
  vketest::WriteFile("keep.x", "old");
  std::vector<MeshMaterial> bad = Materials(1);
  // The name is written between quotation marks, so a quotation mark inside it would end the
  // string early.
  bad[0].textureFilename = "a\"b";
  EXPECT_FALSE(SaveViewerMesh(m, bad, "keep.x"));
  EXPECT_EQ(vketest::ReadFile("keep.x"), "old");
}

TEST(ViewerMeshTransform, MovesPositionsAndRecomputesNormals) {
  Mesh m = TwoFaces();
  ASSERT_TRUE(m.ComputeNormals());
  Matrix t;
  MatrixTranslation(&t, 1, 2, 3);
  Matrix s;
  MatrixScaling(&s, 2, 2, 2);
  Matrix ts;
  // The left matrix acts first, so points are moved and then doubled: the origin goes to (1, 2, 3)
  // and then (2, 4, 6). The other order would leave it at (1, 2, 3).
  MatrixMultiply(&ts, &t, &s);
  TransformViewerMesh(m, ts);
  EXPECT_FLOAT_EQ(m.Vertices()[0].position.x, 2);
  EXPECT_FLOAT_EQ(m.Vertices()[0].position.y, 4);
  EXPECT_FLOAT_EQ(m.Vertices()[0].position.z, 6);
  EXPECT_FLOAT_EQ(m.Vertices()[1].u, 0.25f);  // texture coordinates stay

  // Turned about x, vertex 1 (on the first face only) gets the turned face's normal.
  Mesh one = TwoFaces();
  ASSERT_TRUE(one.ComputeNormals());
  // Copied before the transform, which changes the mesh in place. A pure rotation turns normals
  // just as it turns directions, so the expected value comes from the same matrix.
  Vector3 before = one.Vertices()[1].normal, want;
  Matrix turn;
  MatrixRotationX(&turn, kPi / 2);
  Vec3TransformNormal(&want, &before, &turn);
  TransformViewerMesh(one, turn);
  // The first face lies in the plane z = 0, so its normal points along z; the sign depends on the
  // winding and is left open.
  EXPECT_NEAR(std::fabs(before.z), 1, 1e-6f);
  EXPECT_NEAR(one.Vertices()[1].normal.x, want.x, 1e-5f);
  EXPECT_NEAR(one.Vertices()[1].normal.y, want.y, 1e-5f);
  EXPECT_NEAR(one.Vertices()[1].normal.z, want.z, 1e-5f);

  // A second transform works on the first one's result.
  TransformViewerMesh(m, ts);
  // (2 + 1) x 2 = 6, where starting again from the original position would give 2.
  EXPECT_FLOAT_EQ(m.Vertices()[0].position.x, 6);
}

TEST(ViewerMeshBounds, BoxHoldsTheOriginAndRadiusIsTheLongerCorner) {
  Mesh m;
  // No faces are needed, as the bounds come from the vertices alone.
  ASSERT_TRUE(m.Create(0, 2, 0, kFvfMeshVertex));
  m.Vertices()[0].position = {1, 1, 1};
  m.Vertices()[1].position = {2, 2, 2};
  Vector3 lo, hi;
  float r;
  ViewerMeshBounds(m, &lo, &hi, &r);
  EXPECT_FLOAT_EQ(lo.x, 0);
  EXPECT_FLOAT_EQ(hi.z, 2);
  EXPECT_FLOAT_EQ(r, std::sqrt(12.0f));
  m.Vertices()[0].position = {-5, 0, 0};
  ViewerMeshBounds(m, &lo, &hi, &r);
  EXPECT_FLOAT_EQ(lo.x, -5);
  // The corners are now (-5, 0, 0) and (2, 2, 2), with lengths 5 and about 3.46. Only these two
  // are measured: the mixed corner (-5, 2, 2) would give about 5.74.
  EXPECT_FLOAT_EQ(r, 5);
}

// The product is cut down to a whole number, so 7 x 0.5 = 3.5 gives 3. Ratios outside 0 to 1 are
// held to that range, and NaN counts as 0, since converting it to an integer is undefined.
TEST(ViewerMeshDetail, RatioToVertexCount) {
  struct Case {
    int32_t count;
    float ratio;
    int32_t want;
  } cases[] = {{100, 1, 100}, {100, 0.75f, 75}, {7, 0.5f, 3}, {100, 0, 0}, {100, 2, 100}, {100, -1, 0}, {100, NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(ViewerDetailCount(c.count, c.ratio), c.want) << c.ratio;
}

}  // namespace
