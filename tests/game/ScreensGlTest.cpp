// Each screen on the real OpenGL device over the sample run folder, headless: a few frames of
// its routine, the last one read back and checked for what the screen must show. With
// VKE_SHOT_DIR set the frames are also written there as PPM pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "game/briefing/Briefing.h"
#include "game/editor/Editor.h"
#include "game/editor/PlacementDialog.h"
#include "game/menuback/MenuBack.h"
#include "game/sortie/SortiePart.h"
#include "game/startup/StartUp.h"
#include "game/title/TitlePart.h"
#include "platform/ui/DialogImGui.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;

int32_t BriefingFrame() { return g_Briefing.Frame(); }
int32_t SortieFrame() { return g_SortiePart.Frame(); }
int32_t EditorFrame() { return g_Editor.Frame(); }

struct Picture {
  std::vector<uint32_t> px;
  static int Ch(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
  static bool Lit(uint32_t p) { return Ch(p, 16) + Ch(p, 8) + Ch(p, 0) > 40; }
  static bool White(uint32_t p) { return Ch(p, 16) > 200 && Ch(p, 8) > 200 && Ch(p, 0) > 200; }
  template <class Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(px[static_cast<size_t>(y) * 640 + x]) ? 1 : 0;
    return n;
  }
  // Share of lit pixels in the box, 0..1.
  double LitShare(int x0, int y0, int x1, int y1) const {
    return static_cast<double>(Count(x0, y0, x1, y1, Lit)) / ((x1 - x0) * (y1 - y0));
  }
  // Different colours in the box: a picture or a mesh, not a flat fill.
  int Colours(int x0, int y0, int x1, int y1) const {
    std::vector<uint32_t> seen;
    for (int y = y0; y < y1; y += 2)
      for (int x = x0; x < x1; x += 2) {
        uint32_t p = px[static_cast<size_t>(y) * 640 + x] & 0xF0F0F0;
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
      }
    return static_cast<int>(seen.size());
  }
  // White pixels (text) inside a window's area, its position being its top left corner.
  int WhiteIn(const CMsgWindow* w) const {
    const platform::Vector3 p = w->GetPosition();
    const int x0 = std::clamp(static_cast<int>(p.x), 0, 640), y0 = std::clamp(static_cast<int>(p.y), 0, 480);
    const int x1 = std::clamp(x0 + w->GetWidth(), 0, 640), y1 = std::clamp(y0 + w->GetHeight(), 0, 480);
    return Count(x0, y0, x1, y1, White);
  }
  void Save(const char* name) const {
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
};

class ScreensGl : public ScreenRig {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    platform::SetGpuSystemFactory(nullptr);
    OpenScreen();
    LoadSampleGame();
  }
  // n frames of the routine; the last one drawn on a black screen and read back.
  Picture Run(int32_t (*routine)(), int n, int32_t own) {
    Picture pic;
    if (n > 1) {
      EXPECT_EQ(Frames(routine, n - 1), own);
    }
    g_Graphics.GetDevice()->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
    EXPECT_EQ(Frame(routine), own);
    EXPECT_TRUE(g_Graphics.GetDevice()->ReadPixels(0, 0, 640, 480, pic.px));
    pic.px.resize(640 * 480);
    return pic;
  }
};

TEST_F(ScreensGl, TitleShowsItsPictureAndMainMenu) {
  g_TitlePart.Reset();
  Picture pic = Run(TitlePartFrame, 30, kPartTitle);
  pic.Save("title.ppm");
  ASSERT_NE(g_TitlePart.windows[CTitlePart::kMain], nullptr);
  EXPECT_GT(pic.LitShare(0, 0, 640, 480), 0.8);  // the title picture fills the screen
  EXPECT_GT(pic.Colours(0, 0, 640, 480), 40);
  EXPECT_GT(pic.WhiteIn(g_TitlePart.windows[CTitlePart::kMain]), 100);  // the menu's texts
  g_TitlePart.End();
}

