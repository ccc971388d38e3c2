/*
 * Brings the program up in a fixed order, runs its loop and takes it down again. Settings and
 * display modes are read first because the launcher shows them; the package chosen there then
 * yields the definitions, which name the game record's file. After that come the window, the
 * optional network session, the graphics device, input and sound. A failed check ends the program
 * with kStartFailed, except for the network, which is merely switched off. The loop handles
 * waiting messages first and runs a frame when none waits.
 */
#include "game/startup/StartUp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "battle/data/PackageDefs.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/archive/SingleInstance.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/frame/FrameStep.h"
#include "game/startup/GameParts.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"
#include "platform/ui/Message.h"

void* g_Instance = nullptr;
platform::Window* g_MainWindow = nullptr;
int32_t g_QuitFlag = 0;
// Each entry below g_PackageCount owns an array from new[]; FreePackageNames deletes them.
char* g_PackageNames[kPackageListSize];
int32_t g_PackageCount = 0;
int32_t g_ShiftHeld = 0;
int32_t g_LauncherBusy = 0;

namespace {

constexpr const char* kCaption = "VantorikEditor3";
constexpr const char* kSettingsFile = "vke_300.dat";

// Both first and last are included: {1, 4, 4} loads slots 1, 2, 3 and 4, passing 4 as the
// duplicates of each.
struct EffectSlots {
  int first, last, duplicates;
};

// Loaded in this order; slots 0 and 33 to 35 hold no effect.
constexpr EffectSlots kEffectSlots[] = {
    {1, 4, 4},   {5, 6, 8},    {40, 40, 1}, {8, 10, 8},   {7, 7, 8},    {18, 21, 1},
    {22, 22, 2}, {12, 13, 16}, {11, 11, 8}, {23, 29, 16}, {14, 17, 4},  {30, 30, 8},
    {31, 32, 4}, {36, 36, 2},  {37, 37, 4}, {38, 38, 8},  {39, 39, 12},
};

void Box(const char* text, unsigned icon) { platform::ShowMessageBox(text, kCaption, platform::kMbOk | icon); }

void FreePackageNames() {
  for (int32_t i = 0; i < g_PackageCount; ++i) {
    delete[] g_PackageNames[i];
    g_PackageNames[i] = nullptr;
  }
  g_PackageCount = 0;
}

void ReadSettings() {
  g_Log.Printf(999, "設定ファイル\"%s\"を読み込みます。\n", kSettingsFile);
  if (!platform::IsRegularFile(platform::MapPath(kSettingsFile)))
    g_Log.Printf(999, "設定ファイル\"%s\"が読み込みオープンできません。\n", kSettingsFile);
  // Defaults for a missing, short or wrongly marked file; the repairs of every start are
  // applied either way.
  LoadSettingsFile(kSettingsFile, g_Settings);
}

// Must follow the parsing of the package, which supplies the save file's path. A failed load
// leaves an all-zero record, and the migration still runs on it, so a new game starts with the
// DEFAULT units owned.
void ReadGameRecord() {
  const char* path = g_PackageDefs.saveFile;
  g_Log.Printf(999, "設定ファイル\"%s\"を読み込みます。\n", path);
  if (!LoadGameRecordFile(path, g_GameRecord)) {
    if (!platform::IsRegularFile(platform::MapPath(path)))
      g_Log.Printf(999, "設定ファイル\"%s\"が読み込みオープンできません。\n", path);
    std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  }
  MigrateGameRecord(g_GameRecord);
}

}  // namespace

void OpenNetworkSession() {
  if (!g_Settings.networkOn) return;
  const char* address = g_Settings.serverAddress;
  // An empty address means hosting. The main window must exist by now, since the session is given
  // it.
  bool client = address[0] != 0;
  if (g_Settings.playerName[0] == 0)
    platform::CopyTextBounded(g_Settings.playerName, sizeof g_Settings.playerName, client ? "Client" : "Server");
  int opened = g_Session.Open(client ? address : nullptr, g_Settings.networkPort,
                              client ? kSessionModeClient : kSessionModeServer, client ? 0 : 16, g_Settings.playerName,
                              g_Settings.teamName, g_MainWindow);
  if (opened != 1) {
    g_Settings.networkOn = 0;
    g_Settings.networkFlag2 = 0;
  }
}

