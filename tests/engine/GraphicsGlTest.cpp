// The graphics object and textures on the real OpenGL device, headless, pixels read back:
// sprites on the virtual screen, colour keys, render modes with the state bits, text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"

using namespace platform;

namespace {

std::vector<uint8_t> Bmp(int w, int h, uint32_t (*f)(int, int)) {
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + stride * h, 0);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = f(x, y);
      uint8_t* p = &b[54 + (h - 1 - y) * stride + x * 3];
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
    }
  return b;
}

class GraphicsGl : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_NE(g_Graphics.CreateMainWindow(nullptr, nullptr, 640, 480), nullptr);
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    dev_ = g_Graphics.GetDevice();
    dev_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1);
  }
  void TearDown() override {
    platform::Window* w = g_Graphics.GetWindow();
    g_Graphics.Release();
    if (w) w->Destroy();
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev_->ReadPixels(x, y, 1, 1, px));
    return px.empty() ? 0 : px[0] & 0xFFFFFF;
  }
  GpuDevice* dev_ = nullptr;
};

TEST_F(GraphicsGl, WindowedClientAreaIsExactAndCentred) {
  int32_t w, h, x, y, dw, dh;
  g_Graphics.GetWindow()->GetClientSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ASSERT_TRUE(GetDesktopSize(&dw, &dh));
  g_Graphics.GetWindow()->GetPosition(&x, &y);
  EXPECT_EQ(x, (dw - 640) >> 1);
  EXPECT_EQ(y, (dh - 480) >> 1);
  EXPECT_EQ(g_Graphics.GetWindow()->Title(), "VantorikEditor3");
}

TEST_F(GraphicsGl, SpriteLandsOnTheVirtualScreenWithItsColourKey) {
  // Left half opaque green (the key), right half red.
  auto bmp = Bmp(16, 16, [](int x, int) { return x < 8 ? 0x00FF00u : 0xFF0000u; });
  CTexture t;
  ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), kTexKeyGreen), 1);
  SpriteVertex q[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                       {64, 0, 0, 0xFFFFFFFF, 1, 0},
                       {64, 64, 0, 0xFFFFFFFF, 1, 1},
                       {0, 64, 0, 0xFFFFFFFF, 0, 1}};
  dev_->Clear(kClearTarget, 0xFF0000FF, 1);
  g_Graphics.SetRenderMode(2);
  Matrix at;
  MatrixTranslation(&at, 100, 200, 0);
  t.DrawVertices(nullptr, &at, q, 0);
  EXPECT_EQ(Pixel(150, 230), 0xFF0000u);  // red half
  EXPECT_EQ(Pixel(110, 230), 0x0000FFu);  // keyed half: background
  EXPECT_EQ(Pixel(90, 230), 0x0000FFu);   // outside the sprite
  EXPECT_EQ(Pixel(150, 270), 0x0000FFu);
}

TEST_F(GraphicsGl, ModulateBitsScaleTheTexture) {
  auto bmp = Bmp(4, 4, [](int, int) { return 0x404040u; });
  CTexture t;
  ASSERT_EQ(t.CreateFromMemory(bmp.data(), static_cast<int32_t>(bmp.size()), 0x2), 1);
  SpriteVertex q[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                       {640, 0, 0, 0xFFFFFFFF, 1, 0},
                       {640, 480, 0, 0xFFFFFFFF, 1, 1},
                       {0, 480, 0, 0xFFFFFFFF, 0, 1}};
  struct Case {
    uint32_t bits;
    int expect;
  } cases[] = {{0, 0x40}, {kStateModulate2x, 0x80}, {kStateModulate4x, 0xFF}};
  g_Graphics.SetRenderMode(2);
  for (const Case& c : cases) {
    g_Graphics.ClearStateBits(kStateModulate2x | kStateModulate4x);
    if (c.bits) g_Graphics.SetStateBits(c.bits);
    t.DrawVertices(nullptr, nullptr, q, 0);
    EXPECT_NEAR(static_cast<int>(Pixel(320, 240) & 0xFF), c.expect, 6) << c.bits;  // R5G6B5 rounding
  }
}

