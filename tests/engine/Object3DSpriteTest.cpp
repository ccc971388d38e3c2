// Scene nodes as sprites and digit strings: shapes, rects, colours, alignment, drawing in
// the render modes through the recording device, and the hit tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "tests/engine/MeshTestUtil.h"

using namespace meshtest;
using platform::GpuCallKind;
using platform::Vector3;

namespace {

// These tests set up nodes by hand, let them draw on the recording device that the base fixture
// provides, and then read back what came out: the node's own vertex array, the recorded draw and
// transform calls, or the render mode left in g_Graphics. The device keeps its calls until
// ClearCalls, so a test clears them just before the draw it wants to count. The nodes share one
// texture, tex_, while meshes and special textures are local to the tests that need them.
class Sprite : public Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    // The width and height differ, so a swap of the two axes shows up in the expected numbers. A
    // failed assertion here keeps the test body from running with a bad texture.
    auto b = Bmp(256, 128, 0xFFFFFF);
    ASSERT_EQ(tex_.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
    ASSERT_EQ(tex_.GetWidth(), 256);
  }
  // The vertices of the fans drawn since the last ClearCalls, as sprite vertices.
  std::vector<std::vector<SpriteVertex>> Fans() {
    std::vector<std::vector<SpriteVertex>> out;
    for (const platform::GpuCall* c : dev_->Calls(GpuCallKind::Draw)) {
      // The recorded vertices are raw bytes, so the count is the byte size divided by the vertex
      // size. Copying them out avoids reading the byte buffer through a SpriteVertex pointer.
      // Indexed mesh draws are a different call kind and do not appear here.
      std::vector<SpriteVertex> v(c->vertices.size() / sizeof(SpriteVertex));
      std::memcpy(v.data(), c->vertices.data(), v.size() * sizeof(SpriteVertex));
      out.push_back(v);
    }
    return out;
  }
  CTexture tex_;
};

TEST_F(Sprite, WholeTextureRectAndQuad) {
  CObject3D n;
  EXPECT_EQ(n.SetSprite(nullptr), 0);
  ASSERT_EQ(n.SetSprite(&tex_), 1);
  EXPECT_EQ(n.GetOwnVisible(), 1);
  EXPECT_EQ(n.GetFlags(), 0u);
  const SpriteVertex* v = n.GetSpriteVertices();
  // Each row is x, y, u, v. The corners go round the quad from the origin, the order a triangle
  // fan needs.
  const float expect[4][4] = {{0, 0, 0, 0}, {256, 0, 1, 0}, {256, 128, 1, 1}, {0, 128, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expect[i][0]);
    EXPECT_EQ(v[i].y, expect[i][1]);
    EXPECT_EQ(v[i].z, 0);
    EXPECT_EQ(v[i].u, expect[i][2]);
    EXPECT_EQ(v[i].v, expect[i][3]);
    EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
  }
  int32_t l, t, r, b;
  ASSERT_EQ(n.GetSpriteRect(&l, &t, &r, &b), 1);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 256);
  EXPECT_EQ(b, 128);
  n.SetSpriteRect(64, 32, 128, 96);
  n.GetSpriteRect(&l, &t, &r, &b);
  EXPECT_EQ(l, 64);
  EXPECT_EQ(b, 96);
  // The rect's size goes into the vertices, not its offset: 128 - 64 = 64. The pointer v was
  // fetched before SetSpriteRect, so this also checks that the quad is rewritten in place.
  EXPECT_EQ(v[2].x, 64);
  // The radius follows the rect and the scale.
  n.SetScale(2, 0, 0);
  // The rect is 64 x 64, so its diagonal is about 90.5. One is added before scaling, and the x
  // scale of 2 gives about 183. The zero scales on y and z must not pull the radius down.
  EXPECT_FLOAT_EQ(n.GetRadius(), (std::sqrt(64.0f * 64 + 64 * 64) + 1) * 2);

  // A node without a sprite answers every sprite call with zero, and neither GetColor nor
  // AlignSprite needs its output pointers.
  CObject3D none;
  EXPECT_EQ(none.SetSpriteRect(0, 0, 1, 1), 0);
  EXPECT_EQ(none.GetSpriteRect(&l, &t, &r, &b), 0);
  EXPECT_EQ(none.SetColor(1, 2, 3, 4), 0u);
  EXPECT_EQ(none.GetColor(nullptr, nullptr, nullptr, nullptr), 0u);
  Vector3 p = none.AlignSprite(nullptr, kAlignRight);
  EXPECT_EQ(p.x, 0);
}

