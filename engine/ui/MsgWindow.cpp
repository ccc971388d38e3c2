/*
 * Runs and draws a text window that unfolds, reveals its text over some frames, takes menu input,
 * then folds up and resets itself. SetText stores the text, counts its rows and starts the
 * opening; Update, one frame per call, moves openState_ on and sets the scale; Draw paints the
 * face and frame at that scale and adds the text once the window is fully open. The animation, the
 * auto-close, the text reveal and the highlight's pulse share frameCounter_, so zeroing it
 * restarts whichever is running. The fitted font size is cached in fitSize_, where 0 means it must
 * be measured again. Strings are Shift-JIS and are scanned forwards through CharBytes.
 */
#include "engine/ui/MsgWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "engine/sound/Sound.h"
#include "platform/system/Encoding.h"
#include "platform/text/Text.h"

using platform::Vector3;

namespace {

constexpr char kDefaultFace[] = "ＭＳ Ｐ明朝";

// A bracketed menu's corner brackets are up to 3 pixels thick: its texts and highlight keep as
// much again clear of them, whatever smaller margin the window was given.
constexpr int32_t kBracketClearance = 6;
// A text is made at most half as high to fit its room, and never below this: a line longer than
// that (a device name of a hundred letters) is cut where its window ends rather than shrinking
// every row of its list to a size nobody can read.
constexpr int32_t kSmallestFit = 8;

// Shift-JIS: these ranges begin a two-byte character. The bytes between them, 0xA0 to 0xDF, are
// single-byte, which covers the half-width katakana.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || c >= 0xE0; }

// Bytes of the character at p; a lead byte whose partner would be the end (NUL, or the row's
// line break when rows matter) stands alone, so no scan ever steps past the end.
size_t CharBytes(const char* p, bool rows) {
  unsigned char c = static_cast<unsigned char>(p[0]);
  if (!IsLead(c) || p[1] == 0 || (rows && p[1] == '\n')) return 1;
  return 2;
}

// Appends n bytes of src to out at *len, keeping room for the NUL and never splitting a
// character already measured by the caller.
void Append(char* out, size_t cap, size_t* len, const char* src, size_t n) {
  // A run that does not fit is dropped whole, so a two-byte character is never left in half. The
  // cap must be at least 1, or cap - 1 wraps round to a huge value.
  if (*len + n > cap - 1) return;
  std::memcpy(out + *len, src, n);
  *len += n;
  out[*len] = 0;
}

// Counts line breaks plus one: an empty text has one row, and "A\nB\n" has three, the last of them
// empty.
int32_t CountRows(const char* text) {
  int32_t rows = 1;
  for (const char* p = text; *p; p += CharBytes(p, true))
    if (*p == '\n') ++rows;
  return rows;
}

}  // namespace

// Turns a number of characters into a number of bytes, stopping early at the end of the text. A
// line break counts as a character here.
size_t MsgCharPrefix(const char* text, size_t chars) {
  if (!text) return 0;
  size_t i = 0;
  for (size_t n = 0; n < chars && text[i]; ++n) i += CharBytes(text + i, false);
  return i;
}

// Copies src with each backslash-n pair turned into a real line break, and returns the bytes
// written without the NUL. A text too long for cap is cut before the first character that does not
// fit; a null src gives an empty string, and a cap of 0 writes nothing at all.
size_t MsgCopyExpanding(char* dst, size_t cap, const char* src) {
  if (cap == 0) return 0;
  size_t o = 0;
  if (src) {
    for (const char* p = src; *p;) {
      size_t n = CharBytes(p, false);
      // The n == 1 test matters because a Shift-JIS second byte can be 0x5C, the backslash: "表" is
      // 0x95 0x5C, and followed by an 'n' it would otherwise be torn apart into a line break.
      if (n == 1 && p[0] == '\\' && p[1] == 'n') {
        if (o + 1 > cap - 1) break;
        dst[o++] = '\n';
        p += 2;
        continue;
      }
      if (o + n > cap - 1) break;
      std::memcpy(dst + o, p, n);
      o += n;
      p += n;
    }
  }
  dst[o] = 0;
  return o;
}

CMsgWindow::CMsgWindow() { Reset(); }

void CMsgWindow::Reset() {
  CObject3D::Reset();
  frameCounter_ = 0;
  title_[0] = 0;
  text_[0] = 0;
  priority_ = -1;
  openState_ = kMsgClosed;
  // A visibleRows_ of 0 means no limit yet: the next SetText takes the row count of its text.
  captionMode_ = cursor_ = lineCount_ = visibleRows_ = topRow_ = 0;
  flags_ = 0;
  // The metrics without SetMetrics' restart of the opening: a reset window stays closed.
  fontHeight_ = 20;
  lineGap_ = 4;
  xMargin_ = 8;
  yMargin_ = 8;
  platform::CopyTextBounded(fontFace_, sizeof fontFace_, kDefaultFace);
  callback_ = nullptr;
  attached_ = nullptr;
  tint_ = textColour_ = 0xFFFFFF;
  textRoom_ = textSize_ = fitSize_ = 0;
  widest_.clear();
  covers_ = nullptr;
  coverCount_ = 0;
}

