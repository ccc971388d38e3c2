#pragma once
// A battle in the sample run folder on the recording device, with scripted keys, hand-pulled
// audio and a manual clock; tests drive the battle frame by frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattleFrame.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/input/ScriptedInput.h"
#include "platform/system/Clock.h"
#include "tests/common/RunFolder.h"
#include "tests/common/TestUtil.h"

namespace battletest {

inline std::string RunFolder() { return vketest::BuildRunDir(); }

// The sample run folder as the build made it, laid out in the working folder with an empty
// replay folder, so that what the battle writes (save file, settings, replays, logs) stays in the
// temporary folder. What the player left in the run folder (settings, save, replays, placements)
// stays out: what a test flies does not depend on it.
inline void LinkSampleRun(const std::string& into) { vketest::LayOutRunFolder(into, false); }

class BattleRig : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetManualClock(true, 1000000);
    LinkSampleRun(dir_.path());
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    keyboard_ = input_.AddKeyboard("Keyboard");
    platform::SetInputBackend(&input_);
    SetDefaultSettings(g_Settings);
    g_Settings.padDevice = 0;
    ASSERT_EQ(g_DataLink.Open("vke3.dpd"), 1);
    g_PackageDefs.Reset();
    ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
    g_Graphics.Release();
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    g_Input.Init(nullptr, nullptr);
    g_Sound.Create(nullptr);
    CBattlePart& b = g_BattlePart;
    b.End();
    b.demoMode = 0;
    b.retryOffered = 0;
    b.networkGame = 0;
    b.userMission = nullptr;
    b.nextStage = 0;
    b.missionIndex = 0;
    b.aircraftId = 10;
    b.weapons[0] = 21;
    b.weapons[1] = 22;
    b.weapons[2] = 23;
  }
  void TearDown() override {
    g_BattleStepHook = nullptr;
    g_BattlePart.End();
    g_Replay.Rewind(0);
    g_Sound.Release();
    g_Input.Release();
    g_Graphics.Release();
    platform::SetInputBackend(nullptr);
    platform::SetGpuSystemFactory(nullptr);
    platform::SetAudioBackend(platform::AudioBackend::Sdl);
    platform::SetManualClock(false);
  }

  platform::RecordingDevice& Dev() { return *static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice()); }

  // Holds or lets go of a logical button on the keyboard; the directions are the arrow keys.
  void Hold(int32_t button, bool down) {
    static const int32_t kArrows[4] = {0xC8, 0xD0, 0xCB, 0xCD};
    int32_t raw = button < 4 ? kArrows[button] : g_Input.GetKey(keyboard_, button);
    if (raw >= 0 && raw < 256) input_.Device(keyboard_).keys[raw] = down ? 0x80 : 0;
  }

  // One drawn frame as the frame step runs it; the part code the battle returns.
  int32_t Frame(int32_t rate = 60) {
    platform::AdvanceManualTimeMs(static_cast<uint64_t>(1000 / rate));
    g_Input.UpdateAll(0);
    g_Sound.Update(static_cast<int32_t>(platform::TimeGetTime()));
    g_Graphics.SetInScene(1);
    int32_t code = g_BattlePart.Frame(rate);
    g_Graphics.SetInScene(0);
    Dev().ClearCalls();
    return code;
  }
  // Frames until the battle is in the step given (or leaves); false when it never got there.
  bool RunUntilStep(int32_t step, int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
      if (g_BattlePart.step == step) return true;
      if (Frame() != 6) return false;
    }
    return g_BattlePart.step == step;
  }

  vketest::ScopedTempDir dir_;
  platform::ScriptedInput input_;
  int keyboard_ = 0;
};

}  // namespace battletest
