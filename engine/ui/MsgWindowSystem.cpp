/*
 * Runs a fixed pool of windows that share one set of skins and one cursor picture. Opening takes
 * the first hidden slot, resets it, makes it visible and then fills in the settings for a plain
 * window, a message or a menu; the caller gets null when no slot or skin is available. Each frame
 * UpdateAll goes through the slots in index order, while DrawAll goes by priority and tells each
 * window which boxes will cover it.
 */
#include "engine/ui/MsgWindowSystem.h"

#include <cstdio>

CMsgWindowSystem g_MsgWindows;

CMsgWindowSystem::CMsgWindowSystem() {
  for (int n = 0; n < kMsgWindows; ++n) {
    windows_[n].SetId(n);
    windows_[n].Release();
  }
}

// A second call returns -1 and loads nothing until Release clears the loaded mark.
int32_t CMsgWindowSystem::Load(CDataLink* archive) {
  if (loaded_) return -1;
  for (int n = 0; n < kMsgSkins; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "window%02d.bmp", n);
    skins_[n].Load(archive, name, 0, 0);
  }
  for (CMsgWindow& w : windows_) w.Reset();
  cursor_.Load(archive, "fade.bmp", 0, kTexNoColourKey | kTexBlendAdd);
  loaded_ = 1;
  return 0;
}

void CMsgWindowSystem::Release() {
  for (CMsgWindow& w : windows_) w.Release();
  for (CTexture& t : skins_) t.Release();
  loaded_ = 0;
}

// The slot found is not yet reserved: it counts as taken only once TakeWindow makes it visible.
CMsgWindow* CMsgWindowSystem::FindFree() {
  for (CMsgWindow& w : windows_) {
    if (!w.GetOwnVisible()) {
      w.Reset();
      return &w;
    }
  }
  return nullptr;
}

CMsgWindow* CMsgWindowSystem::TakeWindow(int32_t style) {
  // The style is checked before it is used as an index into skins_ and before a slot is reset.
  if (!GetSkin(style)) return nullptr;
  CMsgWindow* w = FindFree();
  if (!w) return nullptr;
  w->SetSkin(&skins_[style]);
  w->SetSprite(&skins_[style]);
  w->SetVisible(1);
  w->SetOpenSerial(++openSerial_);
  return w;
}

CMsgWindow* CMsgWindowSystem::OpenWindow(int32_t style, float x, float y, float z, int32_t width, int32_t height,
                                         int32_t autoClose) {
  CMsgWindow* w = TakeWindow(style);
  if (!w) return nullptr;
  w->SetPosition(x, y, z);
  w->SetAutoClose(autoClose);
  w->SetPriority(8);
  w->SetSize(width, height);
  w->SetOpenState(kMsgOpeningX);
  w->SetStyle(style);
  w->SetType(kMsgTypeText);
  w->ReplaceText(nullptr, "");
  w->SetCursorPicture(&cursor_);
  w->SetAnchor(1 | 4);
  w->SetFocus(1);
  return w;
}

// Null text is refused before a slot is taken. Priority 4 draws a message beneath the windows and
// menus opened here at 8, and unlike them it is not given the focus.
CMsgWindow* CMsgWindowSystem::OpenMessage(int32_t style, const char* title, const char* text, int32_t autoClose) {
  if (!text) return nullptr;
  CMsgWindow* w = TakeWindow(style);
  if (!w) return nullptr;
  w->SetText(title, text);
  w->AlignSprite(nullptr, 0);
  w->SetPosition(320, 100, 0);
  w->SetAutoClose(autoClose);
  w->SetPriority(4);
  w->SetSize(512, 64);
  w->SetStyle(style);
  w->SetType(kMsgTypeText);
  w->SetCursorPicture(&cursor_);
  w->SetAnchor(0);
  return w;
}

CMsgWindow* CMsgWindowSystem::OpenMenu(int32_t style, float x, float y, float z, int32_t width, const char* items,
                                       int32_t visibleRows) {
  CMsgWindow* w = TakeWindow(style);
  if (!w) return nullptr;
  w->AlignSprite(nullptr, 0);
  w->SetPosition(x, y, z);
  w->SetAutoClose(-1);
  w->SetPriority(8);
  w->SetWidth(width);
  w->SetOpenState(kMsgOpeningX);
  w->SetStyle(style);
  w->SetType(kMsgTypeMenu);
  // The title is null here, so null items would make both arguments null and close the window at
  // once; an empty string avoids that.
  w->SetText(nullptr, items ? items : "");
  if (visibleRows != 0) w->SetVisibleRows(visibleRows);
  w->SetCursorPicture(&cursor_);
  w->SetMetrics(20, 4, 8, 8);
  w->SetAnchor(1 | 4);
  w->SetFocus(1);
  return w;
}

// A negative id closes every window; an id that GetWindow finds no window for is ignored.
void CMsgWindowSystem::Close(int32_t id) {
  if (id < 0) {
    for (CMsgWindow& w : windows_) w.BeginClose();
  } else if (CMsgWindow* w = GetWindow(id)) {
    w->BeginClose();
  }
}

void CMsgWindowSystem::DrawAll() {
  int32_t order[kMsgWindows];
  int32_t count = 0;
  bool drawn[kMsgWindows] = {};
  for (;;) {
    int best = -1;
    for (int n = 0; n < kMsgWindows; ++n) {
      if (drawn[n] || !windows_[n].GetOwnVisible()) continue;
      // The lowest priority is drawn first, and the strict comparison leaves ties to the lower
      // slot. Priorities 8, 4, 8 in slots 0, 1, 2 draw as 1, 0, 2.
      if (best < 0 || windows_[n].GetPriority() < windows_[best].GetPriority()) best = n;
    }
    if (best < 0) break;
    drawn[best] = true;
    order[count++] = best;
  }
  // What each window's text must leave alone: the framed boxes drawn after it, whose faces hide
  // what lies under them (the battle's captions and banners let it show through).
  MsgWindowBox covers[kMsgWindows];
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = 0;
    for (int32_t j = i + 1; j < count; ++j) {
      const CMsgWindow& over = windows_[order[j]];
      if (over.GetStyle() < 0 || over.GetStyle() > 5 || !over.IsVisible()) continue;
      MsgWindowBox b = over.GetBox();
      // A box with no width or height, as a stretch may leave it, hides nothing and is skipped.
      if (b.x1 > b.x0 && b.y1 > b.y0) covers[n++] = b;
    }
    CMsgWindow& w = windows_[order[i]];
    w.SetCovers(covers, n);
    w.Draw(0, 0, 0);
    // The window holds only a pointer to the local array, which is refilled for the next window
    // and gone after return, so it must be cleared here.
    w.SetCovers(nullptr, 0);
  }
}

int32_t CMsgWindowSystem::UpdateAll(const int32_t* held, const int32_t* pressed, const int32_t* repeat) {
  (void)held;
  int32_t result = 0;
  // Hidden windows are updated too, as visibility is not tested here.
  for (CMsgWindow& w : windows_) result = w.Update(pressed, repeat);
  return result;
}
