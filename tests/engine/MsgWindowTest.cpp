// Message windows without a device: the open and close animation, the text reveal over
// double-byte text, menus (cursor, scroll, wrap, decide, cancel, the cursor sound), the
// test-and-clear flags and the bounded text copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ui/MsgWindow.h"
#include "tests/engine/SoundFixtures.h"

using platform::Vector3;

namespace {

// Five double-byte characters (あいうえお).
const char kFive[] = "あいうえお";

struct Buttons {
  int32_t pressed[32] = {};
  int32_t repeat[32] = {};
};

std::string Shown(const CMsgWindow& w) {
  char out[kMsgTextSize + 2];
  w.ComposeText(out, sizeof out, w.GetText(nullptr, nullptr));
  return out;
}

// A window as the manager opens a text window, run until it is fully open.
void OpenText(CMsgWindow& w, const char* text, int32_t autoClose = -1) {
  w.Reset();
  w.SetSprite(nullptr);
  w.SetVisible(1);
  w.SetAutoClose(autoClose);
  w.SetType(kMsgTypeText);
  w.SetText(nullptr, text);
  while (w.GetOpenState() != kMsgOpen) ASSERT_EQ(w.Update(nullptr, nullptr), 0);
}

void OpenMenu(CMsgWindow& w, const char* items, int32_t visible) {
  w.Reset();
  w.SetVisible(1);
  w.SetType(kMsgTypeMenu);
  w.SetText(nullptr, items);
  if (visible) w.SetVisibleRows(visible);
  w.SetMetrics(20, 4, 8, 8);
  w.SetFocus(1);
  while (w.GetOpenState() != kMsgOpen) w.Update(nullptr, nullptr);
}

TEST(MsgWindow, OpenAndCloseAnimationFrameByFrame) {
  CMsgWindow w;
  w.SetVisible(1);
  w.SetAutoClose(-1);
  w.SetText(nullptr, "x");
  ASSERT_EQ(w.GetOpenState(), kMsgOpeningX);
  struct Step {
    int32_t state;  // after the update
    float sx, sy;
  } opening[] = {{0, 1.0f / 3, 0.1f}, {0, 2.0f / 3, 0.1f}, {1, 1, 0.1f},  {1, 1, 0.25f},
                 {1, 1, 0.5f},        {1, 1, 0.75f},       {10, 1, 1.0f}, {10, 1, 1}},
    closing[] = {{20, 1, 0.75f}, {20, 1, 0.5f}, {20, 1, 0.25f}, {21, 1, 0}, {21, 2.0f / 3, 0.1f}, {21, 1.0f / 3, 0.1f}};
  int frame = 0;
  for (const Step& s : opening) {
    ASSERT_EQ(w.Update(nullptr, nullptr), 0);
    ++frame;
    EXPECT_EQ(w.GetOpenState(), s.state) << "frame " << frame;
    EXPECT_FLOAT_EQ(w.GetScale().x, s.sx) << "frame " << frame;
    EXPECT_FLOAT_EQ(w.GetScale().y, s.sy) << "frame " << frame;
  }
  w.SetFocus(1);
  EXPECT_EQ(w.BeginClose(), kMsgFocus);
  EXPECT_EQ(w.GetWindowFlags() & kMsgFocus, 0u);
  frame = 0;
  for (const Step& s : closing) {
    ASSERT_EQ(w.Update(nullptr, nullptr), 0);
    ++frame;
    EXPECT_EQ(w.GetOpenState(), s.state) << "closing frame " << frame;
    EXPECT_FLOAT_EQ(w.GetScale().x, s.sx) << "closing frame " << frame;
    EXPECT_FLOAT_EQ(w.GetScale().y, s.sy) << "closing frame " << frame;
  }
  EXPECT_EQ(w.IsVisible(), 1);
  EXPECT_EQ(w.Update(nullptr, nullptr), 0);  // the seventh closing frame releases it
  EXPECT_EQ(w.GetOpenState(), kMsgClosed);
  EXPECT_EQ(w.IsVisible(), 0);
  EXPECT_EQ(w.Update(nullptr, nullptr), -1);
  EXPECT_FLOAT_EQ(w.GetScale().x, 0);
}

TEST(MsgWindow, AutoCloseCountsFromFullyOpen) {
  CMsgWindow w;
  OpenText(w, "auto", 60);
  int updates = 0;
  while (w.GetOpenState() == kMsgOpen) {
    w.Update(nullptr, nullptr);
    ++updates;
  }
  EXPECT_EQ(updates, 61);
  EXPECT_EQ(w.GetOpenState(), kMsgClosingY);
  int vanish = 0;
  while (w.IsVisible()) {
    w.Update(nullptr, nullptr);
    ++vanish;
  }
  EXPECT_EQ(vanish, 7);
  // Zero, like -1, never closes.
  OpenText(w, "stays", 0);
  for (int i = 0; i < 500; ++i) w.Update(nullptr, nullptr);
  EXPECT_EQ(w.GetOpenState(), kMsgOpen);
}

TEST(MsgWindow, RevealsTwoCharactersAFrameNeverSplittingOne) {
  CMsgWindow w;
  OpenText(w, kFive);
  struct Case {
    int32_t counter;
    size_t chars;
  } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 5}};
  w.SetText(nullptr, kFive);  // an open window restarts its reveal
  ASSERT_EQ(w.GetFrameCounter(), 0);
  for (const Case& c : cases) {
    while (w.GetFrameCounter() < c.counter) w.Update(nullptr, nullptr);
    std::string want(kFive, 2 * c.chars);
    if (c.chars < 5) want += "_";
    EXPECT_EQ(Shown(w), want) << "counter " << c.counter;
  }
  // Mixed widths: "Aあ" + "B" counts three characters.
  EXPECT_EQ(MsgCharPrefix("AあB", 2), 3u);
  // A lone lead byte before the end stands alone; the scan stops at the NUL.
  const char lone[] = {'A', '\x82', 0, 'Z', 0};
  EXPECT_EQ(MsgCharPrefix(lone, 10), 2u);
  OpenText(w, lone);
  for (int i = 0; i < 5; ++i) w.Update(nullptr, nullptr);
  EXPECT_EQ(Shown(w), std::string("A\x82"));
}

