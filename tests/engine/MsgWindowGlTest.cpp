// Message windows on the real OpenGL device, headless, pixels read back: a message, a text
// window and a menu with Japanese text, the frame and the cursor bar. With VKE_SHOT_DIR set the
// pictures are also written there (msgwindows.ppm, msgwindows_sample.ppm).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/ui/MsgWindowSystem.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/MsgWindowFixture.h"

using namespace platform;

namespace {

class MsgWindowGl : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_NE(g_Graphics.CreateMainWindow(nullptr, nullptr, 640, 480), nullptr);
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    dev_ = g_Graphics.GetDevice();
    std::string error;
    ASSERT_TRUE(msgwintest::WriteSkinArchive(tmp_.path() + "/win.dpd", error)) << error;
    ASSERT_EQ(link_.Open("win.dpd"), 1);
    sys_ = std::make_unique<CMsgWindowSystem>();
    ASSERT_EQ(sys_->Load(&link_), 0);
  }
  void TearDown() override {
    sys_.reset();
    msgwintest::FreeSkinEntries(link_);
    platform::Window* w = g_Graphics.GetWindow();
    g_Graphics.Release();
    if (w) w->Destroy();
  }
  void Run(int frames, const int32_t* repeat = nullptr) {
    int32_t none[32] = {};
    for (int i = 0; i < frames; ++i) sys_->UpdateAll(none, none, repeat ? repeat : none);
  }
  std::vector<uint32_t> Frame() {
    dev_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1);
    sys_->DrawAll();
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev_->ReadPixels(0, 0, 640, 480, px));
    return px;
  }
  static int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
  // Mean of the blue channel over a box.
  static double Blue(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += Channel(px[y * 640 + x], 0);
    return sum / ((x1 - x0) * (y1 - y0));
  }
  static int Bright(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint32_t p = px[y * 640 + x];
        n += Channel(p, 16) > 200 && Channel(p, 8) > 200 && Channel(p, 0) > 200;
      }
    return n;
  }
  static void Save(const std::vector<uint32_t>& px, const char* name) {
    const char* dir = std::getenv("VKE_SHOT_DIR");
    if (!dir) return;
    std::FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n640 480\n255\n");
    for (uint32_t p : px) {
      unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                              static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }

  vketest::ScopedTempDir tmp_;
  CDataLink link_;
  GpuDevice* dev_ = nullptr;
  std::unique_ptr<CMsgWindowSystem> sys_;
};

TEST_F(MsgWindowGl, MessageTextWindowAndMenuWithCursorBar) {
  ASSERT_NE(sys_->OpenMessage(2, nullptr, "メッセージウィンドウの表示です。", -1), nullptr);
  CMsgWindow* text = sys_->OpenWindow(1, 40, 200, 0, 320, 84, -1);
  ASSERT_NE(text, nullptr);
  text->SetText(nullptr, "ようこそ、パイロット。\\n任務の内容を確認してください。");
  CMsgWindow* menu = sys_->OpenMenu(4, 420, 200, 0, 180, "ブリーフィング\n機体選択\n武装選択\n出撃\n戻る", 3);
  ASSERT_NE(menu, nullptr);
  menu->SetMetrics(20, 4, 8, 8);
  Run(60);
  std::vector<uint32_t> row0 = Frame();
  int32_t down[32] = {};
  down[1] = 128;
  Run(1, down);
  Run(1);
  ASSERT_EQ(menu->Query(1), 1);
  std::vector<uint32_t> row1 = Frame();
  Save(row1, "msgwindows.ppm");

  // The message's frame corner (a light border cell) at its top-left, centred at (320, 100).
  uint32_t corner = row1[69 * 640 + 65];
  EXPECT_NEAR(Channel(corner, 16), 0xA0, 24);
  EXPECT_NEAR(Channel(corner, 0), 0xFF, 24);
  // Its text, fully revealed, inside the window in white.
  EXPECT_GT(Bright(row1, 64, 68, 576, 132), 150);
  // The text window's two lines.
  EXPECT_GT(Bright(row1, 48, 208, 360, 232), 100);
  EXPECT_GT(Bright(row1, 48, 232, 360, 256), 100);
  // The cursor bar, on row 1 of the menu at (427, 247), 150 x 22: the band it moved to grows
  // brighter and the band it left darker.
  EXPECT_GT(Blue(row1, 428, 248, 576, 268), Blue(row0, 428, 248, 576, 268) + 30);
  EXPECT_LT(Blue(row1, 428, 224, 576, 244), Blue(row0, 428, 224, 576, 244) - 30);
}

