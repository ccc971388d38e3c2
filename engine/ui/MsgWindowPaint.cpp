/*
 * Paints cells through one shared scene node and writes text through the graphics object or
 * directly to the device. A cell call sets up the node's sprite, rect, alignment, scale, colour
 * and position before drawing, so nothing from the previous cell shows through. Texture flags
 * changed for a plain blend last for that one draw.
 */
#include "engine/ui/MsgWindowPaint.h"

#include <string>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "platform/text/Text.h"

namespace {

// Every cell of every window is drawn through this one node, so a window's own node keeps
// its position and its opening scale.
CObject3D& CellNode() {
  static CObject3D node;
  return node;
}

}  // namespace

void DrawMsgWindowCell(const MsgWindowCell& c) {
  if (!c.texture || !c.texture->IsLoaded()) return;
  CObject3D& n = CellNode();
  n.SetSprite(c.texture);
  n.SetSpriteRect(c.left, c.top, c.right, c.bottom);
  n.AlignSprite(nullptr, c.align);
  n.SetScale(c.sx, c.sy, 1);
  // Splits the packed colour, alpha in the top byte: 0x80FF4020 is passed as 255, 64, 32, 128.
  n.SetColor((c.colour >> 16) & 0xFF, (c.colour >> 8) & 0xFF, c.colour & 0xFF, c.colour >> 24);
  n.SetPosition(c.x, c.y, 0);
  const uint32_t flags = c.texture->GetFlags();
  if (c.plainBlend) c.texture->SetFlags(flags & ~kTexBlendAdd);
  n.Draw();
  // The texture may be used by other cells, so its own blend flags go back at once.
  c.texture->SetFlags(flags);
  // The node outlives this call; dropping the sprite keeps it from holding a texture that may be
  // released later.
  n.SetSprite(nullptr);
}

void DrawMsgWindowAttached(CObject3D* sprite, float x, float y, float z) {
  if (sprite) sprite->DrawAt(x, y, z);
}

void DrawMsgWindowText(int32_t x, int32_t y, const char* text, bool shadow) {
  if (shadow) {
    g_Graphics.DrawText(x, y, text);
    return;
  }
  if (!text || !*text) return;
  g_Graphics.SetInScene(0);
  platform::GpuDevice* device = g_Graphics.GetDevice();
  if (!device) return;
  // The same layout as the graphics object's text, without its shadow pass.
  const int64_t W = device->BackBufferWidth(), H = device->BackBufferHeight();
  const int64_t size = g_Graphics.GetFontSize(), gap = g_Graphics.SetLineGap(-1);
  // At 1280 x 720 the 4:3 area is 960 wide, so x 0 starts at pixel 160.
  int64_t px = (W - 4 * H / 3) / 2 + H * x / 480;
  int64_t py = H * y / 480;
  int32_t h = platform::ClampFontHeight(static_cast<int32_t>(H * size / 480));
  std::string all(text);
  size_t start = 0;
  for (int64_t n = 0;; ++n) {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) {
      platform::TextDraw t;
      t.face = g_Graphics.GetFontFace();
      t.height = h;
      // The pointer is into this pass's line string, so it is good only until the end of the pass.
      t.text = line.c_str();
      t.x = static_cast<int32_t>(px);
      t.y = static_cast<int32_t>(py + (gap + size) * H * n / 480);
      t.colour = g_Graphics.GetTextColour() | 0xFF000000u;
      device->DrawText(t);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}
