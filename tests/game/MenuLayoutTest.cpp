// The menus of the title, the options and the sortie walked through the keyboard on the sample
// game, at 640 and 854 wide, read back from the recording device: every text a window draws lies
// inside its window's frame and no window drawn over it covers a part of it, and every highlight
// bar lies over its own row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/editor/Editor.h"
#include "game/options/OptionPart.h"
#include "game/sortie/SortiePart.h"
#include "game/title/TitlePart.h"
#include "platform/text/Text.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;
namespace fs = std::filesystem;

struct Box {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  bool Empty() const { return x1 < x0; }
  void Add(const Box& b) {
    x0 = std::min(x0, b.x0);
    y0 = std::min(y0, b.y0);
    x1 = std::max(x1, b.x1);
    y1 = std::max(y1, b.y1);
  }
  bool Inside(const Box& o) const {
    return x0 >= o.x0 - 0.5f && y0 >= o.y0 - 0.5f && x1 <= o.x1 + 0.5f && y1 <= o.y1 + 0.5f;
  }
  bool Meets(const Box& o) const {
    return std::min(x1, o.x1) - std::max(x0, o.x0) > 0.5f && std::min(y1, o.y1) - std::max(y0, o.y0) > 0.5f;
  }
  std::string Text() const {
    auto n = [](float v) { return std::to_string(static_cast<int>(std::lround(v))); };
    return "(" + n(x0) + ", " + n(y0) + ")-(" + n(x1) + ", " + n(y1) + ")";
  }
};

// Where a frame's lines lie inside a window's box, and 2 pixels clear of them: the framed boxes
// (styles 1 to 3) draw 2-pixel lines along their edges, the bracketed menus (4) brackets of up
// to 3 pixels at their corners and a scroll track 16 wide on their right when rows are hidden,
// the side-lined boxes (5) their lines 14 to 16 pixels in from the sides; a message's banner (8)
// is its picture, 512 by 128 from its corner.
Box InnerFrame(CMsgWindow* w, const Box& box) {
  float side = 0, top = 0, right = 0;
  switch (w->GetStyle()) {
    case 1:
    case 2:
    case 3: side = top = 4; break;
    case 4:
      side = top = 5;
      if (w->GetType() == kMsgTypeMenu && w->GetLineCount() > w->GetVisibleRows()) right = 18;
      break;
    case 5:
      side = 18;
      top = 2;
      break;
    case 8: return {box.x0 + 2, box.y0 + 2, box.x0 + 510, box.y0 + 126};  // the banner's picture
    default: break;
  }
  return {box.x0 + side, box.y0 + top, box.x1 - std::max(side, right), box.y1 - top};
}

// A screen of the sample game on the recording device.
class ScreenReading : public ScreenRig {
 protected:
  void OpenAt(int32_t width) {
    width_ = width;
    OpenScreen(width_, 480);
    fs::remove_all("replay");
    fs::create_directory("replay");
    LoadSampleGame();
    g_Editor.mission = nullptr;
    g_Editor.editFlag = 0;
  }
  void TearDown() override {
    if (g_TitlePart.started) g_TitlePart.End();
    if (g_OptionPart.frameCounter) g_OptionPart.End();
    if (g_SortiePart.state != 0) g_SortiePart.End();
    if (g_Editor.frameCount) g_Editor.End();
    g_Editor.frameCount = 0;
    g_Editor.mission = nullptr;
    ScreenRig::TearDown();
  }

  // A key tapped, then frames until the windows it opened are open and their texts written out.
  void Key(int32_t (*routine)(), uint8_t dik) { Tap(routine, dik, 90); }

  // The windows of the last frame in the order they were drawn, and what the frame drew: each
  // coloured text, its window and the box of its letters; each highlight bar and its window.
  struct Drawn {
    CMsgWindow* window;
    std::string line;
    Box ink;
    int32_t row;  // where the line was drawn: the fields of one row share it
  };
  struct Bar {
    CMsgWindow* window;
    Box box;
  };
  std::vector<CMsgWindow*> order_;
  std::vector<Drawn> texts_;
  std::vector<Bar> bars_;

