// The options screen through its frame routine: volumes, choosers, pad pages, key list, right
// stick, technical information and leaving.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/archive/Records.h"
#include "game/options/OptionPart.h"
#include "platform/system/Clock.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;

// Drives the options screen by tapped keys, one frame at a time, and checks the windows' texts and
// cursor rows as well as the settings, sounds and devices the keys change. A test adds its
// devices, calls Start, then walks the menus with Choose and TapKey. The screen and the settings
// are globals, so a test sets the settings it depends on, and TearDown ends a screen that is still
// running. The stick test works on a part of its own, and the last test reads back pixels instead
// of texts.
class Options : public ScreenRig {
 protected:
  void Start() {
    OpenScreen();
    g_OptionPart.Reset();
    Frames(OptionPartFrame, 12);  // the menu opens
  }
  void TearDown() override {
    // A non-zero counter marks a running screen. Leaving sets it back to 0, so a test that has
    // left the screen does not end it twice.
    if (g_OptionPart.frameCounter) g_OptionPart.End();
    ScreenRig::TearDown();
  }
  // The settle frames let a window open or close before the next check; 0 stops right after the
  // tap, for tests that count the frames that follow.
  int32_t TapKey(uint8_t dik, int settle = 12) { return Tap(OptionPartFrame, dik, settle); }
  // The main menu's row, decided.
  void Choose(int row) {
    // The steps count from where the cursor stands, so the row is the main menu's own number only
    // while the cursor is on the first row.
    for (int i = 0; i < row; ++i) TapKey(kKeyDown);
    TapKey(kKeyDecide);
  }
  COptionPart& P() { return g_OptionPart; }
};

// One press moves the volume by 300, so ten reach -3000, the lowest stored value; there the sound
// group gets -10000 instead. A stored value out of range is pulled in before the step: 500 and one
// left give -300, not 200.
TEST_F(Options, VolumesStepInTenthsAndStopAtOff) {
  struct Case {
    int32_t stored;
    int lefts, rights;
    int32_t result;
    const char* line;
    int32_t group;
  } cases[] = {
      {0, 0, 0, 0, "ＢＧＭ　100％\n", 0},
      {0, 1, 0, -300, "ＢＧＭ　 90％\n", -300},
      {0, 10, 0, -3000, "ＢＧＭ　ＯＦＦ\n", -10000},
      {0, 12, 0, -3000, "ＢＧＭ　ＯＦＦ\n", -10000},
      {-100, 0, 1, 0, "ＢＧＭ　100％\n", 0},  // never above full
      {500, 1, 0, -300, "ＢＧＭ　 90％\n", -300},
  };
  Start();
  for (const Case& c : cases) {
    g_Settings.musicVolume = c.stored;
    // Starting the group at full volume makes a lower value afterwards the work of the key
    // presses.
    g_Sound.SetGroupVolume(CSound::kMusicSlot, 0);
    Choose(1);
    ASSERT_NE(P().volumePage, nullptr);
    for (int i = 0; i < c.lefts; ++i) TapKey(kKeyLeft);
    for (int i = 0; i < c.rights; ++i) TapKey(kKeyRight);
    EXPECT_EQ(g_Settings.musicVolume, c.result) << c.stored << " " << c.lefts;
    // A search limited to position 0 is a prefix test: the music's line must come first, whatever
    // lines follow it.
    EXPECT_EQ(TextOf(P().volumePage).rfind(c.line, 0), 0u) << TextOf(P().volumePage);
    if (c.lefts + c.rights) {
      EXPECT_EQ(g_Sound.GetGroupVolume(CSound::kMusicSlot), c.group);
    }
    TapKey(kKeyCancel);
    EXPECT_EQ(P().volumePage, nullptr);
    TapKey(kKeyUp);  // back to the first row
  }
}