TEST(MsgWindow, TextCopiesAreBoundedAndCutOnCharacters) {
  CMsgWindow w;
  // 40 double-byte characters: the title keeps 15 of them (30 bytes), never half of one.
  std::string title;
  for (int i = 0; i < 40; ++i) title += "あ";
  std::string body(4094, 'a');
  body += "あい";  // the first double-byte character would need bytes 4094 and 4095
  w.SetText(title.c_str(), body.c_str());
  char t[kMsgTitleSize], s[kMsgTextSize];
  w.GetText(t, s);
  EXPECT_EQ(std::strlen(t), 30u);
  EXPECT_EQ(std::string(s), std::string(4094, 'a'));
  // ReplaceText: null means empty; result is the length plus one.
  EXPECT_EQ(w.ReplaceText(nullptr, "ab"), 3);
  EXPECT_STREQ(w.GetTitle(), "");
  EXPECT_EQ(w.ReplaceText("t", nullptr), 1);
  // The face keeps at most 63 bytes.
  std::string face(100, 'F');
  w.SetFontName(face.c_str());
  EXPECT_EQ(std::strlen(w.GetFontName()), 63u);
  w.SetFontName(nullptr);
  EXPECT_EQ(std::strlen(w.GetFontName()), 63u);
}

TEST(MsgWindow, BackslashNBecomesALineBreakOutsideDoubleByteCharacters) {
  struct Case {
    const char* in;
    const char* out;
    int32_t rows;
  } cases[] = {
      {"a\\nb", "a\nb", 2}, {"a\nb\\nc", "a\nb\nc", 3},
      {"ソn", "ソn", 1},  // ソ is 0x83 0x5C: its trail byte is no backslash
      {"表\\n", "表\n", 2}, {"end\\", "end\\", 1},
  };
  for (const Case& c : cases) {
    CMsgWindow w;
    w.SetText(nullptr, c.in);
    EXPECT_STREQ(w.GetText(nullptr, nullptr), c.out) << c.in;
    EXPECT_EQ(w.GetLineCount(), c.rows) << c.in;
    EXPECT_EQ(w.GetVisibleRows(), c.rows) << c.in;
  }
  // The expansion is bounded by the field even when the source is longer.
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "\\n";
  char dst[8];
  EXPECT_EQ(MsgCopyExpanding(dst, sizeof dst, big.c_str()), 7u);
}

TEST(MsgWindow, SetTextClosesReopensAndKeepsTitleAlone) {
  CMsgWindow w;
  w.SetText("only title", nullptr);  // the text part needs a text
  EXPECT_STREQ(w.GetTitle(), "only title");
  EXPECT_EQ(w.GetOpenState(), kMsgClosed);
  EXPECT_EQ(w.IsVisible(), 0);
  w.SetText(nullptr, "body");
  EXPECT_STREQ(w.GetTitle(), "only title");
  EXPECT_EQ(w.GetOpenState(), kMsgOpeningX);
  EXPECT_EQ(w.IsVisible(), 1);
  EXPECT_FLOAT_EQ(w.GetScale().y, 0);
  w.SetText(nullptr, nullptr);
  EXPECT_EQ(w.IsVisible(), 0);
  EXPECT_EQ(w.GetOpenState(), kMsgClosed);
  EXPECT_STREQ(w.GetTitle(), "");
}