void CMsgWindow::Release() { Reset(); }

// Leaves frameCounter_ alone, so a caller that wants the animation from its first frame zeroes it
// as well. The height of 0 keeps the window flat until Update sets the first real scale.
void CMsgWindow::SetOpenState(int32_t state) {
  openState_ = state;
  if (state == kMsgOpeningX) SetScale(1, 0, 1);
}

// A null title keeps the old one, a null text changes at most the title, and both null reset the
// window.
void CMsgWindow::SetText(const char* title, const char* text) {
  if (title) platform::CopyTextBounded(title_, sizeof title_, title);
  if (!text) {
    if (!title) Release();
    return;
  }
  MsgCopyExpanding(text_, sizeof text_, text);
  fitSize_ = 0;
  lineCount_ = CountRows(text_);
  // A row limit that is already set survives a new text, so a longer list scrolls inside the same
  // window.
  if (visibleRows_ == 0) visibleRows_ = lineCount_;
  SetVisible(1);
  // An open window stays open and restarts its text reveal and auto-close time; a negative state
  // begins the opening. In any other state the running animation goes on with the new text.
  if (openState_ == kMsgOpen) {
    frameCounter_ = 0;
  } else if (openState_ < 0) {
    SetOpenState(kMsgOpeningX);
    frameCounter_ = 0;
  }
}

// Swaps the strings without touching the animation, the reveal or lineCount_, and without
// expanding backslash-n pairs. Returns the length of the stored text with its NUL.
int32_t CMsgWindow::ReplaceText(const char* title, const char* text) {
  platform::CopyTextBounded(title_, sizeof title_, title ? title : "");
  // The comparison uses the text as already cut to the size of text_; an overlong text compared
  // uncut would differ on every call and be measured again each time.
  char copy[sizeof text_];
  size_t n = platform::CopyTextBounded(copy, sizeof copy, text ? text : "");
  // Owners rewrite some texts every frame: the fit is measured again only when one changes.
  if (std::strcmp(copy, text_) != 0) {
    std::memcpy(text_, copy, n + 1);
    fitSize_ = 0;
  }
  return static_cast<int32_t>(n + 1);
}

// Copies the whole arrays, not just up to the NUL, so the caller's buffers must be as large as
// title_ and text_.
const char* CMsgWindow::GetText(char* title, char* text) const {
  if (title) std::memcpy(title, title_, sizeof title_);
  if (text) std::memcpy(text, text_, sizeof text_);
  return text_;
}

// Bit 1 asks for the cursor row and wins over the rest. Otherwise the first flag of the list that
// is in the mask is returned and cleared, so an event is reported once. One call looks at one
// flag: a mask of decided and cancelled returns the decided flag, even when it is 0, and leaves
// cancelled pending.
int32_t CMsgWindow::Query(uint32_t mask) {
  if (mask & 1) return cursor_;
  for (uint32_t bit : {kMsgCursorMoved, kMsgDecided, kMsgCancelled}) {
    if (mask & bit) {
      uint32_t value = flags_ & bit;
      flags_ &= ~bit;
      return static_cast<int32_t>(value);
    }
  }
  return 0;
}

// Losing the focus also discards unread events, so an old decision is not reported after the
// window gets the focus back. Returns the earlier focus bit.
uint32_t CMsgWindow::SetFocus(int32_t on) {
  uint32_t old = flags_ & kMsgFocus;
  if (on)
    flags_ |= kMsgFocus;
  else
    flags_ &= ~(kMsgDecided | kMsgCancelled | kMsgCursorMoved | kMsgFocus);
  return old;
}

uint32_t CMsgWindow::HasFocus() const { return (type_ >= 1 && type_ <= 3) ? (flags_ & kMsgFocus) : 0; }

// Scrolls by the least that brings the cursor into view. With 5 visible rows, topRow_ 0 and the
// cursor on row 7, topRow_ becomes 7 - 5 + 1 = 3, showing rows 3 to 7.
void CMsgWindow::KeepCursorVisible() {
  if (cursor_ < topRow_) topRow_ = cursor_;
  if (visibleRows_ > 0 && cursor_ >= topRow_ + visibleRows_) topRow_ = cursor_ - visibleRows_ + 1;
}

// Unlike MoveCursor, this neither checks the row against lineCount_ nor raises the moved flag nor
// plays a sound; the row must be valid already.
int32_t CMsgWindow::SetCursor(int32_t row) {
  int32_t old = cursor_;
  cursor_ = row;
  KeepCursorVisible();
  return old;
}

