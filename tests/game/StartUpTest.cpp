// The game's start-up: failure paths of WinMain, the launcher, the save migration, the pad
// walk, key maps, effect slots, the main window's procedure, and a whole run to the loop's end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "battle/data/PackageDefs.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/archive/SingleInstance.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "game/frame/FrameStep.h"
#include "game/options/OptionPart.h"
#include "game/startup/StartUp.h"
#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"
#include "platform/ui/Message.h"
#include "tests/game/GameRig.h"
#include "tools/dpdtool/DpdPack.h"

namespace {

using platform::DialogDriver;

// Drops each '\r', so expected texts can be written with a plain '\n' whichever line ending the
// file uses.
std::string WithoutCr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// WinMain works on global objects, so each test here starts from and leaves shared state. The
// fixture gives the device, input, sound, session, window and message queue back after the test.
class StartUp : public gametest::GameRig {
 protected:
  void TearDown() override {
    g_Log.Close();
    // A test that ends early can leave the window open. One that ran to the loop's end has a
    // window that is already dead, which IsAlive tells apart.
    if (g_MainWindow && g_MainWindow->IsAlive()) g_MainWindow->Destroy();
    g_Graphics.Release();
    g_Input.Release();
    g_Sound.Release();
    g_Session.Close(-1);
    platform::Msg m;
    // Empties the queue, since a key or close message left by one test would be read by the
    // message loop of the next.
    while (platform::PeekMessage(&m, nullptr, true)) {
    }
    // Part 1 is the code these tests lend to their own routines. Taking the routine out keeps a
    // later test from running a lambda that works on this test's statics.
    SetPartRoutine(1, nullptr);
    g_PartCode = kPartTitle;
    gametest::GameRig::TearDown();
  }
  void OpenLog() { g_Log.Open("game.log"); }
  std::string LogText() {
    // The log is closed before it is read, so that everything written is in the file. A test that
    // wants to log again has to call OpenLog again, as the pad walk does in each turn of its loop.
    g_Log.Close();
    return WithoutCr(vketest::ReadFile("game.log"));
  }
};

// Conditions to the result and the one box shown.
TEST_F(StartUp, FailuresShowTheirBoxAndEndWithTheirCode) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void(DialogDriver&)> launcher;  // null: the launcher never opens
    int32_t result;
    // Null means that no message box may appear at all; the icon is then not looked at.
    const char* text;
    unsigned icon;
  } cases[] = {
      {"no archive", [] {}, nullptr, kStartFailed, "vke3.dpdが見つかりません。", platform::kMbIconError},
      {"no fade.bmp",
       [] {
         std::string error;
         // The archive is well formed but holds only another name, so opening it succeeds and the
         // start fails later, at the read. An ASSERT inside this lambda leaves only the lambda;
         // the case itself goes on.
         ASSERT_TRUE(dpdpack::WriteArchive("vke3.dpd", {{1, 2, "other.bmp", {1, 2, 3}}}, error)) << error;
       },
       nullptr, kStartFailed, "ファイルが読み込めません。", platform::kMbIconError},
      // The player's choice, not a failure.
      {"launcher quit", [] { gametest::LinkSampleRun("."); }, [](DialogDriver& d) { d.Click(kIdQuit); }, 0, nullptr, 0},
      {"package unreadable",
       [] {
         gametest::LinkSampleRun(".");
         // A link to a file that does not exist: its name can be picked in the package list, but
         // reading it fails. That separates a bad package from a missing one.
         std::filesystem::create_symlink("nowhere.vkp", "bad.vkp");
       },
       [](DialogDriver& d) {
         d.SelectText(kIdPackages, "bad.vkp");
         d.Click(kIdLaunch);
       },
       kStartFailed, "パッケージファイル読み込みに失敗しました", platform::kMbIconWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, which is also the current one, so relative names such as
    // "vke3.dpd" and "." mean this folder and no case finds files of the one before.
    vketest::ScopedTempDir folder;
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    // Clears the scripts and boxes of the previous case; the check for exactly one box below
    // depends on it.
    platform::ResetDialogScripts();
    c.prepare();
    bool opened = false;
    // The script captures the loop's variables by reference. That holds because WinMain runs the
    // dialog to its end within this turn of the loop.
    if (c.launcher)
      platform::ScriptDialog([&](DialogDriver& d) {
        opened = true;
        c.launcher(d);
      });
    CSingleInstance guard;
    EXPECT_EQ(WinMain(guard), c.result);
    // For a case with a launcher this proves that the start got as far as the dialog, so its
    // failure came after the player's choice.
    EXPECT_EQ(opened, c.launcher != nullptr);
    std::vector<platform::MessageBoxRecord> boxes = platform::ScriptedMessageBoxes();
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below read boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "VantorikEditor3");
    EXPECT_EQ(boxes[0].flags, c.icon);
  }
}