TEST(MsgWindow, ResetLeavesTheWindowClosedWithDefaults) {
  CMsgWindow w;
  w.SetId(7);
  w.SetPriority(8);
  w.SetColors(1, 2);
  w.AddWindowFlags(kMsgFocus | kMsgDecided);
  w.SetText("t", "x");
  w.Reset();
  EXPECT_EQ(w.GetId(), 7);
  EXPECT_EQ(w.GetOpenState(), kMsgClosed);
  EXPECT_EQ(w.GetPriority(), -1);
  EXPECT_EQ(w.GetWindowFlags(), 0u);
  EXPECT_EQ(w.GetFontHeight(), 20);
  EXPECT_EQ(w.GetLineGap(), 4);
  EXPECT_STREQ(w.GetFontName(), "ＭＳ Ｐ明朝");
  EXPECT_EQ(w.Update(nullptr, nullptr), -1);
}

// The cursor sound goes to effect slot 5 of the sound object, loaded with enough duplicates
// that every move of a test still sounds when it is counted.
class MsgWindowSound : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    std::string wave = soundtest::Wave(std::string(44100 * 2, '\x10'));
    ASSERT_EQ(g_Sound.CreateBuffers(kMsgCursorSoundSlot, soundtest::Bytes(wave), wave.size(), 32, 0), 0);
  }
  int Sounding() {
    int n = 0;
    for (int d = 0; d < 32; ++d) n += g_Sound.GetStatus(kMsgCursorSoundSlot, d) == 3;
    return n;
  }
};

TEST_F(MsgWindowSound, MenuScrollsWrapsDecidesAndCancels) {
  CMsgWindow w;
  OpenMenu(w, "A\nB\nC\nD\nE", 3);
  ASSERT_EQ(w.GetLineCount(), 5);
  ASSERT_EQ(w.GetVisibleRows(), 3);
  Buttons down, up;
  down.repeat[1] = 128;
  up.repeat[0] = 128;
  struct Move {
    Buttons* b;
    int32_t cursor, top;
  } moves[] = {{&down, 1, 0}, {&down, 2, 0}, {&down, 3, 1}, {&down, 4, 2}, {&down, 0, 0},
               {&up, 4, 2},   {&up, 3, 2},   {&up, 2, 2},   {&up, 1, 1}};
  for (const Move& m : moves) {
    w.Update(m.b->pressed, m.b->repeat);
    EXPECT_EQ(w.Query(1), m.cursor);
    EXPECT_EQ(w.GetTopRow(), m.top) << "cursor " << m.cursor;
    EXPECT_EQ(w.Query(8), 8);
    EXPECT_EQ(w.Query(8), 0);  // cleared by the first query
  }
  EXPECT_EQ(Sounding(), 9);

  // The mute flag silences the sound only: the cursor still moves and reports it.
  g_Sound.Stop(kMsgCursorSoundSlot, -1);
  w.AddWindowFlags(kMsgNoCursorSound);
  w.Update(down.pressed, down.repeat);
  EXPECT_EQ(Sounding(), 0);
  EXPECT_EQ(w.Query(1), 2);
  EXPECT_EQ(w.Query(8), 8);

  struct Press {
    int button;
    int32_t mask, value;
  } presses[] = {{8, 2, 2}, {12, 2, 2}, {9, 4, 4}, {13, 4, 4}};
  for (const Press& p : presses) {
    Buttons b;
    b.pressed[p.button] = 128;
    w.Update(b.pressed, b.repeat);
    EXPECT_EQ(w.Query(p.mask), p.value) << "button " << p.button;
    EXPECT_EQ(w.Query(p.mask), 0) << "button " << p.button;
  }
  // Only the first of 8, 2, 4 in the mask is asked and cleared; the others wait.
  Buttons both;
  both.pressed[8] = both.pressed[9] = 128;
  w.Update(both.pressed, both.repeat);
  EXPECT_EQ(w.Query(2 | 4), 2);
  EXPECT_EQ(w.Query(2 | 4), 0);
  EXPECT_EQ(w.Query(4), 4);
  EXPECT_EQ(w.Query(0x10), 0);

  // Without focus, without one of the arrays or while not fully open nothing moves.
  w.SetFocus(0);
  w.Update(down.pressed, down.repeat);
  EXPECT_EQ(w.Query(1), 2);
  w.SetFocus(1);
  w.Update(down.pressed, nullptr);
  EXPECT_EQ(w.Query(1), 2);
  w.BeginClose();
  w.SetFocus(1);
  w.Update(down.pressed, down.repeat);
  EXPECT_EQ(w.Query(1), 2);
  EXPECT_EQ(Sounding(), 0);
}