// The offset is taken from the window's unscaled top left corner and counted from the text's first
// row. With the metrics of Reset, row 2 lies at y = 8 + 2 * (20 + 4) = 56.
Vector3* CMsgWindow::GetCursorPos(Vector3* out) const {
  if (out) {
    *out = {static_cast<float>(xMargin_), static_cast<float>(yMargin_ + cursor_ * (fontHeight_ + lineGap_)), 0};
  }
  return out;
}

int32_t CMsgWindow::SetMetrics(int32_t fontHeight, int32_t lineGap, int32_t xMargin, int32_t yMargin) {
  int32_t old = fontHeight_;
  fontHeight_ = fontHeight;
  lineGap_ = lineGap;
  xMargin_ = xMargin;
  yMargin_ = yMargin;
  fitSize_ = 0;
  SetOpenState(kMsgOpeningX);
  if (type_ == kMsgTypeMenu) {
    // Needs the type, the style and the visible rows to be set beforehand. Five rows of 20 with
    // gaps of 4 and margins of 8 give 100 + 16 + 16 = 132; style 4 adds 32, half of which DrawBody
    // uses to push the text down below the top corners.
    height_ = visibleRows_ * fontHeight + (visibleRows_ - 1) * lineGap + 2 * yMargin;
    if (style_ == 4) height_ += 32;
  }
  return old;
}

void CMsgWindow::SetFontName(const char* face) {
  if (face) platform::CopyTextBounded(fontFace_, sizeof fontFace_, face);
  fitSize_ = 0;
}

int32_t CMsgWindow::SetStyle(int32_t style) {
  int32_t old = style_;
  style_ = style;
  fitSize_ = 0;
  return old;
}

int32_t CMsgWindow::SetType(int32_t type) {
  int32_t old = type_;
  type_ = type;
  return old;
}

void CMsgWindow::SetVisibleRows(int32_t rows) {
  // The limit can only be lowered. Before the first SetText visibleRows_ is 0 and a positive limit
  // has no effect, so call this after the text is set.
  visibleRows_ = std::min(visibleRows_, rows);
  topRow_ = 0;
  fitSize_ = 0;
}

// Drops the focus and any unread events at once, then lets Update fold the window up: four frames
// in height and three in width, after which it is reset. Returns the earlier focus bit.
uint32_t CMsgWindow::BeginClose() {
  uint32_t old = SetFocus(0);
  openState_ = kMsgClosingY;
  frameCounter_ = 0;
  return old;
}

// Bits 1 and 2 mean left and right, 4 and 8 top and bottom; a direction with neither is centred,
// and right and bottom win when both are given. The anchor is worked out from the current size, so
// set it again after the size changes.
void CMsgWindow::SetAnchor(uint32_t bits) {
  float w = static_cast<float>(width_), h = static_cast<float>(height_);
  anchor_.x = (bits & 2) ? w : (bits & 1) ? 0 : w / 2;
  anchor_.y = (bits & 8) ? h : (bits & 4) ? 0 : h / 2;
  anchor_.z = 0;
}

void CMsgWindow::MoveCursor(int32_t step) {
  // A step past either end lands on the opposite end, whatever its length. An empty list counts as
  // one row, which keeps the cursor at 0.
  int32_t last = std::max(lineCount_, 1) - 1;
  cursor_ += step;
  if (cursor_ < 0) cursor_ = last;
  if (cursor_ > last) cursor_ = 0;
  KeepCursorVisible();
  flags_ |= kMsgCursorMoved;
  if (!(flags_ & kMsgNoCursorSound)) g_Sound.Play(kMsgCursorSoundSlot, 0, 0, 0, 0);
}

// Returns -1 when no animation or open state applies, with the scale set to 0, and 0 otherwise,
// including the frame in which the window finishes closing.
int32_t CMsgWindow::Update(const int32_t* pressed, const int32_t* repeat) {
  ++frameCounter_;
  const float t = static_cast<float>(frameCounter_);
  float sx = 1, sy = 1;
  switch (openState_) {
    case kMsgOpeningX:
      // The width grows to 1/3, 2/3 and 1 over three frames as a strip a tenth of the height, then
      // the height grows over four. The scale is computed before the state changes, so the last
      // frame of a phase still shows its full size.
      sx = t / 3;
      sy = 0.1f;
      if (frameCounter_ > 2) {
        openState_ = kMsgOpeningY;
        frameCounter_ = 0;
      }
      break;
    case kMsgOpeningY:
      sy = t / 4;
      if (frameCounter_ > 3) {
        openState_ = kMsgOpen;
        frameCounter_ = 0;
      }
      break;
    case kMsgOpen:
      // The counter was zeroed on reaching the open state, so autoClose_ is a number of frames
      // spent open; 0 or less leaves the window open.
      if (autoClose_ > 0 && frameCounter_ > autoClose_) {
        openState_ = kMsgClosingY;
        frameCounter_ = 0;
      }
      break;
    case kMsgClosingY:
      sy = 1 - t / 4;
      if (frameCounter_ > 3) {
        openState_ = kMsgClosingX;
        frameCounter_ = 0;
      }
      break;
    case kMsgClosingX:
      sx = 1 - t / 3;
      sy = 0.1f;
      if (frameCounter_ > 2) {
        // Release has already reset the window, so leave before the input and the SetScale below
        // act on it.
        Release();
        return 0;
      }
      break;
    default: SetScale(0, 0, 1); return -1;
  }
  // Only a fully open menu takes input; one that is still opening or already closing does not.
  if (type_ == kMsgTypeMenu && (flags_ & kMsgFocus) && pressed && repeat && openState_ == kMsgOpen) {
    // In repeat, entry 0 moves up and entry 1 down. The two tests are independent, so holding both
    // moves the cursor there and back, while the sound and the moved flag still come.
    if (repeat[1]) MoveCursor(1);
    if (repeat[0]) MoveCursor(-1);
    if (pressed[8] || pressed[12]) flags_ |= kMsgDecided;
    if (pressed[9] || pressed[13]) flags_ |= kMsgCancelled;
  }
  SetScale(sx, sy, 1);
  return 0;
}

