#pragma once
// A game run folder for the start-up and the screens: the sample data's files linked into a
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
#include "tests/common/TestUtil.h"

namespace gametest {

// Every entry of the sample run folder linked into the working folder, so the files the test
// writes stay in the temporary folder.
inline void LinkSampleRun(const std::string& into) {
  namespace fs = std::filesystem;
  fs::path run = fs::path(getenv("VKE_BINARY_DIR")) / "run";
  for (const fs::directory_entry& e : fs::directory_iterator(run)) {
    if (e.path().filename() == "vke_300.dat") continue;
    fs::create_symlink(e.path(), fs::path(into) / e.path().filename());
  }
}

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