  static Box WindowBox(CMsgWindow* w) {
    platform::Vector3 pos = w->GetPosition(), sc = w->GetScale(), an = w->GetAnchorOffset();
    Box b;
    b.x0 = pos.x - an.x * sc.x;
    b.y0 = pos.y - an.y * sc.y;
    b.x1 = b.x0 + static_cast<float>(w->GetWidth()) * sc.x;
    b.y1 = b.y0 + static_cast<float>(w->GetHeight()) * sc.y;
    return b;
  }
  // The letters' box on the 640 x 480 screen: the pixels the run covers at least half.
  Box Ink(const platform::GpuCall& c) {
    const std::string key = c.face + '\x01' + std::to_string(c.text.height) + '\x01' + c.line;
    auto it = inks_.find(key);
    if (it == inks_.end()) {
      Box b;
      platform::GlyphRun run;
      if (platform::RenderTextRun(c.face.c_str(), c.text.height, c.line.c_str(), run))
        for (int32_t y = 0; y < run.height; ++y)
          for (int32_t x = 0; x < run.width; ++x)
            if (run.coverage[static_cast<size_t>(y) * run.width + x] >= 128)
              b.Add(
                  {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1)});
      it = inks_.emplace(key, b).first;
    }
    Box b = it->second;
    if (b.Empty()) return b;
    const float offset = static_cast<float>((width_ - 4 * 480 / 3) / 2);
    return {b.x0 + static_cast<float>(c.text.x) - offset, b.y0 + static_cast<float>(c.text.y),
            b.x1 + static_cast<float>(c.text.x) - offset, b.y1 + static_cast<float>(c.text.y)};
  }

  // One drawn frame of the screen, read back.
  void Read(int32_t (*routine)()) {
    Dev().ClearCalls();
    Frame(routine);
    order_.clear();
    for (int32_t id = 0; id < kMsgWindows; ++id)
      if (CMsgWindow* w = g_MsgWindows.GetWindow(id); w->GetOwnVisible()) order_.push_back(w);
    std::stable_sort(order_.begin(), order_.end(),
                     [](CMsgWindow* a, CMsgWindow* b) { return a->GetPriority() < b->GetPriority(); });
    texts_.clear();
    bars_.clear();
    all_.clear();
    // Each bar is drawn twice, dark and then lit. Its window: the menu it spans.
    for (const Box& b : Quads({g_MsgWindows.GetCursorPicture()->GetTexture()})) {
      CMsgWindow* owner = nullptr;
      for (CMsgWindow* w : order_) {
        const Box box = WindowBox(w);
        if (w->GetType() == kMsgTypeMenu && b.Inside({box.x0 - 2, box.y0 - 2, box.x1 + 2, box.y1 + 2}) &&
            (!owner || std::fabs(box.x1 - box.x0 - (b.x1 - b.x0)) <
                           std::fabs(WindowBox(owner).x1 - WindowBox(owner).x0 - (b.x1 - b.x0))))
          owner = w;
      }
      if (owner && (bars_.empty() || bars_.back().box.Text() != b.Text())) bars_.push_back({owner, b});
    }
    for (const platform::GpuCall& c : Dev().calls) {
      if (c.kind != platform::GpuCallKind::Text || (c.value & 0xFFFFFF) == 0) continue;  // shadows
      Box ink = Ink(c);
      if (ink.Empty()) continue;
      all_.emplace_back(c.line, ink);
      // The window that drew it: the last drawn whose text holds the line and whose box holds
      // where it starts.
      CMsgWindow* owner = nullptr;
      for (CMsgWindow* w : order_) {
        Box box = WindowBox(w);
        if (w->GetStyle() == 8) box.y1 = box.y0 + 128;  // a banner's picture reaches below its box
        if (std::strstr(w->GetText(nullptr, nullptr), c.line.c_str()) && ink.x0 >= box.x0 - 24 && ink.x0 <= box.x1 &&
            ink.y0 >= box.y0 - 24 && ink.y0 <= box.y1)
          owner = w;
      }
      if (!owner) continue;  // the screen's own texts (headings), not a window's
      texts_.push_back({owner, c.line, ink, c.text.y});
    }
  }

  // The checks over the last frame read; "" when all hold, else what failed, one line each.
  std::string Check(const std::string& where) {
    std::string failed;
    for (const std::string& f : Failures(where)) failed += f + "\n";
    return failed;
  }
  std::vector<std::string> Failures(const std::string& where) {
    std::vector<std::string> out;
    for (CMsgWindow* w : order_)
      if (w->GetOpenState() != kMsgOpen) return {where + ": a window is still opening or closing"};
    for (const Drawn& t : texts_) {
      const Box frame = InnerFrame(t.window, WindowBox(t.window));
      if (!t.ink.Inside(frame)) {
        out.push_back(where + ": \"" + t.line + "\" " + t.ink.Text() + " leaves its window's frame " + frame.Text());
        continue;
      }
      const auto self = std::find(order_.begin(), order_.end(), t.window);
      for (auto later = self + 1; later < order_.end(); ++later)
        if ((*later)->GetStyle() <= 5 && WindowBox(*later).Meets(t.ink)) {
          out.push_back(where + ": \"" + t.line + "\" " + t.ink.Text() + " lies partly under the window " +
                        WindowBox(*later).Text() + " drawn over it");
          break;
        }
    }
    for (const Bar& bar : bars_) {
      const Box frame = InnerFrame(bar.window, WindowBox(bar.window));
      if (!bar.box.Inside(frame)) {
        out.push_back(where + ": a highlight " + bar.box.Text() + " leaves its frame " + frame.Text());
        continue;
      }
      // The row it lights: its window's row that reaches most into it.
      std::map<int32_t, Box> rows;
      std::map<int32_t, std::string> lines;
      for (const Drawn& t : texts_)
        if (t.window == bar.window) {
          rows[t.row].Add(t.ink);
          lines[t.row] += t.line;
        }
      int32_t best = 0;
      float mostInside = 0;
      for (const auto& [key, ink] : rows) {
        float inside = std::min(ink.y1, bar.box.y1) - std::max(ink.y0, bar.box.y0);
        if (inside > mostInside) {
          mostInside = inside;
          best = key;
        }
      }
      if (mostInside <= 0) {
        out.push_back(where + ": the highlight " + bar.box.Text() + " lights no text");
        continue;
      }
      const Box ink = rows[best];
      std::string cursorRow = bar.window->GetText(nullptr, nullptr);
      for (int32_t r = 0; r < bar.window->GetCursorRow(); ++r) cursorRow.erase(0, cursorRow.find('\n') + 1);
      cursorRow = cursorRow.substr(0, cursorRow.find('\n'));
      if (cursorRow.find(lines[best].substr(0, lines[best].find(' '))) == std::string::npos) {
        out.push_back(where + ": the highlight " + bar.box.Text() + " lies over \"" + lines[best] + "\", not over \"" +
                      cursorRow + "\"");
        continue;
      }
      const float above = ink.y0 - bar.box.y0, below = bar.box.y1 - ink.y1;
      if (!ink.Inside(bar.box) || std::fabs(above - below) > 4) {
        out.push_back(where + ": the highlight " + bar.box.Text() + " is not over its row \"" + lines[best] + "\" " +
                      ink.Text());
        continue;
      }
      for (const auto& [key, other] : rows)
        if (key != best && std::min(other.y1, bar.box.y1) - std::max(other.y0, bar.box.y0) > 1) {
          out.push_back(where + ": the highlight " + bar.box.Text() + " reaches over \"" + lines[key] + "\"");
          continue;
        }
    }
    // What the player works with is whole: every row of the window with the focus, and the rows
    // of the windows the step names, each as its first word.
    for (CMsgWindow* w : order_) {
      if (!w->HasFocus() && std::find(mustShow_.begin(), mustShow_.end(), w) == mustShow_.end()) continue;
      std::string text = w->GetText(nullptr, nullptr);
      for (int32_t r = 0; !text.empty(); ++r) {
        std::string row = text.substr(0, text.find('\n'));
        text.erase(0, row.size() + 1 > text.size() ? text.size() : row.size() + 1);
        const std::string word = row.substr(0, std::min(row.find(' '), row.find("　")));
        const bool visible = r >= w->GetTopRow() && r < w->GetTopRow() + std::max(w->GetVisibleRows(), 1);
        if (!visible || word.empty()) continue;
        bool drawn = false;
        for (const Drawn& t : texts_) drawn = drawn || (t.window == w && t.line.rfind(word, 0) == 0);
        if (!drawn) out.push_back(where + ": the row \"" + row + "\" of " + WindowBox(w).Text() + " is not shown");
      }
    }
    return out;
  }

  // Reads a frame and records what failed, naming the screen and the width.
  void Expect(int32_t (*routine)(), const std::string& where, std::vector<CMsgWindow*> mustShow = {}) {
    mustShow_ = std::move(mustShow);
    Read(routine);
    EXPECT_FALSE(texts_.empty()) << where;
    const std::string failed = Check(where + " at " + std::to_string(width_) + " wide");
    EXPECT_EQ(failed, "");
  }

  int32_t width_ = 640;
  std::map<std::string, Box> inks_;
  std::vector<CMsgWindow*> mustShow_;
  // Every coloured text of the last frame read, and the box of every sprite drawn with one of
  // the given pictures.
  std::vector<std::pair<std::string, Box>> all_;
  std::vector<Box> Quads(const std::vector<const platform::GpuTexture*>& pictures) {
    std::vector<Box> quads;
    for (const DrawnQuad& q : DrawnQuads())
      if (std::find(pictures.begin(), pictures.end(), q.call->texture) != pictures.end()) {
        Box b;
        b.Add({q.x0, q.y0, q.x1, q.y1});
        quads.push_back(b);
      }
    return quads;
  }
};

