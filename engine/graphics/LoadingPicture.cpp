#include "engine/graphics/LoadingPicture.h"

#include <algorithm>

#include "engine/Build.h"
#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Object3D.h"

// The viewer shows no loading picture.
#if !defined(VKE_VIEWER)
CLoadingPicture g_LoadingPicture;

int32_t CLoadingPicture::Load() { return texture_.Load(&g_DataLink, "loading.bmp", 0, 0); }

void CLoadingPicture::Draw(int32_t alpha) {
  if (!texture_.IsLoaded()) return;
  int32_t w = 0, h = 0;
  g_Graphics.GetScreenSize(&w, &h);
  const float aspect = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 4.0f / 3.0f;
  CObject3D node;
  node.SetSprite(&texture_);
  node.AlignSprite(nullptr, kAlignRight | kAlignBottom);
  alpha = std::clamp(alpha, 0, 255);
  node.SetColor(-1, -1, -1, alpha);
  node.SetScale(1.25f, 1, 1);
  // The bottom-right corner sits on the right edge of the screen whatever its shape.
  node.DrawAt(320 + 240 * aspect, static_cast<float>(480 + 128 - alpha / 2), 0);
}
#endif