TEST_F(ScreensGl, BriefingShowsItsPlatesAndMessageWindowInFlight) {
  g_Briefing.state = 0;
  g_Briefing.frameCount = 0;
  for (int i = 0; i < 1200 && g_Briefing.state != 10; ++i) ASSERT_EQ(Frame(BriefingFrame), kPartBriefing);
  ASSERT_EQ(g_Briefing.state, 10);  // the caption is over, flying along the arrows
  Picture pic = Run(BriefingFrame, 90, kPartBriefing);
  pic.Save("briefing.ppm");
  EXPECT_GT(pic.Count(0, 0, 640, 50, Picture::White), 1000);   // the plates' labels: caption, briefing, difficulty
  EXPECT_LT(pic.Count(0, 60, 120, 220, Picture::White), 200);  // and no loose label sheet under them
  EXPECT_GT(pic.LitShare(80, 380, 560, 460), 0.9);             // the message window
  g_Briefing.Unload();
  g_Briefing.state = 0;
  g_Briefing.frameCount = 0;
}

TEST_F(ScreensGl, SortieShowsTheAircraftBarsAndMenu) {
  g_SortiePart.state = 0;
  g_SortiePart.frameCount = 0;
  Picture pic = Run(SortieFrame, 60, kPartSortie);
  pic.Save("sortie.ppm");
  ASSERT_NE(g_SortiePart.menuWindow, nullptr);
  EXPECT_GT(pic.Colours(160, 120, 480, 360), 20);  // the orbited aircraft in the hangar
  EXPECT_GT(pic.WhiteIn(g_SortiePart.menuWindow), 100);
  g_SortiePart.End();
  g_SortiePart.state = 0;
  g_SortiePart.frameCount = 0;
}

TEST_F(ScreensGl, EditorShowsTheFieldButtonsAndPlacedUnits) {
  CMission mission;
  EnterEditor(mission);
  Picture pic = Run(EditorFrame, 5, kPartEditor);
  pic.Save("editor.ppm");
  EXPECT_GT(pic.LitShare(200, 150, 440, 330), 0.9);  // the field from above
  EXPECT_GT(pic.LitShare(0, 0, 128, 128), 0.5);      // the mode and save buttons
  EXPECT_GT(pic.Colours(0, 0, 640, 480), 20);
  LeaveEditor();
}

// Entered from the title, whose menus draw their rows with gaps, the editor's status text
// "X:\nZ:\nDir:" at (8, 408) in size 24 shows its three lines 24 apart, the last one whole above
// the screen's foot.
TEST_F(ScreensGl, EditorStatusLinesAdvanceByTheirHeightAfterTheTitle) {
  g_TitlePart.Reset();
  Run(TitlePartFrame, 30, kPartTitle);
  g_TitlePart.End();
  CMission mission;
  EnterEditor(mission);
  Picture pic = Run(EditorFrame, 5, kPartEditor);
  pic.Save("editor-status.ppm");
  // The rows where each line's letters begin: the status text is white, the field under it is not.
  std::vector<int> tops;
  bool inLine = false;
  for (int y = 396; y < 480; ++y) {
    const bool lit = pic.Count(0, y, 120, y + 1, Picture::White) > 0;
    if (lit && !inLine) tops.push_back(y);
    inLine = lit;
  }
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_EQ(tops[1] - tops[0], 24);
  EXPECT_EQ(tops[2] - tops[1], 24);
  EXPECT_GT(pic.Count(0, 472, 120, 480, Picture::White), 0);  // the Dir line's foot is on the screen
  LeaveEditor();
}

