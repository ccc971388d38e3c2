#pragma once
// The owner of the game's 32 message windows and their 16 skins: hands out free windows set up
// as a text window, a centred message or a menu, and updates and draws them all once a frame,
// lower priorities first.
#include <cstdint>

#include "engine/graphics/Texture.h"
#include "engine/ui/MsgWindow.h"

class CDataLink;

constexpr int kMsgWindows = 32;
constexpr int kMsgSkins = 16;

class CMsgWindowSystem {
 public:
  CMsgWindowSystem();
  CMsgWindowSystem(const CMsgWindowSystem&) = delete;
  CMsgWindowSystem& operator=(const CMsgWindowSystem&) = delete;

  // 0 loaded; -1 when already loaded (the skins stay as they are).
  int32_t Load(CDataLink* archive);
  // Frees the windows and the skins; the cursor picture stays.
  void Release();
  int32_t IsLoaded() const { return loaded_; }

  // Null when every window is in use.
  CMsgWindow* FindFree();
  // Null when no window is free or the style names no skin; a message also needs a text.
  CMsgWindow* OpenWindow(int32_t style, float x, float y, float z, int32_t width, int32_t height, int32_t autoClose);
  CMsgWindow* OpenMessage(int32_t style, const char* title, const char* text, int32_t autoClose);
  CMsgWindow* OpenMenu(int32_t style, float x, float y, float z, int32_t width, const char* items, int32_t visibleRows);
  // A window id, or negative for every window; other ids do nothing.
  void Close(int32_t id);
  void DrawAll();
  // Arrays of logical buttons, non-zero = set; held is not used. The last window's result.
  int32_t UpdateAll(const int32_t* held, const int32_t* pressed, const int32_t* repeat);

  // Null outside 0..31.
  CMsgWindow* GetWindow(int32_t id) { return id >= 0 && id < kMsgWindows ? &windows_[id] : nullptr; }
  CTexture* GetSkin(int32_t style) { return style >= 0 && style < kMsgSkins ? &skins_[style] : nullptr; }
  CTexture* GetCursorPicture() { return &cursor_; }

 private:
  CMsgWindow* TakeWindow(int32_t style);

  CTexture skins_[kMsgSkins];
  CMsgWindow windows_[kMsgWindows];
  CTexture cursor_;
  int32_t loaded_ = 0;
  uint32_t openSerial_ = 0;
};

extern CMsgWindowSystem g_MsgWindows;
