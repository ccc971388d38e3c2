// The window manager over the recording device: loading the skins, opening the three kinds of
// window, the limit of 32, closing, draw order, and what a window draws (cells, cursor bar, text).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Object3D.h"
#include "engine/log/LogSystem.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/MsgWindowFixture.h"

using namespace platform;

namespace {

// One drawn quad: its texture, colour, the virtual-screen box of its corners, its cell in the
// texture's pixels and the destination blend it was drawn with.
struct Quad {
  const GpuTexture* texture;
  uint32_t colour;
  // Vertices 0 and 2 of the draw, taken as opposite corners and moved by the world matrix in force
  // at that moment.
  float x0, y0, x1, y1;
  // Read from the first vertex's u and v times the texture size, rounded to whole pixels, so only
  // the cell's origin is kept and not its extent.
  int left, top;
  uint32_t destBlend;
};

// One recorded text call. Its position is copied as the device received it, with no world matrix
// applied, unlike the corners of a Quad.
struct TextLine {
  std::string line;
  int32_t x, y, height;
  uint32_t colour;
};

// Gives each test a fresh window system with its skins loaded, drawing to a device that records
// calls instead of showing them. Tests step the animation with Run and then inspect one frame
// through Draw.
class MsgWindowRec : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be in place before InitDirect3D, because the cast of GetDevice() to
    // RecordingDevice below is valid only if this factory made the device.
    SetGpuSystemFactory([] { return std::make_unique<RecordingSystem>(); });
    // g_Graphics is global and outlives a single test, so the device and the mode list are emptied
    // before it is initialised again.
    g_Graphics.Release();
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    dev_ = static_cast<RecordingDevice*>(g_Graphics.GetDevice());
    g_Log.Open((tmp_.path() + "/test.log").c_str());
    std::string error;
    ASSERT_TRUE(msgwintest::WriteSkinArchive(tmp_.path() + "/win.dpd", error)) << error;
    // The archive was written under the temporary directory but is opened by its bare name, so
    // this relies on relative names resolving there.
    ASSERT_EQ(link_.Open("win.dpd"), 1);
    sys_ = std::make_unique<CMsgWindowSystem>();
    ASSERT_EQ(sys_->Load(&link_), 0);
  }
  void TearDown() override {
    // The window system goes first, while the archive entries and the graphics object it was
    // loaded with still exist. The factory is removed only after the device has been released.
    sys_.reset();
    msgwintest::FreeSkinEntries(link_);
    g_Log.Close();
    g_Graphics.Release();
    SetGpuSystemFactory(nullptr);
  }

  // A null array stands for 32 idle buttons. The same arrays are passed on every frame, so a set
  // repeat entry acts once per frame: three frames with "down" move a menu cursor three rows.
  void Run(int frames, const int32_t* pressed = nullptr, const int32_t* repeat = nullptr) {
    int32_t none[32] = {};
    for (int i = 0; i < frames; ++i) sys_->UpdateAll(none, pressed ? pressed : none, repeat ? repeat : none);
  }

  // Draws everything and returns the quads and texts the device saw.
  void Draw(std::vector<Quad>* quads, std::vector<TextLine>* texts) {
    // Blend and texture start from what the device already holds, so a quad drawn before either is
    // set again is still recorded with the right values.
    uint32_t dest = dev_->renderState[kRsDestBlend];
    const GpuTexture* texture = dev_->texture;
    dev_->ClearCalls();
    sys_->DrawAll();
    Matrix world{};
    // The matrix starts as identity, so a quad drawn before the first world transform of the frame
    // keeps its raw vertex coordinates.
    MatrixIdentity(&world);
    for (const GpuCall& c : dev_->calls) {
      if (c.kind == GpuCallKind::Transform && c.a == kTsWorld) world = c.matrix;
      if (c.kind == GpuCallKind::RenderState && c.a == kRsDestBlend) dest = c.value;
      if (c.kind == GpuCallKind::Texture) texture = c.texture;
      // The calls are replayed in order, so each draw gets the latest transform, blend and texture
      // before it. Results are appended, so a caller that reuses a vector must clear it first.
      if (c.kind == GpuCallKind::Draw && quads) {
        const SpriteVertex* v = reinterpret_cast<const SpriteVertex*>(c.vertices.data());
        Vector3 a{v[0].x, v[0].y, 0}, b{v[2].x, v[2].y, 0}, pa, pb;
        Vec3TransformCoord(&pa, &a, &world);
        Vec3TransformCoord(&pb, &b, &world);
        // Without a texture the size counts as 1, which keeps the cell calculation defined.
        int tw = texture ? texture->Width() : 1, th = texture ? texture->Height() : 1;
        quads->push_back({texture, v[0].colour, pa.x, pa.y, pb.x, pb.y, static_cast<int>(std::lround(v[0].u * tw)),
                          static_cast<int>(std::lround(v[0].v * th)), dest});
      }
      if (c.kind == GpuCallKind::Text && texts)
        texts->push_back({c.line, c.text.x, c.text.y, c.text.height, c.text.colour});
    }
  }

  vketest::ScopedTempDir tmp_;
  CDataLink link_;
  // Borrowed from g_Graphics and valid only until TearDown releases it.
  RecordingDevice* dev_ = nullptr;
  std::unique_ptr<CMsgWindowSystem> sys_;
};