size_t CMsgWindow::ComposeText(char* out, size_t cap, const char* text) const {
  if (cap == 0) return 0;
  out[0] = 0;
  size_t len = 0;
  if (!text) return 0;
  if (type_ == kMsgTypeText) {
    // Two more characters appear per frame: at frame 10 the first 20 are shown, with "_" after
    // them while more text remains.
    size_t n = MsgCharPrefix(text, 2 * static_cast<size_t>(std::max(frameCounter_, 0)));
    Append(out, cap, &len, text, n);
    if (text[n]) Append(out, cap, &len, "_", 1);
    return len;
  }
  if (type_ != kMsgTypeMenu) {
    Append(out, cap, &len, text, MsgCharPrefix(text, SIZE_MAX));
    return len;
  }
  // The visible rows of a menu are revealed side by side, two characters each at frame 0 and one
  // more per frame, each ending in "_" until it is complete.
  const size_t perRow = static_cast<size_t>(std::max(frameCounter_, 0)) + 2;
  int32_t row = 0, shown = 0;
  const char* p = text;
  while (true) {
    bool show = row >= topRow_ && (visibleRows_ <= 0 || shown < visibleRows_);
    if (show) {
      // The break goes before a row rather than after it, so the result has no empty row at its
      // end.
      if (shown > 0) Append(out, cap, &len, "\n", 1);
      const char* start = p;
      for (size_t n = 0; n < perRow && *p && *p != '\n'; ++n) p += CharBytes(p, true);
      Append(out, cap, &len, start, static_cast<size_t>(p - start));
      if (*p && *p != '\n') Append(out, cap, &len, "_", 1);
      ++shown;
    }
    while (*p && *p != '\n') p += CharBytes(p, true);
    if (!*p) break;
    ++p;
    ++row;
    if (visibleRows_ > 0 && shown >= visibleRows_) break;
  }
  return len;
}

void CMsgWindow::DrawText(int32_t x, int32_t y, const char* text) {
  char shown[kMsgTextSize + 2];
  ComposeText(shown, sizeof shown, text);
  // fitCut_ and fitRoom_ come from GetTextSize, which DrawBody calls first for styles 0 to 5. The
  // style test keeps an earlier measurement from cutting a caption.
  if (fitCut_ && style_ >= 0 && style_ <= 5) CutLines(shown, fitRoom_);
  if (coverCount_ > 0)
    DrawUncovered(x, y, shown);
  else
    DrawMsgWindowText(x, y, shown, textShadow_);
}

// Each line of text cut, on a character boundary, to what the room holds in the current font.
void CMsgWindow::CutLines(char* text, int32_t room) const {
  const char* face = g_Graphics.GetFontFace();
  const int32_t size = g_Graphics.GetFontSize();
  std::string all(text), line, out;
  for (size_t start = 0;;) {
    size_t end = start;
    while (end < all.size() && all[end] != '\n') end += CharBytes(all.c_str() + end, true);
    line.assign(all, start, end - start);
    while (!line.empty() && platform::TextWidth(face, size, line.c_str()) > room) {
      size_t last = 0;
      // The last character is found by walking from the start of the line: looking backwards, a
      // second byte cannot be told from a single-byte character.
      for (size_t at = 0; at < line.size(); at += CharBytes(line.c_str() + at, false)) last = at;
      line.resize(last);
    }
    out += line;
    if (end >= all.size()) break;
    out += '\n';
    start = end + 1;
  }
  // Cutting only removes characters, so the result always fits back into the caller's buffer.
  std::memcpy(text, out.c_str(), out.size() + 1);
}