TEST_F(StartUp, SecondInstanceIsRefusedBeforeAnythingIsRead) {
  gametest::LinkSampleRun(dir_.path());
  // Two guards in one process stand for two running programs: the one constructed first holds the
  // lock, and the second finds it taken. The sample run is complete, so nothing but the lock can
  // stop this start.
  CSingleInstance first;
  CSingleInstance second;
  EXPECT_EQ(WinMain(second), kStartFailed);
  std::vector<platform::MessageBoxRecord> boxes = platform::ScriptedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "このアプリケーションは同時に２つ以上起動できません。");
  EXPECT_EQ(boxes[0].flags, platform::kMbIconError);
  // A start that gets past the lock saves its settings before the launcher opens, so the absence
  // of this file shows how early the refusal came.
  EXPECT_FALSE(vketest::FileExists("vke_300.dat"));
}

// The program as a user starts it, without a desktop, in a folder of its own (its lock beside
// it): its exit status, and what it printed or left in the folder.
struct ProgramRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> left;  // the files it wrote
};

ProgramRun RunVke(const std::string& folder, const std::string& arguments) {
  // The command changes into the run folder first, so a relative path in this variable would be
  // looked up from there.
  const char* bin = std::getenv("VKE_BINARY_DIR");
  // Output files and the runtime directory lie in the parent folder, so the run folder afterwards
  // lists just what the program itself left. Without a display, with SDL's offscreen and dummy
  // drivers, no desktop is needed. The timeout ends a program that waits for input, and its exit
  // status then fails the check instead of hanging the test.
  const std::string command = "cd " + folder + " && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + folder +
                              "/.. SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 20 " + (bin ? bin : ".") +
                              "/bin/VKE " + arguments + " </dev/null >../out.txt 2>../err.txt";
  ProgramRun r;
  int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code, so the code has to be taken out of it; -1
  // stands for a command that did not exit normally.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = vketest::ReadFile(folder + "/../out.txt");
  r.err = vketest::ReadFile(folder + "/../err.txt");
  for (const auto& e : std::filesystem::directory_iterator(folder)) r.left.push_back(e.path().filename().string());
  return r;
}

