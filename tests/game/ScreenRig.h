#pragma once
// A screen running on the recording device over the sample archive, with scripted keyboards
// and pads, driven one frame (one logic step at 60 frames per second) at a time.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/input/Input.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/editor/Editor.h"
#include "game/frame/FrameStep.h"
#include "game/startup/StartUp.h"
#include "tests/game/GameRig.h"

namespace gametest {

// DIK codes of the keyboard's default map.
constexpr uint8_t kKeyUp = 0xC8, kKeyDown = 0xD0, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDecide = 0x2C,
                  kKeyCancel = 0x2D;

class ScreenRig : public GameRig {
 protected:
  // Devices the test adds before calling Open.
  void OpenScreen(int32_t width = 640, int32_t height = 480) {
    LinkSampleRun(std::filesystem::current_path().string());
    ASSERT_EQ(g_DataLink.Open("vke3.dpd"), 1);
    ASSERT_NE(g_Graphics.CreateMainWindow(nullptr, platform::DefWindowProc, width, height), nullptr);
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    ASSERT_EQ(g_Sound.Create(nullptr), 0);
    for (int slot = 1; slot <= 6; ++slot) g_Sound.LoadFromArchive(slot, &g_DataLink, slot, 4, 0);
    ASSERT_EQ(g_Input.Init(nullptr, nullptr), 0);
    SetDefaultSettings(g_Settings);
    g_FrameRate = 60;
  }
  // The sample package read, a new game's record and its first mission, played alone.
  void LoadSampleGame() {
    g_PackageDefs.Reset();
    ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
    MigrateGameRecord(g_GameRecord);
    g_BattlePart.missionIndex = 0;
    g_BattlePart.networkGame = 0;
    g_BattlePart.userMission = nullptr;
  }
  // The editor on the first user mission, the mouse on the field's centre.
  void EnterEditor(CMission& mission) {
    ASSERT_EQ(mission.Load("edit\\u01.vke"), 0);
    g_Editor.mission = &mission;
    g_Editor.editFlag = 1;
    g_Editor.frameCount = 0;
    std::memset(&g_Mouse, 0, sizeof g_Mouse);
    g_Mouse.x = 320;
    g_Mouse.y = 240;
  }
  void LeaveEditor() {
    g_Editor.End();
    g_Editor.frameCount = 0;
    g_Editor.mission = nullptr;
  }
  // Each draw of the last frame with a picture and vertices, with the box its vertices cover on
  // the virtual screen (its world and view transforms applied), in draw order.
  struct DrawnQuad {
    const platform::GpuCall* call;
    float x0, y0, x1, y1;
  };
  std::vector<DrawnQuad> DrawnQuads() {
    std::vector<DrawnQuad> out;
    platform::Matrix world{}, view{}, both{};
    platform::MatrixIdentity(&world);
    platform::MatrixIdentity(&view);
    for (const platform::GpuCall& c : Dev().calls) {
      if (c.kind == platform::GpuCallKind::Transform && c.a == platform::kTsWorld) world = c.matrix;
      if (c.kind == platform::GpuCallKind::Transform && c.a == platform::kTsView) view = c.matrix;
      if (c.kind != platform::GpuCallKind::Draw || !c.texture || c.value == 0) continue;
      platform::MatrixMultiply(&both, &world, &view);
      DrawnQuad q{&c, 1e9f, 1e9f, -1e9f, -1e9f};
      for (size_t at = 0; at + c.value <= c.vertices.size(); at += c.value) {
        platform::Vector3 p, r;
        std::memcpy(&p, c.vertices.data() + at, sizeof p);
        platform::Vec3TransformCoord(&r, &p, &both);
        q = {&c, std::min(q.x0, r.x), std::min(q.y0, r.y), std::max(q.x1, r.x), std::max(q.y1, r.y)};
      }
      out.push_back(q);
    }
    return out;
  }
  void TearDown() override {
    CloseScreen();
    GameRig::TearDown();
  }
  void CloseScreen() {
    g_MsgWindows.Release();
    // Pictures kept between screens belong to this device: the next test may draw on another.
    g_MsgWindows.GetCursorPicture()->Release();
    g_LoadingPicture.Release();
    if (platform::Window* w = g_Graphics.GetWindow(); w && w->IsAlive()) w->Destroy();
    g_Graphics.Release();
    g_Input.Release();
    g_Sound.Release();
  }
  // One drawn frame of the screen's routine with one logic step.
  int32_t Frame(int32_t (*routine)()) {
    g_FrameRate = 60;
    g_Input.UpdateAll(0);
    g_Graphics.SetInScene(1);
    int32_t code = routine();
    g_Graphics.SetInScene(0);
    return code;
  }
  int32_t Frames(int32_t (*routine)(), int n) {
    int32_t code = 0;
    for (int i = 0; i < n; ++i) code = routine == nullptr ? 0 : Frame(routine);
    return code;
  }
  // A key down for one frame, then up for one.
  int32_t Tap(int32_t (*routine)(), uint8_t dik, int settle = 12) {
    input_.Device(0).keys[dik] = 0x80;
    int32_t code = Frame(routine);
    input_.Device(0).keys[dik] = 0;
    Frames(routine, settle);
    return code;
  }
  // Whether the effect slot has a duplicate playing; stops it so the next check starts clean.
  bool Played(int32_t slot) {
    bool playing = false;
    for (int d = 0; d < g_Sound.DuplicateCount(slot); ++d) playing |= g_Sound.GetStatus(slot, d) != 0;
    g_Sound.Stop(slot, -1);
    return playing;
  }
  void ClearSounds() { g_Sound.Stop(-1, -1); }
  static std::string TextOf(CMsgWindow* w) { return w ? std::string(w->GetText(nullptr, nullptr)) : std::string(); }
};

}  // namespace gametest
