// The viewer's meshes: 16 materials, no face boxes, faces counted, the segment test without a
// back-face option and the environment draw on the colour operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/Mesh.h"
#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"
#include "tests/engine/MeshTestUtil.h"

using namespace meshtest;
using platform::Vector3;

namespace {

// Builds small .x texts, in memory or in a file, loads them into a CMesh and checks what its
// queries return and which calls its draw leaves on the recording device. The last argument of the
// load decides how the mesh is built, so each test passes a different value. Tests that look at a
// draw clear the recorded calls first, which keeps earlier work out of the result.
class MeshViewer : public Rec {};

TEST_F(MeshViewer, SixteenMaterialsNoFaceBoxesFacesCounted) {
  std::vector<Vector3> p;
  std::vector<std::vector<int>> faces;
  std::vector<int> faceMaterials;
  for (int i = 0; i < 20; ++i) {
    // Triangle i has the corners (i, 0), (i, 1) and (i + 1, 0) and three vertices of its own, so
    // its indices run from 3i to 3i + 2: triangle 19 uses 57, 58 and 59.
    p.insert(p.end(), {{float(i), 0, 0}, {float(i), 1, 0}, {float(i) + 1, 0, 0}});
    faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    faceMaterials.push_back(i);
  }
  std::string x = TextX(p, faces, std::vector<XMaterial>(20), faceMaterials);
  CMesh m;
  ASSERT_EQ(m.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0x200000), 1);
  EXPECT_EQ(m.GetMaterialCount(), 16u);
  EXPECT_EQ(m.GetFaceBoxes(), nullptr);
  EXPECT_EQ(m.GetVertexCount(), 20);  // faces
  dev_->ClearCalls();
  m.Draw(nullptr, nullptr);
  // Every face has its own material, so the 16 kept materials give one draw each and the faces on
  // materials 16 to 19 add none.
  EXPECT_EQ(dev_->Count(platform::GpuCallKind::DrawIndexed), 16u);
}

TEST_F(MeshViewer, SegmentTestChecksEveryFaceFromEitherSide) {
  std::string x = TextX({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}});
  CMesh m;
  ASSERT_EQ(m.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  Vector3 point;
  // (0.2, 0.2) is inside the triangle because its sum, 0.4, stays below 1, where the slanted edge
  // runs. (0.9, 0.9) sums to 1.8 and misses.
  EXPECT_EQ(m.HitTestSegment(&point, nullptr, 0.2f, 0.2f, 1, 0.2f, 0.2f, -1), 1);
  EXPECT_NEAR(point.z, 0, 1e-6f);
  EXPECT_EQ(m.HitTestSegment(&point, nullptr, 0.2f, 0.2f, -1, 0.2f, 0.2f, 1), 1);
  EXPECT_EQ(m.HitTestSegment(nullptr, nullptr, 0.9f, 0.9f, -1, 0.9f, 0.9f, 1), 0);
}

TEST_F(MeshViewer, EnvironmentDrawSetsAndResetsTheColourOperation) {
  std::string x = CubeX(0, 1, {{1, 1, 1, 1, "env.bmp"}});
  CMesh m;
  ASSERT_EQ(m.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0x210000), 1);
  EXPECT_STREQ(m.GetTextureName(0), "");
  EXPECT_EQ(m.GetMesh()->Vertices()[0].diffuse, 0x1FFFFFFFu);
  dev_->ClearCalls();
  m.Draw(nullptr, nullptr);
  bool modulate4x = false;
  // The draw puts the colour operation back before it returns, so the final stage state cannot
  // show the fourfold one; the recorded calls can.
  for (auto* c : dev_->Calls(platform::GpuCallKind::TextureStageState))
    if (c->b == platform::kTssColorOp && c->value == platform::kTopModulate4x) modulate4x = true;
  EXPECT_TRUE(modulate4x);
  EXPECT_EQ(dev_->stageState[platform::kTssColorOp], platform::kTopModulate);
  EXPECT_EQ(dev_->stageState[platform::kTssTexCoordIndex], 0u);
}

}  // namespace

// The detail keys really simplify: below the full count the progressive mesh's level draws, and
// a baked transform builds the levels again from the moved vertices. The grid gives every face
// its own vertices, as many exporters do.
TEST_F(MeshViewer, DetailDrawsTheSimplifiedLevel) {
  CMesh m;
  ASSERT_EQ(m.LoadFile(Write("grid.x", vketest::SplitGridX(20)).c_str(), 0x320000), 1);
  ASSERT_NE(m.GetProgressiveMesh(), nullptr);
  // Sums the face counts over the draw's indexed calls, since a mesh may be drawn in several.
  auto drawnFaces = [&] {
    dev_->ClearCalls();
    m.Draw(nullptr, nullptr);
    uint32_t faces = 0;
    for (const platform::GpuCall* c : dev_->Calls(platform::GpuCallKind::DrawIndexed)) faces += c->b;
    return faces;
  };
  EXPECT_EQ(drawnFaces(), 800u);
  m.SetDetail(0.5f);
  uint32_t half = drawnFaces();
  EXPECT_GT(half, 0u);
  EXPECT_LT(half, 800u);
  m.SetDetail(1.0f);
  EXPECT_EQ(drawnFaces(), 800u);

  platform::Matrix t;
  platform::MatrixScaling(&t, 2, 2, 2);
  ASSERT_EQ(m.Transform(t), 0);
  ASSERT_NE(m.GetProgressiveMesh(), nullptr);
  // A quarter of the detail has to draw fewer faces than half did before the transform, so the
  // rebuilt levels must still follow the detail.
  m.SetDetail(0.25f);
  EXPECT_LT(drawnFaces(), half);
}
