/*
 * Turns BMP and JPEG bytes into 32-bit images stored top row first, and builds the levels of a
 * texture from them. DecodeImage picks the decoder from the first two bytes. BuildTextureLevels
 * then applies the colour key, scales, fills alpha, halves down the mip chain and converts to 16
 * bits, in that order. The steps before the conversion read and write four bytes a pixel, which is
 * why it comes last. Unreadable input is reported by returning false.
 */
#include "platform/image/Image.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Built byte by byte, so the offset needs no alignment. The casts keep a top byte of 0x80 or more
// from being shifted into the sign bit of an int.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Assumes four bytes a pixel and coordinates inside the image; neither is checked here.
void PutPixel(PixelImage& img, int32_t x, int32_t y, uint32_t argb) {
  std::memcpy(&img.bytes[(static_cast<size_t>(y) * img.width + x) * 4], &argb, 4);
}
uint32_t GetPixel(const PixelImage& img, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, &img.bytes[(static_cast<size_t>(y) * img.width + x) * 4], 4);
  return v;
}

// Takes 64-bit values so that a negated BMP height and the unsigned JPEG sizes compare correctly.
bool SizeOk(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= kMaxImageSize && h <= kMaxImageSize; }

// Shift and width of a channel mask, for bit-field BMPs.
void MaskShift(uint32_t mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  // A zero mask would keep the next loop running forever. It yields width 0, which Channel reads
  // as a channel value of 0.
  if (!mask) return;
  while (!(mask & 1)) {
    mask >>= 1;
    ++*shift;
  }
  // Only the lowest unbroken run of ones is counted. Mask 0x07E0 gives shift 5 and width 6.
  while (mask & 1) {
    mask >>= 1;
    ++*bits;
  }
}
uint32_t Channel(uint32_t v, int shift, int bits) {
  if (bits == 0) return 0;
  // A mask may be all 32 bits wide, and 1 << 32 is no number.
  const uint32_t all = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  uint32_t c = (v >> shift) & all;
  // Wide channels keep their top eight bits: a 10-bit 1023 becomes 255. Narrower ones are
  // stretched to 0..255 with rounding, so a 5-bit 16 becomes (16 * 255 + 15) / 31 = 132.
  if (bits >= 8) return c >> (bits - 8);
  return (c * 255 + all / 2) / all;
}

// mgr must stay the first member: JpegFail gets a pointer to it from libjpeg and casts that back
// to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's own handler ends the process; this one returns to the decoder with failure.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
// Warnings are dropped, so damaged data that libjpeg can recover from still decodes; only its
// fatal errors reach JpegFail.
void JpegSilent(j_common_ptr, int) {}
void JpegNoMessage(j_common_ptr) {}

}  // namespace

