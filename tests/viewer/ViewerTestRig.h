#pragma once
// A viewer opened on the recording device with its own small "data.dpd", in a fresh working
// folder; dialogs are answered by scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/Message.h"
#include "tests/common/TestUtil.h"
#include "tools/dpdtool/DpdPack.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerState.h"

namespace viewertest {

inline std::vector<uint8_t> Bmp(int w, int h, uint8_t grey) {
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b(54 + static_cast<size_t>(stride) * h, grey);
  std::memset(b.data(), 0, 54);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  return b;
}

// A two-triangle square of side 2 around the origin in the x-y plane, one material.
inline const char* kSquareX =
    "xof 0303txt 0032\n"
    "Mesh {\n 4;\n -1;-1;0;,\n -1;1;0;,\n 1;1;0;,\n 1;-1;0;;\n 2;\n 3;0,1,2;,\n 3;0,2,3;;\n"
    " MeshMaterialList {\n  1;\n  2;\n  0,\n  0;\n  Material {\n   1;1;1;1;;\n   0;\n   0;0;0;;\n   0;0;0;;\n  }\n }\n"
    "}\n";

class ViewerRig : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    platform::SetDialogBackend(platform::DialogBackend::Scripted);
    platform::ResetDialogScripts();
    std::string error;
    ASSERT_TRUE(dpdpack::WriteArchive(
        "data.dpd", {{1, 2, "env.bmp", Bmp(64, 64, 0x80)}, {2, 2, "back.bmp", Bmp(512, 256, 0x40)}}, error))
        << error;
    g_ViewerState = ViewerState{};
    g_Log.Open("default.log");
    int32_t code = 0;
    ASSERT_EQ(ViewerOpenWindow(&code), 1);
    window_ = g_Graphics.GetWindow();
  }
  void TearDown() override {
    g_ViewerModel.Reset();
    g_ViewerMesh.Release();
    g_ViewerTwin.Release();
    if (window_ && window_->IsAlive()) window_->Destroy();
    g_Graphics.Release();
    Pump();  // the quit message the destroyed window posted
    g_Log.Close();
    platform::ResetDialogScripts();
    platform::SetDialogBackend(platform::DialogBackend::Real);
    platform::SetGpuSystemFactory(nullptr);
  }

  intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return ViewerWndProc(window_, message, wParam, lParam);
  }
  void Key(uint32_t vk) { Send(platform::kWmKeyDown, vk); }
  // The mouse over a point of the virtual screen (the client area is 1.5 times as large).
  void MoveTo(float vx, float vy) {
    Send(platform::kWmMouseMove, 0,
         platform::MakePointParam(static_cast<int32_t>(vx * 1.5f + 0.5f), static_cast<int32_t>(vy * 1.5f + 0.5f)));
  }
  void LeftClick() {
    Send(platform::kWmLButtonDown);
    Send(platform::kWmLButtonUp);
  }
  void RightClick() {
    Send(platform::kWmRButtonDown);
    Send(platform::kWmRButtonUp);
  }
  // Dispatches what was posted; the quit message goes to no window.
  static void Pump() {
    platform::Msg m;
    while (platform::PeekMessage(&m, nullptr, true)) {
      platform::TranslateMessage(&m);
      platform::DispatchMessage(&m);
    }
  }
  void LoadSquare() {
    vketest::WriteFile("square.x", kSquareX);
    ViewerLoadModel("square.x");
  }
  platform::RecordingDevice& Dev() { return *static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice()); }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const platform::GpuCall* c : Dev().Calls(platform::GpuCallKind::Text)) out.push_back(c->line);
    return out;
  }

  vketest::ScopedTempDir dir_;
  platform::Window* window_ = nullptr;
};

}  // namespace viewertest