namespace {

void ShowLoading() {
  g_LoadingPicture.Load();
  g_Graphics.Present();
  g_LoadingPicture.Draw(255);
  g_Graphics.DrawText(0, 460, "効果音データ読み込み中...");
  g_Graphics.Present();
}

// What the program holds when it leaves: windows' skins and pictures before the device.
void ReleaseGraphics() {
  g_MsgWindows.Release();
  g_LoadingPicture.Release();
  g_Graphics.Release();
}

int32_t FailDirect3D() {
  Box("DirectXの初期化に失敗", platform::kMbIconWarning);
  g_Log.Printf(999, "DirectXの初期化に失敗\n");
  return kStartFailed;
}

}  // namespace

int32_t GroupVolumeOf(int32_t volume) { return volume <= -3000 ? -10000 : volume; }

void ListPackages() {
  FreePackageNames();
  std::string previous;
  for (const platform::FoundFile& f : platform::FindFiles("*.vkp")) {
    if (g_PackageCount >= kPackageListSize) break;
    // Drops a repeated name when it directly follows its twin. The name is remembered before the
    // length test, so a repeated overlong name is logged once.
    if (f.isDirectory || f.name == previous) continue;
    previous = f.name;
    // The settings keep the chosen name in 128 bytes: a longer one could not be launched.
    if (f.name.size() >= sizeof g_Settings.packageFile) {
      g_Log.Printf(999, "パッケージ名が長すぎるため一覧から除きます：%s\n", f.name.c_str());
      continue;
    }
    char* name = new char[kPackageNameBytes]();
    platform::CopyTextBounded(name, kPackageNameBytes, f.name.c_str());
    g_PackageNames[g_PackageCount++] = name;
  }
}

void MigrateGameRecord(GameRecord& record) {
  for (uint32_t i = 0; i < 256; ++i) {
    if (record.oldOwned[i] == 0) continue;
    // Cleared as it is moved, so a second run on the same record finds nothing left to convert;
    // the index is the unit's id.
    record.oldOwned[i] = 0;
    IdSetAdd(record, i);
  }
  for (uint32_t id = 0; id < kUnitDefinitionCount; ++id)
    if (g_UnitDefinitions[id].attributeBits & kUnitAttrDefault) IdSetAdd(record, id);
  record.startMarker = 100;
}

int32_t ChooseGamePad(SettingsRecord& settings) {
  // Device numbers outside the 16 slots would never reach 0 or read past the devices.
  int32_t p = settings.padDevice;
  if (p < 0) p = 0;
  if (p >= kInputDevices) p = kInputDevices - 1;
  // Walks down until a joystick is found. A stored 5 with a pad at 2 tries 5, 4, 3 and 2 and
  // settles on 2; slot 0 is not tested and means no pad. The result overwrites the setting.
  while (p != 0) {
    g_Log.Printf(10, "JoyPad[%d]  ", p);
    if (g_Input.GetType(p) & platform::kInputTypeJoystick) {
      g_Log.Printf(10, "有効なデバイスです。\n");
      break;
    }
    g_Log.Printf(10, "無効なデバイスです。\n");
    --p;
  }
  if (p == 0) g_Log.Printf(10, "ジョイスティックは使いません。\n");
  settings.padDevice = p;
  return p;
}

void ApplyDeadZones(const SettingsRecord& settings) {
  // A step from the file beyond the whole axis would overflow; the device takes at most 999.
  g_Input.SetDeadZone(kInputAll, -1, std::clamp(settings.deadZoneStep, 0, 10) * 100);
  // Has to come after the call for every axis, which would otherwise set axis 2 again.
  if (settings.padType != 3) g_Input.SetDeadZone(kInputAll, 2, 0);
}

void ApplyPadSettings(const SettingsRecord& settings) {
  for (int32_t d = 1; d <= 7; ++d) {
    // Compared for equality, not as a bit: a device that reports the keyboard type together with
    // others still gets the map.
    if (g_Input.GetType(d) == static_cast<int32_t>(platform::kInputTypeKeyboard)) continue;
    for (int32_t b = 0; b < 32; ++b) g_Input.SetKey(d, b, settings.keyMap[b]);
  }
  ApplyDeadZones(settings);
}

void LoadSoundEffects() {
  // Needs the open archive and the created sound object; one number is passed both as the slot and
  // as the archive argument.
  for (const EffectSlots& e : kEffectSlots)
    for (int slot = e.first; slot <= e.last; ++slot) g_Sound.LoadFromArchive(slot, &g_DataLink, slot, e.duplicates, 0);
}

