#pragma once
// The small "loading" picture in the bottom-right corner of the screen, shown while a part
// loads or a mission starts. It slides up into view as its alpha rises.
#include <cstdint>

#include "engine/graphics/Texture.h"

class CLoadingPicture {
 public:
  // "loading.bmp" from the global archive; 1 or 0.
  int32_t Load();
  // Alpha is held to 0..255. Draws nothing before the picture is loaded.
  void Draw(int32_t alpha);
  void Release() { texture_.Release(); }
  CTexture& GetTexture() { return texture_; }

 private:
  CTexture texture_;
};

extern CLoadingPicture g_LoadingPicture;