// A window opened over this one may hide a part of a row: a piece of a word beside it would read
// as another word ("機" of a row left beside a menu's "戻る"). Each word of a line, a run between
// blanks, is drawn only where no window over this one covers any of it, shadow included. The
// words left, counted.
int32_t CMsgWindow::DrawUncoveredWords(const std::string& line, int32_t x, int32_t y, bool draw) const {
  const char* face = g_Graphics.GetFontFace();
  const int32_t size = g_Graphics.GetFontSize();
  const float shadow = static_cast<float>(size) / 8;
  // Gives the byte length of a blank at this position, or 0 for none. Besides the ASCII space it
  // knows the full-width space, 0x81 0x40.
  auto blankAt = [&line](size_t at) -> size_t {
    if (line[at] == ' ') return 1;
    return static_cast<unsigned char>(line[at]) == 0x81 && at + 1 < line.size() &&
                   static_cast<unsigned char>(line[at + 1]) == 0x40
               ? 2
               : 0;
  };
  int32_t shown = 0;
  std::string word, before;
  for (size_t at = 0; at < line.size();) {
    if (size_t blank = blankAt(at)) {
      at += blank;
      continue;
    }
    size_t stop = at;
    while (stop < line.size() && !blankAt(stop)) stop += CharBytes(line.c_str() + stop, false);
    word.assign(line, at, stop - at);
    // The word's x comes from the width of everything before it, blanks and hidden words included,
    // so leaving one word out does not move the others.
    before.assign(line, 0, at);
    const float wx = static_cast<float>(x + (at ? platform::TextWidth(face, size, before.c_str()) : 0));
    const MsgWindowBox box{wx, static_cast<float>(y),
                           wx + static_cast<float>(platform::TextWidth(face, size, word.c_str())) + shadow,
                           static_cast<float>(y + size) + shadow};
    bool covered = false;
    for (int32_t i = 0; i < coverCount_ && !covered; ++i) covered = covers_[i].Meets(box);
    if (!covered) {
      ++shown;
      if (draw) DrawMsgWindowText(static_cast<int32_t>(wx), y, word.c_str(), textShadow_);
    }
    at = stop;
  }
  return shown;
}

// A highlight whose row lies wholly under a window over it would light nothing.
bool CMsgWindow::CursorRowHidden(float x, int32_t y) const {
  // Works on the text as revealed so far. The composed text begins at topRow_, so the cursor's row
  // is found by skipping cursor_ - topRow_ line breaks.
  if (coverCount_ == 0 || cursor_ < topRow_) return false;
  char shown[kMsgTextSize + 2];
  ComposeText(shown, sizeof shown, text_);
  const char* p = shown;
  for (int32_t row = topRow_; row < cursor_ && *p; ++row) {
    while (*p && *p != '\n') p += CharBytes(p, true);
    if (*p) ++p;
  }
  const char* end = p;
  while (*end && *end != '\n') end += CharBytes(end, true);
  const std::string line(p, static_cast<size_t>(end - p));
  const int32_t pitch = fontHeight_ + lineGap_;
  return !line.empty() &&
         DrawUncoveredWords(line, static_cast<int32_t>(x), y + (cursor_ - topRow_) * pitch, false) == 0;
}

void CMsgWindow::DrawUncovered(int32_t x, int32_t y, const char* text) {
  const int32_t pitch = g_Graphics.GetFontSize() + g_Graphics.SetLineGap(-1);
  std::string line;
  for (int32_t row = 0;; ++row) {
    const char* end = text;
    while (*end && *end != '\n') end += CharBytes(end, true);
    line.assign(text, static_cast<size_t>(end - text));
    DrawUncoveredWords(line, x, y + row * pitch, true);
    if (!*end) break;
    text = end + 1;
  }
}

namespace {

// A framed box is opened over other boxes (a menu over the menu it came from, a message over a
// menu): its face must hide what lies under it, or two texts are read on top of each other.
// Only the battle's captions and banners (styles 8 to 12) stay faint over the battle.
constexpr float kBoxFaceAlpha = 255;

// The clamp keeps an alpha outside 0 to 255 from wrapping round when it is shifted into the top
// byte.
uint32_t Argb(uint32_t rgb, float alpha) {
  int32_t a = static_cast<int32_t>(alpha);
  a = std::clamp(a, 0, 255);
  return (static_cast<uint32_t>(a) << 24) | (rgb & 0xFFFFFF);
}

// One skin cell: the rect of the skin picture, its alignment and scale, the tint with the alpha,
// and where it goes.
void DrawSkinCell(CTexture* skin, uint32_t tint, float l, float t, float r, float b, uint32_t align, float sx, float sy,
                  float alpha, float x, float y) {
  MsgWindowCell c;
  c.texture = skin;
  c.left = static_cast<int32_t>(l);
  c.top = static_cast<int32_t>(t);
  c.right = static_cast<int32_t>(r);
  c.bottom = static_cast<int32_t>(b);
  c.align = align;
  c.sx = sx;
  c.sy = sy;
  c.colour = Argb(tint, alpha);
  c.x = x;
  c.y = y;
  DrawMsgWindowCell(c);
}

}  // namespace