TEST_F(Sprite, ShapeModes) {
  struct Case {
    int32_t mode;
    int32_t vertices;
    // Modes 3, 4 and 5 build quads from -1 to 1 in the same planes as the pixel quads 0, 1 and 2,
    // and afterwards report those lower numbers. The planes are xy, xz and yz in that order.
    int32_t modeAfter;
    Vector3 v1, v2;              // vertices 1 and 2
    // A fan of n triangles takes n + 2 vertices. So 130 vertices make one fan of 128, 260 make two
    // of them, and the 12 of mode 11 make two fans of 4 triangles.
    std::vector<uint32_t> fans;  // triangles of each fan drawn
  } cases[] = {
      {0, 4, 0, {256, 0, 0}, {256, 128, 0}, {2}},    {1, 4, 1, {256, 0, 0}, {256, 0, 128}, {2}},
      {2, 4, 2, {0, 256, 0}, {0, 256, 128}, {2}},    {3, 4, 0, {1, -1, 0}, {1, 1, 0}, {2}},
      {4, 4, 1, {1, 0, -1}, {1, 0, 1}, {2}},         {5, 4, 2, {0, 1, -1}, {0, 1, 1}, {2}},
      {11, 12, 11, {-1, 0, -1}, {1, 0, -1}, {4, 4}}, {12, 260, 12, {1, 0, 0}, {0, 0, 0}, {128, 128}},
      {13, 130, 13, {1, 0, 0}, {0, 0, 0}, {128}},    {16, 8, 16, {1, 0, -1}, {1, 0, 1}, {2, 2}},
  };
  for (const Case& c : cases) {
    CObject3D n;
    n.SetSpriteShape(&tex_, c.mode);
    EXPECT_EQ(n.GetFlags(), kNodeShapeSprite) << c.mode;
    EXPECT_EQ(n.GetSpriteVertexCount(), c.vertices) << c.mode;
    EXPECT_EQ(n.GetShapeMode(), c.modeAfter) << c.mode;
    const SpriteVertex* v = n.GetSpriteVertices();
    EXPECT_NEAR(v[1].x, c.v1.x, 1e-6f) << c.mode;
    EXPECT_NEAR(v[1].y, c.v1.y, 1e-6f) << c.mode;
    EXPECT_NEAR(v[1].z, c.v1.z, 1e-6f) << c.mode;
    // In modes 12 and 13 vertex 2 lies on a circle and the table holds only zeros for it. The cone
    // test below checks the rim of mode 12.
    if (c.mode < 12 || c.mode == 16) {
      EXPECT_NEAR(v[2].x, c.v2.x, 1e-6f) << c.mode;
      EXPECT_NEAR(v[2].z, c.v2.z, 1e-6f) << c.mode;
    }
    for (int i = 0; i < c.vertices; ++i) EXPECT_EQ(v[i].colour, 0xFFFFFFFFu) << c.mode;
    dev_->ClearCalls();
    EXPECT_EQ(n.Draw(), 1);
    EXPECT_EQ(g_Graphics.GetRenderMode(), 1);
    auto draws = dev_->Calls(GpuCallKind::Draw);
    ASSERT_EQ(draws.size(), c.fans.size()) << c.mode;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i]->a, platform::kPrimTriangleFan);
      EXPECT_EQ(draws[i]->b, c.fans[i]) << c.mode;
    }
  }
}

TEST_F(Sprite, UnitQuadThenRectBuildsAPixelQuad) {
  CObject3D n;
  // Mode 3 is stored as mode 0, so the later rect turns the unit quad into a pixel quad and the
  // corner moves from 1 to 32.
  n.SetSpriteShape(&tex_, 3);
  EXPECT_EQ(n.GetSpriteVertices()[2].x, 1);
  n.SetSpriteRect(0, 0, 32, 16);
  EXPECT_EQ(n.GetSpriteVertices()[2].x, 32);
  EXPECT_EQ(n.GetSpriteVertices()[2].y, 16);
}

