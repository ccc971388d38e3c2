#pragma once
// Pictures the builder draws: 24-bit colour canvases, a few drawing tools and the two
// encodings the texture loader reads (BMP and baseline JPEG).
#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

// Colours are 0xRRGGBB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Picture() = default;
  Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  uint32_t Get(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = c;
  }
  void Blend(int x, int y, uint32_t c, float a);
  void FillRect(int x0, int y0, int x1, int y1, uint32_t c);  // [x0, x1) x [y0, y1)
  void FrameRect(int x0, int y0, int x1, int y1, uint32_t c, int thickness = 1);
  void Line(float x0, float y0, float x1, float y1, uint32_t c, float thickness = 1.0f);
  void Disc(float cx, float cy, float r, uint32_t c);
  void Ring(float cx, float cy, float r, float thickness, uint32_t c);
  void VerticalGradient(int x0, int y0, int x1, int y1, uint32_t top, uint32_t bottom);
  // ASCII text in a 5 x 7 cell font, each font pixel drawn as a scale x scale block; returns the width.
  int Text(int x, int y, const std::string& text, uint32_t c, int scale = 1);
  static int TextWidth(const std::string& text, int scale = 1) { return static_cast<int>(text.size()) * 6 * scale; }
  void TextCentred(int cx, int y, const std::string& text, uint32_t c, int scale = 1) {
    Text(cx - TextWidth(text, scale) / 2, y, text, c, scale);
  }
};

uint32_t Rgb(int r, int g, int b);
uint32_t Mix(uint32_t a, uint32_t b, float t);
uint32_t Scale(uint32_t c, float f);

// Smooth value noise in 0..1, tileable with the given period (in lattice cells).
float Noise2(float x, float y, uint32_t seed, int period);
float Fractal(float x, float y, uint32_t seed, int octaves, int period);

std::vector<uint8_t> EncodeBmp(const Picture& p);
std::vector<uint8_t> EncodeJpeg(const Picture& p, int quality);

}  // namespace databuilder
