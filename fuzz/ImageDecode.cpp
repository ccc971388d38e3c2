// Pictures from the archive and from files: the size probe, the BMP and JPEG decoders, and the
// texture levels made from them in every format and reduction the game asks for.
#include <cstddef>
#include <cstdint>

#include "engine/graphics/Texture.h"
#include "platform/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t w = 0, h = 0;
  ProbeImageSize(data, size, &w, &h);
  platform::PixelImage img;
  if (!platform::DecodeImage(data, size, img) || img.width > 256 || img.height > 256) return 0;
  // ARGB with and without a colour key, X8R8G8B8 and R5G6B5; kept, halved or grown to other
  // sizes; bilinear or point-filtered; with a full mip chain or the top level alone.
  const uint32_t formats[] = {platform::kFmtA8R8G8B8, platform::kFmtX8R8G8B8, platform::kFmtR5G6B5};
  int variant = 0;
  for (uint32_t format : formats) {
    for (int reduce = 0; reduce < 3; ++reduce) {
      platform::TextureBuild b;
      b.format = format;
      b.width = reduce == 0 ? 0 : reduce == 1 ? img.width / 2 + 1 : img.width * 2 + 3;
      b.height = reduce == 0 ? 0 : reduce == 1 ? img.height / 2 + 1 : img.height / 3 + 1;
      b.pointFilter = (variant & 1) != 0;
      b.fullMipChain = (variant & 2) != 0;
      b.useColourKey = format == platform::kFmtA8R8G8B8 && reduce != 1;
      b.colourKey = 0xFF000000;
      std::vector<platform::PixelImage> levels;
      platform::BuildTextureLevels(data, size, b, levels);
      ++variant;
    }
  }
  return 0;
}
