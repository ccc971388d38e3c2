// A whole viewer session on the real backends: OpenGL (offscreen, or an X display when
// SDL_VIDEODRIVER says so) and the drawn dialogs. A mesh is loaded through the file dialog with
// pushed events, drawn, and logged.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImGui.h"
#include "platform/ui/Message.h"
#include "tests/common/TestUtil.h"
#include "tests/common/XFixtures.h"
#include "tests/viewer/ViewerTestRig.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerState.h"

using namespace platform;

namespace {

void PushMouse(Window* w, uint32_t type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = w->Id();
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = w->Id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

void PushKey(Window* w, SDL_Keycode key, uint32_t type) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = w->Id();
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

// Dispatches what is waiting, at most `rounds` times; whether the viewer asked to quit.
bool PumpViewer(int rounds) {
  Msg m;
  for (int i = 0; i < rounds && !g_ViewerState.quit; ++i) {
    while (PeekMessage(&m, nullptr, true)) {
      if (m.message == kWmQuit) return true;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    if (!g_ViewerState.quit) ViewerDrawFrame();
  }
  return g_ViewerState.quit != 0;
}

constexpr const char* kName = "default";  // the name the dialog proposes at first

TEST(ViewerSession, LoadsAMeshThroughTheFileDialogAndShowsIt) {
  vketest::ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(dpdpack::WriteArchive(
      "data.dpd",
      {{1, 2, "env.bmp", viewertest::Bmp(64, 64, 0x80)}, {2, 2, "back.bmp", viewertest::Bmp(512, 256, 0x40)}}, error));
  const std::string mesh = dir.path() + "/cube.x";
  vketest::WriteFile(mesh, vketest::ExportedCubeX(vketest::XEncoding::Text));
  SetDialogBackend(DialogBackend::Real);
  g_ViewerState = ViewerState{};
  g_Log.Open("default.log");
  int32_t code = 0;
  ASSERT_EQ(ViewerOpenWindow(&code), 1);
  Window* w = g_Graphics.GetWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(PumpViewer(3));
  std::vector<uint32_t> before, after;
  ViewerDrawScene();
  ASSERT_TRUE(g_Graphics.GetDevice()->ReadPixels(440, 320, 80, 80, before));

  // The file dialog: clear the proposed name, type the path, press Enter.
  int frames = 0;
  SetDialogFrameHook([&](Dialog& d, int frame) {
    frames = frame;
    // The dialog sits centred in the 960 x 720 window, its client area below a caption bar.
    float ux = DialogUnitX(d.Template()), uy = DialogUnitY(d.Template());
    float left = (960 - d.Template().width * ux) / 2, top = (720 - (d.Template().height * uy + 14)) / 2 + 14;
    // One key a frame, and text in pieces that fit an SDL text event.
    const int typed = 4 + static_cast<int>(std::strlen(kName)) * 2;
    const int pieces = static_cast<int>((mesh.size() + 19) / 20);
    if (frame == 2) PushDialogClick(left + (58 + 170) * ux, top + (169 + 6) * uy);  // the name field, past its text
    if (frame >= 4 && frame < typed && frame % 2 == 0) PushDialogKey(DialogKey::Backspace);
    if (frame >= typed && frame < typed + 2 * pieces && frame % 2 == 0)
      PushDialogText(mesh.substr(static_cast<size_t>(frame - typed) / 2 * 20, 20).c_str());
    if (frame == typed + 2 * pieces + 2) PushDialogKey(DialogKey::Enter);
    if (frame > 300) d.End(0);
  });
  // The mouse onto the load button (virtual (20, 12) in the 1.5 times larger client area), a click.
  PushMouse(w, SDL_MOUSEMOTION, 30, 18);
  PushMouse(w, SDL_MOUSEBUTTONDOWN, 30, 18);
  PushMouse(w, SDL_MOUSEBUTTONUP, 30, 18);
  ASSERT_FALSE(PumpViewer(5));
  SetDialogFrameHook(nullptr);
  EXPECT_STREQ(g_ViewerState.modelName, "cube.x");
  EXPECT_LT(frames, 300);

  // The cube now covers the middle of the picture.
  ViewerDrawScene();
  ASSERT_TRUE(g_Graphics.GetDevice()->ReadPixels(440, 320, 80, 80, after));
  int changed = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += (before[i] ^ after[i]) & 0xFFFFFF ? 1 : 0;
  EXPECT_GT(changed, 1000);
  g_Graphics.Present();

  PushKey(w, SDLK_ESCAPE, SDL_KEYDOWN);
  EXPECT_TRUE(PumpViewer(20));
  g_ViewerModel.Reset();
  g_ViewerMesh.Release();
  g_ViewerTwin.Release();
  g_Log.Close();
  std::string log = vketest::ReadFile("default.log");
  EXPECT_NE(log.find("Xファイル読み込み終了"), std::string::npos);
  EXPECT_NE(log.find("Faces-12  Vertices-"), std::string::npos) << log;
}

}  // namespace