TEST_F(MsgWindowRec, LoadsOnceAndReleaseKeepsTheCursorPicture) {
  EXPECT_EQ(sys_->IsLoaded(), 1);
  const GpuTexture* skin3 = sys_->GetSkin(3)->GetTexture();
  ASSERT_NE(skin3, nullptr);
  EXPECT_EQ(sys_->GetSkin(15)->GetWidth(), 64);
  EXPECT_EQ(sys_->GetCursorPicture()->GetFlags(), kTexNoColourKey | kTexBlendAdd);
  // Loading while already loaded is refused with -1 and must leave the existing skin textures
  // alone, hence the comparison of the pointer.
  EXPECT_EQ(sys_->Load(&link_), -1);
  EXPECT_EQ(sys_->GetSkin(3)->GetTexture(), skin3);
  ASSERT_NE(sys_->OpenWindow(2, 0, 0, 0, 100, 50, -1), nullptr);
  // Releasing with a window still open also hides that window. A later Load then succeeds again.
  sys_->Release();
  EXPECT_EQ(sys_->IsLoaded(), 0);
  EXPECT_FALSE(sys_->GetSkin(3)->IsLoaded());
  EXPECT_TRUE(sys_->GetCursorPicture()->IsLoaded());
  EXPECT_EQ(sys_->GetWindow(0)->IsVisible(), 0);
  EXPECT_EQ(sys_->Load(&link_), 0);
  EXPECT_TRUE(sys_->GetSkin(3)->IsLoaded());
}

TEST_F(MsgWindowRec, OpensTextWindowsMessagesAndMenus) {
  CMsgWindow* t = sys_->OpenWindow(5, 320, 400, 0, 480, 100, 240);
  CMsgWindow* m = sys_->OpenMessage(11, "Navigation", "到着しました", 200);
  // Five items with three visible rows: 3 * 20 for the rows, 2 * 4 for the gaps, 16 for the
  // margins and 32 for the title band of style 4 give a height of 116.
  CMsgWindow* u = sys_->OpenMenu(4, 50, 70, 0, 160, "一\n二\n三\n四\n五", 3);
  ASSERT_TRUE(t && m && u);
  struct Want {
    CMsgWindow* w;
    int32_t id, priority, type, width, height, lines;
    uint32_t focus;
    float ax, ay, x, y;
  } wants[] = {
      {t, 0, 8, kMsgTypeText, 480, 100, 0, kMsgFocus, 0, 0, 320, 400},
      {m, 1, 4, kMsgTypeText, 512, 64, 1, 0, 256, 32, 320, 100},
      {u, 2, 8, kMsgTypeMenu, 160, 3 * 20 + 2 * 4 + 16 + 32, 5, kMsgFocus, 0, 0, 50, 70},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    EXPECT_EQ(w.w->GetId(), w.id);
    EXPECT_EQ(w.w->GetPriority(), w.priority);
    EXPECT_EQ(w.w->GetType(), w.type);
    EXPECT_EQ(w.w->GetWidth(), w.width);
    EXPECT_EQ(w.w->GetHeight(), w.height);
    EXPECT_EQ(w.w->GetLineCount(), w.lines);
    EXPECT_EQ(w.w->GetWindowFlags() & kMsgFocus, w.focus);
    EXPECT_FLOAT_EQ(w.w->GetAnchorOffset().x, w.ax);
    EXPECT_FLOAT_EQ(w.w->GetAnchorOffset().y, w.ay);
    EXPECT_FLOAT_EQ(w.w->GetPosition().x, w.x);
    EXPECT_FLOAT_EQ(w.w->GetPosition().y, w.y);
    EXPECT_EQ(w.w->GetOpenState(), kMsgOpeningX);
    EXPECT_EQ(w.w->IsVisible(), 1);
  }
  EXPECT_STREQ(m->GetTitle(), "Navigation");
  EXPECT_EQ(u->GetVisibleRows(), 3);
  EXPECT_EQ(u->GetStyle(), 4);
  // A style without a skin and a message without text open nothing and use no window.
  EXPECT_EQ(sys_->OpenWindow(16, 0, 0, 0, 10, 10, -1), nullptr);
  EXPECT_EQ(sys_->OpenMenu(-1, 0, 0, 0, 10, "a", 0), nullptr);
  EXPECT_EQ(sys_->OpenMessage(2, "t", nullptr, -1), nullptr);
  EXPECT_EQ(sys_->FindFree()->GetId(), 3);
}