int32_t WinMain(const CSingleInstance& guard, void* instance) {
  TestFpu();
  g_Instance = instance;
  // Tested before the settings are read or the archive is opened, so a second copy stops without
  // touching either.
  if (guard.IsRunning()) {
    Box("このアプリケーションは同時に２つ以上起動できません。", platform::kMbIconError);
    return kStartFailed;
  }
  ReadSettings();
  if (!g_DataLink.Open("vke3.dpd")) {
    Box("vke3.dpdが見つかりません。", platform::kMbIconError);
    return kStartFailed;
  }
  // An archive that opens but lacks this entry is treated as unreadable, before the launcher
  // appears.
  if (g_DataLink.FindByName("fade.bmp") < 0) {
    Box("ファイルが読み込めません。", platform::kMbIconError);
    return kStartFailed;
  }
  if (!g_Graphics.EnumerateModes()) return FailDirect3D();
  SaveRecord(0, nullptr);
  ListPackages();

  intptr_t launched = platform::RunDialog(LauncherTemplate(), LauncherDlgProc);
  // Its quit is the player's choice; a launcher that cannot be shown is a failed start.
  if (launched == -1) {
    g_Log.Printf(999, "起動設定ダイアログを表示できません。\n");
    std::fputs("VKE: the launcher cannot be shown (no display?)\n", stderr);
    return kStartFailed;
  }
  if (launched != 1) return 0;

  std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  g_PackageDefs.Reset();
  if (g_PackageDefs.ParseFile(g_Settings.packageFile, 0) != 0) {
    Box("パッケージファイル読み込みに失敗しました", platform::kMbIconWarning);
    g_Log.Printf(999, "VKP読み込みに失敗\n");
    return kStartFailed;
  }
  ReadGameRecord();

  g_MainWindow = g_Graphics.CreateMainWindow(instance, MainWndProc, g_Settings.screenWidth, g_Settings.screenHeight);
  if (!g_MainWindow) {
    Box("ウィンドウの作成に失敗", platform::kMbIconWarning);
    g_Log.Printf(999, "ウィンドウの作成に失敗\n");
    return kStartFailed;
  }
  g_QuitFlag = 0;
  OpenNetworkSession();
  if (!g_Graphics.InitDirect3D(g_Settings.fullScreen)) {
    g_MainWindow->Destroy();
    return FailDirect3D();
  }
  ShowLoading();

  // Input must be ready before ChooseGamePad asks for device types, and the sound object before
  // the effects load and the volumes are set.
  g_Input.Init(instance, g_MainWindow);
  g_Sound.Create(g_MainWindow);
  SelectBgmSystem(0);
  LoadSoundEffects();
  g_Sound.SetGroupVolume(CSound::kMusicSlot, GroupVolumeOf(g_Settings.musicVolume));
  g_Sound.SetGroupVolume(0, GroupVolumeOf(g_Settings.effectVolume));
  g_Sound.SetGroupVolume(CSound::kVoiceSlot, GroupVolumeOf(g_Settings.voiceVolume));
  ChooseGamePad(g_Settings);
  ApplyPadSettings(g_Settings);
  SaveRecord(0, nullptr);
  g_Log.Printf(10, "ゲームループ開始。\n");

  RegisterGameParts();
  ResetFrameStep();
  InitMouseState();
  platform::Msg msg;
  // The quit message carries the exit code; a game left through its menus ends with 0, not with
  // whatever parameter the last key message had.
  int32_t exitCode = 0;
  while (!g_QuitFlag) {
    // Waiting messages are handled before a frame runs, so the mouse and key globals are up to
    // date when RunFrame starts.
    if (platform::PeekMessage(&msg, g_MainWindow, true)) {
      if (msg.message == platform::kWmQuit) exitCode = static_cast<int32_t>(msg.wParam);
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    } else if (RunFrame()) {
      // A nonzero result means the game was left. The graphics go before the window they were
      // created on; destroying the window then runs the destroy case of MainWndProc.
      ReleaseGraphics();
      g_MainWindow->Destroy();
      break;
    }
  }
  // The window's destroy handler released the device already; the call is harmless twice.
  ReleaseGraphics();
  // Both ways out of the loop pass here, so the session is closed once.
  g_Session.Close(-1);
  return exitCode;
}
