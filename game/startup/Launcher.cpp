/*
 * Lets the player set up the start in a dialog and leaves the choices in g_Settings for WinMain.
 * LauncherDlgProc fills the controls once through Init, then routes commands by control id and
 * notification code to the handlers. Size, window mode, package and network switch are stored as
 * they are clicked, while the text fields and the port are read when the launch button is pressed.
 * The dialog ends with 1 for launch and 0 for quit, which WinMain tests.
 */
#include <cstdio>
#include <cstring>

#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "game/startup/StartUp.h"
#include "platform/system/Encoding.h"
#include "platform/system/MessageBox.h"

using platform::ControlKind;
using platform::Dialog;

namespace {

constexpr const char* kCaption = "VantorikEditor3";

// The rows with id -1 are frames and captions that the code does not address. Both list boxes are
// sorted, so the order of adding does not tell a row's index and the handlers work from the row's
// text.
const platform::DialogTemplate kTemplate{
    "VantorikEditor起動設定 [Ver,3.12m]",
    "ＭＳ Ｐゴシック",
    9,
    300,
    226,
    {
        {kIdWindowMode, ControlKind::CheckBox, 8, 8, 140, 10, "ウィンドウモードで起動する", 0},
        {-1, ControlKind::GroupBox, 7, 22, 140, 110, "画面解像度", 0},
        {kIdResolutions, ControlKind::ListBox, 14, 34, 126, 92, "", platform::kCtlSorted},
        {-1, ControlKind::GroupBox, 153, 22, 140, 110, "パッケージ", 0},
        {kIdPackages, ControlKind::ListBox, 160, 34, 126, 92, "", platform::kCtlSorted},
        {-1, ControlKind::GroupBox, 7, 136, 286, 64, "ネットワーク", 0},
        {kIdNetwork, ControlKind::CheckBox, 14, 148, 100, 10, "ネットワーク接続をする", 0},
        {kIdVoice, ControlKind::CheckBox, 120, 148, 70, 10, "音声通信を行う", platform::kCtlDisabled},
        {kIdSoundSetup, ControlKind::Button, 200, 146, 86, 14, "サウンドセットアップ", platform::kCtlDisabled},
        {-1, ControlKind::Static, 14, 166, 24, 8, "NAME", 0},
        {kIdPlayerName, ControlKind::Edit, 40, 164, 70, 12, "", 0},
        {-1, ControlKind::Static, 120, 166, 24, 8, "TEAM", 0},
        {kIdTeamName, ControlKind::Edit, 146, 164, 70, 12, "", 0},
        {-1, ControlKind::Static, 14, 184, 56, 8, "接続先アドレス", 0},
        {kIdServerAddress, ControlKind::Edit, 72, 182, 74, 12, "", 0},
        {-1, ControlKind::Static, 150, 184, 106, 8, "ポート番号(初期値:17328)", 0},
        {kIdPort, ControlKind::Edit, 258, 182, 28, 12, "", 0},
        {kIdLaunch, ControlKind::DefaultButton, 176, 206, 56, 14, "起動", 0},
        {kIdQuit, ControlKind::Button, 237, 206, 56, 14, "終了", 0},
    }};

void DesktopSize(int32_t* width, int32_t* height) {
  if (!platform::GetDesktopSize(width, height)) {
    // Without a desktop there is no window to fit: nothing is too large.
    *width = 0x7FFF;
    *height = 0x7FFF;
  }
}

// The fixed columns matter twice. A padded width makes the sorted list run in numeric order, as "
// 640" sorts before "1024", and OnResolution reads the width from characters 0 to 3 and the height
// from character 7 on. Changing the format means changing those offsets too.
void ModeText(char* out, size_t cap, int32_t width, int32_t height) {
  std::snprintf(out, cap, "%4d x %4d", width, height);
}

void SelectCurrentMode(Dialog& dlg) {
  char text[32];
  ModeText(text, sizeof text, g_Settings.screenWidth, g_Settings.screenHeight);
  dlg.ListSetSel(kIdResolutions, dlg.ListFindExact(kIdResolutions, text));
}

void EnableNetworkFields(Dialog& dlg, bool on) {
  for (int id : {kIdPlayerName, kIdTeamName, kIdPort, kIdServerAddress}) dlg.EnableItem(id, on);
}

// The sizes a window is commonly given, offered beside the display's modes when they fit the
// desktop as a window: a desktop that reports its one mode would otherwise leave nothing that
// the window mode accepts (and the editor needs a 640 x 480 window). They are offered in full
// screen too, because the size is chosen before the window mode can be ticked.
constexpr int32_t kWindowSizes[][2] = {{640, 480},  {800, 600},   {1024, 768}, {1152, 864},
                                       {1280, 960}, {1400, 1050}, {1600, 1200}};

// The display can list one size several times, for instance at different refresh rates; the text
// lookup keeps it to one row.
void AddModeRow(Dialog& dlg, int32_t width, int32_t height) {
  char text[32];
  ModeText(text, sizeof text, width, height);
  if (dlg.ListFindExact(kIdResolutions, text) < 0) dlg.ListAdd(kIdResolutions, text);
}

void FillResolutions(Dialog& dlg, int32_t desktopW, int32_t desktopH) {
  CDisplayModes& modes = g_Graphics.GetDisplayModes();
  for (int32_t i = 0, n = modes.GetModeCount(); i < n; ++i) {
    DisplayModeEntry m;
    if (modes.GetMode(&m, i)) AddModeRow(dlg, m.width, m.height);
  }
  // Both sides must be smaller than the desktop. On 1920 x 1080 the 1400 x 1050 size is added, but
  // 1600 x 1200 is not, since 1200 exceeds 1080.
  for (const auto& size : kWindowSizes)
    if (size[0] < desktopW && size[1] < desktopH) AddModeRow(dlg, size[0], size[1]);
  // Selected last, because a row added to the sorted list later could shift the selected index.
  SelectCurrentMode(dlg);
}

void Init(Dialog& dlg, int32_t desktopW, int32_t desktopH) {
  // While this is set, LauncherDlgProc drops commands, so notices raised by filling the controls
  // cannot change the settings they are being filled from.
  g_LauncherBusy = 1;
  dlg.CheckItem(kIdWindowMode, g_Settings.fullScreen == 0);
  FillResolutions(dlg, desktopW, desktopH);

  dlg.EnableItem(kIdNetwork, true);
  for (int id : {kIdPlayerName, kIdTeamName, kIdServerAddress, kIdPort, kIdVoice, kIdSoundSetup})
    dlg.EnableItem(id, false);
  // The limits leave a byte for the terminator; 15 for the player name matches the 16 bytes
  // OnLaunch reads.
  dlg.SetTextLimit(kIdServerAddress, sizeof g_Settings.serverAddress - 1);
  dlg.SetTextLimit(kIdPlayerName, 15);
  dlg.SetTextLimit(kIdTeamName, sizeof g_Settings.teamName - 1);
  dlg.SetItemInt(kIdPort, g_Settings.networkPort);
  dlg.SetItemText(kIdServerAddress, g_Settings.serverAddress);
  dlg.SetItemText(kIdPlayerName, g_Settings.playerName);
  dlg.SetItemText(kIdTeamName, g_Settings.teamName);
  // Launch stays off until a package is selected, so with an empty package list there is nothing
  // to start.
  dlg.EnableItem(kIdLaunch, false);

  if (g_PackageCount > 0) {
    // An empty setting takes the first package found. The row is then looked up by name, as the
    // sorted list may order the names differently from g_PackageNames.
    if (g_Settings.packageFile[0] == 0)
      platform::CopyTextBounded(g_Settings.packageFile, sizeof g_Settings.packageFile, g_PackageNames[0]);
    for (int32_t i = 0; i < g_PackageCount; ++i) dlg.ListAdd(kIdPackages, g_PackageNames[i]);
    int row = dlg.ListFindExact(kIdPackages, g_Settings.packageFile);
    if (row < 0) {
      // A stored package that is gone: launching it could only fail.
      row = 0;
      std::string first = dlg.ListText(kIdPackages, 0);
      platform::CopyTextBounded(g_Settings.packageFile, sizeof g_Settings.packageFile, first.c_str());
    }
    dlg.ListSetSel(kIdPackages, row);
    dlg.EnableItem(kIdLaunch, true);
  }

  if (g_Settings.networkOn) dlg.Post(platform::kDlgCommand, platform::MakeCommand(kIdNetwork, 0), 0);
  g_LauncherBusy = 0;
}

void OnWindowMode(Dialog& dlg, int32_t desktopW, int32_t desktopH) {
  if (g_Settings.fullScreen) {
    // The height is taken as three quarters of the width rather than from screenHeight. With a
    // 1920 x 1080 desktop, 1280 gives 960 and passes, while 1600 gives 1200 and is refused. A
    // width equal to the desktop's is refused as well.
    if (g_Settings.screenWidth < desktopW && g_Settings.screenWidth * 3 / 4 < desktopH) {
      g_Settings.fullScreen = 0;
    } else {
      char text[512];
      std::snprintf(text, sizeof text,
                    "画面解像度以上のウィンドウモードでの起動は出来ません。\n%d*%d "
                    "未満の解像度を選択するか、フルスクリーンモードで起動してください。",
                    desktopW, desktopH);
      platform::ShowMessageBox(text, kCaption, platform::kMbOk | platform::kMbIconInformation);
    }
  } else {
    g_Settings.fullScreen = 1;
  }
  // Set from the setting in both outcomes, so a refused change puts the mark back.
  dlg.CheckItem(kIdWindowMode, g_Settings.fullScreen == 0);
}

void OnResolution(Dialog& dlg, int32_t desktopW, int32_t desktopH) {
  std::string text = dlg.ListText(kIdResolutions, dlg.ListSel(kIdResolutions));
  // Text shorter than 8 characters has no height at position 7, and substr(7) would throw on fewer
  // than 7; the settings then stay as they are.
  if (text.size() < 8) return;
  int32_t width = platform::ParseDecimal(text.substr(0, 4), nullptr);
  int32_t height = platform::ParseDecimal(text.substr(7), nullptr);
  if (g_Settings.fullScreen || width < desktopW) {
    g_Settings.screenWidth = static_cast<int16_t>(width);
    g_Settings.screenHeight = static_cast<int16_t>(height);
    return;
  }
  char size[32], message[512];
  std::snprintf(size, sizeof size, "%d*%d", desktopW, desktopH);
  std::snprintf(message, sizeof message,
                "画面解像度以上のウィンドウモードでの起動は出来ません。\n%s "
                "未満の解像度を選択するか、フルスクリーンモードで起動してください。",
                size);
  platform::ShowMessageBox(message, kCaption, platform::kMbOk | platform::kMbIconInformation);
  // The refused row is still highlighted, so the selection goes back to the stored size.
  SelectCurrentMode(dlg);
}

void OnLaunch(Dialog& dlg) {
  // Cleared first so that no tail of a longer old text stays behind the new terminator in the
  // settings.
  std::memset(g_Settings.serverAddress, 0, sizeof g_Settings.serverAddress);
  std::memset(g_Settings.playerName, 0, sizeof g_Settings.playerName);
  std::memset(g_Settings.teamName, 0, sizeof g_Settings.teamName);
  dlg.GetItemText(kIdServerAddress, g_Settings.serverAddress, sizeof g_Settings.serverAddress);
  dlg.GetItemText(kIdPlayerName, g_Settings.playerName, 16);
  dlg.GetItemText(kIdTeamName, g_Settings.teamName, sizeof g_Settings.teamName);
  bool ok = false;
  int port = dlg.ItemInt(kIdPort, &ok);
  if (!ok || port < 1 || port > 65535) {
    // Only the low 16 bits would reach the socket: 70000 would quietly become 4464.
    g_Log.Printf(999, "ポート番号が不正なため%dを使います。\n", kDefaultPort);
    port = kDefaultPort;
  }
  g_Settings.networkPort = port;
  if (!g_Settings.networkOn) g_Settings.networkFlag2 = 0;
  dlg.End(1);
}

}  // namespace

