// Picture decoding and the texture-level steps.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/Image.h"

using namespace platform;

namespace {

// Needs 4-byte pixels in rows without padding, so it does not suit the output of ToR5G6B5. Nothing
// checks x and y.
uint32_t At(const PixelImage& img, int x, int y) {
  uint32_t v;
  std::memcpy(&v, &img.bytes[(y * img.width + x) * 4], 4);
  return v;
}

// A BMP of the given bit depth with the rows given top row first as palette indices (or, for
// 24 and 32 bits, as ARGB values); palette entries are ARGB.
std::vector<uint8_t> MakeBmp(int bits, int w, int h, const std::vector<uint32_t>& px, const std::vector<uint32_t>& pal,
                             bool topDown) {
  // BMP rows are padded to a multiple of 4 bytes: three pixels at 24 bits take 72 bits, so (72 +
  // 31) / 32 = 3 words, or 12 bytes.
  int stride = ((w * bits + 31) / 32) * 4;
  int palBytes = static_cast<int>(pal.size()) * 4;
  std::vector<uint8_t> b(54 + palBytes + stride * h, 0);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(10, 54 + palBytes);
  put32(14, 40);
  put32(18, w);
  // A negative height marks rows stored top first; a positive one means bottom first.
  put32(22, static_cast<uint32_t>(topDown ? -h : h));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  put32(46, static_cast<uint32_t>(pal.size()));
  // The alpha byte is dropped from the stored entry, so the opaque alpha the tests expect has to
  // come from the decoder.
  for (size_t i = 0; i < pal.size(); ++i) put32(54 + static_cast<int>(i) * 4, pal[i] & 0xFFFFFF);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &b[54 + palBytes + (topDown ? y : h - 1 - y) * stride];
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[y * w + x];
      switch (bits) {
        // The leftmost pixel takes the highest bit, or the high nibble at 4 bits. Values are ORed
        // into zeroed bytes, so an index too large for the depth would spill into its neighbours.
        case 1: row[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        case 24: row[x * 3] = v & 0xFF, row[x * 3 + 1] = (v >> 8) & 0xFF, row[x * 3 + 2] = (v >> 16) & 0xFF; break;
        case 32: std::memcpy(&row[x * 4], &v, 4); break;
      }
    }
  }
  return b;
}

// Encodes a single-colour picture in memory. The libjpeg order matters: the error handler comes
// before creation, the colour space before the defaults that derive from it, and progression after
// those defaults, which would otherwise reset it.
std::vector<uint8_t> MakeJpeg(int w, int h, uint32_t rgb, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(w * 3);
  for (int x = 0; x < w; ++x)
    row[x * 3] = (rgb >> 16) & 0xFF, row[x * 3 + 1] = (rgb >> 8) & 0xFF, row[x * 3 + 2] = rgb & 0xFF;
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer is complete only after jpeg_finish_compress. libjpeg allocated it and leaves it to
  // the caller, so it is copied and then released with free.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return bytes;
}

TEST(Image, BmpDepthsAndRowOrder) {
  const std::vector<uint32_t> pal = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  const uint32_t argb[4] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  struct Case {
    int bits;
    std::vector<uint32_t> px;  // 3 x 2, top row first
    std::vector<uint32_t> palette;
  } cases[] = {
      {1, {0, 1, 1, 1, 0, 0}, {0xFF000000, 0xFFFF0000}},
      {4, {0, 1, 2, 3, 2, 1}, pal},
      {8, {0, 1, 2, 3, 2, 1}, pal},
      {24, {argb[0], argb[1], argb[2], argb[3], argb[2], argb[1]}, {}},
      {32, {argb[0], argb[1], argb[2], argb[3], argb[2], argb[1]}, {}},
  };
  for (const Case& c : cases) {
    // A width of 3 leaves padding or a partly used byte in the rows below 32 bits, and two
    // different rows expose a flipped picture. Both row orders must decode to the same pixels.
    for (bool topDown : {false, true}) {
      auto bmp = MakeBmp(c.bits, 3, 2, c.px, c.palette, topDown);
      PixelImage img;
      ASSERT_TRUE(DecodeImage(bmp.data(), bmp.size(), img)) << c.bits << " bits";
      ASSERT_EQ(img.width, 3);
      ASSERT_EQ(img.height, 2);
      for (int i = 0; i < 6; ++i) {
        uint32_t expect = c.bits <= 8 ? c.palette[c.px[i]] : c.px[i];
        EXPECT_EQ(At(img, i % 3, i / 3), expect) << c.bits << " bits, top-down " << topDown << ", pixel " << i;
      }
    }
  }
}