bool DecodeBmp(const uint8_t* d, size_t size, PixelImage& out) {
  // 26 bytes are the 14-byte file header and the smallest info header of 12. Later checks guard
  // what lies beyond, and out is not touched until all of them have passed.
  if (size < 26 || d[0] != 'B' || d[1] != 'M') return false;
  uint32_t offBits = U32(d + 10);
  uint32_t headerSize = U32(d + 14);
  int64_t width, height;
  uint32_t bits, compression = 0, colours = 0;
  size_t paletteAt = 14 + static_cast<size_t>(headerSize);
  size_t paletteEntry = 4;
  // The short header has 16-bit sizes and three-byte palette entries, without the fourth byte the
  // longer headers' palettes have.
  if (headerSize == 12) {
    width = U16(d + 18);
    height = static_cast<int16_t>(U16(d + 20));
    bits = U16(d + 24);
    paletteEntry = 3;
  } else {
    // The largest header there is has 124 bytes; anything past that, or past the file, is no BMP.
    if (headerSize < 40 || headerSize > 124 || size < 54 || 14 + static_cast<size_t>(headerSize) > size) return false;
    width = static_cast<int32_t>(U32(d + 18));
    height = static_cast<int32_t>(U32(d + 22));
    bits = U16(d + 28);
    compression = U32(d + 30);
    colours = U32(d + 46);
  }
  // A negative height means the top row is stored first. In 64 bits even the lowest 32-bit value
  // can be negated.
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SizeOk(width, height)) return false;

  uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (compression == 3) {
    if (bits != 32 && bits != 16) return false;
    size_t at = headerSize >= 52 ? 54 : paletteAt;  // masks inside a V4/V5 header, else after it
    if (at + 12 > size) return false;
    masks[0] = U32(d + at);
    masks[1] = U32(d + at + 4);
    masks[2] = U32(d + at + 8);
    if (headerSize < 52) paletteAt += 12;
  } else if (compression != 0) {
    return false;  // run-length and embedded formats are not read
  }
  // 16-bit pixels are read only when the file brings its own masks, since the default masks
  // describe 32-bit pixels.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32 && !(bits == 16 && compression == 3))
    return false;

  uint32_t palette[256] = {};
  if (bits <= 8) {
    // A count of 0 means a full palette, 16 entries at 4 bits, and larger counts are cut to that.
    // Entries the file does not supply stay 0.
    uint32_t n = colours ? colours : (1u << bits);
    if (n > (1u << bits)) n = 1u << bits;
    // The first test keeps the subtraction from wrapping below zero.
    if (paletteAt > size || (size - paletteAt) / paletteEntry < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = d + paletteAt + i * paletteEntry;
      palette[i] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    }
  }

  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits take 15 bytes but a stride of (120
  // + 31) / 32 * 4 = 16.
  uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  // Pixels that begin inside the headers would be read as both.
  const size_t headersEnd = 14 + static_cast<size_t>(headerSize) + (compression == 3 && headerSize < 52 ? 12 : 0);
  // This check bounds the reads of the pixel loop. The comparison of offBits with size has to come
  // before size - offBits, which would otherwise wrap.
  if (offBits < headersEnd || offBits > size || stride * static_cast<uint64_t>(height) > size - offBits) return false;

  int shifts[3], widths[3];
  for (int c = 0; c < 3; ++c) MaskShift(masks[c], &shifts[c], &widths[c]);

  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.format = kFmtA8R8G8B8;
  out.bytes.assign(static_cast<size_t>(width) * height * 4, 0);
  for (int32_t row = 0; row < out.height; ++row) {
    const uint8_t* src = d + offBits + stride * row;
    int32_t y = topDown ? row : out.height - 1 - row;
    for (int32_t x = 0; x < out.width; ++x) {
      uint32_t argb;
      switch (bits) {
        // The leftmost pixel sits in the highest bit: x = 10 reads bit 5 of byte 1. At 4 bits the
        // even x is the high half of the byte.
        case 1: argb = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: argb = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: argb = palette[src[x]]; break;
        case 24: argb = 0xFF000000u | (src[x * 3 + 2] << 16) | (src[x * 3 + 1] << 8) | src[x * 3]; break;
        default: {
          // The unmasked part of a pixel is ignored, so a stored alpha is lost and the result is
          // opaque.
          uint32_t v = bits == 16 ? U16(src + x * 2) : U32(src + x * 4);
          argb = 0xFF000000u | (Channel(v, shifts[0], widths[0]) << 16) | (Channel(v, shifts[1], widths[1]) << 8) |
                 Channel(v, shifts[2], widths[2]);
          break;
        }
      }
      PutPixel(out, x, y, argb);
    }
  }
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, PixelImage& out) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  // This fills in the whole set of handlers, so the three replacements have to follow it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegSilent;
  err.mgr.output_message = JpegNoMessage;
  // Locals that live across the jump are volatile or set before it.
  std::vector<uint8_t> row;
  // Returns 0 when first called; a libjpeg error later comes back here with 1. The output is
  // emptied because some rows may already have been written.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out = PixelImage{};
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !SizeOk(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Must stand between reading the header, which picks a default colour space, and the start of
  // decompression, which uses it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out.width = static_cast<int32_t>(cinfo.output_width);
  out.height = static_cast<int32_t>(cinfo.output_height);
  out.format = kFmtA8R8G8B8;
  out.bytes.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  row.resize(static_cast<size_t>(out.width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Read before jpeg_read_scanlines, which advances output_scanline.
    int32_t y = static_cast<int32_t>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int32_t x = 0; x < out.width; ++x)
      PutPixel(out, x, y, 0xFF000000u | (row[x * 3] << 16) | (row[x * 3 + 1] << 8) | row[x * 3 + 2]);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodeImage(const uint8_t* data, size_t size, PixelImage& out) {
  if (!data || size < 2) return false;
  if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out);
  if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, out);
  return false;
}

// All 32 bits are compared, alpha included. Decoded pixels have alpha 255, so key 0xFFFF00FF
// clears magenta while 0x00FF00FF matches nothing in them.
void ApplyColourKey(PixelImage& image, uint32_t key) {
  size_t n = image.bytes.size() / 4;
  for (size_t i = 0; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, &image.bytes[i * 4], 4);
    if (v == key) std::memset(&image.bytes[i * 4], 0, 4);
  }
}

