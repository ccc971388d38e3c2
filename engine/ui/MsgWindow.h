#pragma once
// One message window of the 640 x 480 screen: a framed box that opens and closes with a short
// stretch, reveals its Shift-JIS text two characters a frame and, as a menu, shows "\n"-separated
// items with a cursor bar the player moves. Owners poll its flags once a frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/graphics/Object3D.h"
#include "engine/ui/MsgWindowPaint.h"
#include "platform/math/Math.h"

// Window flags.
constexpr uint32_t kMsgDecided = 0x2;
constexpr uint32_t kMsgCancelled = 0x4;
constexpr uint32_t kMsgCursorMoved = 0x8;
constexpr uint32_t kMsgFocus = 0x100;
constexpr uint32_t kMsgNoCursorSound = 0x200;

// Open states.
constexpr int32_t kMsgClosed = -1;
constexpr int32_t kMsgOpeningX = 0;
constexpr int32_t kMsgOpeningY = 1;
constexpr int32_t kMsgOpen = 10;
constexpr int32_t kMsgClosingY = 20;
constexpr int32_t kMsgClosingX = 21;

// Window types.
constexpr int32_t kMsgTypeText = 0;
constexpr int32_t kMsgTypeMenu = 2;

constexpr size_t kMsgTitleSize = 32;
constexpr size_t kMsgTextSize = 4096;
constexpr size_t kMsgFaceSize = 64;

constexpr int32_t kMsgCursorSoundSlot = 5;

// Text helpers over Shift-JIS (lead bytes 0x81-0x9F and 0xE0-0xFF).
// Bytes taken by the first `chars` characters of text; a lead byte before the NUL counts alone.
size_t MsgCharPrefix(const char* text, size_t chars);
// Copies src into dst (cap bytes with the NUL), each backslash-n that is not the trail byte of a
// double-byte character becoming a line break; cut on a character boundary. Bytes written.
size_t MsgCopyExpanding(char* dst, size_t cap, const char* src);