TEST_F(MsgWindowRec, ThirtyThirdWindowIsRefusedAndNothingChanges) {
  for (int n = 0; n < kMsgWindows; ++n) {
    CMsgWindow* w = sys_->OpenWindow(2, 0, 0, 0, 100, 40, -1);
    ASSERT_NE(w, nullptr) << n;
    // Each window carries its own number as text, so a refused open that overwrote an occupied
    // window would show up in the check below.
    w->SetText(nullptr, std::to_string(n).c_str());
  }
  EXPECT_EQ(sys_->OpenMessage(2, nullptr, "more", 60), nullptr);
  EXPECT_EQ(sys_->OpenMenu(2, 0, 0, 0, 100, "a\nb", 0), nullptr);
  EXPECT_EQ(sys_->FindFree(), nullptr);
  for (int n = 0; n < kMsgWindows; ++n) {
    EXPECT_STREQ(sys_->GetWindow(n)->GetText(nullptr, nullptr), std::to_string(n).c_str());
    // Text windows open with priority 8 and messages with 4, so a changed value here would betray
    // a refused message that had still touched a window.
    EXPECT_EQ(sys_->GetWindow(n)->GetPriority(), 8);
  }
}

TEST_F(MsgWindowRec, CloseStartsClosingAndWindowsFreeAfterSevenUpdates) {
  for (int n = 0; n < 3; ++n) ASSERT_NE(sys_->OpenWindow(2, 0, 0, 0, 100, 40, -1), nullptr);
  // Opening takes seven updates, so ten leave all three windows fully open.
  Run(10);
  sys_->Close(99);  // no such window
  sys_->Close(1);
  EXPECT_EQ(sys_->GetWindow(1)->GetOpenState(), kMsgClosingY);
  EXPECT_EQ(sys_->GetWindow(0)->GetOpenState(), kMsgOpen);
  // -1 closes every window. No update has run since window 1 was closed, so all three disappear on
  // the same seventh update.
  sys_->Close(-1);
  Run(6);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(sys_->GetWindow(n)->IsVisible(), 1) << n;
  Run(1);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(sys_->GetWindow(n)->IsVisible(), 0) << n;
  int32_t none[32] = {};
  EXPECT_EQ(sys_->UpdateAll(none, none, none), -1);  // the last window is closed
}

TEST_F(MsgWindowRec, LowerPrioritiesDrawFirstThenIds) {
  CMsgWindow* a = sys_->OpenWindow(2, 0, 0, 0, 100, 40, -1);
  CMsgWindow* b = sys_->OpenWindow(2, 0, 100, 0, 100, 40, -1);
  ASSERT_TRUE(a && b);
  a->SetText(nullptr, "A");
  b->SetText(nullptr, "B");
  ASSERT_NE(sys_->OpenMessage(2, nullptr, "M", -1), nullptr);
  CMsgWindow* low = sys_->OpenWindow(2, 0, 200, 0, 100, 40, -1);
  low->SetText(nullptr, "L");
  // Priorities are now 8, 8, 4 and 1 for ids 0 to 3, so the drawing order differs from the opening
  // order: L, then M, then A before B by id.
  low->SetPriority(1);
  Run(20);
  std::vector<TextLine> texts;
  Draw(nullptr, &texts);
  std::string order;
  // Each text is recorded twice, first as a black shadow and then in its own colour. Keeping only
  // white counts every window once.
  for (const TextLine& t : texts)
    if (t.colour == 0xFFFFFFFF) order += t.line;
  EXPECT_EQ(order, "LMAB");
}

