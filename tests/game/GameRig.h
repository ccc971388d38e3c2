#pragma once
// A game run folder for the start-up and the screens: the sample data's files laid out in a
// fresh working folder, the recording device, scripted dialogs and input, and hand-pulled audio.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/input/ScriptedInput.h"
#include "platform/ui/DialogDriver.h"
#include "tests/common/RunFolder.h"
#include "tests/common/TestUtil.h"

namespace gametest {

// The sample run folder as the build made it, laid out in the working folder, so the files the
// test writes stay in the temporary folder and what the player left in the run folder stays out.
inline void LinkSampleRun(const std::string& into) { vketest::LayOutRunFolder(into); }

class GameRig : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    platform::SetDialogBackend(platform::DialogBackend::Scripted);
    platform::ResetDialogScripts();
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    input_.AddKeyboard("Keyboard");
    platform::SetInputBackend(&input_);
  }
  void TearDown() override {
    platform::ResetDialogScripts();
    platform::SetDialogBackend(platform::DialogBackend::Real);
    platform::SetGpuSystemFactory(nullptr);
    platform::SetInputBackend(nullptr);
    platform::SetAudioBackend(platform::AudioBackend::Sdl);
  }

  platform::RecordingDevice& Dev() { return *static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice()); }

  vketest::ScopedTempDir dir_;
  platform::ScriptedInput input_;
};

}  // namespace gametest