TEST_F(Sprite, ConeRimAndPyramidCoordinates) {
  CObject3D cone;
  cone.SetSpriteShape(&tex_, 12);
  const SpriteVertex* v = cone.GetSpriteVertices();
  const float degree = 0.017453289f;
  EXPECT_NEAR(v[1].x, 1, 1e-6f);  // 0 degrees
  // The angles checked here fit 360 * i / 128 cut to whole degrees: step 1 is 2.8 and gives 2,
  // step 2 is 5.6 and gives 5, step 128 gives exactly 360.
  EXPECT_NEAR(v[2].x, std::cos(2 * degree), 1e-6f);
  EXPECT_NEAR(v[2].z, -std::sin(2 * degree), 1e-6f);
  EXPECT_NEAR(v[3].z, -std::sin(5 * degree), 1e-6f);
  EXPECT_NEAR(v[129].x, std::cos(360 * degree), 1e-6f);  // ends at 360
  EXPECT_NEAR(v[129].z, -std::sin(360 * degree), 1e-6f);
  // Vertex 130 is the centre of the second fan. Around it the rims mirror each other: 130 + k sits
  // where 130 - k does, so 131 matches 129 and 259 matches 1. The reversed order reverses the
  // winding.
  EXPECT_EQ(v[130].y, -1);
  EXPECT_EQ(v[131].x, v[129].x);  // the bottom rim runs backwards
  EXPECT_EQ(v[259].x, v[1].x);
  EXPECT_EQ(v[200].u, 0);
  // The cosine runs from -1 to 1, and adding 1 and halving maps it to 0 to 1 across the texture.
  EXPECT_NEAR(v[2].u, (std::cos(2 * degree) + 1) / 2, 1e-6f);

  CObject3D pyramid;
  pyramid.SetSpriteShape(&tex_, 11);
  const SpriteVertex* p = pyramid.GetSpriteVertices();
  // These are 1/256 and 255/256, so the corners of the upper fan stay just inside the texture's
  // edges.
  EXPECT_EQ(p[1].u, 0.00390625f);
  EXPECT_EQ(p[3].v, 0.99609375f);
  EXPECT_EQ(p[0].u, 0.5f);
  EXPECT_EQ(p[8].x, p[4].x);  // the bottom square in reverse order
  EXPECT_EQ(p[8].z, p[4].z);
  EXPECT_EQ(p[8].u, 0);
}

TEST_F(Sprite, HeapVertexBlocksAreReplacedOnlyWhenTheSizeChanges) {
  CObject3D n;
  n.SetSpriteShape(&tex_, 12);
  const SpriteVertex* first = n.GetSpriteVertices();
  n.SetSpriteShape(&tex_, 12);
  // The same mode needs the same number of vertices, so the block is kept and pointers into it
  // stay valid. Code that holds such a pointer must fetch it again after a change to another size.
  EXPECT_EQ(n.GetSpriteVertices(), first);
  n.SetSpriteShape(&tex_, 13);
  EXPECT_EQ(n.GetSpriteVertexCount(), 130);
  n.SetSpriteShape(&tex_, 0);
  EXPECT_EQ(n.GetSpriteVertexCount(), 4);
  // The quad lives in the node itself (its address lies inside the node).
  const char* base = reinterpret_cast<const char*>(&n);
  const char* at = reinterpret_cast<const char*>(n.GetSpriteVertices());
  EXPECT_TRUE(at >= base && at < base + sizeof(CObject3D));
  n.SetSpriteShape(&tex_, 16);
  n.Reset();
  EXPECT_EQ(n.GetSpriteVertexCount(), 4);
  // Set up again without a reset (pools hand out slots that way), the block goes too: the leak
  // checker of the sanitizer build sees it otherwise.
  n.SetSpriteShape(&tex_, 16);
  n.Init();
  at = reinterpret_cast<const char*>(n.GetSpriteVertices());
  EXPECT_TRUE(at >= base && at < base + sizeof(CObject3D));
}