TEST_F(MsgWindowRec, MenuDrawsItsFrameCursorBarAndRows) {
  CMsgWindow* w = sys_->OpenMenu(2, 100, 100, 0, 200, "Alpha\nBeta\nGamma\nDelta\nEpsilon", 3);
  ASSERT_NE(w, nullptr);
  Run(20);
  int32_t pressed[32] = {}, down[32] = {};
  // Entry 1 of the repeat array is "down". Three updates move the cursor from 0 to 3, and the last
  // one scrolls, because rows 0 to 2 were the visible ones.
  down[1] = 128;
  Run(3, pressed, down);  // cursor 3, top row 1
  ASSERT_EQ(w->Query(1), 3);
  ASSERT_EQ(w->GetTopRow(), 1);
  std::vector<Quad> quads;
  std::vector<TextLine> texts;
  Draw(&quads, &texts);
  const GpuTexture* skin = sys_->GetSkin(2)->GetTexture();
  const GpuTexture* bar = sys_->GetCursorPicture()->GetTexture();
  // Background, four corners, four edges, then the bar twice.
  ASSERT_EQ(quads.size(), 11u);
  EXPECT_EQ(quads[0].texture, skin);
  EXPECT_EQ(quads[0].colour >> 24, 255u);  // a face that hides what lies under it
  EXPECT_FLOAT_EQ(quads[0].x0, 100);
  EXPECT_FLOAT_EQ(quads[0].y1, 100 + 3 * 20 + 2 * 4 + 16);
  // Corner cells are 16 pixels square. The window is 200 wide and 84 high, so the right corners
  // start at 100 + 200 - 16 = 284 and the lower ones at 100 + 84 - 16 = 168.
  struct Corner {
    int left, top;
    float x, y;
  } corners[] = {{0, 0, 100, 100}, {16, 0, 284, 100}, {0, 16, 100, 168}, {16, 16, 284, 168}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(quads[1 + i].left, corners[i].left);
    EXPECT_EQ(quads[1 + i].top, corners[i].top);
    EXPECT_FLOAT_EQ(quads[1 + i].x0, corners[i].x);
    EXPECT_FLOAT_EQ(quads[1 + i].y0, corners[i].y);
  }
  // The top edge spans the gap between the corners.
  EXPECT_FLOAT_EQ(quads[5].x0, 116);
  EXPECT_FLOAT_EQ(quads[5].x1, 284);
  // The bar: black first with the normal blend, then the blue-white additive pass; on the
  // cursor's visible row (3 - 1), the full width minus the margins as all rows do not fit.
  const Quad& black = quads[9];
  const Quad& glow = quads[10];
  EXPECT_EQ(black.texture, bar);
  EXPECT_EQ(black.colour, 0x80000000u);
  EXPECT_EQ(black.destBlend, kBlendInvSrcAlpha);
  EXPECT_EQ(glow.colour & 0xFFFFFF, 0xC0C0FFu);
  uint32_t alpha = glow.colour >> 24;
  // The glow pulses between 120 and 160 with the window's frame counter. Drawing does not advance
  // the counter, so reading it after Draw gives the value that was used.
  EXPECT_EQ(alpha, static_cast<uint32_t>(140 + 20 * std::sin(w->GetFrameCounter() * 0.14285715f)));
  EXPECT_EQ(glow.destBlend, kBlendOne);
  // Row text starts at 108, so the bar begins one pixel to the left of it and one above. Its
  // height of 22 leaves a pixel above and below the 20-pixel face.
  EXPECT_FLOAT_EQ(black.x0, 107);
  EXPECT_FLOAT_EQ(black.y0, 107 + 2 * 24);
  EXPECT_FLOAT_EQ(black.x1 - black.x0, 200 - 16 - 14);
  EXPECT_FLOAT_EQ(black.y1 - black.y0, 22);
  // Rows 1 to 3 in white with a shadow, in the window's face and height, one row apart.
  std::vector<std::string> lines;
  for (const TextLine& t : texts)
    if (t.colour == 0xFFFFFFFF) lines.push_back(t.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"Beta", "Gamma", "Delta"}));
  // Three rows, each as shadow and then text, so odd indices are the white lines and texts[1] and
  // texts[3] belong to neighbouring rows.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0].colour, 0xFF000000u);
  EXPECT_EQ(texts[1].x, 108);
  EXPECT_EQ(texts[1].y, 108);
  EXPECT_EQ(texts[3].y - texts[1].y, 24);
  EXPECT_EQ(texts[1].height, 20);

  // Without focus: a steady dim bar and grey text without shadow.
  w->SetFocus(0);
  quads.clear();
  texts.clear();
  Draw(&quads, &texts);
  EXPECT_EQ(quads.back().colour >> 24, 100u);
  ASSERT_EQ(texts.size(), 3u);
  for (const TextLine& t : texts) EXPECT_EQ(t.colour, 0xFFBBBBBBu);
}