// Asking for the usage opens and writes nothing; a start that fails says so and ends with 1.
TEST(VkeProgram, UsageAndFailedStartsTellTheTruthInTheExitStatus) {
  struct Case {
    const char* arguments;
    int status;
    const char* out;  // a text the output holds
    const char* err;  // a text the error output holds
  } cases[] = {
      {"--help", 0, "usage: VKE", ""},
      {"-h", 0, "usage: VKE", ""},
      {"--window", 2, "", "VKE: unknown option --window\nusage: VKE"},
      {"--help more", 2, "", "unknown option --help\nusage: VKE"},
      {"", kStartFailed, "", reinterpret_cast<const char*>(u8"vke3.dpdが見つかりません。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    vketest::ScopedTempDir dir;
    std::filesystem::create_directory("run");
    ProgramRun r = RunVke(dir.path() + "/run", c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Looks for the text inside the output, so other lines may stand around it.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The message after << is evaluated only when the check fails, so left[0] is not read from an
    // empty list.
    EXPECT_TRUE(r.left.empty()) << r.left[0];
  }
}

TEST_F(StartUp, WrongSettingsMagicGivesTheDefaultsSavedAtOnce) {
  gametest::LinkSampleRun(dir_.path());
  SettingsRecord old;
  SetDefaultSettings(old);
  // A record valid in all but its magic, with a width that is not the default. If the width came
  // through, the old record would have been used in spite of the magic.
  old.screenWidth = 1024;
  old.magic = 0x12345678;
  uint8_t bytes[kSettingsRecordSize];
  EncodeSettings(old, bytes);
  vketest::WriteFile("vke_300.dat", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
  std::string saved;
  platform::ScriptDialog([&](DialogDriver& d) {
    // Read while the launcher is open, before the player has chosen anything: this shows the
    // defaults were written on loading and not on leaving.
    saved = vketest::ReadFile("vke_300.dat");
    d.Click(kIdQuit);
  });
  CSingleInstance guard;
  EXPECT_EQ(WinMain(guard), 0);
  // DecodeSettings reads a whole record from the pointer, so the size has to be right before it is
  // called.
  ASSERT_EQ(saved.size(), kSettingsRecordSize);
  SettingsRecord rec;
  DecodeSettings(reinterpret_cast<const uint8_t*>(saved.data()), rec);
  EXPECT_EQ(rec.magic, kSettingsMagic);
  EXPECT_EQ(rec.screenWidth, 640);
  EXPECT_EQ(rec.screenHeight, 480);
  EXPECT_EQ(rec.fullScreen, 1);
  EXPECT_EQ(rec.frameRate, 1);
  EXPECT_EQ(rec.padDevice, 1);
  EXPECT_EQ(rec.networkPort, 17328);
  EXPECT_STREQ(rec.serverAddress, "localhost");
}

// Leaving through a part's quit code (the title's Exit) ends with 0, whatever key came last.
TEST_F(StartUp, QuitFromAPartEndsWithZero) {
  gametest::LinkSampleRun(dir_.path());
  platform::ScriptDialog([](DialogDriver& d) { d.Click(kIdLaunch); });
  static int frames;
  // A static is initialised only once per process, so the count is set back here for a repeated
  // run of the test. The routine captures nothing and can reach only statics and globals.
  frames = 0;
  g_PartCode = 1;
  SetPartRoutine(1, [] {
    ++frames;
    // A key message shortly before the end, whose parameter 'Z' must not turn up as the program's
    // exit code.
    if (frames == 2) platform::PostMessage(g_MainWindow, platform::kWmKeyUp, 'Z', 0);
    // Returning 1 keeps part 1 running: frames 1 to 3 do so, and the fourth returns the quit code.
    return frames < 4 ? int32_t{1} : int32_t{kPartQuit};
  });
  CSingleInstance guard;
  EXPECT_EQ(WinMain(guard), 0);
  EXPECT_GE(frames, 4);
}

// The whole way: launcher, package, window, device, sound and input, then frames until Escape.
TEST_F(StartUp, RunsFramesAndEndsOnEscape) {
  gametest::LinkSampleRun(dir_.path());
  platform::ScriptDialog([](DialogDriver& d) { d.Click(kIdLaunch); });
  static int frames;
  frames = 0;
  g_PartCode = 1;
  SetPartRoutine(1, [] {
    // The key is posted, not handled on the spot, so further frames may run before the loop sees
    // it. That is why the count is checked with at least 3.
    if (++frames == 3) platform::PostMessage(g_MainWindow, platform::kWmKeyDown, platform::kVkEscape, 0);
    return int32_t{1};
  });
  CSingleInstance guard;
  EXPECT_EQ(WinMain(guard), 0);
  EXPECT_GE(frames, 3);
  EXPECT_EQ(g_QuitFlag, 1);
  EXPECT_FALSE(g_MainWindow->IsAlive());
  EXPECT_EQ(g_Graphics.GetDevice(), nullptr);
  EXPECT_TRUE(platform::ScriptedMessageBoxes().empty());
  EXPECT_STREQ(g_Settings.packageFile, "sample.vkp");
  // The marker is set by the save migration, so this shows that the migration ran during the
  // start.
  EXPECT_EQ(g_GameRecord.startMarker, 100);
  EXPECT_EQ(g_Sound.DuplicateCount(39), 12);
  // Nothing had a map loaded, so nothing was written for it.
  EXPECT_FALSE(vketest::FileExists("map.dat"));
  g_Graphics.Release();  // a second release after the loop's is harmless
}

// The common window sizes (4:3, 640 to 1600 wide) that fit a desktop as a window.
int FittingWindowSizes(int32_t desktopW, int32_t desktopH) {
  int n = 0;
  // Both sides must be strictly smaller than the desktop. For 1280 x 1024 the widths 640, 800,
  // 1024 and 1152 count (1152 * 3 / 4 = 864), while 1280 equals the desktop's width and is out:
  // the result is 4.
  for (int32_t w : {640, 800, 1024, 1152, 1280, 1400, 1600}) n += w < desktopW && w * 3 / 4 < desktopH;
  return n;
}

class Launcher : public StartUp {
 protected:
  // Prepares by hand what the launcher reads: settings, display modes and the package list. The
  // dialog can then be tested without WinMain, an archive or a device.
  void SetUp() override {
    StartUp::SetUp();
    ASSERT_TRUE(platform::GetDesktopSize(&desktopW_, &desktopH_));
    SetDefaultSettings(g_Settings);
    CDisplayModes& modes = g_Graphics.GetDisplayModes();
    modes.Clear();
    // The same size in two pixel formats, which has to give one row in the list and not two.
    modes.AddMode(640, 480, platform::kFmtX8R8G8B8);
    modes.AddMode(640, 480, platform::kFmtR5G6B5);
    modes.AddMode(desktopW_, desktopH_, platform::kFmtX8R8G8B8);
    // Written in reverse order of name, and before ListPackages, which can only find files that
    // exist. The first row must still be a.vkp.
    vketest::WriteFile("b.vkp", "");
    vketest::WriteFile("a.vkp", "");
    ListPackages();
  }
  intptr_t Run(std::function<void(DialogDriver&)> script) {
    // The script has to be queued first, because RunDialog returns only when the dialog has ended.
    // Its result is 1 when the launch button was clicked.
    platform::ScriptDialog(std::move(script));
    return platform::RunDialog(LauncherTemplate(), LauncherDlgProc);
  }
  int32_t desktopW_ = 0, desktopH_ = 0;
};

TEST_F(Launcher, OpensWithTheStoredChoicesAndNetworkOff) {
  // Network play is stored as on, yet the dialog must open with it off and its fields disabled,
  // and launching must store it as off.
  g_Settings.networkOn = 1;
  g_Settings.fullScreen = 0;
  std::strcpy(g_Settings.packageFile, "b.vkp");
  EXPECT_EQ(Run([&](DialogDriver& d) {
              platform::Dialog& dlg = d.dialog();
              d.Pump();
              // One row per size: the display's two, and the window sizes below the desktop.
              EXPECT_EQ(dlg.ListFindExact(kIdResolutions, " 640 x  480"), 0);
              // The 1 is the desktop's own row. 640 x 480 is already among the fitting window
              // sizes and must not appear twice: a 1280 x 1024 desktop gives 1 + 4 = 5 rows.
              EXPECT_EQ(dlg.ListCount(kIdResolutions), 1 + FittingWindowSizes(desktopW_, desktopH_));
              EXPECT_EQ(dlg.ListText(kIdResolutions, dlg.ListSel(kIdResolutions)), " 640 x  480");
              EXPECT_EQ(dlg.ListText(kIdPackages, dlg.ListSel(kIdPackages)), "b.vkp");
              EXPECT_TRUE(dlg.IsItemChecked(kIdWindowMode));
              EXPECT_FALSE(dlg.IsItemChecked(kIdNetwork));
              for (int id : {kIdPlayerName, kIdTeamName, kIdServerAddress, kIdPort, kIdVoice, kIdSoundSetup})
                EXPECT_FALSE(dlg.IsItemEnabled(id)) << id;
              EXPECT_TRUE(dlg.IsItemEnabled(kIdLaunch));
              d.Click(kIdLaunch);
            }),
            1);
  EXPECT_EQ(g_Settings.networkOn, 0);
}

TEST_F(Launcher, AStoredPackageThatIsGoneGivesTheFirstRow) {
  std::strcpy(g_Settings.packageFile, "gone.vkp");
  EXPECT_EQ(Run([](DialogDriver& d) { d.Click(kIdLaunch); }), 1);
  EXPECT_STREQ(g_Settings.packageFile, "a.vkp");
}

TEST_F(Launcher, WindowModeRefusesTheDesktopSize) {
  // Full screen at the desktop's width: the box refuses the window mode.
  g_Settings.screenWidth = static_cast<int16_t>(desktopW_);
  g_Settings.screenHeight = static_cast<int16_t>(desktopH_);
  Run([&](DialogDriver& d) {
    // A window must be smaller than the desktop, so a size equal to it is refused and the stored
    // setting stays full screen.
    d.Click(kIdWindowMode);
    EXPECT_FALSE(d.dialog().IsItemChecked(kIdWindowMode));
    EXPECT_EQ(g_Settings.fullScreen, 1);
    // Windowed at 640, then the desktop's row: refused, and the 640 row comes back.
    d.Select(kIdResolutions, 0);
    d.Click(kIdWindowMode);
    EXPECT_EQ(g_Settings.fullScreen, 0);
    char desktop[32];
    // The text must match the list's rows to the character: each number is padded with spaces to
    // four places.
    std::snprintf(desktop, sizeof desktop, "%4d x %4d", desktopW_, desktopH_);
    d.Select(kIdResolutions, d.dialog().ListFindExact(kIdResolutions, desktop));
    EXPECT_EQ(d.dialog().ListSel(kIdResolutions), 0);
    d.Click(kIdQuit);
  });
  // The dialog was left through Quit and the width is still 640, so the settings follow the
  // selection at once and not only on launch.
  EXPECT_EQ(g_Settings.screenWidth, 640);
  std::vector<platform::MessageBoxRecord> boxes = platform::ScriptedMessageBoxes();
  // One box for each of the two refusals; the accepted change to window mode in between shows
  // none.
  ASSERT_EQ(boxes.size(), 2u);
  std::string size = std::to_string(desktopW_) + "*" + std::to_string(desktopH_);
  for (const auto& b : boxes) {
    EXPECT_EQ(b.text, "画面解像度以上のウィンドウモードでの起動は出来ません。\n" + size +
                          " 未満の解像度を選択するか、フルスクリーンモードで起動してください。");
    EXPECT_EQ(b.flags, platform::kMbIconInformation);
  }
}

// A desktop that reports its one mode, with that mode stored for full screen: the window sizes
// that fit it are offered, so 640 x 480 can be chosen and the window mode ticked; none is as
// large as the desktop.
TEST_F(Launcher, OneModeDesktopOffersTheWindowSizesThatFit) {
  CDisplayModes& modes = g_Graphics.GetDisplayModes();
  modes.Clear();
  modes.AddMode(desktopW_, desktopH_, platform::kFmtX8R8G8B8);
  g_Settings.screenWidth = static_cast<int16_t>(desktopW_);
  g_Settings.screenHeight = static_cast<int16_t>(desktopH_);
  Run([&](DialogDriver& d) {
    platform::Dialog& dlg = d.dialog();
    ASSERT_EQ(dlg.ListCount(kIdResolutions), 1 + FittingWindowSizes(desktopW_, desktopH_));
    for (int row = 0; row < dlg.ListCount(kIdResolutions); ++row) {
      const std::string text = dlg.ListText(kIdResolutions, row);
      // Rows have fixed columns: in " 640 x  480" the width is characters 0 to 3 and the height
      // starts at 7. atoi skips the leading spaces.
      const int width = std::atoi(text.substr(0, 4).c_str()), height = std::atoi(text.substr(7).c_str());
      // The desktop's own size is listed for full screen and is the one row exempt from the limit.
      if (width == desktopW_ && height == desktopH_) continue;
      EXPECT_LT(width, desktopW_) << text;
      EXPECT_LT(height, desktopH_) << text;
    }
    d.Select(kIdResolutions, dlg.ListFindExact(kIdResolutions, " 640 x  480"));
    d.Click(kIdWindowMode);
    EXPECT_TRUE(dlg.IsItemChecked(kIdWindowMode));
    d.Click(kIdLaunch);
  });
  EXPECT_EQ(g_Settings.fullScreen, 0);
  EXPECT_EQ(g_Settings.screenWidth, 640);
  EXPECT_EQ(g_Settings.screenHeight, 480);
  EXPECT_TRUE(platform::ScriptedMessageBoxes().empty());
}

TEST_F(Launcher, LaunchStoresBoundedTextsAndAValidPort) {
  struct Case {
    const char* port;
    // Empty, non-numeric, zero and above 65535 all fall back to the default port. The last value
    // differs from the default by one, which shows that a valid entry is really taken from the
    // field.
    int32_t stored;
  } cases[] = {{"", 17328}, {"abc", 17328}, {"0", 17328}, {"70000", 17328}, {"17329", 17329}};
  for (const Case& c : cases) {
    SetDefaultSettings(g_Settings);
    Run([&](DialogDriver& d) {
      // The launcher opens with network play off and these fields disabled, so the box is ticked
      // before they are filled.
      d.Click(kIdNetwork);
      d.SetText(kIdPort, c.port);
      d.SetText(kIdPlayerName, "あいうえおかきくけこ");  // 20 bytes
      d.SetText(kIdServerAddress, std::string(120, 'a'));
      d.Click(kIdLaunch);
    });
    EXPECT_EQ(g_Settings.networkPort, c.stored) << c.port;
    EXPECT_STREQ(g_Settings.playerName, "あいうえおかき");  // 14 bytes: no half character
    // The address has one byte per character, so the cut at 99 bytes has no character to split,
    // unlike the name above.
    EXPECT_EQ(std::strlen(g_Settings.serverAddress), 99u);
    EXPECT_EQ(g_Settings.networkOn, 1);
  }
}

TEST_F(StartUp, NetworkOpenNamesThePlayerAndFailsQuietly) {
  SetDefaultSettings(g_Settings);
  // Short waits, so that the connection attempt that must fail does not hold up the test.
  SessionTiming fast;
  fast.connectTimeoutMs = 500;
  fast.logOnDelayMs = 10;
  fast.logOnWaitMs = 200;
  g_Session.SetTiming(fast);
  // Nobody listens on this port: the client's open fails and network play is off.
  g_Settings.networkOn = 1;
  g_Settings.networkFlag2 = 1;
  std::strcpy(g_Settings.serverAddress, "127.0.0.1");
  g_Settings.networkPort = 1;
  OpenNetworkSession();
  // The player had no name, so one is filled in from the role. It stays even though the connection
  // failed, so it has to be cleared below before the server's turn.
  EXPECT_STREQ(g_Settings.playerName, "Client");
  EXPECT_EQ(g_Settings.networkOn, 0);
  EXPECT_EQ(g_Settings.networkFlag2, 0);
  // Without an address this player hosts.
  g_Settings.networkOn = 1;
  g_Settings.playerName[0] = 0;
  g_Settings.serverAddress[0] = 0;
  g_Settings.networkPort = 0;
  OpenNetworkSession();
  EXPECT_STREQ(g_Settings.playerName, "Server");
  EXPECT_EQ(g_Session.GetMode(), kSessionModeServer);
  g_Session.Close(-1);
  // The session is a global and the fixture only closes it, so the usual timing is put back here
  // for the tests that follow.
  g_Session.SetTiming(SessionTiming{});
}

TEST_F(StartUp, SaveMigrationOwnsOldIdsAndDefaultUnits) {
  GameRecord rec{};
  // The old format keeps one flag per id, at the index of that id; both 1 and 7 mean owned. The
  // migration moves such ids into the new set and clears the flag.
  rec.oldOwned[3] = 1;
  rec.oldOwned[200] = 7;
  // The definitions are shared by all tests, so number 700 is marked as a default unit only for
  // this call and then restored.
  UnitDefinition saved = g_UnitDefinitions[700];
  g_UnitDefinitions[700].attributeBits |= kUnitAttrDefault;
  MigrateGameRecord(rec);
  g_UnitDefinitions[700] = saved;
  // 3 and 200 come from the old flags and 700 from its default mark; 0 is owned without either.
  for (uint32_t id : {0u, 3u, 200u, 700u}) EXPECT_TRUE(IdSetContains(rec, id)) << id;
  EXPECT_FALSE(IdSetContains(rec, 4));
  EXPECT_EQ(rec.oldOwned[3], 0);
  EXPECT_EQ(rec.startMarker, 100);
  // A full set refuses more without overwriting what it holds.
  GameRecord full{};
  // Ids from 1 upwards take every place and leave out 0, which the old flag below then asks for.
  // The migration has to turn it away without touching a stored id.
  for (int i = 0; i < kOwnedIdCount; ++i) full.ownedIds[i] = static_cast<uint16_t>(i + 1);
  full.oldOwned[255] = 0;
  full.oldOwned[0] = 1;
  uint16_t before[kOwnedIdCount];
  std::memcpy(before, full.ownedIds, sizeof before);
  MigrateGameRecord(full);
  EXPECT_EQ(std::memcmp(before, full.ownedIds, sizeof before), 0);
}

TEST_F(StartUp, PadWalkFindsTheNearestPadAtOrBelow) {
  // Devices: 0 keyboard, 1 and 2 pads, nothing from 3 on.
  input_.AddPad("Pad A");
  input_.AddPad("Pad B");
  ASSERT_EQ(g_Input.Init(nullptr, nullptr), 0);
  struct Case {
    int32_t stored, chosen;
    const char* log;
  } cases[] = {
      {3, 2, "JoyPad[3]  無効なデバイスです。\nJoyPad[2]  有効なデバイスです。\n"},
      {0, 0, "ジョイスティックは使いません。\n"},
      {-5, 0, "ジョイスティックは使いません。\n"},
      {99, 2, "JoyPad[15]  無効なデバイスです。\n"},
  };
  for (const Case& c : cases) {
    OpenLog();
    SettingsRecord s;
    SetDefaultSettings(s);
    s.padDevice = c.stored;
    EXPECT_EQ(ChooseGamePad(s), c.chosen) << c.stored;
    // The choice is written back to the settings, so the bad number does not stay in them.
    EXPECT_EQ(s.padDevice, c.chosen);
    EXPECT_NE(LogText().find(c.log), std::string::npos) << c.stored;
  }
}

TEST_F(StartUp, KeyMapsSkipPlainKeyboardsAndDeadZonesFollowThePadType) {
  input_.AddPad("Pad");  // device 1
  ASSERT_EQ(g_Input.Init(nullptr, nullptr), 0);
  SettingsRecord s;
  SetDefaultSettings(s);
  // A reversed map, so a copied entry is easy to recognise: button 8 becomes 31 - 8 = 23.
  for (int b = 0; b < 32; ++b) s.keyMap[b] = static_cast<uint8_t>(31 - b);
  s.deadZoneStep = 2;
  for (int32_t type : {0, 3}) {
    s.padType = type;
    ApplyPadSettings(s);
    EXPECT_EQ(g_Input.GetKey(1, 8), 23);
    EXPECT_NE(g_Input.GetKey(0, 8), 23);  // the keyboard keeps its own map
    // Each step is worth 100, so step 2 gives 200. Axis 0 gets it for both pad types, axis 2 only
    // for type 3.
    EXPECT_EQ(g_Input.GetDevice(1)->GetDeadZone(0), 200);
    EXPECT_EQ(g_Input.GetDevice(1)->GetDeadZone(2), type == 3 ? 200 : 0);
  }
  // Steps from a damaged file: the whole axis or none, never an overflowed product.
  s.padType = 3;
  // Ten steps would be 1000 and are limited to 999; negative steps give 0. The extreme values show
  // that the step is limited before it is multiplied, as 100 times the largest int would overflow.
  for (auto [step, zone] : {std::pair{std::numeric_limits<int32_t>::max(), 999},
                            {11, 999},
                            {10, 999},
                            {std::numeric_limits<int32_t>::min(), 0},
                            {-1, 0}}) {
    s.deadZoneStep = step;
    ApplyPadSettings(s);
    EXPECT_EQ(g_Input.GetDevice(1)->GetDeadZone(0), zone) << step;
  }
}

TEST_F(StartUp, EffectSlotsLoadWithTheirDuplicates) {
  gametest::LinkSampleRun(dir_.path());
  // The effects are read from the archive into the sound system, so both must be open before
  // LoadSoundEffects.
  ASSERT_EQ(g_DataLink.Open("vke3.dpd"), 1);
  ASSERT_EQ(g_Sound.Create(nullptr), 0);
  LoadSoundEffects();
  struct Case {
    int slot, duplicates;
  } cases[] = {{1, 4},  {5, 8},   {7, 8},  {11, 8}, {12, 16}, {18, 1},
               {22, 2}, {29, 16}, {32, 4}, {36, 2}, {39, 12}, {40, 1}};
  for (const Case& c : cases) EXPECT_EQ(g_Sound.DuplicateCount(c.slot), c.duplicates) << c.slot;
  // These slots have no effect and must stay empty, not be filled by a neighbour.
  for (int slot : {0, 33, 34, 35}) EXPECT_EQ(g_Sound.IsLoaded(slot), 0) << slot;
}

// The options part run in the game, its choices made with the keyboard, then the next start of
// the program: the settings it saved are the ones that start uses.
TEST_F(StartUp, SettingsSavedByTheOptionsAreReadByTheNextStart) {
  gametest::LinkSampleRun(dir_.path());
  static platform::ScriptedInput* keys;
  static int frames;
  static int32_t left;
  keys = &input_;
  frames = 0;
  left = 0;
  // The options part driven by taps at the drawn frames given; code 1 stands for it, so the
  // game's own parts stay unregistered around it.
  SetPartRoutine(1, [] {
    // Volumes: down, decide, left (music 90 %), cancel; frame rate: down, decide, decide on the
    // chooser's row 15 after two downs, cancel; then up to "戻る" and decide.
    static const struct {
      // Taps come six frames apart, in the order told above: 0xD0 is down, 0x2C decide, 0xCB left,
      // 0x2D cancel and 0xC8 up.
      int frame;
      uint8_t dik;
    } kTaps[] = {{12, 0xD0}, {18, 0x2C}, {24, 0xCB}, {30, 0x2D}, {36, 0xD0}, {42, 0x2C}, {48, 0x2C}, {54, 0xD0},
                 {60, 0xD0}, {66, 0x2C}, {72, 0x2D}, {78, 0xC8}, {84, 0xC8}, {90, 0xC8}, {96, 0x2C}};
    ++frames;
    for (const auto& t : kTaps) {
      // Each key is down for one frame and released in the next, so it counts as a single press.
      if (t.frame == frames) keys->Device(0).keys[t.dik] = 0x80;
      if (t.frame + 1 == frames) keys->Device(0).keys[t.dik] = 0;
    }
    int32_t code = OptionPartFrame();
    // Keeps the first code other than the options' own and asks the program to end. The test on
    // left makes sure that this happens once, although the routine may be called again before the
    // loop stops.
    if (code != kPartOptions && left == 0) {
      left = code;
      platform::PostMessage(g_MainWindow, platform::kWmKeyDown, platform::kVkEscape, 0);
    }
    // If the taps miss their rows the part never ends by itself. After 600 frames the run is
    // stopped with -2, which fails the check below instead of looping for good.
    if (frames > 600 && left == 0) {
      left = -2;
      platform::PostMessage(g_MainWindow, platform::kWmKeyDown, platform::kVkEscape, 0);
    }
    // Returns 1 whatever the options part answered, so the loop stays with this routine and does
    // not switch to the title.
    return int32_t{1};
  });
  platform::ScriptDialog([](DialogDriver& d) { d.Click(kIdLaunch); });
  g_PartCode = 1;
  {
    // The guard lives only in this block. Were it still alive at the second start, that start
    // would be refused as a second instance.
    CSingleInstance guard;
    EXPECT_EQ(WinMain(guard), 0);
  }
  ASSERT_EQ(left, kPartTitle) << "after " << frames << " frames";
  EXPECT_EQ(g_Settings.musicVolume, -300);
  // The stored value is a choice, not a rate: the default 1 plus two downs gives 3, which the
  // second start turns into 15.
  EXPECT_EQ(g_Settings.frameRate, 3);
  const std::string saved = vketest::ReadFile("vke_300.dat");
  ASSERT_EQ(saved.size(), kSettingsRecordSize);

  g_Graphics.Release();
  g_Input.Release();
  g_Sound.Release();
  g_Session.Close(-1);
  // Wipes the values left in memory, so the second start can get -300 and 3 only from the file.
  SetDefaultSettings(g_Settings);
  static int32_t musicGroup, rate;
  musicGroup = rate = 0;
  SetPartRoutine(1, [] {
    // Taken inside a running frame, so these are the values the game works with and not just the
    // ones in the record.
    musicGroup = g_Sound.GetGroupVolume(CSound::kMusicSlot);
    rate = g_FrameRate;
    platform::PostMessage(g_MainWindow, platform::kWmKeyDown, platform::kVkEscape, 0);
    return int32_t{1};
  });
  platform::ScriptDialog([](DialogDriver& d) { d.Click(kIdLaunch); });
  g_PartCode = 1;
  {
    CSingleInstance guard;
    EXPECT_EQ(WinMain(guard), 0);
  }
  EXPECT_EQ(g_Settings.musicVolume, -300);
  EXPECT_EQ(g_Settings.frameRate, 3);
  EXPECT_EQ(musicGroup, -300);
  EXPECT_EQ(rate, 15);
  SettingsRecord first, second;
  DecodeSettings(reinterpret_cast<const uint8_t*>(saved.data()), first);
  const std::string again = vketest::ReadFile("vke_300.dat");
  ASSERT_EQ(again.size(), kSettingsRecordSize);
  // Compares what the two starts left on disk: the second one must not have put defaults back.
  DecodeSettings(reinterpret_cast<const uint8_t*>(again.data()), second);
  EXPECT_EQ(second.musicVolume, first.musicVolume);
  EXPECT_EQ(second.frameRate, first.frameRate);
}

TEST_F(StartUp, WindowProcedureKeepsMouseShiftAndFocus) {
  input_.AddPad("Pad");
  ASSERT_EQ(g_Input.Init(nullptr, nullptr), 0);
  platform::WindowDesc desc;
  desc.proc = MainWndProc;
  desc.openGl = false;
  platform::Window* w = platform::Window::Create(desc);
  ASSERT_NE(w, nullptr);
  InitMouseState();
  // A captured mouse can be left of the window, so the packed coordinate must keep its sign: -5
  // may not come back as a large positive number.
  w->Call(platform::kWmMouseMove, 0, platform::MakePointParam(-5, 300));
  w->Call(platform::kWmRButtonDown, 0, 0);
  EXPECT_EQ(g_Mouse.rightState, 3);
  // The press captures the mouse, so the release arrives even outside the window; the release has
  // to give the capture back.
  EXPECT_EQ(platform::GetCapture(), w);
  w->Call(platform::kWmRButtonUp, 0, 0);
  // The wheel's delta is in the upper half of the parameter. One step up and two down add up to 1
  // - 1 - 1 = -1.
  w->Call(platform::kWmMouseWheel, static_cast<uintptr_t>(120) << 16, 0);
  w->Call(platform::kWmMouseWheel, 0, 0);  // delta 0 counts as down
  w->Call(platform::kWmMouseWheel, 0, 0);
  EXPECT_EQ(g_Mouse.x, -5);
  EXPECT_EQ(g_Mouse.y, 300);
  EXPECT_EQ(g_Mouse.rightState, 2);  // released, its press not yet read by a frame
  EXPECT_EQ(g_Mouse.rightClicked, 1);
  EXPECT_EQ(g_Mouse.leftClicked, 0);
  EXPECT_EQ(g_Mouse.wheel, -1);
  EXPECT_EQ(platform::GetCapture(), nullptr);

  w->Call(platform::kWmKeyDown, platform::kVkShift, 0);
  EXPECT_EQ(g_ShiftHeld, 1);
  w->Call(platform::kWmKeyUp, platform::kVkShift, 0);
  EXPECT_EQ(g_ShiftHeld, 0);

  w->Call(platform::kWmActivate, platform::kWaInactive, 0);
  // Each call passes the state it expects back, so asking does not change the device.
  EXPECT_EQ(g_Input.GetDevice(0)->SetEnabled(0), 0);
  EXPECT_EQ(g_Input.GetDevice(1)->SetEnabled(1), 1);  // pads stay enabled
  w->Call(platform::kWmActivate, platform::kWaActive, 0);
  EXPECT_EQ(g_Input.GetDevice(0)->SetEnabled(1), 1);

  // An earlier run in this process may have left the flag at 1, which would make the last check
  // meaningless.
  g_QuitFlag = 0;
  w->Call(platform::kWmKeyDown, platform::kVkEscape, 0);
  platform::Msg m;
  // Escape only posts a close message. The window is still there until that message is taken from
  // the queue and dispatched, and the quit flag is checked after that.
  ASSERT_TRUE(platform::PeekMessage(&m, w, true));
  EXPECT_EQ(m.message, platform::kWmClose);
  platform::DispatchMessage(&m);  // the default handling destroys the window
  EXPECT_FALSE(w->IsAlive());
  EXPECT_EQ(g_QuitFlag, 1);
}

}  // namespace
