// Pictures from the archive and from files: the size probe and the BMP and JPEG decoders.
#include <cstddef>
#include <cstdint>

#include "engine/graphics/Texture.h"
#include "platform/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t w = 0, h = 0;
  ProbeImageSize(data, size, &w, &h);
  platform::PixelImage img;
  if (platform::DecodeImage(data, size, img) && img.width <= 256 && img.height <= 256) {
    platform::TextureBuild b;
    b.width = img.width / 2 + 1;
    b.height = img.height / 2 + 1;
    b.fullMipChain = true;
    b.useColourKey = true;
    b.colourKey = 0xFF000000;
    std::vector<platform::PixelImage> levels;
    platform::BuildTextureLevels(data, size, b, levels);
  }
  return 0;
}