TEST_F(MsgWindowRec, StyleFourShowsScrollArrowsAndTheFocusCorners) {
  CMsgWindow* w = sys_->OpenMenu(4, 0, 0, 0, 200, "1\n2\n3\n4\n5", 3);
  ASSERT_NE(w, nullptr);
  Run(20);
  // Draws a new frame on each call and returns the cell origins of the quads that use skin 4,
  // which leaves out the cursor bar because it has its own texture.
  auto cells = [&] {
    std::vector<Quad> q;
    Draw(&q, nullptr);
    std::vector<std::pair<int, int>> out;
    for (const Quad& x : q)
      if (x.texture == sys_->GetSkin(4)->GetTexture()) out.emplace_back(x.left, x.top);
    return out;
  };
  auto has = [](const std::vector<std::pair<int, int>>& c, int l, int t) {
    for (auto& p : c)
      if (p.first == l && p.second == t) return true;
    return false;
  };
  auto top = cells();
  EXPECT_TRUE(has(top, 32, 0));   // focused left corner
  EXPECT_TRUE(has(top, 0, 64));   // up arrow, nothing above
  EXPECT_TRUE(has(top, 48, 80));  // down arrow, rows below
  EXPECT_TRUE(has(top, 0, 96));   // track
  // Moving to the last item scrolls to top row 2. Now there are rows above and none below, so the
  // arrows swap: up takes its cell from row 80 and down from row 64.
  w->SetCursor(4);
  w->SetFocus(0);
  auto end = cells();
  EXPECT_TRUE(has(end, 0, 0));
  EXPECT_TRUE(has(end, 48, 64));
  EXPECT_TRUE(has(end, 0, 80));
  // All rows visible: no scroll bar.
  w->SetCursor(0);
  CMsgWindow* all = sys_->OpenMenu(4, 0, 0, 0, 200, "1\n2", 0);
  // The scrolling menu has to be gone before the check, since its track cell would otherwise be
  // found among the quads of the same frame.
  sys_->Close(w->GetId());
  Run(20);
  ASSERT_EQ(all->GetOpenState(), kMsgOpen);
  EXPECT_FALSE(has(cells(), 0, 96));
}

// The focused corners follow HasFocus: a text window's focus bit alone does not count.
TEST_F(MsgWindowRec, StyleFourCornersFollowHasFocus) {
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type);
    CMsgWindow* w = sys_->OpenWindow(4, 0, 0, 0, 200, 100, 0);
    ASSERT_NE(w, nullptr);
    w->SetType(type);
    // This sets the focus bit for both types, but HasFocus reports it only for type 1.
    w->SetFocus(1);
    Run(20);
    std::vector<Quad> quads;
    Draw(&quads, nullptr);
    int plain = 0, focused = 0;
    for (const Quad& q : quads) {
      // The corner cells, not the background stretched over the whole window.
      if (q.texture != sys_->GetSkin(4)->GetTexture() || q.top != 0 || q.x1 - q.x0 != 16) continue;
      plain += q.left == 0 || q.left == 16;
      focused += q.left == 32 || q.left == 48;
    }
    // All four corners are counted although only cells with top 0 pass the filter: style 4 takes
    // its lower corners from the same row, where style 2 uses the row at 16.
    EXPECT_EQ(plain, type == 0 ? 4 : 0);
    EXPECT_EQ(focused, type == 0 ? 0 : 4);
    // The window must be fully closed before the next type is tried, or its corners would be
    // counted again.
    sys_->Close(w->GetId());
    Run(20);
  }
}