void CMsgWindow::Draw(float x, float y, int32_t extra) {
  (void)extra;
  if (!IsVisible()) return;
  Vector3 pos = GetPosition(), scale = GetScale();
  const float sx = scale.x, sy = scale.y;
  const float W = static_cast<float>(width_), H = static_cast<float>(height_);
  // The anchor shrinks with the scale, so the anchored point stays put while the window unfolds. A
  // window 200 wide, anchored at its centre and at half scale, starts 50 left of its position and
  // is 100 wide.
  const float x0 = pos.x + x - anchor_.x * sx, y0 = pos.y + y - anchor_.y * sy;
  CTexture* skin = skin_ ? skin_ : GetSpriteTexture();
  const bool caption = style_ >= 9 && style_ <= 12;
  const uint32_t tint = (style_ >= 8 && style_ <= 12) ? tint_ : 0xFFFFFF;

  auto cell = [&](float l, float t, float r, float b, uint32_t align, float csx, float csy, float alpha, float cx,
                  float cy) { DrawSkinCell(skin, tint, l, t, r, b, align, csx, csy, alpha, cx, cy); };

  // Background.
  switch (style_) {
    case 0:
    case 1:
    case 2:
    case 4:
    // The cell's size follows the window at scale 1: more of the skin picture is uncovered as the
    // window grows, instead of the picture being stretched.
    case 5: cell(0, 0, W * sx, H * sy, 5, 1, 1, kBoxFaceAlpha, x0, y0); break;
    case 3:
      cell(8, 8, 24, 24, 0, std::max((W * sx - 8) / 16, 0.0f), std::max((H * sy - 8) / 16, 0.0f), 255, x0 + W * sx / 2,
           y0 + H * sy / 2);
      break;
    case 8: cell(0, 128, 512, 256, 5, sx, sy, 24, x0, y0); break;
    default:
      if (caption && captionMode_ == 0) {
        cell(0, 0, 128 * sx, -32 * sy, 5, 1, 1, 32, x0, y0);
        cell(0, 0, W * sx, H * sy, 5, 1, 1, 32, x0, y0);
      }
      break;
  }

  DrawFrame(x0, y0, W, H, sx, sy);

  if (openState_ != kMsgOpen) return;
  if (attached_) {
    // The list ends with a null pointer. It is drawn before the text checks, so a window without
    // text still shows its attached objects.
    for (CObject3D** s = attached_; *s; ++s) DrawMsgWindowAttached(*s, pos.x + x, pos.y + y, pos.z);
  }
  if (!text_[0]) return;
  // A callback takes the place of the built-in text drawing and gets the inner corner, margins
  // included.
  if (callback_) {
    callback_(this, static_cast<int32_t>(x0 + xMargin_), static_cast<int32_t>(y0 + yMargin_));
    return;
  }
  // The window's row spacing is its own: a text the screen draws after it advances by its height.
  const int32_t gap = g_Graphics.SetLineGap(-1);
  DrawBody(x0, y0, W, sy);
  g_Graphics.SetLineGap(gap);
}

