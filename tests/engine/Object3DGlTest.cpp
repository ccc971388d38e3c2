// Scene nodes on the OpenGL device, read back from the back buffer: a lit textured mesh, a
// sprite and a digit string in one frame, and the loading picture on a wide screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "tests/engine/MeshTestUtil.h"
#include "tools/dpdtool/DpdPack.h"

using namespace meshtest;

namespace {

// A picture whose pixels come from f(x, y) as RGB.
template <class F>
std::vector<uint8_t> Picture(int w, int h, F f) {
  std::vector<uint8_t> b = Bmp(w, h, 0);
  int stride = (w * 3 + 3) & ~3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = f(x, y);
      uint8_t* p = &b[54 + (h - 1 - y) * stride + x * 3];
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
    }
  return b;
}

class SceneGl : public ::testing::Test {
 protected:
  void Open(int w, int h) {
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_NE(g_Graphics.CreateMainWindow(nullptr, nullptr, w, h), nullptr);
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    dev_ = g_Graphics.GetDevice();
    width_ = w, height_ = h;
    dev_->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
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
  // With VKE_SCREENSHOT_DIR set, the back buffer is kept there as a PPM picture.
  void Keep(const char* name) {
    const char* dir = std::getenv("VKE_SCREENSHOT_DIR");
    if (!dir) return;
    std::vector<uint32_t> px;
    ASSERT_TRUE(dev_->ReadPixels(0, 0, width_, height_, px));
    std::string bytes = "P6\n" + std::to_string(width_) + " " + std::to_string(height_) + "\n255\n";
    for (uint32_t c : px) {
      bytes += static_cast<char>((c >> 16) & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
      bytes += static_cast<char>(c & 0xFF);
    }
    vketest::WriteFile(std::string(dir) + "/" + name, bytes);
  }
  static int R(uint32_t c) { return (c >> 16) & 0xFF; }
  static int G(uint32_t c) { return (c >> 8) & 0xFF; }
  static int B(uint32_t c) { return c & 0xFF; }

  vketest::ScopedTempDir tmp_;
  platform::GpuDevice* dev_ = nullptr;
  int width_ = 0, height_ = 0;
};

TEST_F(SceneGl, LitTexturedMeshSpriteAndDigits) {
  Open(640, 480);
  // A square facing the camera, its texture red on the left half and white on the right.
  vketest::WriteFile("half.bmp", [] {
    auto b = Picture(16, 16, [](int x, int) { return x < 8 ? 0xFF0000u : 0xFFFFFFu; });
    return std::string(b.begin(), b.end());
  }());
  std::string x = TextX({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {{0, 1, 2, 3}}, {{1, 1, 1, 1, "half.bmp"}},
                        {0}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
  CMesh mesh;
  ASSERT_EQ(mesh.LoadFromMemory(nullptr, x.data(), static_cast<int32_t>(x.size()), 0), 1);
  ASSERT_NE(mesh.GetTexture(0), nullptr);
  CObject3D model;
  model.SetMesh(&mesh);
  model.SetScale(2, 2, 2);

  // A green sprite and the digits "12" from a strip of 8 x 16 cells: cell 1 blue, cell 2
  // yellow, the others grey.
  CTexture green, strip;
  auto g = Picture(32, 32, [](int, int) { return 0x00FF00u; });
  ASSERT_EQ(green.CreateFromMemory(g.data(), static_cast<int32_t>(g.size()), kTexNoColourKey), 1);
  auto s = Picture(120, 16, [](int px, int) {
    int cell = px / 8;
    return cell == 1 ? 0x0000FFu : cell == 2 ? 0xFFFF00u : 0x808080u;
  });
  ASSERT_EQ(strip.CreateFromMemory(s.data(), static_cast<int32_t>(s.size()), kTexNoColourKey), 1);
  CObject3D sprite, digits;
  sprite.SetSprite(&green);
  digits.SetSprite(&strip);
  digits.SetDigitText("12", 8);
  digits.SetScale(4, 4, 1);

  // Light from the camera onto the square; half diffuse, a quarter ambient.
  g_Graphics.SetCamera(0, 0, -10, 0, 0, 1, 0, 1, 0, 1.0f);
  g_Graphics.SetLight(0, 0, 1, 0xFF808080, 0xFF404040);
  ASSERT_EQ(model.Draw(), 1);
  ASSERT_EQ(sprite.DrawAt(40, 40, 0), 1);
  digits.SetPosition(500, 40, 0);
  ASSERT_EQ(digits.Draw(), 1);
  Keep("scene.ppm");

  // The square covers the middle of the screen: red left, grey right, both lit below full.
  uint32_t left = Pixel(290, 240), right = Pixel(350, 240);
  EXPECT_GT(R(left), 0x60) << std::hex << left;
  EXPECT_LT(R(left), 0xF0) << std::hex << left;
  EXPECT_LT(G(left), 0x10) << std::hex << left;
  EXPECT_NEAR(R(right), R(left), 8) << std::hex << right;
  EXPECT_NEAR(G(right), R(left), 8) << std::hex << right;
  EXPECT_EQ(Pixel(20, 240), 0u);
  // The sprite: 32 pixels from (40, 40).
  EXPECT_EQ(Pixel(56, 56), 0x00FF00u);
  EXPECT_EQ(Pixel(80, 56), 0u);
  // Digit cells are 8 x 16 texels drawn 4 times as large, from one cell right of the node.
  EXPECT_EQ(Pixel(500 + 32 + 16, 40 + 32), 0x0000FFu);
  EXPECT_EQ(Pixel(500 + 64 + 16, 40 + 32), 0xFFFF00u);
  EXPECT_EQ(Pixel(500 + 16, 40 + 32), 0u);

  // Turned away from the light, the square keeps only the ambient share.
  dev_->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
  g_Graphics.SetLight(0, 0, -1, 0xFF808080, 0xFF404040);
  model.Draw();
  EXPECT_LT(R(Pixel(290, 240)), R(left) - 0x20);
  EXPECT_GT(R(Pixel(290, 240)), 0);
}

TEST_F(SceneGl, LoadingPictureSitsOnTheRightEdgeOfAWideScreen) {
  Open(1280, 720);
  std::string error;
  ASSERT_TRUE(dpdpack::WriteArchive(
      tmp_.path() + "/lp.dpd", {{1, 1, "loading.bmp", Picture(128, 32, [](int, int) { return 0xFFFFFFu; })}}, error));
  ASSERT_EQ(g_DataLink.Open("lp.dpd"), 1);
  ASSERT_EQ(g_LoadingPicture.Load(), 1);
  g_LoadingPicture.Draw(255);
  Keep("loading.ppm");
  // 160 x 32 virtual pixels, 1.5 screen pixels each, ending one virtual pixel below the
  // bottom edge.
  EXPECT_EQ(Pixel(1279, 700), 0xFFFFFFu);
  EXPECT_EQ(Pixel(1280 - 235, 700), 0xFFFFFFu);
  EXPECT_EQ(Pixel(1280 - 245, 700), 0u);
  EXPECT_EQ(Pixel(1279, 665), 0u);
  g_LoadingPicture.Release();
  g_DataLink.Free(1);
}

}  // namespace