// The chooser stores its row number: from row 1, two steps down give 3. The running rate,
// g_FrameRate, is checked after RunFrame has run.
TEST_F(Options, FrameRateChoiceTakesEffectAtTheNextFrame) {
  Start();
  Choose(2);           // ＦＰＳ設定
  TapKey(kKeyDecide);  // ＦＰＳ変更
  ASSERT_NE(P().chooser, nullptr);
  EXPECT_EQ(P().chooser->GetCursorRow(), 1);  // the stored choice, 30
  TapKey(kKeyDown);
  TapKey(kKeyDown);
  EXPECT_TRUE(Played(5));  // the cursor's own sound
  TapKey(kKeyDecide);
  EXPECT_EQ(g_Settings.frameRate, 3);
  EXPECT_EQ(P().chooser, nullptr);
  EXPECT_TRUE(P().subMenu->HasFocus());

  platform::SetManualClock(true, 500000);
  SetPartRoutine(kPartOptions, OptionPartFrame);
  g_PartCode = kPartOptions;
  ResetFrameStep();
  RunFrame();
  // At 15 frames a second a frame lasts 66.7 ms, so 67 ms completes one, and the screen advances
  // by four steps of a sixtieth.
  platform::AdvanceManualTimeMs(67);
  int32_t before = P().frameCounter;
  RunFrame();
  EXPECT_EQ(P().frameCounter - before, 4);
  EXPECT_EQ(g_FrameRate, 15);
  SetPartRoutine(kPartOptions, nullptr);
  g_PartCode = kPartTitle;
  platform::SetManualClock(false);
}

// The dead zone goes to the keyboard's device as well as the pad's. Axis 2 stays at 0 under pad
// type 0 and takes the 200 once the type with two sticks is chosen.
TEST_F(Options, PadTypeAndDeadZoneSetEveryDevice) {
  input_.AddPad("Pad");
  Start();
  g_Settings.padDevice = 1;
  g_Settings.deadZoneStep = 0;
  g_Settings.padType = 0;
  Choose(5);  // ｹﾞｰﾑﾊﾟｯﾄﾞ設定
  ASSERT_NE(P().subMenu, nullptr);
  TapKey(kKeyDown);
  TapKey(kKeyDecide);  // the dead zone chooser
  TapKey(kKeyDown);
  TapKey(kKeyDown);
  TapKey(kKeyDecide);
  EXPECT_EQ(g_Settings.deadZoneStep, 2);
  for (int d : {0, 1}) {
    EXPECT_EQ(g_Input.GetDevice(d)->GetDeadZone(0), 200) << d;
    EXPECT_EQ(g_Input.GetDevice(d)->GetDeadZone(2), 0) << d;
  }
  TapKey(kKeyUp);
  TapKey(kKeyDecide);  // pad types, three rows down: two sticks
  for (int i = 0; i < 3; ++i) TapKey(kKeyDown);
  EXPECT_EQ(TextOf(P().help), "左右に２つのアナログ入力レバーがある\nゲームパッドです。");
  TapKey(kKeyDecide);
  EXPECT_EQ(g_Settings.padType, 3);
  EXPECT_EQ(g_Input.GetDevice(1)->GetDeadZone(2), 200);
}

TEST_F(Options, PadPagesRefuseWithoutAPad) {
  Start();
  g_Settings.padDevice = 0;
  ClearSounds();
  Choose(5);
  EXPECT_EQ(P().subMenu, nullptr);
  EXPECT_EQ(TextOf(P().help), "キーボードでプレイする場合\nこの項目の変更は出来ません。");
  EXPECT_TRUE(Played(4));
  // The refusal left the cursor on row 5, so one step reaches the key list's row.
  TapKey(kKeyDown);
  TapKey(kKeyDecide);  // キーコンフィグ
  EXPECT_EQ(P().keyList, nullptr);
  EXPECT_TRUE(Played(4));
  EXPECT_TRUE(P().mainMenu->HasFocus());
}