TEST(MsgWindow, MenuShowsItsVisibleRowsRevealedPerRow) {
  CMsgWindow w;
  OpenMenu(w, "Alpha\nBeta\nあいうえお\nD\nE", 3);
  w.SetText(nullptr, "Alpha\nBeta\nあいうえお\nD\nE");  // restart the reveal
  w.Update(nullptr, nullptr);                           // counter 1: three characters a row
  EXPECT_EQ(Shown(w), "Alp_\nBet_\nあいう_");
  w.SetCursor(4);
  EXPECT_EQ(w.GetTopRow(), 2);
  for (int i = 0; i < 10; ++i) w.Update(nullptr, nullptr);
  EXPECT_EQ(Shown(w), "あいうえお\nD\nE");
  // Other types show the whole text at once.
  w.SetType(1);
  EXPECT_EQ(Shown(w), "Alpha\nBeta\nあいうえお\nD\nE");
}

TEST(MsgWindow, CursorMetricsAndAnchor) {
  CMsgWindow w;
  OpenMenu(w, "A\nB\nC\nD\nE\nF", 4);
  EXPECT_EQ(w.SetCursor(5), 0);
  EXPECT_EQ(w.GetTopRow(), 2);
  EXPECT_EQ(w.SetCursor(3), 5);
  EXPECT_EQ(w.GetTopRow(), 2);
  w.SetCursor(0);
  EXPECT_EQ(w.GetTopRow(), 0);
  w.SetCursor(2);
  Vector3 p;
  w.GetCursorPos(&p);
  EXPECT_FLOAT_EQ(p.x, 8);
  EXPECT_FLOAT_EQ(p.y, 8 + 2 * 24);
  // A menu's height follows its visible rows; style 4 adds its title band.
  EXPECT_EQ(w.SetMetrics(16, 2, 1, 1), 20);
  EXPECT_EQ(w.GetHeight(), 4 * 16 + 3 * 2 + 2);
  EXPECT_EQ(w.GetOpenState(), kMsgOpeningX);
  w.SetStyle(4);
  w.SetMetrics(20, 4, 8, 8);
  EXPECT_EQ(w.GetHeight(), 4 * 20 + 3 * 4 + 16 + 32);
  // A text window keeps its own height.
  CMsgWindow t;
  t.SetSize(100, 50);
  t.SetMetrics(30, 4, 8, 8);
  EXPECT_EQ(t.GetHeight(), 50);

  struct Case {
    uint32_t bits;
    float x, y;
  } anchors[] = {{0, 50, 25}, {1, 0, 25},  {2, 100, 25}, {3, 100, 25},
                 {4, 50, 0},  {8, 50, 50}, {5, 0, 0},    {10, 100, 50}};
  for (const Case& c : anchors) {
    t.SetAnchor(c.bits);
    EXPECT_FLOAT_EQ(t.GetAnchorOffset().x, c.x) << c.bits;
    EXPECT_FLOAT_EQ(t.GetAnchorOffset().y, c.y) << c.bits;
  }
  // Lowering the visible rows never raises them and returns to the top.
  w.SetVisibleRows(10);
  EXPECT_EQ(w.GetVisibleRows(), 4);
  w.SetVisibleRows(2);
  EXPECT_EQ(w.GetVisibleRows(), 2);
  EXPECT_EQ(w.GetTopRow(), 0);
}

TEST(MsgWindow, FocusCountsForFocusableTypesOnly) {
  struct Case {
    int32_t type;
    uint32_t focus;
  } cases[] = {{0, 0}, {1, kMsgFocus}, {2, kMsgFocus}, {3, kMsgFocus}, {4, 0}};
  for (const Case& c : cases) {
    CMsgWindow w;
    w.SetType(c.type);
    EXPECT_EQ(w.SetFocus(1), 0u);
    EXPECT_EQ(w.HasFocus(), c.focus) << c.type;
  }
  CMsgWindow w;
  w.AddWindowFlags(kMsgFocus | kMsgDecided | kMsgCancelled | kMsgCursorMoved | kMsgNoCursorSound);
  EXPECT_EQ(w.SetFocus(0), kMsgFocus);
  EXPECT_EQ(w.GetWindowFlags(), kMsgNoCursorSound);
}

}  // namespace