// A box opened over another hides the text under it; a caption over the battle lets the scene
// under its body show.
TEST_F(MsgWindowGl, BoxesHideWhatLiesUnderThemCaptionsDoNot) {
  CMsgWindow* below = sys_->OpenWindow(1, 40, 200, 0, 320, 84, -1);
  ASSERT_NE(below, nullptr);
  below->SetText(nullptr, "ようこそ、パイロット。\\n任務の内容を確認してください。");
  for (int style : {0, 1, 2, 4, 5}) {
    CMsgWindow* over = sys_->OpenWindow(style, 30, 190, 0, 340, 104, -1);
    ASSERT_NE(over, nullptr);
    Run(60);
    std::vector<uint32_t> px = Frame();
    EXPECT_EQ(Bright(px, 48, 208, 360, 256), 0) << style;
    // The frame cells stay as bright as the skin draws them.
    EXPECT_NEAR(Channel(px[191 * 640 + 31], 16), 0xA0, 24) << style;
    over->Release();
  }
  below->Release();
  ASSERT_NE(sys_->OpenMessage(12, "オペレーター", "", -1), nullptr);
  Run(60);
  dev_->Clear(kClearTarget | kClearZBuffer, 0xFFFFFFFF, 1);
  sys_->DrawAll();
  std::vector<uint32_t> px;
  ASSERT_TRUE(dev_->ReadPixels(0, 0, 640, 480, px));
  EXPECT_GT(Bright(px, 80, 90, 560, 120), 480 * 30 * 9 / 10);
}

// The sample data's skins, as the screens use them: a speaker's message, a help box, the
// sortie menu and a scrolled list.
TEST_F(MsgWindowGl, SampleSkinsAsTheScreensUseThem) {
  const char* bin = std::getenv("VKE_BINARY_DIR");
  std::string archive = std::string(bin ? bin : ".") + "/run/vke3.dpd";
  if (!vketest::FileExists(archive)) GTEST_SKIP() << "no sample data at " << archive;
  CDataLink sample;
  ASSERT_EQ(sample.Open(archive.c_str()), 1);
  sys_->Release();
  ASSERT_EQ(sys_->Load(&sample), 0);
  CMsgWindow* speaker = sys_->OpenMessage(12, "オペレーター", "敵編隊が接近中。\\n迎撃してください。", -1);
  ASSERT_NE(speaker, nullptr);
  speaker->SetColors(0xFFFFFF, 0xFFFFFF);
  CMsgWindow* help = sys_->OpenWindow(5, 320, 400, 0, 480, 100, -1);
  help->SetText(nullptr, "もう一度ミッション内容を確認します。");
  help->SetAnchor(0);
  help->SetMetrics(20, 8, 8, 8);
  CMsgWindow* menu = sys_->OpenMenu(4, 50, 130, 0, 160, "ブリーフィング\n機体選択\n武装選択\n出撃\n戻る", 0);
  menu->SetMetrics(24, 8, 8, 8);
  CMsgWindow* list = sys_->OpenMenu(
      4, 380, 170, 0, 200, "機関砲\n短距離ミサイル\n中距離ミサイル\n無誘導爆弾\nロケット弾\nクラスター爆弾", 3);
  list->SetFontName("ＭＳ 明朝");
  list->SetMetrics(18, 2, 4, 4);
  menu->SetFocus(0);
  Run(40);
  int32_t down[32] = {};
  down[1] = 128;
  Run(1, down);
  Run(1, down);
  Run(1, down);
  Run(30);
  ASSERT_EQ(list->GetTopRow(), 1);
  std::vector<uint32_t> px = Frame();
  Save(px, "msgwindows_sample.ppm");
  // The speaker's message text and the help line in white.
  EXPECT_GT(Bright(px, 64, 68, 576, 132), 150);
  EXPECT_GT(Bright(px, 80, 350, 560, 450), 150);
  sys_->Release();
  msgwintest::FreeSkinEntries(sample);
}

}  // namespace