TEST_F(Sprite, ModeTenOnlyLogsAndOtherModesBuildNothing) {
  CObject3D n;
  n.SetSprite(&tex_);
  n.SetSpriteShape(&tex_, 10);
  // Mode 10 leaves the earlier quad alone, so vertex 1 still has the texture's full width.
  EXPECT_EQ(n.GetSpriteVertices()[1].x, 256);
  EXPECT_NE(Log().find("Error:SURFACE_6(正六面体)サーフェイスは現在未実装。"), std::string::npos);
  // Mode 7 leaves the vertex count at 4, yet the node then draws nothing.
  n.SetSpriteShape(&tex_, 7);
  EXPECT_EQ(n.GetSpriteVertexCount(), 4);
  dev_->ClearCalls();
  n.Draw();
  EXPECT_EQ(dev_->Count(GpuCallKind::Draw), 0u);
}

TEST_F(Sprite, ColoursKeepNegativeChannelsAndStayInTheirByte) {
  struct Case {
    int32_t r, g, b, a;
    uint32_t expect;
  } cases[] = {
      {-1, -1, -1, 128, 0x80FFFFFF},
      {0x12, 0x34, 0x56, -1, 0xFF123456},
      {300, -1, -1, -1, 0xFF2CFFFF},  // 300 keeps to the red byte
      {-1, -1, 256, 0, 0x00FFFF00},
  };
  for (const Case& c : cases) {
    CObject3D n;
    // Mode 16 has two quads, so the loop below shows that the colour reaches all eight vertices
    // and not just the first four.
    n.SetSpriteShape(&tex_, 16);
    EXPECT_EQ(n.SetColor(c.r, c.g, c.b, c.a), c.expect);
    for (int i = 0; i < n.GetSpriteVertexCount(); ++i) EXPECT_EQ(n.GetSpriteVertices()[i].colour, c.expect);
    int32_t r = 0, g = 0, b = 0, a = 0;
    EXPECT_EQ(n.GetColor(&r, &g, &b, &a), c.expect);
    EXPECT_EQ(static_cast<uint32_t>(a << 24 | r << 16 | g << 8 | b), c.expect);
  }
}

TEST_F(Sprite, AlignmentSetsThePivot) {
  // On each axis no flag means the centre, so a 64 x 32 rect gives 32 and 16. Right and bottom
  // take the far edge, and right wins when left is also set. In mode 1 the height lies along z; in
  // mode 2 the width lies along y and the height along z.
  struct Case {
    int32_t mode;
    uint32_t flags;
    Vector3 pivot;
  } cases[] = {
      {0, kAlignRight | kAlignBottom, {64, 32, 0}},
      {0, 0, {32, 16, 0}},
      {0, kAlignLeft | kAlignTop, {0, 0, 0}},
      {0, kAlignLeft | kAlignRight, {64, 16, 0}},
      {1, kAlignBottom, {32, 0, 32}},
      {2, kAlignRight, {0, 64, 16}},
  };
  for (const Case& c : cases) {
    CObject3D n;
    n.SetSpriteShape(&tex_, c.mode);
    n.SetSpriteRect(0, 0, 64, 32);
    Vector3 out;
    n.AlignSprite(&out, c.flags);
    EXPECT_EQ(out.x, c.pivot.x) << c.flags;
    EXPECT_EQ(out.y, c.pivot.y) << c.flags;
    EXPECT_EQ(out.z, c.pivot.z) << c.flags;
    Vector3 p = n.GetPivot();
    EXPECT_EQ(p.x, c.pivot.x);
  }
  // The anchor lands on the node's position.
  CObject3D n;
  n.SetSprite(&tex_);
  n.SetSpriteRect(0, 0, 64, 32);
  n.AlignSprite(nullptr, kAlignRight | kAlignBottom);
  n.SetPosition(100, 100, 0);
  Vector3 w;
  // The pivot (64, 32) is subtracted first, which leaves zero, and the position then adds 100 on
  // both axes.
  n.LocalToWorld(&w, 64, 32, 0);
  EXPECT_EQ(w.x, 100);
  EXPECT_EQ(w.y, 100);
}

