// The two files the game reads at start-up. A first byte that is even makes the rest the
// settings file: read, shown in the launcher (which is launched, with network play switched by
// the input), its pad chosen and applied, saved and read back. An odd one makes the rest the
// package's save file: read, brought up to date as at start-up, saved and read back. What is
// read back must equal what was saved, and every text field stays terminated.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "battle/data/PackageDefs.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "game/startup/StartUp.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/input/ScriptedInput.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogDriver.h"

namespace {

platform::ScriptedInput g_FuzzInput;

void Require(bool ok) {
  if (!ok) abort();
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

template <size_t N>
bool Terminated(const char (&text)[N]) {
  return strnlen(text, N) < N;
}

bool TextsTerminated(const SettingsRecord& s) {
  return Terminated(s.packageFile) && Terminated(s.playerName) && Terminated(s.serverAddress) && Terminated(s.teamName);
}

void Settings(const uint8_t* data, size_t size, uint8_t choices) {
  WriteFile("vke_300.dat", data, size);
  LoadSettingsFile(nullptr, g_Settings);
  Require(TextsTerminated(g_Settings));
  platform::ScriptDialog([choices](platform::DialogDriver& d) {
    d.Pump();
    if (choices & 2) d.Click(kIdNetwork);
    if (choices & 4) d.Click(kIdWindowMode);
    if (choices & 8) d.Select(kIdResolutions, choices >> 4);
    d.Click(kIdLaunch);
  });
  platform::RunDialog(LauncherTemplate(), LauncherDlgProc);
  Require(TextsTerminated(g_Settings));
  const int32_t pad = ChooseGamePad(g_Settings);
  Require(pad >= 0 && pad < kInputDevices);
  ApplyPadSettings(g_Settings);
  Require(SaveRecord(0, nullptr) == 0);
  SettingsRecord again{};
  Require(LoadSettingsFile(nullptr, again) == 1 && std::memcmp(&again, &g_Settings, sizeof again) == 0);
}

void Save(const uint8_t* data, size_t size) {
  WriteFile("save.dat", data, size);
  if (!LoadGameRecordFile("save.dat", g_GameRecord)) std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  MigrateGameRecord(g_GameRecord);
  // Every unit given from the start is owned, unless the set was already full.
  int32_t free = 0;
  for (uint16_t id : g_GameRecord.ownedIds) free += id == 0;
  if (free > 0)
    for (uint32_t id = 0; id < kUnitDefinitionCount; ++id)
      if (g_UnitDefinitions[id].attributeBits & kUnitAttrDefault) Require(IdSetContains(g_GameRecord, id));
  Require(SaveRecord(1, "save.dat") == 0);
  GameRecord again{};
  Require(LoadGameRecordFile("save.dat", again) == 1 && std::memcmp(&again, &g_GameRecord, sizeof again) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where it can be: the files written are synced, which on a disk costs more than
  // the rest of a run.
  std::string folder = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vke-fuzz-startup-XXXXXX";
  char* dir = folder.data();
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
  setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  platform::SetDialogBackend(platform::DialogBackend::Scripted);
  g_FuzzInput.AddKeyboard("Keyboard");
  g_FuzzInput.AddPad("Pad");
  platform::SetInputBackend(&g_FuzzInput);
  g_Input.Init(nullptr, nullptr);
  CDisplayModes& modes = g_Graphics.GetDisplayModes();
  modes.Clear();
  modes.AddMode(640, 480, platform::kFmtX8R8G8B8);
  modes.AddMode(800, 600, platform::kFmtR5G6B5);
  modes.AddMode(1024, 768, platform::kFmtX8R8G8B8);
  for (const char* name : {"a.vkp", "b.vkp"}) WriteFile(name, nullptr, 0);
  ListPackages();
  // Units owned from the start, as a package defines them.
  for (uint32_t id : {1u, 10u, 21u, 300u}) g_UnitDefinitions[id].attributeBits |= kUnitAttrDefault;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    Settings(data + 1, size - 1, data[0]);
  else
    Save(data + 1, size - 1);
  return 0;
}