class MenuLayout : public ScreenReading, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    OpenAt(GetParam());
  }
};

TEST_P(MenuLayout, TitleMenusKeepTheirTextsInsideAndTheirHighlightsOnTheirRows) {
  for (int m = 0; m < 4; ++m) g_GameRecord.cleared[m] = 1;
  // A replay of the first mission for the replay list.
  g_Replay.Rewind(0);
  const int32_t weapons[3] = {21, 0, 0};
  g_Replay.SetHeader("mission\\m01.vke", 10, weapons, 1);
  int32_t held[32] = {}, pressed[32] = {};
  int8_t analog[4] = {};
  for (int i = 0; i < 12; ++i) g_Replay.RecordFrame(held, pressed, analog, 0, 0, 0);
  g_Replay.SetResult(7345, 1);
  ASSERT_GE(g_Replay.Save(0), 0);

  g_TitlePart.Reset();
  Frames(TitlePartFrame, 14);
  ASSERT_NE(g_TitlePart.windows[CTitlePart::kMain], nullptr);
  auto key = [&](uint8_t dik) { Key(TitlePartFrame, dik); };
  Expect(TitlePartFrame, "the title menu");
  key(kKeyDecide);
  Expect(TitlePartFrame, "the new-game menu");
  key(kKeyDecide);
  Expect(TitlePartFrame, "the difficulty menu of a new game");
  key(kKeyDown);
  Expect(TitlePartFrame, "the difficulty menu on Normal");
  key(kKeyCancel);
  key(kKeyDown);
  key(kKeyDecide);
  ASSERT_NE(g_TitlePart.windows[CTitlePart::kFreeList], nullptr);
  Expect(TitlePartFrame, "the free-mission list and its records");
  key(kKeyDown);
  key(kKeyDecide);
  Expect(TitlePartFrame, "the difficulty menu of a free mission");
  key(kKeyCancel);
  key(kKeyCancel);
  key(kKeyCancel);
  for (int i = 0; i < 4; ++i) key(kKeyDown);
  key(kKeyDecide);
  ASSERT_NE(g_TitlePart.windows[CTitlePart::kReplayList], nullptr);
  Expect(TitlePartFrame, "the replay list and its comment");
  key(kKeyCancel);
  key(kKeyDown);
  key(kKeyDecide);
  ASSERT_NE(g_TitlePart.windows[CTitlePart::kUserList], nullptr);
  Expect(TitlePartFrame, "the user-mission list and its comment");
  key(kKeyDecide);
  ASSERT_NE(g_TitlePart.windows[CTitlePart::kUserMenu], nullptr);
  for (int i = 0; i < 3; ++i) key(kKeyDown);
  Expect(TitlePartFrame, "the user-mission menu on Edit");
  if (width_ != 640) {
    key(kKeyDecide);  // refused: the reason over the menus
    Expect(TitlePartFrame, "the reason Edit is refused");
  }
}