TEST_F(Sprite, DigitStringsDrawOneCellEach) {
  struct Case {
    const char* text;
    // The first cell starts one cell width right of the node, so with cells of 8 the lefts begin
    // at 8. A space takes up a place without being drawn, which puts the 2 of "1 2" at 24. An
    // unknown letter takes no place, so the 2 of "1a2" is at 16.
    std::vector<float> lefts;  // left x of each cell drawn
    // Counted in cells of the strip, not from 0 to 1. The digits use their own value, and the
    // colon uses cell 11.
    std::vector<float> us;     // left u of each cell
  } cases[] = {
      {"12:30", {8, 16, 24, 32, 40}, {1, 2, 11, 3, 0}},
      {"1 2", {8, 24}, {1, 2}},
      {"1a2", {8, 16}, {1, 2}},
      {"-/=.", {8, 16, 24, 32}, {12, 13, 14, 10}},
  };
  CTexture digits;
  auto b = Bmp(128, 16, 0xFFFFFF);
  ASSERT_EQ(digits.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
  for (const Case& c : cases) {
    CObject3D n;
    n.SetSprite(&digits);
    n.SetDigitText(c.text, 8);
    dev_->ClearCalls();
    n.Draw();
    auto draws = dev_->Calls(GpuCallKind::Draw);
    auto worlds = dev_->Calls(GpuCallKind::Transform);
    ASSERT_EQ(draws.size(), c.lefts.size()) << c.text;
    std::vector<float> lefts;
    for (auto* t : worlds)
      if (t->a == platform::kTsWorld) lefts.push_back(t->matrix.m[3][0]);
    ASSERT_EQ(lefts.size(), c.lefts.size()) << c.text;
    auto fans = Fans();
    for (size_t i = 0; i < c.lefts.size(); ++i) {
      EXPECT_EQ(lefts[i], c.lefts[i]) << c.text << i;
      // Going back from u to texels makes the check exact in cells: the colon's u times 128 is 88,
      // which is 11 * 8.
      EXPECT_FLOAT_EQ(fans[i][0].u * 128, c.us[i] * 8) << c.text << i;
      EXPECT_EQ(fans[i][2].y, 16);  // cells are twice as high as wide
    }
    EXPECT_EQ(g_Graphics.GetRenderMode(), 2);
    EXPECT_STREQ(n.GetDigitText(), c.text);
    // Drawing moves from cell to cell, but the node's pivot must read as before when it is done.
    EXPECT_EQ(n.GetPivot().x, 0);
  }
  CObject3D n;
  std::string longText(300, '7');
  // SetDigitText returns the pointer held before the call, which is null the first time. The text
  // is cut to 255 characters plus the terminator.
  EXPECT_EQ(n.SetDigitText(longText.c_str(), 8), nullptr);
  EXPECT_EQ(std::strlen(n.GetDigitText()), 255u);
  const char* before = n.GetDigitText();
  // The old pointer is only compared as an address here, not read. Passing null removes the text.
  EXPECT_EQ(n.SetDigitText(nullptr, 4), before);
  EXPECT_EQ(n.GetDigitText(), nullptr);
}

TEST_F(Sprite, RenderModesOfDrawAndDrawAt) {
  std::string x = CubeX(0, 1);
  CMesh mesh;
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CTexture additive;
  auto b = Bmp(4, 4, 0x808080);
  ASSERT_EQ(additive.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexBlendAdd), 1);

  struct Case {
    const char* what;
    bool mesh, sprite, additive;
    uint32_t flags;
    // The additive texture changes the mode for Draw only; DrawAt still uses 0 for the same mesh.
    int32_t drawMode, drawAtMode;
  } cases[] = {
      {"mesh", true, false, false, 0, 0, 0},
      {"wireframe mesh", true, false, false, kNodeWireframe, 3, 3},
      {"additive mesh", true, false, true, 0, 4, 0},
      {"sprite", false, true, false, 0, 2, 2},
      {"mesh and sprite: Draw takes the mesh, DrawAt the sprite", true, true, false, 0, 0, 2},
  };
  for (const Case& c : cases) {
    CObject3D n;
    if (c.sprite) n.SetSprite(&tex_);
    if (c.mesh) n.SetMesh(&mesh);
    // All rows share one mesh, so its texture is set or cleared each time. Otherwise the additive
    // row would change the rows after it.
    mesh.SetTexture(0, c.additive ? &additive : nullptr);
    n.AddFlags(c.flags);
    // Starting from -1 proves that the mode read below was set by this call and not left over from
    // the last one.
    g_Graphics.SetRenderMode(-1);
    dev_->ClearCalls();
    EXPECT_EQ(n.Draw(), 1) << c.what;
    EXPECT_EQ(g_Graphics.GetRenderMode(), c.drawMode) << c.what;
    g_Graphics.SetRenderMode(-1);
    EXPECT_EQ(n.DrawAt(5, 6, 7), 1) << c.what;
    EXPECT_EQ(g_Graphics.GetRenderMode(), c.drawAtMode) << c.what;
    // The translation row of the last world matrix must hold the y passed to DrawAt.
    EXPECT_EQ(dev_->world.m[3][1], 6) << c.what;
  }
  mesh.SetTexture(0, nullptr);

  // A mesh and a sub mesh each draw; a sub mesh alone draws without a primary.
  CObject3D both;
  both.SetMesh(&mesh);
  // The same mesh in both slots must be drawn twice. That separates this case from the sub mesh
  // alone, which gives one indexed draw.
  both.SetSubMesh(&mesh);
  dev_->ClearCalls();
  both.Draw();
  EXPECT_EQ(dev_->Count(GpuCallKind::DrawIndexed), 2u);
  CObject3D subOnly;
  subOnly.SetSubMesh(&mesh);
  dev_->ClearCalls();
  EXPECT_EQ(subOnly.Draw(), 1);
  EXPECT_EQ(dev_->Count(GpuCallKind::DrawIndexed), 1u);

  CObject3D empty;
  // Visible but with nothing to draw returns 0, whereas a hidden node returns -1.
  empty.SetVisible(1);
  EXPECT_EQ(empty.Draw(), 0);
}

