#include "engine/graphics/Graphics.h"

CGraphics g_Graphics;

int32_t CGraphics::SetInScene(int32_t flag) {
  inScene_ = flag;
  return 0;
}

void CGraphics::SetFont(const char*, int32_t, uint32_t) {}

int32_t CGraphics::DrawText(int32_t, int32_t, const char* text) { return text && *text ? 1 : 0; }

int32_t CGraphics::GetFps(int32_t* out) {
  if (out) *out = 0;
  return 0;
}

int32_t CGraphics::Present() { return 0; }