TEST_P(MenuLayout, OptionMenusKeepTheirTextsInsideAndTheirHighlightsOnTheirRows) {
  input_.AddPad("Game pad with a name as long as a driver gives");
  g_Settings.padDevice = 1;
  g_Settings.padType = 3;
  g_OptionPart.Reset();
  Frames(OptionPartFrame, 12);
  ASSERT_NE(g_OptionPart.mainMenu, nullptr);
  Frames(OptionPartFrame, 90);
  auto key = [&](uint8_t dik) { Key(OptionPartFrame, dik); };
  auto row = [&](int n) {
    for (int i = 0; i < n; ++i) key(kKeyDown);
  };
  Expect(OptionPartFrame, "the options menu");
  const char* const pages[] = {"the texture sizes", "the volumes",  "the frame rate page",
                               "the subtitles",     "the pad list", "the pad settings"};
  for (int page = 0; page < 6; ++page) {
    row(page);
    key(kKeyDecide);
    Expect(OptionPartFrame, pages[page], {g_OptionPart.mainMenu});
    if (page == 1) {
      // Turned off, the music's row is at its widest; the page keeps its size.
      ASSERT_NE(g_OptionPart.volumePage, nullptr);
      const int32_t size = g_OptionPart.volumePage->GetTextSize();
      for (int i = 0; i < 10; ++i) Tap(OptionPartFrame, kKeyLeft, 2);
      Frames(OptionPartFrame, 30);
      Expect(OptionPartFrame, "the volumes with the music off", {g_OptionPart.mainMenu});
      EXPECT_EQ(g_OptionPart.volumePage->GetTextSize(), size);
    }
    if (page == 2) {
      for (int sub = 0; sub < 2; ++sub) {
        row(sub);
        key(kKeyDecide);
        Expect(OptionPartFrame, sub == 0 ? "the frame rate chooser" : "the frame rate display chooser");
        key(kKeyCancel);
        for (int i = 0; i < sub; ++i) key(kKeyUp);
      }
    }
    if (page == 5) {
      for (int sub = 0; sub < 3; ++sub) {
        row(sub);
        key(kKeyDecide);
        Expect(OptionPartFrame, sub == 0 ? "the pad types" : sub == 1 ? "the dead zones" : "the right stick page");
        key(kKeyCancel);
        for (int i = 0; i < sub; ++i) key(kKeyUp);
      }
    }
    key(kKeyCancel);
    for (int i = 0; i < page; ++i) key(kKeyUp);
  }
  row(6);
  key(kKeyDecide);
  ASSERT_NE(g_OptionPart.keyList, nullptr);
  Expect(OptionPartFrame, "the key list");
  key(kKeyUp);
  Expect(OptionPartFrame, "the key list on its last function");
  key(kKeyCancel);
  key(kKeyDown);
  key(kKeyDecide);
  ASSERT_NE(g_OptionPart.techModes, nullptr);
  Expect(OptionPartFrame, "the technical information");
}