TEST_F(Options, KeyListShowsEveryRowAndLearnsPadButtons) {
  int pad = input_.AddPad("Pad");
  Start();
  g_Settings.padDevice = 1;
  Choose(6);
  ASSERT_NE(P().keyList, nullptr);
  // The list opens on its last row, the way back, so one step down wraps to the first function.
  EXPECT_EQ(P().keyList->GetCursorRow(), 12);
  const std::string all =
      "ミサイル 　ボタン:1\n機銃　　 　ボタン:2\nﾀｰｹﾞｯﾄ(順) ボタン:--\nﾀｰｹﾞｯﾄ(逆) ボタン:--\n武装切替 　ボタン:--\n"
      "加速　　　 ボタン:17\n減速　　　 ボタン:18\n右ヨー　　 ボタン:19\n左ヨー　　 ボタン:20\n"
      "レーダー　 ボタン:27\nポーズ　　 ボタン:26\n視点切替　 ボタン:29\n戻る";
  EXPECT_EQ(TextOf(P().keyList), all);

  TapKey(kKeyDown);  // wraps to "ミサイル"
  ASSERT_EQ(P().keyList->GetCursorRow(), 0);
  EXPECT_EQ(TextOf(P().help).rfind("ミサイル（及び決定）ボタンを変更します。", 0), 0u);
  TapKey(kKeyLeft);
  std::string cleared = all;
  cleared.replace(0, std::strlen("ミサイル 　ボタン:1\n"), "ミサイル 　ボタン:--\n");
  EXPECT_EQ(TextOf(P().keyList), cleared);
  // 255 stands for no button and shows as "--". Other numbers show one higher than stored: button
  // 5 reads 6.
  EXPECT_EQ(g_Settings.keyMap[8], 255);

  // Pad button 5 held on the first row: it becomes the missile button.
  input_.Device(pad).joystick.buttons[5] = 0x80;
  Frames(OptionPartFrame, 2);
  input_.Device(pad).joystick.buttons[5] = 0;
  EXPECT_EQ(g_Input.GetKey(1, 8), 5);
  EXPECT_EQ(g_Settings.keyMap[8], 5);
  EXPECT_EQ(TextOf(P().keyList).rfind("ミサイル 　ボタン:6\n機銃", 0), 0u);
  // Held while the cursor moves on, it goes to the next row too (the old number comes back here).
  input_.Device(pad).joystick.buttons[5] = 0x80;
  Frame(OptionPartFrame);
  input_.Device(0).keys[kKeyDown] = 0x80;
  Frames(OptionPartFrame, 3);
  input_.Device(0).keys[kKeyDown] = 0;
  input_.Device(pad).joystick.buttons[5] = 0;
  EXPECT_EQ(g_Input.GetKey(1, 9), 5);
  // The two rows trade numbers: the second row held 1, shown as 2, and when it takes 5 the first
  // row receives that 1.
  EXPECT_EQ(g_Input.GetKey(1, 8), 1);
}

TEST_F(Options, PadListStoresTheDeviceOfTheChosenRow) {
  input_.AddKeyboard("Keyboard 2");
  input_.AddPad("Pad A");
  input_.AddPad("Pad B");  // device 3
  Start();
  g_Settings.padDevice = 0;
  Choose(4);
  ASSERT_NE(P().subMenu, nullptr);
  EXPECT_EQ(TextOf(P().subMenu), "ゲームパッドを使用しない\nPad A\nPad B");
  TapKey(kKeyDown);
  TapKey(kKeyDown);
  TapKey(kKeyDecide);
  // The second keyboard is device 1 but has no row, so row 2 is device 3: the stored value is the
  // device's number, not the row's.
  EXPECT_EQ(g_Settings.padDevice, 3);
  TapKey(kKeyDecide);
  ASSERT_NE(P().subMenu, nullptr);
  EXPECT_EQ(P().subMenu->GetCursorRow(), 2);
}

TEST_F(Options, RightStickIsSwappedAndInverted) {
  struct Case {
    float across, upDown;  // axes 105 and 102
    int32_t swap, invertH, invertV;
    float h, v;
  } cases[] = {
      {0.5f, -0.25f, 0, 0, 0, 0.5f, -0.25f}, {0.5f, -0.25f, 1, 0, 0, -0.25f, 0.5f},
      {0.5f, -0.25f, 0, 1, 1, -0.5f, 0.25f}, {2.0f, 0, 0, 0, 0, 1, 0},
      {0.5f, -0.25f, 1, 1, 0, 0.25f, 0.5f},
  };
  COptionPart part;
  SetDefaultSettings(g_Settings);
  for (const Case& c : cases) {
    part.axes[5] = c.across;
    part.axes[2] = c.upDown;
    g_Settings.stickSwap = c.swap;
    g_Settings.stickInvertH = c.invertH;
    g_Settings.stickInvertV = c.invertV;
    float h = 0, v = 0;
    part.ReadRightStick(&h, &v);
    EXPECT_FLOAT_EQ(h, c.h);
    EXPECT_FLOAT_EQ(v, c.v);
  }
}

