// The viewer's own operations on a loaded mesh record: saving, detail, transform, radius.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/graphics/Mesh.h"
#include "engine/log/LogSystem.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "tests/common/TestUtil.h"

using platform::Vector3;

namespace {

// A square of side 2 around the origin on two materials, the second one textured.
const char* kSquare =
    "xof 0303txt 0032\n"
    "Mesh {\n 4;\n -1;-1;0;,\n -1;1;0;,\n 1;1;0;,\n 1;-1;0;;\n 2;\n 3;0,1,2;,\n 3;0,2,3;;\n"
    " MeshMaterialList {\n  2;\n  2;\n  0,\n  1;\n"
    "  Material {\n   1;1;1;1;;\n   0;\n   0;0;0;;\n   0;0;0;;\n  }\n"
    "  Material {\n   1;0;0;1;;\n   0;\n   0;0;0;;\n   0;0;0;;\n   TextureFilename { \"skin.bmp\"; }\n  }\n"
    " }\n}\n";

class ViewerMeshTest : public ::testing::Test {
 protected:
  void SetUp() override { g_Log.Open("default.log"); }
  void TearDown() override { g_Log.Close(); }
  std::string Log() {
    g_Log.Close();
    std::string s = vketest::ReadFile("default.log");
    g_Log.Open("default.log");
    return s;
  }
  int32_t Load(CMesh& m, uint32_t flags) {
    return m.LoadFromMemory(nullptr, kSquare, static_cast<int32_t>(std::strlen(kSquare)), flags);
  }
  vketest::ScopedTempDir dir_;
};

TEST_F(ViewerMeshTest, SaveWithoutAMeshOrToAMissingFolder) {
  CMesh m;
  EXPECT_EQ(m.SaveX("out.x"), -1);
  EXPECT_EQ(Log().find("書き込み失敗"), std::string::npos);
  ASSERT_EQ(Load(m, 0x20000), 1);
  EXPECT_EQ(m.SaveX("missing\\out.x"), -1);
  EXPECT_NE(Log().find("Xファイル書き込み失敗\r\n"), std::string::npos);
  EXPECT_EQ(m.SaveX("out.x"), 0);

  // Read back: both materials, the texture name, and each face on its own material.
  CMesh back;
  ASSERT_EQ(back.LoadFile("out.x", 0x20000), 1);
  ASSERT_EQ(back.GetMaterialCount(), 2u);
  EXPECT_EQ(back.GetMesh()->Materials()[1].textureFilename, "skin.bmp");
  EXPECT_EQ(back.GetMesh()->Attributes()[1], 1u);
  EXPECT_EQ(back.GetVertexCount(), 2);  // faces, in the viewer's build
}

TEST_F(ViewerMeshTest, DetailAsksTheProgressiveMeshOncePerCount) {
  CMesh plain;
  ASSERT_EQ(Load(plain, 0x20000), 1);
  plain.SetDetail(0.5f);  // no progressive mesh: nothing
  EXPECT_EQ(plain.GetRequestedDetail(), 0);

  CMesh m;
  ASSERT_EQ(Load(m, 0x120000), 1);
  ASSERT_NE(m.GetProgressiveMesh(), nullptr);
  EXPECT_EQ(m.GetRequestedDetail(), 4);
  m.SetDetail(0.5f);
  EXPECT_EQ(m.GetRequestedDetail(), 2);
  EXPECT_LE(m.GetProgressiveMesh()->GetNumVertices(), 4u);
  m.SetDetail(0.5f);
  EXPECT_EQ(m.GetRequestedDetail(), 2);
  m.SetDetail(1);
  EXPECT_EQ(m.GetRequestedDetail(), 4);
  EXPECT_EQ(m.GetProgressiveMesh()->GetNumVertices(), 4u);
}

TEST_F(ViewerMeshTest, TransformMovesTheDrawnVerticesAndTheirBoundsAndNormals) {
  CMesh none;
  EXPECT_EQ(none.Transform({}), -1);

  CMesh m;
  ASSERT_EQ(Load(m, 0x120000), 1);
  EXPECT_FLOAT_EQ(m.GetRadius(), std::sqrt(2.0f));
  platform::Matrix t;
  platform::MatrixTranslation(&t, 3, 0, 0);
  ASSERT_EQ(m.Transform(t), 0);
  ASSERT_EQ(m.Transform(t), 0);  // the second builds on the first
  Vector3 p = m.GetMesh()->Vertices()[0].position;
  EXPECT_FLOAT_EQ(p.x, 5);
  Vector3 lo, hi;
  m.GetBoundingBox(&lo, &hi);
  EXPECT_FLOAT_EQ(lo.x, 0);  // the box keeps holding the origin
  EXPECT_FLOAT_EQ(hi.x, 7);
  float r = 0;
  EXPECT_FLOAT_EQ(m.GetRadius(&r), std::sqrt(50.0f));
  EXPECT_FLOAT_EQ(r, std::sqrt(50.0f));
  ASSERT_NE(m.GetProgressiveMesh(), nullptr);  // built again from the moved vertices
  EXPECT_EQ(m.GetProgressiveMesh()->GetMaxVertices(), 4u);

  // Turned about y, the square's normals turn with it.
  platform::Matrix turn;
  platform::MatrixRotationY(&turn, platform::kPi / 2);
  ASSERT_EQ(m.Transform(turn), 0);
  Vector3 n = m.GetMesh()->Vertices()[1].normal;
  EXPECT_NEAR(std::fabs(n.x), 1, 1e-5f);
  EXPECT_NEAR(n.z, 0, 1e-5f);
}

}  // namespace