void CMsgWindow::DrawFrame(float x0, float y0, float W, float H, float sx, float sy) {
  CTexture* skin = skin_ ? skin_ : GetSpriteTexture();
  const float ws = W * sx, hs = H * sy;
  // Below 16 pixels the 16-pixel corners shrink with the window: at a width of 8, cx is 0.5 and a
  // corner is 8 wide.
  const float cx = ws < 16 ? ws / 16 : 1, cy = hs < 16 ? hs / 16 : 1;
  const float right = x0 + ws, bottom = y0 + hs, midX = x0 + ws / 2, midY = y0 + hs / 2;
  const uint32_t tint = (style_ >= 8 && style_ <= 12) ? tint_ : 0xFFFFFF;
  auto cell = [&](float l, float t, float r, float b, uint32_t align, float csx, float csy, float alpha, float px,
                  float py) { DrawSkinCell(skin, tint, l, t, r, b, align, csx, csy, alpha, px, py); };
  // Edges never turn inside out in a window smaller than its corners.
  const float edgeX = std::max((W - 32) * sx / 14, 0.0f), edgeY = std::max((H - 32) * sy / 14, 0.0f);

  if (style_ >= 1 && style_ <= 4) {
    // Style 4 has two sets of corner brackets in the skin; the focused set lies 32 pixels to the
    // right of the other.
    const bool focus = style_ == 4 && HasFocus();
    const float leftU = style_ == 4 ? (focus ? 32 : 0) : 0;
    const float rightU = style_ == 4 ? (focus ? 48 : 16) : 16;
    const float bottomLeftU = style_ == 4 ? leftU : 0, bottomLeftV = style_ == 4 ? 0 : 16;
    const float bottomRightU = style_ == 4 ? rightU : 16, bottomRightV = style_ == 4 ? 0 : 16;
    cell(leftU, 0, leftU + 16, 16, 5, cx, cy, 255, x0, y0);
    cell(rightU, 0, rightU + 16, 16, 6, cx, cy, 255, right, y0);
    cell(bottomLeftU, bottomLeftV, bottomLeftU + 16, bottomLeftV + 16, 9, cx, cy, 255, x0, bottom);
    cell(bottomRightU, bottomRightV, bottomRightU + 16, bottomRightV + 16, 10, cx, cy, 255, right, bottom);
    cell(1, 32, 15, 48, 4, edgeX, cy, 255, midX, y0);
    cell(17, 48, 31, 64, 8, edgeX, cy, 255, midX, bottom);
    cell(16, 33, 32, 47, 2, cx, edgeY, 255, right, midY);
    cell(0, 49, 16, 63, 1, cx, edgeY, 255, x0, midY);
    if (style_ == 4 && type_ == kMsgTypeMenu && visibleRows_ > 0 && lineCount_ > visibleRows_) {
      cell(0, 96, 16, 112, 2, cx, std::max((H - 32) * sy / 16, 0.0f), 255, right, midY);
      // An arrow uses the cell at 48 while there are rows to scroll to in its direction, and the
      // one at 0 at the end of the list.
      const float upU = topRow_ != 0 ? 48 : 0;
      cell(upU, 64, upU + 16, 80, 6, cx, cy, 255, right, y0 + 16);
      const float downU = topRow_ + visibleRows_ < lineCount_ ? 48 : 0;
      cell(downU, 80, downU + 16, 96, 10, cx, cy, 255, right, bottom - 16);
      // The divisor is at least 1, since this branch needs more lines than visible rows. With a
      // height of 164, 12 lines and 5 visible, the thumb travels 88 pixels, from y0 + 30 at
      // topRow_ 0 to y0 + 118 at topRow_ 7.
      const float thumbY =
          y0 + 30 + (hs - 76) * static_cast<float>(topRow_) / static_cast<float>(lineCount_ - visibleRows_);
      cell(16, 64, 32, 80, 6, cx, cy, 255, right, thumbY);
    }
  } else if (style_ == 5) {
    const float sideY = std::max((H - 30) * sy / 14, 0.0f);
    cell(32, 32, 48, 48, 5, cx, cy, 255, x0, y0);
    cell(32, 32, 48, 48, 6, cx, cy, 255, right, y0);
    cell(48, 32, 64, 48, 9, cx, cy, 255, x0, bottom);
    cell(48, 32, 64, 48, 10, cx, cy, 255, right, bottom);
    cell(16, 33, 32, 47, 2, cx, sideY, 255, right, midY);
    cell(0, 49, 16, 63, 1, cx, sideY, 255, x0, midY);
  } else if (style_ == 8) {
    cell(0, 0, 512, 128, 5, sx, sy, 64, x0, y0);
  } else if (style_ >= 9 && style_ <= 12 && captionMode_ <= 1) {
    cell(0, 0, 128, 32, 9, sx, 1.25f * sy, sy * 255, x0, y0);
  }
}

// The same rectangle Draw uses when its x and y are 0, at the current scale, so it grows and
// shrinks with the animation.
MsgWindowBox CMsgWindow::GetBox() const {
  const Vector3 pos = GetPosition(), scale = GetScale();
  MsgWindowBox b;
  b.x0 = pos.x - anchor_.x * scale.x;
  b.y0 = pos.y - anchor_.y * scale.y;
  b.x1 = b.x0 + static_cast<float>(width_) * scale.x;
  b.y1 = b.y0 + static_cast<float>(height_) * scale.y;
  return b;
}

int32_t CMsgWindow::TextMarginX() const { return style_ == 4 ? std::max(xMargin_, kBracketClearance) : xMargin_; }

// Finds the largest size, starting from the wanted one, at which all lines fit the room, and keeps
// it until fitSize_ is zeroed. It also sets fitCut_ and fitRoom_ for DrawText.
int32_t CMsgWindow::GetTextSize() const {
  if (fitSize_ > 0) return fitSize_;
  fitCut_ = false;
  int32_t size = textSize_ > 0 ? std::min(textSize_, fontHeight_) : fontHeight_;
  // For a font of 20 the floor is 10; for one of 12 it is kSmallestFit, 8, rather than 6.
  const int32_t smallest = std::max(kSmallestFit, fontHeight_ / 2);
  if (style_ >= 0 && style_ <= 5 && size > smallest) {
    // The room between the margins and the side lines of style 5, or up to 2 short of the scroll
    // track of a menu with hidden rows; or what the owner gives.
    int32_t room = width_ - 2 * TextMarginX();
    if (style_ == 5) room -= 32;
    if (style_ == 4 && type_ == kMsgTypeMenu && visibleRows_ > 0 && lineCount_ > visibleRows_)
      room = width_ - TextMarginX() - 18;
    if (textRoom_ > 0) room = std::min(room, textRoom_);
    std::string line;
    // widest_ is measured along with the text but never drawn here, so it can hold the size down
    // for a line that is not in the text at present.
    for (const char* text : {static_cast<const char*>(text_), widest_.c_str()}) {
      for (const char* p = text; *p;) {
        const char* end = p;
        while (*end && *end != '\n') end += CharBytes(end, true);
        line.assign(p, static_cast<size_t>(end - p));
        // The size carries over from line to line and only falls, so lines that fitted earlier
        // need no second look.
        int32_t width = line.empty() ? 0 : platform::TextWidth(fontFace_, size, line.c_str());
        while (size > smallest && width > room) width = platform::TextWidth(fontFace_, --size, line.c_str());
        // Still too wide at the smallest size: DrawText then has to cut the lines.
        fitCut_ = fitCut_ || width > room;
        p = *end ? end + 1 : end;
      }
    }
    fitRoom_ = room;
  }
  // At least 1, because 0 would read as not measured yet.
  fitSize_ = std::max(size, 1);
  return fitSize_;
}

