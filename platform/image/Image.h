#pragma once
// Pictures: BMP (our own decoder) and JPEG (libjpeg-turbo) into ARGB pixels, and the steps
// that turn a picture into texture levels: colour key, bilinear scaling, box-filtered mip
// chain, conversion to R5G6B5.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuDevice.h"

namespace platform {

// Largest width or height a picture may have.
constexpr int32_t kMaxImageSize = 8192;

// Decodes a BMP (1, 4, 8, 24 or 32 bits, uncompressed or 32-bit bit fields, bottom-up or
// top-down) or a baseline or progressive JPEG into format 21 with opaque alpha. False for
// anything else, for truncated data and for sizes outside 1 to kMaxImageSize.
bool DecodeImage(const uint8_t* data, size_t size, PixelImage& out);
bool DecodeBmp(const uint8_t* data, size_t size, PixelImage& out);
bool DecodeJpeg(const uint8_t* data, size_t size, PixelImage& out);

// Pixels equal to the key (ARGB, alpha included) become transparent black.
void ApplyColourKey(PixelImage& image, uint32_t key);
// Scales an ARGB picture to the size: bilinear, or nearest pixel with point.
PixelImage ScaleImage(const PixelImage& src, int32_t width, int32_t height, bool point = false);
// Levels down to 1 x 1, each a 2 x 2 box filter of the one above (format 21 or 22).
std::vector<PixelImage> BuildMipChain(const PixelImage& top);
// R5G6B5 words from ARGB (alpha dropped: the format has none, so every pixel is opaque).
PixelImage ToR5G6B5(const PixelImage& argb);

struct TextureBuild {
  int32_t width = 0, height = 0;  // 0 keeps the picture's size
  bool fullMipChain = false;
  uint32_t format = kFmtA8R8G8B8;  // 21, 22 or 23
  bool useColourKey = false;
  uint32_t colourKey = 0;
  bool pointFilter = false;
};
// The texture levels of a picture: decoded, keyed, scaled, filtered and converted.
bool BuildTextureLevels(const uint8_t* data, size_t size, const TextureBuild& build, std::vector<PixelImage>& levels);

}  // namespace platform