// A window's box on the virtual screen.
struct MsgWindowBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Meets(const MsgWindowBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// A window whose node is hidden is free.
class CMsgWindow : public CObject3D {
 public:
  using DrawCallback = void (*)(CMsgWindow* window, int32_t x, int32_t y);

  CMsgWindow();

  void Reset();
  void Release();
  void SetId(int32_t id) { id_ = id; }
  int32_t GetId() const { return id_; }
  // Set by the window system each time it hands the window out, so that an owner holding an
  // old pointer can tell its window from a later use of the same slot.
  void SetOpenSerial(uint32_t serial) { openSerial_ = serial; }
  uint32_t GetOpenSerial() const { return openSerial_; }

  void SetOpenState(int32_t state);
  int32_t GetOpenState() const { return openState_; }
  // Title null keeps the title; both null close the window at once.
  void SetText(const char* title, const char* text);
  int32_t ReplaceText(const char* title, const char* text);
  // Each out buffer, when given, takes its whole field (32 and 4096 bytes).
  const char* GetText(char* title, char* text) const;
  const char* GetTitle() const { return title_; }
  int32_t Query(uint32_t mask);
  // The window's flags (the node's own draw flags are apart).
  uint32_t GetWindowFlags() const { return flags_; }
  void AddWindowFlags(uint32_t mask) { flags_ |= mask; }
  uint32_t SetFocus(int32_t on);
  uint32_t HasFocus() const;
  int32_t SetCursor(int32_t row);
  platform::Vector3* GetCursorPos(platform::Vector3* out) const;
  void SetAttachedSprites(CObject3D** list) { attached_ = list; }
  int32_t SetMetrics(int32_t fontHeight, int32_t lineGap, int32_t xMargin, int32_t yMargin);
  void SetFontName(const char* face);
  const char* GetFontName() const { return fontFace_; }
  int32_t SetStyle(int32_t style);
  int32_t GetStyle() const { return style_; }
  int32_t SetType(int32_t type);
  int32_t GetType() const { return type_; }
  void SetCaptionMode(int32_t mode) { captionMode_ = mode; }
  int32_t GetCaptionMode() const { return captionMode_; }
  void SetVisibleRows(int32_t rows);
  uint32_t BeginClose();
  void SetAnchor(uint32_t bits);
  void SetAnchorOffset(float x, float y, float z) { anchor_ = {x, y, z}; }
  platform::Vector3 GetAnchorOffset() const { return anchor_; }
  void SetColors(uint32_t tint, uint32_t text) {
    tint_ = tint;
    textColour_ = text;
  }
  void SetDrawCallback(DrawCallback callback) { callback_ = callback; }
  void SetSkin(CTexture* skin) { skin_ = skin; }
  void SetCursorPicture(CTexture* picture) { cursorPicture_ = picture; }
  void SetPriority(int32_t priority) { priority_ = priority; }
  int32_t GetPriority() const { return priority_; }
  void SetAutoClose(int32_t frames) { autoClose_ = frames; }
  void SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    fitSize_ = 0;
  }
  void SetWidth(int32_t width) {
    width_ = width;
    fitSize_ = 0;
  }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

  int32_t GetCursorRow() const { return cursor_; }
  int32_t GetTopRow() const { return topRow_; }
  int32_t GetLineCount() const { return lineCount_; }
  int32_t GetVisibleRows() const { return visibleRows_; }
  int32_t GetFrameCounter() const { return frameCounter_; }
  int32_t GetFontHeight() const { return fontHeight_; }
  int32_t GetLineGap() const { return lineGap_; }
  // Where the box lies now, the opening or closing stretch included.
  MsgWindowBox GetBox() const;

  // The text is drawn at the font height unless a line would run past the room its window gives
  // it; then the whole text takes the largest size at which every line fits, in rows of the same
  // pitch. An owner may give less room (a window opened beside this one will lie over its right
  // part) or a smaller size outright; 0 takes either back.
  void SetTextRoom(int32_t width) {
    textRoom_ = width;
    fitSize_ = 0;
  }
  void SetTextSize(int32_t size) {
    textSize_ = size;
    fitSize_ = 0;
  }
  // The widest text a window whose rows show values will hold: its size is fitted to that too, so
  // that it does not change as the values do. Null forgets it.
  void SetWidestText(const char* text) {
    widest_ = text ? text : "";
    fitSize_ = 0;
  }
  int32_t GetTextSize() const;
  // The windows drawn over this one in this frame, set by the window system around Draw: words
  // they would cover in part are left out.
  void SetCovers(const MsgWindowBox* boxes, int32_t count) {
    covers_ = boxes;
    coverCount_ = count;
  }

  // Arrays indexed by logical button, non-zero = set; either may be null.
  int32_t Update(const int32_t* pressed, const int32_t* repeat);
  void Draw(float x, float y, int32_t extra);
  // The part of the text the type shows now: the reveal, or the visible rows of a menu.
  void DrawText(int32_t x, int32_t y, const char* text);
  // What DrawText would write, into out (cap bytes with the NUL).
  size_t ComposeText(char* out, size_t cap, const char* text) const;

 private:
  void MoveCursor(int32_t step);
  void KeepCursorVisible();
  void DrawFrame(float x0, float y0, float w, float h, float sx, float sy);
  void DrawBody(float x0, float y0, float w, float sy);
  int32_t TextMarginX() const;
  void DrawUncovered(int32_t x, int32_t y, const char* text);
  int32_t DrawUncoveredWords(const std::string& line, int32_t x, int32_t y, bool draw) const;
  bool CursorRowHidden(float x, int32_t y) const;
  void CutLines(char* text, int32_t room) const;

  int32_t id_ = 0;
  uint32_t openSerial_ = 0;
  int32_t frameCounter_ = 0;
  char title_[kMsgTitleSize] = {};
  char text_[kMsgTextSize] = {};
  int32_t openState_ = kMsgClosed;
  int32_t style_ = 0;
  int32_t type_ = 0;
  int32_t captionMode_ = 0;
  int32_t cursor_ = 0;
  int32_t lineCount_ = 0;
  int32_t visibleRows_ = 0;
  int32_t topRow_ = 0;
  uint32_t flags_ = 0;
  int32_t fontHeight_ = 20, lineGap_ = 4, xMargin_ = 8, yMargin_ = 8;
  char fontFace_[kMsgFaceSize] = {};
  platform::Vector3 anchor_{};
  uint32_t tint_ = 0xFFFFFF, textColour_ = 0xFFFFFF;
  DrawCallback callback_ = nullptr;
  CObject3D** attached_ = nullptr;
  CTexture* skin_ = nullptr;
  CTexture* cursorPicture_ = nullptr;
  int32_t priority_ = -1;
  int32_t autoClose_ = -1;
  int32_t width_ = 0, height_ = 0;
  bool textShadow_ = true;
  int32_t textRoom_ = 0, textSize_ = 0;
  std::string widest_;
  mutable int32_t fitSize_ = 0;  // 0 until measured for the text, face and room as they are
  mutable int32_t fitRoom_ = 0;
  mutable bool fitCut_ = false;  // a line too long even at the smallest size
  const MsgWindowBox* covers_ = nullptr;
  int32_t coverCount_ = 0;
};