TEST_F(Options, TechnicalInformationListsModesCapsAndTheFpuTest) {
  Start();
  Choose(7);
  ASSERT_NE(P().techModes, nullptr);
  EXPECT_EQ(P().mainMenu, nullptr);
  EXPECT_EQ(TextOf(P().techModes).rfind("  <解像度>  <色フォーマット>\n[ 640 * 480] - \"X8R8G8B8\"", 0), 0u)
      << TextOf(P().techModes);
  std::string device = TextOf(P().techDevice);
  EXPECT_NE(device.find("CUBEMAP        ：Enable\n"), std::string::npos) << device;
  EXPECT_NE(device.find("FPUテスト："), std::string::npos);
  EXPECT_NE(TextOf(P().help).find("- ウィンドウモード -\n[ 640 * 480]"), std::string::npos) << TextOf(P().help);
  TapKey(kKeyDecide, 0);
  EXPECT_EQ(P().leaving, 1);
}

TEST_F(Options, LeavingFadesForSeventeenStepsAndWritesTheSettings) {
  Start();
  g_Settings.subtitles = 2;
  // With the old file gone, the one read at the end must come from this leaving.
  std::remove("vke_300.dat");
  TapKey(kKeyUp, 0);  // wraps to "戻る"
  Frames(OptionPartFrame, 12);
  TapKey(kKeyDecide, 0);
  Frame(OptionPartFrame);  // the decision is seen in the next step
  ASSERT_EQ(P().leaving, 1);
  int steps = 0;
  int32_t code = kPartOptions;
  // The limit of 40 makes a fade that never ends fail the step count instead of hanging the test.
  while (code == kPartOptions && steps < 40) {
    code = Frame(OptionPartFrame);
    ++steps;
  }
  EXPECT_EQ(code, kPartTitle);
  EXPECT_EQ(steps, 17);
  EXPECT_EQ(P().frameCounter, 0);
  uint8_t expected[kSettingsRecordSize];
  EncodeSettings(g_Settings, expected);
  EXPECT_EQ(vketest::ReadFile("vke_300.dat"), std::string(reinterpret_cast<char*>(expected), sizeof expected));
}

}  // namespace

namespace {

using namespace gametest;

// Has no TearDown of its own, so the test ends the screen itself.
class OptionsGl : public ScreenRig {};

// One frame on the OpenGL device, read back: the background fills the screen, the heading is
// white and the menu's skin sits at its place.
TEST_F(OptionsGl, DrawsBackgroundHeadingAndMenu) {
  // Must come before OpenScreen, which creates the device.
  platform::SetGpuSystemFactory(nullptr);
  OpenScreen();
  g_OptionPart.Reset();
  Frames(OptionPartFrame, 20);
  platform::GpuDevice* dev = g_Graphics.GetDevice();
  // Cleared to black, so the lit pixels counted below come from the Draw call.
  dev->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1);
  g_Graphics.SetInScene(1);
  g_OptionPart.Draw();
  g_Graphics.SetInScene(0);
  std::vector<uint32_t> px;
  ASSERT_TRUE(dev->ReadPixels(0, 0, 640, 480, px));
  // The right and bottom edges are excluded, so 560 to 640 by 200 to 300 covers 8000 pixels, of
  // which 7200 must be exceeded.
  auto count = [&](int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(px[y * 640 + x]) ? 1 : 0;
    return n;
  };
  auto ch = [](uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
  auto lit = [&](uint32_t p) { return ch(p, 16) + ch(p, 8) + ch(p, 0) > 40; };
  auto white = [&](uint32_t p) { return ch(p, 16) > 200 && ch(p, 8) > 200 && ch(p, 0) > 200; };
  EXPECT_GT(count(560, 200, 640, 300, lit), 8000 * 9 / 10);  // the background picture, no window there
  EXPECT_GT(count(192, 20, 440, 52, white), 200);            // "ゲームの環境設定"
  EXPECT_GT(count(100, 80, 248, 300, lit), 148 * 220 / 2);   // the menu
  g_OptionPart.End();
}

}  // namespace