// Width and height must be at least 1 and src must hold four bytes a pixel. An unchanged size
// returns a plain copy.
PixelImage ScaleImage(const PixelImage& src, int32_t width, int32_t height, bool point) {
  if (width == src.width && height == src.height) return src;
  PixelImage out;
  out.width = width;
  out.height = height;
  out.format = src.format;
  out.bytes.assign(static_cast<size_t>(width) * height * 4, 0);
  float sx = static_cast<float>(src.width) / width, sy = static_cast<float>(src.height) / height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (point) {
        // Takes the source pixel at the scaled position, so 4 pixels shrunk to 2 keep columns 0
        // and 2. The minimum guards the last column against float rounding.
        int32_t px = std::min(src.width - 1, static_cast<int32_t>(x * sx));
        int32_t py = std::min(src.height - 1, static_cast<int32_t>(y * sy));
        PutPixel(out, x, y, GetPixel(src, px, py));
        continue;
      }
      // Sample at the centre of the destination pixel, clamped at the edges.
      float fx = std::clamp((x + 0.5f) * sx - 0.5f, 0.0f, static_cast<float>(src.width - 1));
      float fy = std::clamp((y + 0.5f) * sy - 0.5f, 0.0f, static_cast<float>(src.height - 1));
      // Shrinking 4 pixels to 2, x = 0 gives 0.5 * 2 - 0.5 = 0.5, an equal mix of columns 0 and 1.
      // At the right and bottom edges the second neighbour repeats the first.
      int32_t x0 = static_cast<int32_t>(fx), y0 = static_cast<int32_t>(fy);
      int32_t x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
      float ax = fx - x0, ay = fy - y0;
      uint32_t p00 = GetPixel(src, x0, y0), p10 = GetPixel(src, x1, y0), p01 = GetPixel(src, x0, y1),
               p11 = GetPixel(src, x1, y1);
      uint32_t v = 0;
      // The four channels are blended separately, alpha among them, so pixels cleared by the
      // colour key fade into their neighbours.
      for (int c = 0; c < 32; c += 8) {
        float top = ((p00 >> c) & 0xFF) * (1 - ax) + ((p10 >> c) & 0xFF) * ax;
        float bottom = ((p01 >> c) & 0xFF) * (1 - ax) + ((p11 >> c) & 0xFF) * ax;
        uint32_t ch = static_cast<uint32_t>(top * (1 - ay) + bottom * ay + 0.5f);
        v |= std::min(ch, 255u) << c;
      }
      PutPixel(out, x, y, v);
    }
  }
  return out;
}

// Halves each side, never below 1, until both are 1: 8 by 2 gives 4 by 1, 2 by 1 and 1 by 1, four
// levels with the top.
std::vector<PixelImage> BuildMipChain(const PixelImage& top) {
  std::vector<PixelImage> levels{top};
  while (levels.back().width > 1 || levels.back().height > 1) {
    const PixelImage& a = levels.back();
    PixelImage b;
    b.width = std::max(1, a.width / 2);
    b.height = std::max(1, a.height / 2);
    b.format = a.format;
    b.bytes.assign(static_cast<size_t>(b.width) * b.height * 4, 0);
    for (int32_t y = 0; y < b.height; ++y) {
      for (int32_t x = 0; x < b.width; ++x) {
        // A side of length 1 is read twice. With an odd side the last column is left out: 5
        // columns become 2, made from columns 0 to 3.
        int32_t x0 = std::min(x * 2, a.width - 1), x1 = std::min(x * 2 + 1, a.width - 1);
        int32_t y0 = std::min(y * 2, a.height - 1), y1 = std::min(y * 2 + 1, a.height - 1);
        uint32_t p[4] = {GetPixel(a, x0, y0), GetPixel(a, x1, y0), GetPixel(a, x0, y1), GetPixel(a, x1, y1)};
        uint32_t v = 0;
        for (int c = 0; c < 32; c += 8) {
          // Starting at 2 rounds the average of four to nearest, so 1, 1, 0, 0 gives 1.
          uint32_t s = 2;
          for (uint32_t q : p) s += (q >> c) & 0xFF;
          v |= (s / 4) << c;
        }
        PutPixel(b, x, y, v);
      }
    }
    // The reference a points into levels and may dangle after this push, so it is fetched anew
    // each round.
    levels.push_back(std::move(b));
  }
  return levels;
}

PixelImage ToR5G6B5(const PixelImage& argb) {
  PixelImage out;
  out.width = argb.width;
  out.height = argb.height;
  out.format = kFmtR5G6B5;
  size_t n = static_cast<size_t>(argb.width) * argb.height;
  out.bytes.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, &argb.bytes[i * 4], 4);
    uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    // Scales with rounding, so 128 becomes (128 * 31 + 127) / 255 = 16 and 255 becomes 31 or 63.
    // Alpha is dropped.
    uint16_t w =
        static_cast<uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
    std::memcpy(&out.bytes[i * 2], &w, 2);
  }
  return out;
}

bool BuildTextureLevels(const uint8_t* data, size_t size, const TextureBuild& build, std::vector<PixelImage>& levels) {
  PixelImage img;
  if (!DecodeImage(data, size, img)) return false;
  // Has to run before scaling, which would mix key-coloured pixels with their neighbours so that
  // they no longer match.
  if (build.useColourKey) ApplyColourKey(img, build.colourKey);
  // Zero or less keeps the image's own size; larger requests are capped at kMaxImageSize.
  int32_t w = build.width > 0 ? std::min(build.width, kMaxImageSize) : img.width;
  int32_t h = build.height > 0 ? std::min(build.height, kMaxImageSize) : img.height;
  img = ScaleImage(img, w, h, build.pointFilter);
  if (build.format == kFmtX8R8G8B8) {
    // Byte 3 is the alpha of a pixel. Filling it before the mip chain makes each level opaque, and
    // pixels cleared by the key turn black.
    for (size_t i = 3; i < img.bytes.size(); i += 4) img.bytes[i] = 0xFF;
    img.format = kFmtX8R8G8B8;
  }
  levels = build.fullMipChain ? BuildMipChain(img) : std::vector<PixelImage>{img};
  if (build.format == kFmtR5G6B5)
    for (PixelImage& l : levels) l = ToR5G6B5(l);
  return true;
}

}  // namespace platform
