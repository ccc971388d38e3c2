// Mission scripts inside a populated battle: the input is the script of the sample campaign's
// first mission, loaded as the battle starts, and the battle runs its logic steps with the
// mission's units, sounds, pictures and windows there to act on. Each input starts the mission
// again from the same clock and random table; the field (ground, map objects, models) stays
// loaded from the first input on, as loading it is most of a battle's start.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/audio/AudioDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/input/ScriptedInput.h"
#include "platform/system/Clock.h"
#include "platform/system/File.h"

namespace {

// The start and the first steps of the battle: a populated battle's step costs about half a
// millisecond under the sanitizers, so a longer battle runs few inputs a second. Statements
// after a wait are reached with shorter waits, and one input in 32 (those whose bytes add up
// to a multiple of 32, which most changes to an input change) has the seconds of battle that
// what the script set going takes to play out.
constexpr int32_t kFrames = 30;
constexpr int32_t kLongFrames = 240;
constexpr int32_t kSlot = 40;
const char kScriptFile[] = "fuzz_script.txt";

platform::ScriptedInput g_FuzzInput;

// Every entry of the run folder linked into the working folder, so that what the battle writes
// stays in the temporary folder.
void LinkRunFolder(const std::filesystem::path& run) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(run, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "vke_300.dat" || name == "replay") continue;
    fs::create_symlink(e.path(), name, ec);
  }
  fs::create_directory("replay", ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The input and the mission's log are written for every run: in memory, removed at exit.
  fuzztemp::InMemory();
  const std::string& dir = platform::TempFolder();
  if (dir.empty() || chdir(dir.c_str()) != 0) abort();
  LinkRunFolder(VKE_FUZZ_RUN_FOLDER);
  platform::SetManualClock(true, 1000000);
  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  platform::SetAudioBackend(platform::AudioBackend::Manual);
  g_FuzzInput.AddKeyboard("Keyboard");
  platform::SetInputBackend(&g_FuzzInput);
  SetDefaultSettings(g_Settings);
  g_Settings.padDevice = 0;
  if (g_DataLink.Open("vke3.dpd") != 1) abort();
  g_PackageDefs.Reset();
  if (g_PackageDefs.ParseFile("sample.vkp", 0) != 0) abort();
  std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  if (g_Graphics.InitDirect3D(0) != 1) abort();
  g_Input.Init(nullptr, nullptr);
  g_Sound.Create(nullptr);
  // The first mission with the input in place of its script.
  g_MissionSlots[kSlot] = g_MissionSlots[0];
  std::strcpy(g_MissionSlots[kSlot].scriptFile, kScriptFile);
  std::strcpy(g_MissionSlots[kSlot].logFile, "fuzz_log.txt");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(kScriptFile, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::SetManualClock(true, 1000000);
  CBattlePart& b = g_BattlePart;
  // Back to the loading step: the next step starts the mission without loading the field.
  b.Reset();
  g_MsgWindows.Release();
  g_Sound.Stop(-1, -1);
  std::memset(b.randomTable, 0, sizeof b.randomTable);
  b.demoMode = 0;
  b.retryOffered = 0;
  b.networkGame = 0;
  b.userMission = nullptr;
  b.nextStage = 0;
  b.clearFrames = 0;
  b.missionIndex = kSlot;
  b.aircraftId = 10;
  b.weapons[0] = 21;
  b.weapons[1] = 22;
  b.weapons[2] = 23;
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  const int32_t frames = sum % 32 == 0 ? kLongFrames : kFrames;
  for (int32_t frame = 0; frame < frames; ++frame) {
    platform::AdvanceManualTimeMs(16);
    g_Input.UpdateAll(0);
    g_Sound.Update(static_cast<int32_t>(platform::TimeGetTime()));
    g_Graphics.SetInScene(1);
    const int32_t left = b.RunLogicSteps(60);
    g_Graphics.SetInScene(0);
    if (auto* device = static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice())) device->ClearCalls();
    if (left) break;
    // Once no thread is left, the script does nothing more; once budgets have cut its turns in
    // two steps, later steps would only repeat the cut.
    bool live = false;
    for (const CScriptThread& t : b.script.threads) live |= t.frames[0].line != nullptr;
    if (!live || b.script.CutSteps() >= 2) break;
  }
  return 0;
}