TEST_F(Sprite, HiddenParentStopsDrawButNotDrawAt) {
  CObject3D parent, n;
  n.SetSprite(&tex_);
  // A fresh node is not visible, so the parent hides n from Draw even though SetSprite made n
  // itself visible. DrawAt looks only at the node's own flag.
  n.SetParent(&parent);
  EXPECT_EQ(n.Draw(), -1);
  dev_->ClearCalls();
  EXPECT_EQ(n.DrawAt(0, 0, 0), 1);
  EXPECT_EQ(dev_->Count(GpuCallKind::Draw), 1u);
  n.SetVisible(0);
  EXPECT_EQ(n.DrawAt(0, 0, 0), -1);
}

TEST_F(Sprite, SpriteBoxHitTests) {
  CObject3D n;
  n.SetSprite(&tex_);
  n.SetBox(0, 0, 0, 1, 1, 1);
  struct Case {
    Vector3 p;
    int32_t hit;
  } cases[] = {{{0, 0, 0}, 1}, {{1, 1, 1}, 0}, {{0.5f, 0.5f, 0.99f}, 1}, {{-0.01f, 0.5f, 0.5f}, 0}};
  for (const Case& c : cases) EXPECT_EQ(n.HitTestPoint(c.p.x, c.p.y, c.p.z), c.hit) << c.p.x;
  EXPECT_EQ(g_Graphics.GetRenderMode(), 2);
  // The box moves with the node.
  n.SetPosition(10, 0, 0);
  EXPECT_EQ(n.HitTestPoint(10.5f, 0.5f, 0.5f), 1);
  EXPECT_EQ(n.HitTestPoint(0.5f, 0.5f, 0.5f), 0);
  EXPECT_EQ(n.HitTestBox(10.2f, 0.2f, 0.2f, 11, 1, 1), 1);
  // The list test returns the index of a pair, and 0 is a valid index, so a miss or a missing mesh
  // is -1 rather than 0.
  EXPECT_EQ(n.HitTestSegmentList(nullptr, nullptr, nullptr), -1);  // no mesh

  CObject3D nothing;
  EXPECT_EQ(nothing.HitTestPoint(0, 0, 0), 0);
  EXPECT_EQ(nothing.HitTestBox(-1, -1, -1, 1, 1, 1), 0);
}

