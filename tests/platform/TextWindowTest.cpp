// Fonts found through the face rule, text runs, and the window's messages.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "platform/ui/Message.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

TEST(Text, FaceRuleMapsToIpaFonts) {
  struct Case {
    const char* face;
    const char* file;
  } cases[] = {{"ＭＳ 明朝", "ipam.ttf"},
               {"MS Mincho", "ipam.ttf"},
               {"ＭＳ Ｐ明朝", "ipamp.ttf"},
               {"ＭＳ ゴシック", "ipag.ttf"},
               {"ＭＳ Ｐゴシック", "ipagp.ttf"}};
  for (const Case& c : cases) {
    // Debian's alternatives may name the same font through a link.
    std::string file = std::filesystem::canonical(FontFileForFace(c.face)).string();
    EXPECT_NE(file.find(c.file), std::string::npos) << file;
  }
}

TEST(Text, RunHeightIsTheCellHeight) {
  for (int32_t h : {12, 16, 24, 48}) {
    GlyphRun run;
    ASSERT_TRUE(RenderTextRun("ＭＳ 明朝", h, "漢字テスト", run));
    EXPECT_NEAR(run.height, h, 1) << h;
    int ink = 0;
    for (uint8_t c : run.coverage) ink += c > 128;
    EXPECT_GT(ink, h);
  }
}

// The proportional Mincho face takes its Latin letters from a condensed serif (a menu row such
// as "FreeMission" fits the 104 pixels its menu gives it); the other faces keep their own; the
// measured width is the drawn one, and a line mixing both fonts is as wide as its pieces.
TEST(Text, LatinLettersOfTheProportionalMinchoAreCondensed) {
  EXPECT_LE(TextWidth("ＭＳ Ｐ明朝", 20, "FreeMission"), 104);
  EXPECT_EQ(TextWidth("ＭＳ 明朝", 20, "FreeMission"), 11 * 10);  // half-width cells
  for (const char* text : {"VF-3 ファルケ", "Continue", "海峡の守り"}) {
    GlyphRun run;
    ASSERT_TRUE(RenderTextRun("ＭＳ Ｐ明朝", 30, text, run)) << text;
    EXPECT_EQ(TextWidth("ＭＳ Ｐ明朝", 30, text), run.width) << text;
    EXPECT_GE(run.height, 29) << text;
    EXPECT_LE(run.height, 30 + 30 / 8) << text;
  }
  EXPECT_EQ(TextWidth("ＭＳ Ｐ明朝", 20, "VF-3 ") + TextWidth("ＭＳ Ｐ明朝", 20, "ファルケ"),
            TextWidth("ＭＳ Ｐ明朝", 20, "VF-3 ファルケ"));
  EXPECT_EQ(TextWidth("ＭＳ Ｐ明朝", 20, ""), 0);
  // An underscore of the Latin font shows below the letters, not cut off at the cell.
  GlyphRun line;
  ASSERT_TRUE(RenderTextRun("ＭＳ Ｐ明朝", 20, "vk_rep", line));
  int low = 0;
  for (int32_t y = 16; y < line.height; ++y)
    for (int32_t x = 0; x < line.width; ++x) low += line.coverage[static_cast<size_t>(y) * line.width + x] > 128;
  EXPECT_GT(low, 4);
}

TEST(Text, BadInputIsHandled) {
  GlyphRun run;
  EXPECT_FALSE(RenderTextRun("ＭＳ 明朝", 16, "", run));
  EXPECT_FALSE(RenderTextRun("ＭＳ 明朝", 16, nullptr, run));
  // A lead byte without its trail byte is replaced, not fatal.
  EXPECT_TRUE(RenderTextRun("ＭＳ 明朝", 16, "A\x82", run));
  EXPECT_TRUE(RenderTextRun("ＭＳ 明朝", 100000, "A", run));
  EXPECT_EQ(run.height <= kMaxFontHeight + 1, true);
  EXPECT_TRUE(RenderTextRun("ＭＳ 明朝", -5, "A", run));
  EXPECT_GE(run.height, kMinFontHeight - 1);
}

std::vector<Msg> g_seen;
intptr_t Recorder(Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  g_seen.push_back(Msg{w, m, wp, lp, 0});
  return DefWindowProc(w, m, wp, lp);
}