TEST_F(GraphicsGl, LitMeshModeAgainstUnlitMode) {
  struct V {
    float x, y, z, nx, ny, nz;
    uint32_t c;
    float u, v;
  } quad[4] = {{-50, 50, 0, 0, 0, -1, 0xFF808080, 0, 0},
               {50, 50, 0, 0, 0, -1, 0xFF808080, 1, 0},
               {50, -50, 0, 0, 0, -1, 0xFF808080, 1, 1},
               {-50, -50, 0, 0, 0, -1, 0xFF808080, 0, 1}};
  g_Graphics.SetCamera(0, 0, -10, 0, 0, 1, 0, 1, 0, 1.0f);
  g_Graphics.SetLight(0, 0, 1, 0xFFFFFF, 0);
  g_Graphics.SetTexture(nullptr);
  g_Graphics.SetRenderMode(0);  // lit: diffuse 0x80 plus 0.5 x 0x40 ambient
  Matrix id;
  MatrixIdentity(&id);
  dev_->SetTransform(kTsWorld, id);
  dev_->DrawPrimitiveUp(kPrimTriangleFan, 2, quad, sizeof(V));
  EXPECT_NEAR(static_cast<int>(Pixel(320, 240) & 0xFF), 0x80 + 0x20, 4);
  g_Graphics.SetRenderMode(4);  // unlit: the vertex colour
  dev_->DrawPrimitiveUp(kPrimTriangleFan, 2, quad, sizeof(V));
  EXPECT_NEAR(static_cast<int>(Pixel(320, 240) & 0xFF), 0x80, 2);
}

TEST_F(GraphicsGl, TextDrawsWhereTheVirtualScreenSays) {
  g_Graphics.SetFont("ＭＳ ゴシック", 32, 0xFFFFFFFF);
  ASSERT_EQ(g_Graphics.DrawText(320, 240, "漢字"), 1);
  std::vector<uint32_t> px;
  ASSERT_TRUE(dev_->ReadPixels(0, 0, 640, 480, px));
  int inside = 0, outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (!(px[y * 640 + x] & 0xFFFFFF)) continue;
      bool in = x >= 320 && x < 320 + 70 && y >= 240 && y < 240 + 40;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(GraphicsGl, FogColoursDistantGeometry) {
  struct V {
    float x, y, z, nx, ny, nz;
    uint32_t c;
    float u, v;
  } quad[4] = {{-500, 500, 0, 0, 0, -1, 0xFFFF0000, 0, 0},
               {500, 500, 0, 0, 0, -1, 0xFFFF0000, 1, 0},
               {500, -500, 0, 0, 0, -1, 0xFFFF0000, 1, 1},
               {-500, -500, 0, 0, 0, -1, 0xFFFF0000, 0, 1}};
  g_Graphics.SetTexture(nullptr);
  g_Graphics.SetRenderMode(1);
  g_Graphics.SetFog(0, 200, 0xFF0000FF);
  g_Graphics.SetCamera(0, 0, -100, 0, 0, 1, 0, 1, 0, 1.0f);
  g_Graphics.SetRenderMode(3);  // fog decided here; wireframe would hide the fill, so back to solid
  g_Graphics.ClearStateBits(kStateWireframe | kStateLighting);
  Matrix id;
  MatrixIdentity(&id);
  dev_->SetTransform(kTsWorld, id);
  dev_->DrawPrimitiveUp(kPrimTriangleFan, 2, quad, sizeof(V));
  uint32_t p = Pixel(320, 240);
  EXPECT_NEAR(static_cast<int>(p >> 16), 128, 12);  // half way into the fog
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 12);
}

}  // namespace