TEST_F(MsgWindowRec, CaptionModesChooseTitleAndText) {
  struct Case {
    int32_t style, mode;
    std::vector<std::string> lines;
  } cases[] = {
      {12, 0, {"Name", "Hello"}},
      {12, 1, {"Name"}},
      {12, 2, {}},
      {8, 2, {"Name", "Hello"}},  // the banner ignores the caption mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style * 10 + c.mode);
    // Release hides the window of the previous case, so only the current message is drawn. It also
    // drops the skins, so they are loaded again.
    sys_->Release();
    sys_->Load(&link_);
    CMsgWindow* w = sys_->OpenMessage(c.style, "Name", "Hello", -1);
    ASSERT_NE(w, nullptr);
    w->SetCaptionMode(c.mode);
    // The first colour tints the quads, the second is for the text. The text is recorded with full
    // alpha as 0xFFFFFF80, which is how the loop below tells it from its shadow.
    w->SetColors(0x808080, 0xFFFF80);
    Run(20);
    std::vector<Quad> quads;
    std::vector<TextLine> texts;
    Draw(&quads, &texts);
    std::vector<std::string> lines;
    for (const TextLine& t : texts)
      if (t.colour == 0xFFFFFF80) lines.push_back(t.line);
    EXPECT_EQ(lines, c.lines);
    for (const Quad& q : quads) EXPECT_EQ(q.colour & 0xFFFFFF, 0x808080u);  // the tint
  }
}

TEST_F(MsgWindowRec, NothingButTheFrameWhileOpening) {
  CMsgWindow* w = sys_->OpenWindow(1, 0, 0, 0, 100, 40, -1);
  w->SetText(nullptr, "text");
  // After two updates the window is at two thirds of its width and a tenth of its height, still in
  // the x stretch.
  Run(2);
  std::vector<Quad> quads;
  std::vector<TextLine> texts;
  Draw(&quads, &texts);
  EXPECT_FALSE(quads.empty());
  EXPECT_TRUE(texts.empty());
  // Half way through the x stretch the corners shrink with a window narrower than they are.
  w->SetSize(12, 40);
  quads.clear();
  Draw(&quads, nullptr);
  // 12 * 2 / 3 makes the window 8 wide on screen, half of a 16-pixel corner, so the corner is
  // drawn 8 wide.
  EXPECT_NEAR(quads[1].x1 - quads[1].x0, 16 * (12 * 2.0f / 3) / 16, 1e-4);
}

// The callback below captures nothing, so it reports its calls and arguments through these
// globals.
int g_callbacks = 0;
int32_t g_callbackX = 0, g_callbackY = 0;

TEST_F(MsgWindowRec, AttachedSpritesAndTheCallbackDrawOnlyWhileOpen) {
  CObject3D picture;
  picture.SetSprite(sys_->GetCursorPicture());
  picture.SetPosition(5, 6, 0);
  // The null entry ends the list.
  CObject3D* list[] = {&picture, nullptr};
  CMsgWindow* w = sys_->OpenWindow(2, 100, 50, 0, 200, 80, -1);
  ASSERT_NE(w, nullptr);
  w->SetAttachedSprites(list);
  w->SetText(nullptr, "shown by the callback");
  w->SetDrawCallback([](CMsgWindow*, int32_t x, int32_t y) {
    ++g_callbacks;
    g_callbackX = x;
    g_callbackY = y;
  });
  // Each call draws one frame and so also runs the callback once if the window is open. That is
  // why the count is exactly 1 after the second call.
  auto pictures = [&] {
    std::vector<Quad> quads;
    Draw(&quads, nullptr);
    std::vector<Quad> out;
    for (const Quad& q : quads)
      if (q.texture == sys_->GetCursorPicture()->GetTexture()) out.push_back(q);
    return out;
  };
  Run(3);  // still opening
  EXPECT_TRUE(pictures().empty());
  EXPECT_EQ(g_callbacks, 0);
  Run(10);
  std::vector<TextLine> texts;
  auto shown = pictures();
  ASSERT_EQ(shown.size(), 1u);
  // Attached sprites are placed relative to the window: 100 + 5 and 50 + 6.
  EXPECT_FLOAT_EQ(shown[0].x0, 105);
  EXPECT_FLOAT_EQ(shown[0].y0, 56);
  EXPECT_EQ(g_callbacks, 1);
  // The callback receives the text origin, which is the window position plus the margin of 8 on
  // both axes.
  EXPECT_EQ(g_callbackX, 108);
  EXPECT_EQ(g_callbackY, 58);
  Draw(nullptr, &texts);
  EXPECT_TRUE(texts.empty());  // the callback draws instead of the text
}

}  // namespace
