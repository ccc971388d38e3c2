#pragma once
// The game program's start-up: the launcher dialog, the main window's procedure and the main
// loop that runs the frame step whenever no window message waits.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "platform/ui/Window.h"

class CSingleInstance;
struct GameRecord;
struct SettingsRecord;

constexpr int kPackageListSize = 256;
constexpr int kPackageNameBytes = 256;
constexpr int32_t kDefaultPort = 17328;
constexpr int32_t kStartFailed = 1;

// Launcher control ids.
enum : int {
  kIdLaunch = 1,
  kIdQuit = 2,
  kIdWindowMode = 1000,
  kIdResolutions = 1055,
  kIdPackages = 1059,
  kIdNetwork = 1041,
  kIdPlayerName = 1049,
  kIdTeamName = 1056,
  kIdServerAddress = 1039,
  kIdPort = 1040,
  kIdVoice = 1045,
  kIdSoundSetup = 1048,
};

extern void* g_Instance;
extern platform::Window* g_MainWindow;
extern int32_t g_QuitFlag;
extern char* g_PackageNames[kPackageListSize];
extern int32_t g_PackageCount;
extern int32_t g_ShiftHeld;     // 1 while Shift is down; the editor reads it
extern int32_t g_LauncherBusy;  // 1 while the launcher fills its controls

// The program's entry and its exit status: 0 when the player quit (the launcher's quit, or the
// game left), kStartFailed when another instance runs or a start-up step failed.
int32_t WinMain(const CSingleInstance& guard, void* instance = nullptr);
intptr_t MainWndProc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t LauncherDlgProc(platform::Dialog& dlg, uint32_t message, uintptr_t wParam, intptr_t lParam);
const platform::DialogTemplate& LauncherTemplate();

// Steps of the start-up, also run by the tests on their own.
void ListPackages();
// Old owned-id bytes into the owned-id set, every DEFAULT unit owned, the start marker set.
void MigrateGameRecord(GameRecord& record);
// The settings' pad number taken to the nearest game pad at or below it (0: none), logged.
int32_t ChooseGamePad(SettingsRecord& settings);
// Key maps of the settings into every device but plain keyboards, and the dead zones.
void ApplyPadSettings(const SettingsRecord& settings);
// Every axis of every device at the settings' dead zone; axis 2 free unless the pad has two sticks.
void ApplyDeadZones(const SettingsRecord& settings);
void LoadSoundEffects();
// Joins (an address given) or hosts the network game; a failure only turns network play off.
void OpenNetworkSession();
// A stored volume as the group volume it gives: -3000 or less is silent.
int32_t GroupVolumeOf(int32_t volume);