TEST_F(Sprite, MeshHitTestsInWorldSpace) {
  // A unit square at z = 0 facing -z, under a node scaled by 2 and moved by (10, 0, 0).
  std::string x = TextX({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 1, 2, 3}});
  CMesh mesh;
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CObject3D n;
  n.SetMesh(&mesh);
  n.SetScale(2, 2, 2);
  n.SetPosition(10, 0, 0);

  Vector3 point, normal;
  // In the node's space x is (11.4 - 10) / 2 = 0.7 and y is 0.6 / 2 = 0.3, inside the unit square.
  // The hit point comes back in world space.
  ASSERT_EQ(n.HitTestSegment(&point, &normal, 11.4f, 0.6f, -5, 11.4f, 0.6f, 5, 1), 1);
  EXPECT_NEAR(point.x, 11.4f, 1e-5f);
  EXPECT_NEAR(point.z, 0, 1e-5f);
  // The normal goes through the scale of 2 and is not brought back to unit length, so a caller
  // that needs a unit normal must normalise it.
  EXPECT_NEAR(normal.z, -2, 1e-5f);                                                     // carries the scale
  EXPECT_EQ(n.HitTestSegment(&point, nullptr, 11.4f, 0.6f, 5, 11.4f, 0.6f, -5, 1), 0);  // from behind, skipped
  EXPECT_EQ(n.HitTestSegment(nullptr, nullptr, 13, 1, -5, 13, 1, 5, 0), 0);             // beside the square
  EXPECT_EQ(g_Graphics.GetRenderMode(), 0);

  Vector3 a{13, 1, -5}, b{13, 1, 5}, c{11.4f, 0.6f, -5}, d{11.4f, 0.6f, 5}, e{11.4f, 0.6f, 5}, f{11.4f, 0.6f, -5};
  // The pointers are read as start and end pairs until a null. Pair 0 passes beside the square,
  // pair 1 runs from +z to -z and meets its back, and pair 2 hits the front, so the result is 2.
  const Vector3* list[] = {&a, &b, &e, &f, &c, &d, nullptr, nullptr};
  EXPECT_EQ(n.HitTestSegmentList(&point, &normal, list), 2);  // the second pair meets it from behind
  EXPECT_NEAR(point.x, 11.4f, 1e-5f);
  const Vector3* misses[] = {&a, &b, nullptr};
  EXPECT_EQ(n.HitTestSegmentList(&point, &normal, misses), -1);

  // In local space this box spans x from 0.25 to 0.7 and z from -0.5 to 0.5, so it cuts the
  // square. The next one starts at x = 5, well past the edge.
  EXPECT_EQ(n.HitTestBox(10.5f, 0.5f, -1, 11.4f, 0.6f, 1), 1);
  EXPECT_EQ(n.HitTestBox(20, 0, -1, 21, 1, 1), 0);
}

TEST_F(Sprite, CachedMatricesSweepTheSegmentStart) {
  std::string x = TextX({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 1, 2, 3}});
  CMesh mesh;
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  CObject3D n;
  n.SetMesh(&mesh);
  n.SetPosition(0, 0, -2);
  n.CacheMatrices();
  n.SetPosition(0, 0, 2);
  // A point that lay in front of the square before the move and behind it after: the node
  // passed through it.
  EXPECT_EQ(n.HitTestSegment(nullptr, nullptr, 0.3f, 0.6f, 0, 0.3f, 0.6f, 0, 0), 1);
  CObject3D still;
  still.SetMesh(&mesh);
  still.SetPosition(0, 0, 2);
  // Without a cache there is no motion to sweep: both ends lie at local z = -2 and the segment has
  // no length.
  EXPECT_EQ(still.HitTestSegment(nullptr, nullptr, 0.3f, 0.6f, 0, 0.3f, 0.6f, 0, 0), 0);
}

TEST_F(Sprite, ZeroWidthTextureNeverDivides) {
  CTexture empty;  // never loaded
  CObject3D n;
  n.SetSprite(&empty);
  // Texture coordinates are normally the rect divided by the texture size, which is zero here. The
  // results must still be finite numbers.
  n.SetSpriteRect(0, 0, 16, 16);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::isfinite(n.GetSpriteVertices()[i].u));
    EXPECT_TRUE(std::isfinite(n.GetSpriteVertices()[i].v));
  }
}

}  // namespace