const platform::DialogTemplate& LauncherTemplate() { return kTemplate; }

intptr_t LauncherDlgProc(Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t /*lparam*/) {
  int32_t desktopW = 0, desktopH = 0;
  DesktopSize(&desktopW, &desktopH);
  switch (message) {
    case platform::kDlgInit: Init(dlg, desktopW, desktopH); return 1;
    case platform::kDlgDestroy: dlg.End(0); return 0;
    case platform::kDlgCommand: break;
    default: return 0;
  }
  if (g_LauncherBusy) return 0;
  int id = platform::CommandId(wparam);
  uint32_t code = platform::CommandCode(wparam);
  switch (id) {
    case kIdWindowMode:
      if (code == platform::kNotifyClicked) OnWindowMode(dlg, desktopW, desktopH);
      break;
    case kIdResolutions:
      if (code == platform::kNotifySelChange) OnResolution(dlg, desktopW, desktopH);
      break;
    case kIdPackages:
      if (code == platform::kNotifySelChange) {
        std::string text = dlg.ListText(kIdPackages, dlg.ListSel(kIdPackages));
        platform::CopyTextBounded(g_Settings.packageFile, sizeof g_Settings.packageFile, text.c_str());
        dlg.EnableItem(kIdLaunch, true);
      }
      break;
    case kIdNetwork:
      if (code == platform::kNotifyClicked) {
        // The setting is flipped first; the mark and the text fields are then set from it, not
        // from the control's own state.
        g_Settings.networkOn = g_Settings.networkOn ? 0 : 1;
        dlg.CheckItem(kIdNetwork, g_Settings.networkOn != 0);
        EnableNetworkFields(dlg, g_Settings.networkOn != 0);
      }
      break;
    case kIdLaunch:
      if (code == platform::kNotifyClicked) OnLaunch(dlg);
      break;
    case kIdQuit:
      if (code == platform::kNotifyClicked) dlg.End(0);
      break;
    default: break;
  }
  return 0;
}
