/*
 * Holds a window node's visibility, placement and sprite as plain values, and paints skin cells
 * and text straight through the graphics object. The painting functions work from their arguments
 * alone and never read a node, so the two halves share no state. A cell becomes a textured quad
 * placed by a matrix; unshadowed text is split into lines that go to the device one by one.
 */
#include "engine/ui/MsgWindowNode.h"

#include <string>

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "platform/text/Text.h"

using platform::Matrix;
using platform::Vector3;

void CMsgWindowNode::Reset() {
  sprite_ = nullptr;
  visible_ = 0;
  position_ = {0, 0, 0};
  scale_ = {1, 1, 1};
  pivot_ = {0, 0, 0};
}

int32_t CMsgWindowNode::SetVisible(int32_t visible) {
  int32_t old = visible_;
  visible_ = visible;
  return old;
}

Vector3 CMsgWindowNode::GetPosition(Vector3* out) const {
  if (out) *out = position_;
  return position_;
}

Vector3 CMsgWindowNode::GetScale(Vector3* out) const {
  if (out) *out = scale_;
  return scale_;
}

// Clearing the sprite leaves the visibility as it was, so hiding the node takes a separate
// SetVisible call.
int32_t CMsgWindowNode::SetSprite(CTexture* texture) {
  sprite_ = texture;
  if (!texture) return 0;
  visible_ = 1;
  return 1;
}

// Right wins over left and bottom over top when both bits are given. A 64 x 32 sprite gives (32,
// 16) for flags 0 and (64, 32) for 2 | 8. Without a sprite the result is zero and the stored pivot
// stays.
Vector3 CMsgWindowNode::AlignSprite(Vector3* out, uint32_t flags) {
  Vector3 p{0, 0, 0};
  if (sprite_) {
    float w = static_cast<float>(sprite_->GetWidth()), h = static_cast<float>(sprite_->GetHeight());
    p.x = (flags & 2) ? w : (flags & 1) ? 0 : w / 2;
    p.y = (flags & 8) ? h : (flags & 4) ? 0 : h / 2;
    pivot_ = p;
  }
  if (out) *out = p;
  return p;
}

void DrawMsgWindowCell(const MsgWindowCell& c) {
  if (!c.texture || !c.texture->IsLoaded() || !g_Graphics.GetDevice()) return;
  float tw = static_cast<float>(c.texture->GetWidth()), th = static_cast<float>(c.texture->GetHeight());
  float uL = c.left / tw, uR = c.right / tw, vT = c.top / th, vB = c.bottom / th;
  float w = c.right - c.left, h = c.bottom - c.top;
  SpriteVertex v[4] = {{0, 0, 0, c.colour, uL, vT},
                       {w, 0, 0, c.colour, uR, vT},
                       {w, h, 0, c.colour, uR, vB},
                       {0, h, 0, c.colour, uL, vB}};
  float px = (c.align & 2) ? w : (c.align & 1) ? 0 : w / 2;
  float py = (c.align & 8) ? h : (c.align & 4) ? 0 : h / 2;
  Matrix pivot, scale, move, world;
  platform::MatrixTranslation(&pivot, -px, -py, 0);
  platform::MatrixScaling(&scale, c.sx, c.sy, 1);
  platform::MatrixTranslation(&move, c.x, c.y, 0);
  // Pivot, then scale, then move: the aligned point lands on (x, y) at any scale. A centred cell
  // 16 wide with sx 2 at x 100 spans 84 to 116.
  platform::MatrixMultiply(&world, &pivot, &scale);
  platform::MatrixMultiply(&world, &world, &move);
  g_Graphics.SetRenderMode(2);
  uint32_t flags = c.texture->GetFlags();
  if (c.plainBlend) c.texture->SetFlags(flags & ~kTexBlendAdd);
  c.texture->DrawVertices(nullptr, &world, v, 0);
  c.texture->SetFlags(flags);
}

void DrawMsgWindowAttached(CObject3D* sprite, float x, float y, float z) {
  // Attached sprites are scene nodes; they draw once the node type is part of the engine.
  (void)sprite;
  (void)x;
  (void)y;
  (void)z;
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
  // Centres a 4:3 area on the back buffer. At 1920 x 1080 the left margin is 240, so x 320 lands
  // on 240 + 720 = 960.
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
