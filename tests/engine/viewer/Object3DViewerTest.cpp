// The viewer's scene node: pixel quads without rescaling, the node's own visible flag,
// flag toggling, no render mode 4, the short digit set and the plain segment test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "tests/engine/MeshTestUtil.h"

using namespace meshtest;
using platform::GpuCallKind;
using platform::Vector3;

namespace {

// Sets up scene nodes with a sprite or a mesh and checks their vertices, flags, render mode, draw
// calls and hit points. The fixture makes a white texture of 120 by 16 before each test; as a
// member it outlives the nodes in the test bodies that point at it. Meshes are declared before
// their nodes for the same reason.
class Object3DViewer : public Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    auto b = Bmp(120, 16, 0xFFFFFF);
    ASSERT_EQ(tex_.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
  }
  CTexture tex_;
};

TEST_F(Object3DViewer, SpritesAreAlwaysPixelQuadsAndKeepTheirRadius) {
  CObject3D n;
  ASSERT_EQ(n.SetSprite(&tex_), 1);
  EXPECT_EQ(n.GetSpriteVertices()[2].x, 120);
  EXPECT_EQ(n.GetSpriteVertices()[2].y, 16);
  float r = n.GetRadius();
  n.SetScale(3, 3, 3);
  n.SetSpriteRect(0, 0, 8, 8);
  EXPECT_EQ(n.GetRadius(), r);
  // The quad is 8 wide and not 24: the scale of 3 is not worked into the vertices.
  EXPECT_EQ(n.GetSpriteVertices()[2].x, 8);
}

TEST_F(Object3DViewer, FlagsToggleAndWireframeIsTheOnlyOtherMeshMode) {
  std::string x = CubeX(0, 1);
  CMesh mesh;
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CTexture additive;
  auto b = Bmp(4, 4, 0x808080);
  ASSERT_EQ(additive.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexBlendAdd), 1);
  mesh.SetTexture(0, &additive);
  CObject3D n, parent;
  n.SetMesh(&mesh);
  n.SetParent(&parent);  // hidden: the viewer's draw asks only the node itself
  EXPECT_EQ(n.AddFlags(kNodeWireframe), 0u);
  // AddFlags returns the flags from before the call, hence 0 the first time. Adding a flag twice
  // leaves it set, as the wireframe draw below shows.
  EXPECT_EQ(n.AddFlags(kNodeWireframe), kNodeWireframe);
  ASSERT_EQ(n.Draw(), 1);
  EXPECT_EQ(g_Graphics.GetRenderMode(), 3);
  EXPECT_EQ(n.ClearFlags(kNodeWireframe), kNodeWireframe);
  EXPECT_EQ(n.GetFlags(), 0u);
  n.Draw();
  // The mesh's texture is additive, yet without the wireframe flag the node draws in mode 0.
  EXPECT_EQ(g_Graphics.GetRenderMode(), 0);
}

TEST_F(Object3DViewer, DigitsStopAtTheColon) {
  CObject3D n;
  n.SetSprite(&tex_);
  n.SetDigitText("1:-/=2", 8);
  dev_->ClearCalls();
  n.Draw();
  // Three draws for six characters fit a set running from 0 to the colon in ASCII: 1, the colon
  // and 2 lie in it, the other three outside.
  EXPECT_EQ(dev_->Count(GpuCallKind::Draw), 3u);
}

TEST_F(Object3DViewer, SegmentTestUsesTheCurrentMatricesOnly) {
  std::string x = TextX({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 1, 2, 3}});
  CMesh mesh;
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CObject3D n;
  n.SetMesh(&mesh);
  n.SetPosition(0, 0, 2);
  Vector3 p;
  ASSERT_EQ(n.HitTestSegment(&p, nullptr, 0.3f, 0.6f, 5, 0.3f, 0.6f, -5), 1);  // from behind too
  EXPECT_NEAR(p.z, 2, 1e-5f);
  // The hit is in world space, on the node's plane at z = 2; taking the node's position off again
  // gives 0.
  n.WorldToLocal(&p, p.x, p.y, p.z);
  EXPECT_NEAR(p.z, 0, 1e-5f);
  n.SetPosition(0, 0, 3);  // no cache to go stale
  n.WorldToLocal(&p, 0, 0, 3);
  EXPECT_NEAR(p.z, 0, 1e-5f);
  // This segment ends at z = 2, short of the plane now at 3. Tested against the earlier position
  // it would have reached it.
  EXPECT_EQ(n.HitTestSegment(nullptr, nullptr, 0.3f, 0.6f, -1, 0.3f, 0.6f, 2), 0);
}

}  // namespace