// The menu background's two layers: the picture over the whole screen with the particles, then
// the streaks, which only add light.
TEST_F(ScreensGl, MenuBackgroundFillsTheScreenAndItsStreaksAddLight) {
  g_MenuBack.Load();
  for (int i = 0; i < 30; ++i) g_MenuBack.Update();
  platform::GpuDevice* dev = g_Graphics.GetDevice();
  Picture under, over;
  dev->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
  g_Graphics.SetInScene(1);
  g_MenuBack.Draw(0);
  g_Graphics.SetInScene(0);
  ASSERT_TRUE(dev->ReadPixels(0, 0, 640, 480, under.px));
  g_Graphics.SetInScene(1);
  g_MenuBack.Draw(1);
  g_Graphics.SetInScene(0);
  ASSERT_TRUE(dev->ReadPixels(0, 0, 640, 480, over.px));
  over.Save("menuback.ppm");
  EXPECT_GT(under.LitShare(0, 0, 640, 480), 0.9);
  EXPECT_GT(under.Colours(0, 0, 640, 480), 20);
  int brighter = 0, darker = 0;
  for (size_t i = 0; i < under.px.size(); ++i) {
    const int a = Picture::Ch(under.px[i], 16) + Picture::Ch(under.px[i], 8) + Picture::Ch(under.px[i], 0);
    const int b = Picture::Ch(over.px[i], 16) + Picture::Ch(over.px[i], 8) + Picture::Ch(over.px[i], 0);
    brighter += b > a + 3;
    darker += b + 3 < a;
  }
  EXPECT_GT(brighter, 500);
  EXPECT_EQ(darker, 0);
  g_MenuBack.Free();
}

// The placement dialog drawn by the real dialog layer over the editor: every control of its
// template shows something in its rectangle. With
// VKE_SHOT_DIR set and an X display (xvfb-run), the desktop is also captured there.
TEST_F(ScreensGl, PlacementDialogShowsEveryControlOverTheEditor) {
  CMission mission;
  EnterEditor(mission);
  for (int i = 0; i < 3; ++i) {
    Frame(EditorFrame);
    g_Graphics.Present();
  }
  g_PlacementDialogRecord = {5, 0, 30, 7, 2, 2, 100, {100, 1, 2, 3}};

  platform::SetDialogBackend(platform::DialogBackend::Real);
  std::vector<uint8_t> rgba;
  int width = 0, height = 0, frames = 0;
  platform::SetDialogFrameHook([&](platform::Dialog& d, int frame) {
    frames = frame;
    if (frame == 4) {
      EXPECT_TRUE(platform::ReadDialogPixels(rgba, width, height));
      const char* dir = std::getenv("VKE_SHOT_DIR");
      if (dir && std::getenv("DISPLAY") && std::system("command -v import >/dev/null") == 0) {
        EXPECT_EQ(std::system(("import -window root " + std::string(dir) + "/editor_dialog104.png").c_str()), 0);
      }
    }
    if (frame >= 5) d.End(2);
  });
  const intptr_t r = RunPlacementDialog();
  platform::SetDialogFrameHook(nullptr);
  platform::SetDialogBackend(platform::DialogBackend::Scripted);
  EXPECT_EQ(r, 2);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);

  Picture pic;
  pic.px.resize(640 * 480);
  for (size_t i = 0; i < pic.px.size(); ++i)
    pic.px[i] = 0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
  pic.Save("editor_dialog104.ppm");
  const platform::DialogTemplate& t = PlacementDialogTemplate();
  const float ux = platform::DialogUnitX(t), uy = platform::DialogUnitY(t);
  // Centred, its client area below a caption bar one frame high.
  const float title = std::round(platform::DialogUnitY(t) * 8) + 2;
  const float left = std::floor((640 - std::round(t.width * ux)) / 2);
  const float top = std::floor((480 - (std::round(t.height * uy) + title)) / 2) + title;
  // Beside the dialog the editor's last frame, dimmed: its field, not black.
  EXPECT_GT(pic.LitShare(0, 0, static_cast<int>(left) - 2, 480), 0.5);
  for (const platform::DialogControlTemplate& c : t.controls) {
    const int cl = static_cast<int>(left + std::round(c.x * ux)), ct = static_cast<int>(top + std::round(c.y * uy));
    const int cr = static_cast<int>(cl + std::round(c.w * ux)), cb = static_cast<int>(ct + std::round(c.h * uy));
    EXPECT_GE(pic.Colours(cl, ct, cr + 1, cb + 1), 2) << c.id << " " << c.text;
  }
  LeaveEditor();
}

}  // namespace