int32_t SortieFrame() { return g_SortiePart.Frame(); }

TEST_P(MenuLayout, SortieMenusKeepTheirTextsInsideAndTheirHighlightsOnTheirRows) {
  // A package may explain a unit in one line longer than the help window holds at any size worth
  // reading: the first aircraft's help, shown with the aircraft list.
  std::string endless;
  while (endless.size() + 2 < sizeof g_UnitDefinitionFiles[10].explanation) endless += "説";
  std::snprintf(g_UnitDefinitionFiles[10].explanation, sizeof g_UnitDefinitionFiles[10].explanation, "%s",
                endless.c_str());
  g_SortiePart.state = 0;
  g_SortiePart.frameCount = 0;
  for (int i = 0; i < 60 && !g_SortiePart.menuWindow; ++i) Frame(SortieFrame);
  ASSERT_NE(g_SortiePart.menuWindow, nullptr);
  Frames(SortieFrame, 90);
  auto key = [&](uint8_t dik) { Key(SortieFrame, dik); };
  Expect(SortieFrame, "the sortie menu");
  key(kKeyDown);
  key(kKeyDecide);
  ASSERT_NE(g_SortiePart.subMenu, nullptr);
  Expect(SortieFrame, "the aircraft list");
  key(kKeyCancel);
  key(kKeyDown);
  key(kKeyDecide);
  ASSERT_NE(g_SortiePart.subMenu, nullptr);
  Expect(SortieFrame, "the pylon menu");
  for (int pylon = 0; pylon < 3; ++pylon) {
    key(kKeyDecide);
    ASSERT_NE(g_SortiePart.weaponListMenu, nullptr) << pylon;
    Expect(SortieFrame, "the weapons of pylon " + std::to_string(pylon), {g_SortiePart.subMenu});
    key(kKeyDown);
    key(kKeyDecide);  // a weapon on every pylon, so that the rows show names
    Expect(SortieFrame, "the pylon menu with a weapon on pylon " + std::to_string(pylon));
    key(kKeyDown);
  }
  key(kKeyDecide);
  Expect(SortieFrame, "the sortie menu with its loadout");
}