void CMsgWindow::DrawBody(float x0, float y0, float W, float sy) {
  if (style_ >= 0 && style_ <= 5) {
    const int32_t margin = TextMarginX();
    float tx = x0 + margin, ty = y0 + yMargin_;
    if (style_ == 4) ty += 16;
    if (style_ == 5) tx += 16;
    const bool focus = (flags_ & kMsgFocus) != 0;
    const bool bright = focus || type_ == kMsgTypeText;
    // A text made smaller to fit keeps the rows' pitch, each line in the middle of its row.
    const int32_t size = GetTextSize();
    g_Graphics.SetFont(fontFace_, size, bright ? 0xFFFFFF : 0xBBBBBB);
    // What the font loses in size the gap gains: a font of 20 with a gap of 4, fitted to 16, gets
    // a gap of 8, and the rows stay 24 apart, in step with the highlight.
    g_Graphics.SetLineGap(lineGap_ + fontHeight_ - size);
    const int32_t textY = static_cast<int32_t>(ty) + (fontHeight_ - size) / 2;
    if (type_ == kMsgTypeMenu && cursorPicture_ && cursorPicture_->IsLoaded() && !CursorRowHidden(tx, textY)) {
      const bool allRows = visibleRows_ <= 0 || lineCount_ <= visibleRows_;
      // When rows are hidden the bar stops short of the scroll track. With W 200 and a margin of 8
      // it is 186 wide, or 170 beside the track.
      const float barW = W - 2 * margin + (allRows ? 2 : -14), barH = static_cast<float>(fontHeight_ + 2);
      MsgWindowCell bar;
      bar.texture = cursorPicture_;
      bar.right = cursorPicture_->GetWidth();
      bar.bottom = cursorPicture_->GetHeight();
      bar.align = 5;
      bar.sx = barW / static_cast<float>(bar.right);
      bar.sy = barH / static_cast<float>(bar.bottom);
      bar.x = tx - 1;
      bar.y = ty + static_cast<float>((cursor_ - topRow_) * (fontHeight_ + lineGap_)) - 1;
      // The bar is drawn twice, before the text so that it lies beneath it: first half-transparent
      // black to darken the row, then the tinted highlight.
      bar.colour = Argb(0x000000, 128);
      bar.plainBlend = true;
      DrawMsgWindowCell(bar);
      // With the focus the alpha swings between 120 and 160, one cycle taking about 44 frames (2π
      // * 7); without it the bar is steady at 100.
      float alpha = focus ? 140 + 20 * std::sin(static_cast<float>(frameCounter_) * 0.14285715f) : 100;
      bar.colour = Argb(0xC0C0FF, alpha);
      bar.plainBlend = false;
      DrawMsgWindowCell(bar);
    }
    textShadow_ = bright;
    DrawText(static_cast<int32_t>(tx), textY, text_);
    // Back to the default, because the caption styles draw through DrawText too and do not set the
    // shadow themselves.
    textShadow_ = true;
    return;
  }
  if (style_ < 8 || style_ > 12) return;
  const bool caption = style_ >= 9;
  g_Graphics.SetLineGap(lineGap_);
  // For styles 9 to 12, captionMode_ 0 shows title and text, 1 the title alone, 2 and above
  // neither; style 8 ignores it.
  if (!caption || captionMode_ < 2) {
    g_Graphics.SetFont(fontFace_, 18, textColour_);
    // A caption's title sits above the box and its text at the top inside; in style 8 the title is
    // inside and the text 38 pixels below it.
    float ty = caption ? y0 + 8 - 38 * sy : y0 + 8;
    g_Graphics.DrawText(static_cast<int32_t>(x0 + 10), static_cast<int32_t>(ty), title_);
  }
  if (!caption || captionMode_ == 0) {
    g_Graphics.SetFont(fontFace_, 20, textColour_);
    float ty = caption ? y0 + 8 : y0 + 8 + 38 * sy;
    DrawText(static_cast<int32_t>(x0 + 10), static_cast<int32_t>(ty), text_);
  }
}
