/*
 * Runs the options screen as a state machine that advances once per logic step. Step lets one
 * window act, chosen by which window pointers are set and which menu has the focus. The main menu
 * opens a sub menu or page and gives up its focus; a sub menu can do the same for a chooser or the
 * stick page, and closing a window nulls its pointer and hands the focus back. Choices are written
 * into g_Settings as they are made, and End calls SaveRecord. Leaving starts a counter that drives
 * the fade and then returns the title's part code.
 */
#include "game/options/OptionPart.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/input/Input.h"
#include "engine/log/LogSystem.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/menuback/MenuBack.h"
#include "game/options/OptionTexts.h"
#include "game/startup/StartUp.h"
#include "platform/system/Encoding.h"

COptionPart g_OptionPart;

// PartFrameRoutine is a plain function pointer, which cannot hold a member function, so this
// wrapper binds the global object.
int32_t OptionPartFrame() { return g_OptionPart.Frame(); }

namespace {

constexpr int32_t kMainRows = 9;
constexpr float kSubOffset = 120;
constexpr int32_t kVolumeStep = 300;
constexpr int32_t kVolumeOff = -3000;

const char* const kMainItems =
    "テクスチャ\nサウンド設定\nＦＰＳ設定\n字幕設定\nｹﾞｰﾑﾊﾟｯﾄﾞ選択\nｹﾞｰﾑﾊﾟｯﾄﾞ設定\nキーコンフィグ\n技術情報表示\n戻る";
const char* const kPadHint = "キーボードでプレイする場合\nこの項目の変更は出来ません。";
const char* const kStickHint =
    "「ゲームパッドの種類」の項目で、\n使用中のゲームパッドを「２スティックゲームパッド」に\n設定してください。";

// Appends printf-style text at the end of what the buffer holds, cut on a character boundary.
void Append(char* out, size_t cap, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* out, size_t cap, const char* format, ...) {
  char piece[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  size_t used = std::strlen(out);
  // strlen needs a terminated buffer, so callers set out[0] to 0 before the first piece. The test
  // asks for room for at least one byte besides the terminator; a full buffer is left as it is.
  if (used + 1 < cap) platform::CopyTextBounded(out + used, cap - used, piece);
}

// A stored volume taken into the range the page steps in.
int32_t& ClampedVolume(int32_t& v) {
  // The clamped value is written back through the reference, so merely building the volume text
  // also corrects an out-of-range setting: -5000 becomes -3000.
  v = std::clamp(v, kVolumeOff, 0);
  return v;
}

int32_t* VolumeOfRow(int32_t row) {
  switch (row) {
    case 0: return &g_Settings.musicVolume;
    case 1: return &g_Settings.effectVolume;
    case 2: return &g_Settings.voiceVolume;
    // The row after the three volumes, the way back, has no setting behind it. StepVolume takes
    // null as the sign to skip the adjustment.
    default: return nullptr;
  }
}

// Any row other than 0 and 1 maps to the voice slot, so call this only for rows where VolumeOfRow
// gives a pointer.
int32_t GroupSlotOfRow(int32_t row) { return row == 0 ? CSound::kMusicSlot : row == 1 ? 0 : CSound::kVoiceSlot; }

int32_t Pad() { return g_Settings.padDevice; }

// The three lines follow the order of the flags array in StepStickPage, which toggles by row
// number. Reordering one without the other would flip the wrong setting.
std::string StickPageText() {
  std::string text = g_Settings.stickSwap ? "縦と横を：入れ替える\n" : "縦と横を：入れ替えない\n";
  text += g_Settings.stickInvertH ? "横方向を：反転する\n" : "横方向を：反転しない\n";
  text += g_Settings.stickInvertV ? "縦方向を：反転する\n" : "縦方向を：反転しない\n";
  return text + "戻る";
}

// Step tests pages with Open and the two menus with Focused, because the menus stay open behind
// whatever they have opened.
bool Open(const CMsgWindow* w) { return w != nullptr; }
bool Focused(const CMsgWindow* w) { return w && w->HasFocus(); }

platform::Vector3 PositionOf(CMsgWindow* w) { return w ? w->GetPosition() : platform::Vector3{}; }

// Each volume row with a percentage, or off.
const char* const kVolumeLabels[3][2] = {{"ＢＧＭ　%3d％\n", "ＢＧＭ　ＯＦＦ\n"},
                                         {"効果音　%3d％\n", "効果音　ＯＦＦ\n"},
                                         {"音声　　%3d％\n", "音声　　ＯＦＦ\n"}};

}  // namespace

// Clears the counters and leave flags but no window pointers; those are nulled by End.
void COptionPart::Reset() {
  frameCounter = 0;
  leaving = 0;
  leaveCounter = 0;
  done = 0;
}

void COptionPart::Sound(int32_t slot) { g_Sound.Play(slot, 0, 0, 0, 0); }

// Takes the pointer by reference so that the member itself becomes null. Step picks its handler
// from these members, and a pointer left set would send the next step to a closed window.
void COptionPart::CloseWindow(CMsgWindow*& window) {
  if (window) g_MsgWindows.Close(window->GetId());
  window = nullptr;
}

void COptionPart::ShowHelp(const char* text) {
  if (help) help->SetText(nullptr, text ? text : "");
}

// Also restores the main menu's help line, which the closed page had replaced with its own.
void COptionPart::FocusMain() {
  if (mainMenu) {
    mainMenu->SetFocus(1);
    ShowHelp(HelpText(mainMenu->GetCursorRow(), 0));
  }
}

void COptionPart::Start() {
  g_Log.Printf(1, "\n--------- オプション画面パート起動準備 ---------\n\n");
  g_MsgWindows.Load(&g_DataLink);
  g_MenuBack.Load();
  fade.Load(&g_DataLink, "fade.bmp", 0, 0);

  mainMenu = g_MsgWindows.OpenMenu(4, 100, 80, 0, 148, kMainItems, 0);
  if (mainMenu) {
    mainMenu->SetMetrics(22, 4, 4, 4);
    // The pages open over its right part: its rows, shadows included, end before them.
    mainMenu->SetTextRoom(static_cast<int32_t>(kSubOffset) - 10);
  }
  help = g_MsgWindows.OpenWindow(5, 320, 410, 0, 500, 90, -1);
  if (help) {
    help->SetAnchor(0);
    help->SetMetrics(20, 4, 8, 8);
    help->SetText(nullptr, HelpText(0, 0));
  }

  for (CTexture& t : viewTextures) t.Load(&g_DataLink, nullptr, 3000, 0);
  for (int i = 0; i < 2; ++i) {
    CObject3D& bar = viewSprites[i];
    bar.SetSprite(&viewTextures[i]);
    bar.SetSpriteRect(16, 0, 48, 32);
    // Both bars and the dot are centred at 64, 64, the middle of the 128 by 128 stick view. A bar
    // is 32 wide in the picture and 120 after scaling; the second is turned by a quarter to form a
    // cross.
    bar.SetPosition(64, 64, 0);
    bar.SetColor(128, 128, 255, 192);
    bar.SetScale(3.75f, 1, 1);
    bar.SetRotation(0, 0, i == 1 ? platform::kPi / 2 : 0);
  }
  CObject3D& dot = viewSprites[2];
  dot.SetSprite(&viewTextures[2]);
  dot.SetSpriteRect(280, 152, 297, 168);
  dot.SetPosition(64, 64, 0);
  dot.SetScale(2, 2, 1);
  viewList[0] = &viewSprites[0];
  viewList[1] = &viewSprites[1];
  viewList[2] = &viewSprites[2];
  // SetAttachedSprites receives this array without a count, so the null entry marks its end.
  viewList[3] = nullptr;
}

void COptionPart::End() {
  g_Log.Printf(1, "\n--------- オプション画面パート終了 ---------\n\n");
  fade.Release();
  for (CTexture& t : viewTextures) t.Release();
  g_Graphics.SetLineGap(0);
  g_Sound.Stop(-1, -1);
  frameCounter = 0;
  SaveRecord(0, nullptr);
  g_Sound.StopBgm();
  g_MsgWindows.Release();
  g_MenuBack.Free();
  // The window system has just been released, so none of these pointers may be used again. With
  // all of them null, the next Enter starts from the main menu alone.
  mainMenu = subMenu = chooser = stickPage = stickView = volumePage = keyList = help = techModes = techDevice = nullptr;
  subMenuRow = -1;
  chooserKind = kChooseNone;
  techOpen = 0;
}

void COptionPart::Enter() {
  Reset();
  Start();
}

// RunPartFrame calls this after each logic step rather than per drawn frame, so the backdrop keeps
// its speed when the frame rate drops.
void COptionPart::UpdateBackground() { g_MenuBack.Update(); }

// kPartOptions is the code that means staying here. Any other code returned by Step ends the part
// after one last draw.
int32_t COptionPart::Frame() { return RunPartFrame(*this, kPartOptions); }

void COptionPart::ReadRightStick(float* horizontal, float* vertical) const {
  float h = std::clamp(axes[5], -1.0f, 1.0f);
  float v = std::clamp(axes[2], -1.0f, 1.0f);
  // The swap comes before the inversions, so these apply to the resulting directions. With h = 0.2
  // and v = 0.8, swap and horizontal inversion give h = -0.8 and v = 0.2.
  if (g_Settings.stickSwap) std::swap(h, v);
  if (g_Settings.stickInvertH) h = -h;
  if (g_Settings.stickInvertV) v = -v;
  *horizontal = h;
  *vertical = v;
}

void COptionPart::BuildKeyList(char* out, size_t cap, int32_t pad) {
  if (cap == 0) return;
  out[0] = 0;
  for (const KeyRow& row : kKeyRowTable) {
    // 255 stands for no assigned key, and a row with a negative button, such as one that is no
    // button at all, takes the same path. Keys count from 0 but are shown from 1, so key 0 reads
    // as 1.
    int32_t key = row.button >= 0 ? g_Input.GetKey(pad, row.button) : 255;
    if (row.button >= 0 && key != 255)
      Append(out, cap, row.assigned, key + 1);
    else
      Append(out, cap, "%s", row.unassigned);
  }
}

void COptionPart::BuildVolumeText(char* out, size_t cap) {
  if (cap == 0) return;
  out[0] = 0;
  for (int32_t row = 0; row < 3; ++row) {
    int32_t v = ClampedVolume(*VolumeOfRow(row));
    if (v <= kVolumeOff)
      Append(out, cap, "%s", kVolumeLabels[row][1]);
    else
      Append(out, cap, kVolumeLabels[row][0], v / 30 + 100);
  }
  Append(out, cap, "%s", "戻る");
}

void COptionPart::RebuildStickPage() {
  if (stickPage) stickPage->ReplaceText(nullptr, StickPageText().c_str());
}

CMsgWindow* COptionPart::OpenSub(float x, float y, int32_t width, const char* items, int32_t cursor) {
  CMsgWindow* w = g_MsgWindows.OpenMenu(4, x, y, 0, width, items, 0);
  if (!w) return nullptr;
  w->SetMetrics(20, 4, 8, 8);
  w->SetAnchor(5);
  // A cursor outside the rows is ignored, so a damaged or outdated setting cannot select a row
  // that does not exist.
  if (cursor >= 0 && cursor < w->GetLineCount()) w->SetCursor(cursor);
  return w;
}

void COptionPart::OpenChooser(int32_t kind, float dx, float dy, int32_t width, const char* items, int32_t cursor) {
  platform::Vector3 at = PositionOf(subMenu);
  // A stored value outside the rows opens on the first row.
  chooser = OpenSub(at.x + dx, at.y + dy, width, items, cursor);
  if (!chooser) return;
  // The kind is recorded and the focus taken from the sub menu only once the window exists. If
  // opening fails, the sub menu simply goes on working.
  chooserKind = kind;
  if (subMenu) subMenu->SetFocus(0);
}

void COptionPart::StepKeyList(const PartButtons& b) {
  int32_t pad = Pad();
  int32_t row = keyList->GetCursorRow();
  if (row >= 0 && row < 12) {
    int32_t button = kKeyRowTable[row].button;
    // Rows 0 to 11 are buttons and row 12 is the way back. While the cursor rests on a button row,
    // LearnKey runs in every step, and direction 2 or 3 clears the assignment by storing 255.
    g_Input.LearnKey(pad, button);
    if (b.pressed[2] || b.pressed[3]) g_Input.SetKey(pad, button, 255);
  }
  // A decision counts only on row 12, because on the rows above the same press may be the one
  // being learnt. Cancelling works from any row.
  bool decided = keyList->Query(kMsgDecided) && row == 12;
  bool cancelled = keyList->Query(kMsgCancelled);
  if (decided || cancelled) {
    Sound(decided ? 1 : 3);
    CloseWindow(keyList);
    FocusMain();
    return;
  }
  if (keyList->Query(kMsgCursorMoved)) {
    int32_t now = keyList->GetCursorRow();
    if (now >= 0 && now < kKeyRows) ShowHelp(kKeyRowTable[now].help);
  }
  for (int32_t button = 8; button < 32; ++button) {
    int32_t key = g_Input.GetKey(pad, button);
    // The setting is a single byte, so a key outside 0 to 255 is stored as 255, the unassigned
    // mark: -1 becomes 255 instead of relying on the cast.
    g_Settings.keyMap[button] = static_cast<uint8_t>(key < 0 || key > 255 ? 255 : key);
  }
  char text[1024];
  BuildKeyList(text, sizeof text, pad);
  // The text is rebuilt in each step because LearnKey can change an assignment without any cursor
  // movement.
  keyList->ReplaceText(nullptr, text);
}

void COptionPart::StepStickPage(const PartButtons& b) {
  int32_t row = stickPage->GetCursorRow();
  if ((b.pressed[2] || b.pressed[3]) && row >= 0 && row < 3) {
    int32_t* flags[3] = {&g_Settings.stickSwap, &g_Settings.stickInvertH, &g_Settings.stickInvertV};
    *flags[row] = *flags[row] ? 0 : 1;
    Sound(6);
    RebuildStickPage();
  }
  if (stickPage->Query(kMsgDecided) || stickPage->Query(kMsgCancelled)) {
    Sound(1);
    // The page and its stick view open together and must close together. The sub menu then gets
    // the focus back, which is how Step finds its way to it.
    CloseWindow(stickPage);
    CloseWindow(stickView);
    if (subMenu) subMenu->SetFocus(1);
    return;
  }
  if (stickPage->Query(kMsgCursorMoved)) {
    int32_t now = stickPage->GetCursorRow();
    if (now >= 0 && now < 4) ShowHelp(kStickHelp[now]);
  }
  float h = 0, v = 0;
  ReadRightStick(&h, &v);
  // Full deflection moves the dot 50 from the centre: h = 1 puts it at 114 and h = -1 at 14.
  // ReadRightStick has already applied the three flags, so a toggle shows here in the same step.
  viewSprites[2].SetPosition(64 + 50 * h, 64 + 50 * v, 0);
}

void COptionPart::StepChooser() {
  if (chooser->Query(kMsgDecided)) {
    int32_t row = chooser->GetCursorRow();
    // The row number itself is the stored value, so the order of the chooser's lines is part of
    // the settings format. Row 0 of the frame rates is 60 and row 3 is 15, as RunFrame decodes
    // them.
    switch (chooserKind) {
      case kChooseFrameRate: g_Settings.frameRate = row; break;
      case kChooseShowRate: g_Settings.showFrameRate = row; break;
      case kChoosePadType: g_Settings.padType = row; break;
      case kChooseDeadZone: g_Settings.deadZoneStep = row; break;
      default: break;
    }
    Sound(1);
    // These two settings feed the dead zones, which have to be applied again after either changes.
    if (chooserKind == kChoosePadType || chooserKind == kChooseDeadZone) ApplyDeadZones(g_Settings);
  } else if (chooser->Query(kMsgCancelled)) {
    Sound(3);
  } else {
    if (chooserKind == kChoosePadType && chooser->Query(kMsgCursorMoved))
      ShowHelp(HelpText(5, 5 + chooser->GetCursorRow()));
    // Without a decision or a cancel the chooser stays open; the closing code below is shared by
    // both outcomes.
    return;
  }
  CloseWindow(chooser);
  chooserKind = kChooseNone;
  if (subMenu) subMenu->SetFocus(1);
}

void COptionPart::StepVolume(const PartButtons& b) {
  int32_t row = volumePage->GetCursorRow();
  if (int32_t* volume = VolumeOfRow(row)) {
    // The reference leads into g_Settings, so the steps below change the stored value directly;
    // before is a copy, kept to notice a change.
    int32_t& v = ClampedVolume(*volume);
    int32_t before = v;
    if (b.repeat[3] && v < 0) v = std::min(v + kVolumeStep, 0);
    // The result stops at the floor even when the stored value is not a multiple of 300: -2900
    // steps to -3000, not -3200.
    if (b.repeat[2] && v >= kVolumeOff + 1) v = std::max(v - kVolumeStep, kVolumeOff);
    if (v != before) {
      // Runs only when the value really moved, so holding a direction at either end neither
      // repeats the sound nor rebuilds the page.
      g_Sound.SetGroupVolume(GroupSlotOfRow(row), GroupVolumeOf(v));
      Sound(6);
      char text[256];
      BuildVolumeText(text, sizeof text);
      volumePage->ReplaceText(nullptr, text);
    }
  }
  bool decided = volumePage->Query(kMsgDecided) != 0;
  if (decided || volumePage->Query(kMsgCancelled)) {
    Sound(decided ? 1 : 3);
    CloseWindow(volumePage);
    FocusMain();
    return;
  }
  if (volumePage->Query(kMsgCursorMoved)) ShowHelp(HelpText(1, volumePage->GetCursorRow() + 1));
}

void COptionPart::StepSubMenu() {
  // The help line is set before the cancel test, since FocusMain then overwrites it with the main
  // menu's text. Index 0 is the main row's own text, hence the + 1.
  if (subMenu->Query(kMsgCursorMoved)) ShowHelp(HelpText(subMenuRow, subMenu->GetCursorRow() + 1));
  if (subMenu->Query(kMsgCancelled)) {
    Sound(3);
    CloseWindow(subMenu);
    FocusMain();
    return;
  }
  if (!subMenu->Query(kMsgDecided)) return;
  int32_t row = subMenu->GetCursorRow();
  bool closeSub = false;
  // subMenuRow remembers which main row opened this menu, as the same pointer serves several
  // different menus.
  switch (subMenuRow) {
    case 0:
      g_Settings.groundTextureSize = row;
      closeSub = true;
      Sound(1);
      break;
    case 2:
      // Opening a chooser leaves closeSub false: the sub menu stays behind it without focus and
      // takes over again when the chooser closes.
      if (row == 0) OpenChooser(kChooseFrameRate, 60, 0, 72, "60FPS\n30FPS\n20FPS\n15FPS", g_Settings.frameRate);
      if (row == 1)
        OpenChooser(kChooseShowRate, 60, 0, 172, "ＦＰＳを表示しない\nＦＰＳを表示する", g_Settings.showFrameRate);
      if (row == 2) closeSub = true;
      Sound(1);
      break;
    case 3:
      g_Settings.subtitles = row;
      closeSub = true;
      Sound(1);
      break;
    case 4:
      // The row is a position in the list of connected pads, not a device number, so padRows
      // translates it. The bounds test keeps the lookup inside the table.
      if (row >= 0 && row < 17) g_Settings.padDevice = padRows[row];
      closeSub = true;
      Sound(1);
      break;
    case 5:
      if (row == 0) {
        OpenChooser(kChoosePadType, 180, -30, 188,
                    "２軸ゲームパッド\n３軸ゲームパッド\n４軸フライトスティック\n２スティックゲームパッド",
                    g_Settings.padType);
        if (chooser) chooser->SetMetrics(18, 4, 8, 8);
        Sound(1);
      } else if (row == 1) {
        OpenChooser(kChooseDeadZone, 190, 0, 56, "無し\n狭い\n 中 \n広い", g_Settings.deadZoneStep);
        Sound(1);
      } else if (row == 2) {
        // Type 3 is the two-stick pad, the fourth line of the type chooser. For other types the
        // page stays closed and a hint explains which type to choose.
        if (g_Settings.padType == 3) {
          platform::Vector3 at = PositionOf(subMenu);
          stickPage = OpenSub(at.x + 50, at.y - 50, 240, StickPageText().c_str(), 0);
          if (stickPage) stickPage->SetFontName("ＭＳ 明朝");
          stickView = g_MsgWindows.OpenWindow(1, 90, 90, 0, 128, 128, -1);
          if (stickView) stickView->SetAttachedSprites(viewList);
          subMenu->SetFocus(0);
          Sound(1);
        } else {
          ShowHelp(kStickHint);
          Sound(4);
        }
      } else {
        closeSub = true;
        Sound(1);
      }
      break;
    default: closeSub = true; break;
  }
  if (closeSub) {
    CloseWindow(subMenu);
    FocusMain();
  }
}

void COptionPart::OpenTechnicalInformation() {
  // The main menu is closed, not just unfocused, so that Step falls through to its techOpen
  // branch. The help pointer is reused below for the window with the current settings.
  CloseWindow(mainMenu);
  CloseWindow(help);
  CDisplayModes& modes = g_Graphics.GetDisplayModes();
  std::string text = "  <解像度>  <色フォーマット>";
  for (int32_t i = 0, n = modes.GetModeCount(); i < n; ++i) {
    DisplayModeEntry m;
    if (!modes.GetMode(&m, i)) continue;
    char line[96];
    std::snprintf(line, sizeof line, "\n[%4d *%4d] - \"%s\"", m.width, m.height, CDisplayModes::FormatName(m.format));
    text += line;
  }
  // Gives the three windows one look. A window that fails to open is returned as null, which
  // CloseWindow accepts later.
  auto window = [](int32_t style, float x, float y, int32_t w, int32_t h, uint32_t anchor, const std::string& t) {
    CMsgWindow* win = g_MsgWindows.OpenWindow(style, x, y, 0, w, h, -1);
    if (!win) return win;
    win->SetFontName("ＭＳ 明朝");
    win->SetMetrics(18, 4, 8, 8);
    win->SetAnchor(anchor);
    win->SetText(nullptr, t.c_str());  // cut to the window's text on a character boundary
    return win;
  };
  techModes = window(4, 320, 200, 280, 320, kAlignRight, text);

  text = "<Zバッファフォーマット>";
  for (int32_t i = 0, n = modes.GetDepthCount(); i < n; ++i) {
    DepthEntry d;
    if (!modes.GetDepth(&d, i)) continue;
    text += "\n\"";
    text += d.name;
    text += "\"";
  }
  text += "\n―――――――――――――\n";
  text += (modes.caps.textureCaps & platform::kCapsTextureCubeMap) ? "CUBEMAP        ：Enable\n"
                                                                   : "CUBEMAP        ：Disable\n";
  text +=
      (modes.caps.rasterCaps & platform::kCapsRasterWFog) ? "FOG            ：Enable\n" : "FOG            ：Disable\n";
  text += modes.hardwareVertexProcessing ? "ハードウェアT&L：Enable\n" : "ハードウェアT&L：Disable\n";
  text += "―――――――――――――\n";
  // The test runs afresh whenever this page opens and stores its verdict in g_FpuResult, which
  // RunFrame also reads when it chooses the frame rate display.
  int32_t fpu = TestFpu();
  text += fpu == kFpuNormal ? "FPUテスト：正常\n" : fpu == kFpuCaution ? "FPUテスト：注意\n" : "FPUテスト：未テスト\n";
  techDevice = window(4, 320, 200, 280, 320, kAlignLeft, text);

  DisplayModeEntry current;
  modes.GetMode(&current, -1);
  DepthEntry depth;
  modes.GetDepth(&depth, -1);
  char line[256];
  text = "＜現在の設定＞     ";
  text += g_Graphics.IsFullscreen() ? "- フルスクリーンモード -\n" : "- ウィンドウモード -\n";
  std::snprintf(line, sizeof line, "[%4d *%4d] - \"%s\" : \"%s\"\n", current.width, current.height,
                CDisplayModes::FormatName(current.format), modes.currentDepth.name);
  text += line;
  text += modes.hardwareVertexProcessing ? "T&L演算 ：ハードウェア\n" : "T&L演算 ：ソフトウェア\n";
  std::snprintf(line, sizeof line, "VRAM：現在-約%d[MB] 初期-約%d[MB] 最小-約%d[MB]\n",
                static_cast<int32_t>(modes.GetTextureMemAvailable() / 1048576),
                static_cast<int32_t>(modes.GetTextureMemInitial() / 1048576),
                static_cast<int32_t>(modes.GetTextureMemLowest() / 1048576));
  text += line;
  help = window(5, 320, 360, 510, 120, kAlignTop, text);
  techOpen = 1;
}

void COptionPart::StepMainMenu() {
  if (mainMenu->Query(kMsgCursorMoved)) ShowHelp(HelpText(mainMenu->GetCursorRow(), 0));
  bool cancelled = mainMenu->Query(kMsgCancelled) != 0;
  bool decided = !cancelled && mainMenu->Query(kMsgDecided);
  if (!cancelled && !decided) return;
  // Cancelling counts as choosing row 8, the last line, so both lead to the default case and leave
  // the screen. A cancel also wins over a decision made in the same step.
  int32_t row = cancelled ? 8 : mainMenu->GetCursorRow();
  platform::Vector3 at = PositionOf(mainMenu);
  float x = at.x + kSubOffset, y = at.y;
  // The main menu gives up its focus only if the new window exists; otherwise no window would have
  // it and the screen would stop responding.
  auto opened = [&](CMsgWindow* w) {
    if (!w) return;
    mainMenu->SetFocus(0);
    Sound(1);
  };
  subMenuRow = row;
  switch (row) {
    case 0:
      subMenu = OpenSub(x, y, 60, "標準\n縮小\n最小", g_Settings.groundTextureSize);
      opened(subMenu);
      break;
    case 1: {
      char text[256];
      BuildVolumeText(text, sizeof text);
      volumePage = OpenSub(x, y, 152, text, 0);
      if (volumePage) {
        volumePage->SetFontName("ＭＳ 明朝");
        // An "ＯＦＦ" is wider than any percentage: the rows keep one size as volumes change.
        std::string widest;
        for (const auto& labels : kVolumeLabels) widest += labels[1];
        volumePage->SetWidestText(widest.c_str());
      }
      opened(volumePage);
      break;
    }
    case 2:
      subMenu = OpenSub(x, y, 100, "ＦＰＳ変更\nＦＰＳ表示\n戻る", 0);
      opened(subMenu);
      break;
    case 3:
      subMenu = OpenSub(x, y, 100, "字幕あり\n話者のみ\n字幕なし", g_Settings.subtitles);
      opened(subMenu);
      break;
    case 4: {
      std::string items = "ゲームパッドを使用しない";
      int32_t rows = 1, cursor = 0;
      // Row 0 means no pad and stores device 0, which is why Pad() > 0 is the test for a chosen
      // pad. With joysticks at devices 3 and 5, padRows holds 0, 3, 5 and a stored 5 puts the
      // cursor on row 2. A stored pad that is not in the list leaves it on row 0.
      padRows[0] = 0;
      for (int32_t d = 0; d < kInputDevices; ++d) {
        if (!(g_Input.GetType(d) & platform::kInputTypeJoystick)) continue;
        if (d == g_Settings.padDevice) cursor = rows;
        padRows[rows++] = d;
        items += "\n";
        items += g_Input.GetName(d);
      }
      subMenu = OpenSub(x, y, 320, items.c_str(), cursor);
      opened(subMenu);
      break;
    }
    case 5:
      if (Pad() > 0) {
        subMenu = OpenSub(x, y, 212, "ゲームパッドの種類\nアナログ入力の「遊び」\n「右スティック」の設定\n戻る", 0);
        opened(subMenu);
      } else {
        ShowHelp(kPadHint);
        Sound(4);
      }
      break;
    case 6:
      if (Pad() > 0) {
        std::memcpy(keyMapCopy, g_Settings.keyMap, sizeof keyMapCopy);
        char text[1024];
        BuildKeyList(text, sizeof text, Pad());
        keyList = g_MsgWindows.OpenMenu(4, 240, 190, 0, 200, text, 13);
        if (keyList) {
          keyList->SetMetrics(18, 2, 8, 8);
          keyList->SetAnchor(5);
          keyList->SetFontName("ＭＳ 明朝");
          // The cursor starts on the way back because StepKeyList learns keys as soon as it stands
          // on a button row. Starting on row 0 could assign the very press that opened the list.
          keyList->SetCursor(12);
          // "--" is as wide as any button number: the rows keep one size as buttons are learnt.
          std::string widest;
          for (const KeyRow& r : kKeyRowTable) widest += r.unassigned;
          keyList->SetWidestText(widest.c_str());
        }
        opened(keyList);
      } else {
        Sound(4);
      }
      break;
    case 7: OpenTechnicalInformation(); break;
    default:
      CloseWindow(mainMenu);
      CloseWindow(help);
      Sound(1);
      leaving = 1;
      break;
  }
}

int32_t COptionPart::Step(const PartButtons& b) {
  for (int32_t i = 0; i < 6; ++i) axes[i] = 0;
  int32_t pad = Pad();
  // Without a pad just the first three axes are read and the rest stay 0, so the right stick's
  // horizontal axis, number 5, rests in the middle.
  int32_t axisCount = pad > 0 ? 6 : 3;
  for (int32_t i = 0; i < axisCount; ++i) {
    int32_t value = g_Input.GetAxis(kInputKeyboards, 100 + i);
    // Keyboard and pad are added and then limited: 1000 from the keys and 500 from the pad give
    // 1000, which becomes 1.0.
    if (pad > 0) value = std::clamp(value + g_Input.GetAxis(pad, 100 + i), -1000, 1000);
    axes[i] = static_cast<float>(value) * 0.001f;
  }

  if (leaving) {
    // The seventeenth step after leaving began sets done and hands over to the title. Returning
    // here keeps the windows from reacting meanwhile.
    if (++leaveCounter > 16) done = 1;
    return done ? kPartTitle : kPartOptions;
  }
  // The order runs from the innermost window outwards. The stick page and the chooser come before
  // the sub menu that opened them.
  if (Open(keyList)) {
    StepKeyList(b);
  } else if (Open(stickPage)) {
    StepStickPage(b);
  } else if (Open(chooser)) {
    StepChooser();
  } else if (Open(volumePage)) {
    StepVolume(b);
  } else if (Focused(subMenu)) {
    StepSubMenu();
  } else if (Focused(mainMenu)) {
    StepMainMenu();
  } else if (techOpen) {
    if (b.pressed[8] || b.pressed[9]) {
      CloseWindow(techModes);
      CloseWindow(techDevice);
      CloseWindow(help);
      techOpen = 0;
      // The main menu was closed when this page opened, so the way out leads straight to the
      // title.
      leaving = 1;
    }
  }
  return kPartOptions;
}

void COptionPart::Draw() {
  g_MenuBack.Draw(0);
  g_MenuBack.Draw(1);
  g_Graphics.SetFont("ＭＳ Ｐ明朝", 32, 0xFFFFFFFF);
  g_Graphics.DrawText(192, 20, "ゲームの環境設定");
  g_MsgWindows.DrawAll();
  if (leaving) {
    fadeSprite.SetSprite(&fade);
    fadeSprite.AlignSprite(nullptr, 0);
    fadeSprite.SetScale(20, 15, 1);
    // Opacity grows by 18 a step: 252 at step 14, then capped at 255 from step 15, so the screen
    // is black before the handover. The fade is drawn last to cover the windows too.
    fadeSprite.SetColor(0, 0, 0, std::min(leaveCounter * 18, 255));
    fadeSprite.DrawAt(320, 240, 0);
  }
}