INSTANTIATE_TEST_SUITE_P(FourByThreeAndWide, MenuLayout, ::testing::Values(640, 854));

int32_t EditorFrame() { return g_Editor.Frame(); }

// The placement editor in the 640 x 480 window it needs, on the sample's first user mission:
// in both views, at the lowest, a middle and the highest height, the mouse on the field's centre
// and on a unit: no unit label lies over another, and the status lines keep off the screen's
// left edge and off the pictures (the buttons, the direction dial, the height scale and knob).
class EditorTexts : public ScreenReading {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    OpenAt(640);
  }
};

TEST_F(EditorTexts, LabelsLieApartAndTheStatusKeepsOffTheEdgeAndThePictures) {
  CMission mission;
  EnterEditor(mission);
  ASSERT_EQ(Frames(EditorFrame, 3), kPartEditor);
  const std::vector<const platform::GpuTexture*> pictures = {
      g_Editor.uiTextures[1].GetTexture(), g_Editor.uiTextures[2].GetTexture(), g_Editor.uiTextures[3].GetTexture()};
  int labelsSeen = 0;
  for (int32_t view : {0, 1})
    for (float height : {0.0f, 250.0f, 500.0f})
      for (bool onUnit : {false, true}) {
        const std::string where = std::string(view ? "the perspective view" : "the top view") + " at height " +
                                  std::to_string(static_cast<int>(height)) + (onUnit ? ", the mouse on a unit" : "");
        g_Editor.viewMode = view;
        g_Editor.viewPoint.y = height;
        g_Mouse.x = 320;
        g_Mouse.y = 240;
        Read(EditorFrame);
        if (onUnit) {
          // The first label's place is where its unit shows.
          for (const auto& [line, ink] : all_)
            if (line[0] == '(') {
              g_Mouse.x = static_cast<int32_t>(ink.x0);
              g_Mouse.y = static_cast<int32_t>(ink.y0);
              break;
            }
          Read(EditorFrame);
        }
        std::vector<std::pair<std::string, Box>> labels, status;
        for (const auto& t : all_) (t.first[0] == '(' ? labels : status).push_back(t);
        labelsSeen += static_cast<int>(labels.size());
        ASSERT_EQ(status.size(), 4u) << where;  // X, Z, Dir and the height
        for (size_t i = 0; i < labels.size(); ++i)
          for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(labels[i].second.Meets(labels[j].second))
                << where << ": \"" << labels[i].first << "\" " << labels[i].second.Text() << " over \""
                << labels[j].first << "\" " << labels[j].second.Text();
        const std::vector<Box> quads = Quads(pictures);
        for (const auto& [line, ink] : status) {
          EXPECT_GE(ink.x0, 4) << where << ": \"" << line << "\" " << ink.Text() << " stands at the screen's edge";
          for (const Box& q : quads)
            EXPECT_FALSE(ink.Meets(q)) << where << ": \"" << line << "\" " << ink.Text() << " lies over the picture "
                                       << q.Text();
        }
      }
  EXPECT_GT(labelsSeen, 12);
}

}  // namespace
