#pragma once
// What a message window needs of a scene node, kept in one place: the window's own node
// (visibility, position, scale, its sprite), the skin cells it paints as 2D sprites and the
// sprites attached to it.
#include <cstdint>

#include "platform/math/Math.h"

class CTexture;
class CObject3D;

// The node a window is built on. A window whose node is hidden is free.
class CMsgWindowNode {
 public:
  CMsgWindowNode() { Reset(); }

  void Reset();
  int32_t SetVisible(int32_t visible);
  int32_t IsVisible() const { return visible_; }
  void SetPosition(float x, float y, float z) { position_ = {x, y, z}; }
  platform::Vector3 GetPosition(platform::Vector3* out = nullptr) const;
  void SetScale(float x, float y, float z) { scale_ = {x, y, z}; }
  platform::Vector3 GetScale(platform::Vector3* out = nullptr) const;
  void SetPivot(float x, float y, float z) { pivot_ = {x, y, z}; }
  platform::Vector3 GetPivot() const { return pivot_; }
  // Null stores null and returns 0; a texture makes the node visible, 1.
  int32_t SetSprite(CTexture* texture);
  CTexture* GetSpriteTexture() const { return sprite_; }
  // Pivot from the whole sprite (flags 1 left, 2 right, 4 top, 8 bottom; 0 centred).
  platform::Vector3 AlignSprite(platform::Vector3* out, uint32_t flags);

 private:
  CTexture* sprite_ = nullptr;
  int32_t visible_ = 0;
  platform::Vector3 position_{}, scale_{1, 1, 1}, pivot_{};
};

// One skin cell on the virtual screen: the pixel rect of the texture, aligned on the point
// (x, y) by the flags, scaled about that point.
struct MsgWindowCell {
  CTexture* texture = nullptr;
  float left = 0, top = 0, right = 0, bottom = 0;
  uint32_t align = 0;
  float sx = 1, sy = 1;
  uint32_t colour = 0xFFFFFFFF;
  float x = 0, y = 0;
  // Draws with the normal alpha blend even when the texture loads as additive.
  bool plainBlend = false;
};
void DrawMsgWindowCell(const MsgWindowCell& cell);

// An attached sprite drawn moved to the window's position.
void DrawMsgWindowAttached(CObject3D* sprite, float x, float y, float z);

// Text in the graphics object's current font; without shadow only the coloured pass is drawn.
void DrawMsgWindowText(int32_t x, int32_t y, const char* text, bool shadow);
