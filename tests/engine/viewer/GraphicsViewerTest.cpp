// The viewer's build of the graphics object and textures: its screen mapping, window title,
// reduction flags, mip chains and JPEG probe.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "platform/gpu/RecordingDevice.h"

using namespace platform;

namespace {

// Installs the recording system for each test. TearDown releases g_Graphics before removing the
// factory, even when a test used a graphics object of its own.
class ViewerGraphics : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGpuSystemFactory([] { return std::make_unique<RecordingSystem>(); });
  }
  void TearDown() override {
    g_Graphics.Release();
    SetGpuSystemFactory(nullptr);
  }
  RecordingDevice& Dev(CGraphics& g) { return *static_cast<RecordingDevice*>(g.GetDevice()); }
};

TEST_F(ViewerGraphics, WindowTitleAndStretchedVirtualScreen) {
  CGraphics g;
  Window* w = g.CreateMainWindow(nullptr, nullptr, 960, 720);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Title(), "Lumivost");
  ASSERT_EQ(g.InitDirect3D(0), 1);
  g.SetRenderMode(2);
  // Opposite corners of the 640 x 480 virtual screen must land on opposite corners of clip space;
  // y is flipped, so 480 maps to -1.
  Vector3 left{0, 0, 0}, right{640, 480, 0}, a, b;
  Vec3TransformCoord(&a, &left, &Dev(g).projection);
  Vec3TransformCoord(&b, &right, &Dev(g).projection);
  EXPECT_NEAR(a.x, -1, 1e-6);  // the whole back buffer, no centring
  EXPECT_NEAR(b.x, 1, 1e-6);
  EXPECT_NEAR(b.y, -1, 1e-6);

  g.SetRenderMode(0);
  g.SetCamera(0, 0, 0, 0, 0, 1, 0, 1, 0, 1.0f);
  Matrix p;
  // The aspect ratio comes from the window: 960 / 720 = 4 / 3.
  MatrixPerspectiveFovLH(&p, 1.0f, 4.0f / 3.0f, 1, 10000);
  EXPECT_FLOAT_EQ(Dev(g).projection.m[0][0], p.m[0][0]);

  g.SetFont(nullptr, 16, 0xFFFFFFFF);
  Dev(g).ClearCalls();
  g.DrawText(320, 240, "A");
  auto t = Dev(g).Calls(GpuCallKind::Text);
  // One DrawText() records two text calls; the second is the one at the scaled position, with the
  // font height going from 16 to 24.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1]->text.x, 480);  // width / 640 = 1.5
  EXPECT_EQ(t[1]->text.y, 360);
  EXPECT_EQ(t[1]->text.height, 24);
  w->Destroy();
}

std::vector<uint8_t> Bmp(int w, int h) {
  int stride = (w * 3 + 3) & ~3;
  // Fills everything with grey, then clears the 54 header bytes. The file size field stays 0, so
  // loading must not depend on it.
  std::vector<uint8_t> b(54 + stride * h, 0x80);
  std::memset(b.data(), 0, 54);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  return b;
}

// Here 0x1000 halves and 0x2000 quarters, halving wins when both are set, and 0x4000 leaves the
// size alone: 64 x 32 becomes 32 x 16, 16 x 8, 32 x 16 and 64 x 32.
TEST_F(ViewerGraphics, TextureFlagsOfTheOlderBuild) {
  ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
  auto bmp = Bmp(64, 32);
  struct Case {
    uint32_t flags;
    int w, h;
  } cases[] = {{0, 64, 32}, {0x1000, 32, 16}, {0x2000, 16, 8}, {0x1000 | 0x2000, 32, 16}, {0x4000, 64, 32}};
  for (const Case& c : cases) {
    CTexture t;
    ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), c.flags), 1);
    EXPECT_EQ(t.GetWidth(), c.w) << c.flags;
    EXPECT_EQ(t.GetHeight(), c.h) << c.flags;
    EXPECT_GT(t.GetTexture()->Levels(), 1);  // always a full chain
  }
  // The two headers differ only in the frame marker, so 0xC2 itself is what gets refused.
  const uint8_t progressive[] = {0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x11, 8, 0, 16, 0, 16};
  const uint8_t baseline[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 8, 0, 16, 0, 16};
  int32_t w, h;
  EXPECT_FALSE(ProbeImageSize(progressive, sizeof progressive, &w, &h));
  EXPECT_TRUE(ProbeImageSize(baseline, sizeof baseline, &w, &h));
}

}  // namespace