void Drain(Window* w) {
  Msg m;
  while (PeekMessage(&m, w, true)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

TEST(Window, MessagesFromEvents) {
  g_seen.clear();
  WindowDesc d;
  d.title = "メッセージ";
  d.width = 320;
  d.height = 240;
  d.proc = Recorder;
  Window* w = Window::Create(d);
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].message, kWmCreate);
  int32_t cw, ch;
  w->GetClientSize(&cw, &ch);
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 240);
  Drain(w);
  g_seen.clear();

  auto key = [&](uint32_t type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = w->Id();
    e.key.keysym.sym = sym;
    QueueSdlEvent(&e);
  };
  key(SDL_KEYDOWN, SDLK_LSHIFT);
  key(SDL_KEYDOWN, SDLK_ESCAPE);
  key(SDL_KEYDOWN, SDLK_F12);
  key(SDL_KEYDOWN, SDLK_t);
  key(SDL_KEYDOWN, SDLK_3);
  key(SDL_KEYUP, SDLK_RCTRL);
  key(SDL_KEYDOWN, SDLK_TAB);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = w->Id();
  e.motion.x = 100;
  e.motion.y = 50;
  QueueSdlEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = w->Id();
  e.button.button = SDL_BUTTON_RIGHT;
  QueueSdlEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = w->Id();
  e.wheel.y = -1;
  QueueSdlEvent(&e);
  e.wheel.y = 0;  // sideways only: dropped
  e.wheel.x = 1;
  QueueSdlEvent(&e);
  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = w->Id();
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  QueueSdlEvent(&e);
  Drain(w);

  struct Expect {
    uint32_t message;
    uintptr_t wParam;
  } expected[] = {{kWmKeyDown, kVkShift}, {kWmKeyDown, kVkEscape}, {kWmChar, 0x1B},   {kWmKeyDown, kVkF12},
                  {kWmKeyDown, 'T'},      {kWmChar, 't'},          {kWmKeyDown, '3'}, {kWmChar, '3'},
                  {kWmKeyUp, kVkControl}, {kWmKeyDown, kVkTab},    {kWmChar, 0x09}};
  size_t i = 0;
  for (const Expect& x : expected) {
    ASSERT_LT(i, g_seen.size());
    EXPECT_EQ(g_seen[i].message, x.message) << i;
    EXPECT_EQ(g_seen[i].wParam, x.wParam) << i;
    ++i;
  }
  ASSERT_EQ(g_seen.size(), i + 4);
  EXPECT_EQ(g_seen[i].message, kWmMouseMove);
  EXPECT_EQ(LowWordSigned(g_seen[i].lParam), 100);
  EXPECT_EQ(HighWordSigned(g_seen[i].lParam), 50);
  EXPECT_EQ(g_seen[i + 1].message, kWmRButtonDown);
  EXPECT_EQ(g_seen[i + 2].message, kWmMouseWheel);
  EXPECT_EQ(WheelDeltaOf(g_seen[i + 2].wParam), -kWheelDelta);
  EXPECT_EQ(g_seen[i + 3].message, kWmActivate);
  EXPECT_EQ(g_seen[i + 3].wParam, kWaActive);

  // Close goes through the default procedure to destroy; pending messages of the window go.
  g_seen.clear();
  PostMessage(w, kWmKeyDown, 'A', 0);
  PostMessage(w, kWmClose, 0, 0);
  PostMessage(w, kWmKeyDown, 'B', 0);
  Drain(w);
  ASSERT_EQ(g_seen.size(), 4u);  // key down, its character, close, destroy
  EXPECT_EQ(g_seen[1].message, kWmChar);
  EXPECT_EQ(g_seen[2].message, kWmClose);
  EXPECT_EQ(g_seen[3].message, kWmDestroy);
  EXPECT_FALSE(w->IsAlive());
  EXPECT_FALSE(PeekMessage(nullptr, w, false));
}

TEST(Window, PeekWithoutRemoveAndQuit) {
  WindowDesc d;
  d.proc = Recorder;
  Window* w = Window::Create(d);
  ASSERT_NE(w, nullptr);
  Drain(w);
  PostMessage(w, kWmKeyDown, 'Q', 0);
  Msg m;
  ASSERT_TRUE(PeekMessage(&m, w, false));
  ASSERT_TRUE(PeekMessage(&m, w, true));
  EXPECT_EQ(m.wParam, static_cast<uintptr_t>('Q'));
  EXPECT_FALSE(PeekMessage(&m, w, true));
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessage(&m, w, true));
  EXPECT_EQ(m.message, kWmQuit);
  EXPECT_EQ(m.wParam, 3u);
  w->Destroy();
}

}  // namespace
