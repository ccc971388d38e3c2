// The map on the real OpenGL device, headless: a 5 x 5 field under its sky dome with a few
// buildings, drawn in each light mode and read back. With VKE_MAP_SHOTS set to a folder, each
// frame is also written there as a BMP.
#include <cstdlib>
#include <fstream>

#include "tests/engine/MapRig.h"

using maptest::Record;

namespace {

uint8_t Red(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
uint8_t Green(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
uint8_t Blue(uint32_t c) { return static_cast<uint8_t>(c); }

void SaveBmp(const std::string& path, const std::vector<uint32_t>& px, int w, int h) {
  std::vector<uint8_t> b(54 + w * h * 3);
  b[0] = 'B';
  b[1] = 'M';
  platform::PutU32(&b[2], static_cast<uint32_t>(b.size()));
  platform::PutU32(&b[10], 54);
  platform::PutU32(&b[14], 40);
  platform::PutI32(&b[18], w);
  platform::PutI32(&b[22], -h);
  platform::PutU16(&b[26], 1);
  platform::PutU16(&b[28], 24);
  for (int i = 0; i < w * h; ++i) {
    b[54 + 3 * i] = Blue(px[i]);
    b[55 + 3 * i] = Green(px[i]);
    b[56 + 3 * i] = Red(px[i]);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

class MapGl : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_NE(g_Graphics.CreateMainWindow(nullptr, nullptr, 640, 480), nullptr);
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    map_ = std::make_unique<CMap>();
  }
  void TearDown() override {
    map_->Unload();
    platform::Window* w = g_Graphics.GetWindow();
    g_Graphics.Release();
    if (w) w->Destroy();
  }

  vketest::ScopedTempDir dir_;
  maptest::MapArchive archive_;
  std::unique_ptr<CMap> map_;
};

TEST_F(MapGl, FieldUnderItsSkyInEachLightMode) {
  for (int base : {1700, 2700, 3700}) archive_.Add(base, "t" + std::to_string(base) + ".bmp", maptest::Bmp(0x3C8C32));
  archive_.Add(2050, "sky0.bmp", maptest::Bmp(0x4060E0));
  archive_.Add(1050, "info0.bmp", maptest::Bmp(0x8090A0));
  archive_.Kind(1, 40, 300);
  archive_.MapDat({Record(1, {2300, 0, -2800}), Record(1, {2800, 0, -2300}), Record(1, {2100, 0, -1900}),
                   Record(1, {3300, 0, -2100}, {0, 0.6f, 0}, {1, 0.5f, 1})});
  archive_.Open();
  MapEnvironment env;
  env.kind = 1;
  env.lightDirection = {-7, -10, 7};
  env.lightColour = 0xFFFFFF;
  env.ambient = 0x404040;
  map_->LoadTiles(0, 0, 0, 0, kMapTileMode);
  map_->Load(0, 0, kMapTileMode, &env);

  const char* shots = std::getenv("VKE_MAP_SHOTS");
  for (int mode = 0; mode <= 4; ++mode) {
    map_->SetValue(mode);
    g_Graphics.SetCamera(2500, 120, -4400, 0, -0.12f, 1, 0, 1, 0, 1.0f);
    map_->SetView(2500, 120, -4400, 3000);
    g_Graphics.GetDevice()->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
    // Twice: the fog and light a frame sets apply to what the next frame draws first.
    map_->Draw();
    g_Graphics.GetDevice()->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
    map_->Draw();
    std::vector<uint32_t> px;
    ASSERT_TRUE(g_Graphics.GetDevice()->ReadPixels(0, 0, 640, 480, px));
    if (shots) SaveBmp(std::string(shots) + "/map_mode" + std::to_string(mode) + ".bmp", px, 640, 480);
    uint32_t sky = px[10 * 640 + 320], ground = px[470 * 640 + 320];
    EXPECT_NE(sky, ground) << "mode " << mode;
    if (mode < 4) {  // 4x saturates the sky
      EXPECT_GT(Blue(sky), Red(sky)) << "sky above, mode " << mode;
    }
    EXPECT_GT(Green(ground), Blue(ground)) << "ground below, mode " << mode;
    // The buildings stand out from the sky behind them across the middle of the picture.
    int buildings = 0;
    const int row = 180;
    uint32_t background = px[row * 640];
    for (int x = 0; x < 640; ++x) {
      uint32_t c = px[row * 640 + x];
      buildings += std::abs(Red(c) - Red(background)) + std::abs(Green(c) - Green(background)) +
                       std::abs(Blue(c) - Blue(background)) >
                   60;
    }
    EXPECT_GT(buildings, 10) << "mode " << mode;
  }
}
