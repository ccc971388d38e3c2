#pragma once
// The graphics object. Only the calls the frame step makes exist so far; the device, render
// states, camera and text come with the graphics service itself.
#include <cstdint>

class CGraphics {
 public:
  // Begins the scene when the flag goes from 0 to 1 and ends it from 1 to 0. Result 0.
  int32_t SetInScene(int32_t flag);
  // Stores the face (when not null), the size (when >= 0) and the colour.
  void SetFont(const char* face, int32_t size, uint32_t colour);
  // 1 drawn, 0 for a null or empty text.
  int32_t DrawText(int32_t x, int32_t y, const char* text);
  int32_t GetFps(int32_t* out = nullptr);
  int32_t Present();

 private:
  int32_t inScene_ = 1;
};

extern CGraphics g_Graphics;