TEST(Image, BadBmpsAreRefused) {
  // The valid file has 54 header bytes, 8 of palette and 16 of pixels, 78 in all. Each copy below
  // damages one thing, so a refusal can be traced to it.
  auto good = MakeBmp(8, 4, 4, std::vector<uint32_t>(16, 1), {0xFF000000, 0xFFFFFFFF}, false);
  PixelImage img;
  ASSERT_TRUE(DecodeBmp(good.data(), good.size(), img));
  auto truncated = good;
  truncated.resize(truncated.size() - 1);
  auto shortPalette = good;
  // 200 entries would need 800 bytes of palette, far more than the file holds.
  uint32_t many = 200;
  std::memcpy(&shortPalette[46], &many, 4);
  auto rle = good;
  rle[30] = 1;
  auto zeroWidth = good;
  std::memset(&zeroWidth[18], 0, 4);
  auto huge = good;
  // 100000 rows of 4 bytes would need 400000 bytes of pixel data.
  uint32_t big = 100000;
  std::memcpy(&huge[22], &big, 4);
  auto offset = good;
  uint32_t far = 0x7FFFFFFF;
  std::memcpy(&offset[10], &far, 4);
  auto bigHeader = good;
  // Negative when read as a signed 32-bit value, so a signed upper-limit check alone would let it
  // through.
  uint32_t header = 0xDE000000;
  std::memcpy(&bigHeader[14], &header, 4);
  auto overlap = good;
  // Places the pixel data inside the file header.
  uint32_t one = 1;
  std::memcpy(&overlap[10], &one, 4);
  for (const auto* b : {&truncated, &shortPalette, &rle, &zeroWidth, &huge, &offset, &bigHeader, &overlap})
    EXPECT_FALSE(DecodeImage(b->data(), b->size(), img));
}

// Takes two digits per byte and drops an odd last digit; std::stoi throws if a pair does not start
// with a hex digit.
std::vector<uint8_t> Hex(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; p[0] && p[1]; p += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// Bit fields with a mask as wide as the pixel: the channel is its top eight bits.
TEST(Image, BitFieldMaskOfThirtyTwoBits) {
  auto bmp =
      Hex("424d460000000000000042000000280000000100000001000000010020000300000004000000130b0000130b00000000000000000000"
          "ffffffff00ff0000ff0000007fffc080");
  ASSERT_EQ(bmp.size(), 70u);
  PixelImage img;
  ASSERT_TRUE(DecodeBmp(bmp.data(), bmp.size(), img));
  EXPECT_EQ(At(img, 0, 0), 0xFF80FF7Fu);
}

TEST(Image, JpegBaselineAndProgressive) {
  // Neither 20 nor 12 is a multiple of the 8-pixel block, so partly used blocks are covered too.
  // JPEG is lossy, hence the tolerance of 8, but it carries no alpha, so that must be exactly
  // 0xFF.
  for (bool progressive : {false, true}) {
    auto jpg = MakeJpeg(20, 12, 0xC03020, progressive);
    PixelImage img;
    ASSERT_TRUE(DecodeImage(jpg.data(), jpg.size(), img));
    EXPECT_EQ(img.width, 20);
    EXPECT_EQ(img.height, 12);
    uint32_t p = At(img, 10, 6);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0xC0, 8);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x30, 8);
  }
}

TEST(Image, BrokenJpegFailsWithoutEndingTheProcess) {
  // libjpeg's default error handler calls exit, which would end the whole test run; a decoder
  // built on it needs a handler that returns control instead.
  auto jpg = MakeJpeg(32, 32, 0x808080, false);
  PixelImage img;
  std::vector<uint8_t> headerOnly(jpg.begin(), jpg.begin() + 40);
  std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x13, 0x37, 0x00, 0x00};
  EXPECT_FALSE(DecodeImage(headerOnly.data(), headerOnly.size(), img));
  EXPECT_FALSE(DecodeImage(garbage.data(), garbage.size(), img));
  // Cut anywhere: a result either way, never an exit.
  for (size_t n = 2; n < jpg.size(); n += 7) {
    std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + n);
    DecodeImage(cut.data(), cut.size(), img);
  }
}

TEST(Image, ScalingKeyingMipsAndR5G6B5) {
  PixelImage img;
  img.width = 2;
  img.height = 1;
  img.bytes.resize(8);
  uint32_t px[2] = {0xFF000000, 0xFFFFFFFF};
  std::memcpy(img.bytes.data(), px, 8);
  // Pixel centres are mapped: x = 1 lands at 1.5 x 2/4 - 0.5 = 0.25, and a quarter of 255 rounds
  // to 64. The outer pixels land beyond the end centres and clamp to pure black and white.
  PixelImage wide = ScaleImage(img, 4, 1);
  EXPECT_EQ(At(wide, 0, 0), 0xFF000000u);
  EXPECT_EQ(At(wide, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ((At(wide, 1, 0) >> 16) & 0xFF, 64u);  // a quarter of the way
  PixelImage nearest = ScaleImage(img, 4, 1, true);
  EXPECT_EQ(At(nearest, 1, 0), 0xFF000000u);

  // Works in place, so it has to follow the scaling checks. A match clears the whole pixel, colour
  // as well as alpha.
  ApplyColourKey(img, 0xFFFFFFFF);
  EXPECT_EQ(At(img, 1, 0), 0u);

  PixelImage five;
  five.width = 5;
  five.height = 3;
  five.bytes.assign(60, 0xFF);
  // Sizes halve rounding down but not below 1: 5 x 3, 2 x 1, 1 x 1. White must stay white at odd
  // sizes, so no sample may come from outside the picture.
  auto chain = BuildMipChain(five);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1].width, 2);
  EXPECT_EQ(chain[1].height, 1);
  EXPECT_EQ(chain[2].width, 1);
  EXPECT_EQ(At(chain[2], 0, 0), 0xFFFFFFFFu);

  PixelImage r = ToR5G6B5(five);
  uint16_t w;
  std::memcpy(&w, r.bytes.data(), 2);
  EXPECT_EQ(w, 0xFFFF);
  // 15 pixels of 2 bytes: rows are packed, since padding each 10-byte row to 12 would give 36.
  EXPECT_EQ(r.bytes.size(), 30u);
}

}  // namespace
