#pragma once
// How a message window paints: the skin cells as 2D sprites, the sprites attached to it and
// its text, with or without the shadow.
#include <cstdint>

class CTexture;
class CObject3D;

// One skin cell on the virtual screen: the pixel rect of the texture, aligned on the point
// (x, y) by the sprite alignment flags, scaled about that point.
struct MsgWindowCell {
  CTexture* texture = nullptr;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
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
