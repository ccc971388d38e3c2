/*
 * Paints into pictures held as 0xRRGGBB pixels, supplies repeatable noise for textures, and
 * encodes the result as BMP or JPEG bytes in memory. Rectangles exclude their right and bottom
 * edges and are clipped in FillRect, through which gradients, frames and text are drawn as well.
 * Line, Disc and Ring test pixel centres and hand the hits to Set without clipping of their own.
 * The noise depends only on coordinates, seed and period, so equal arguments give equal pictures.
 */
#include "tools/databuilder/Picture.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace databuilder {
namespace {

// 5 x 7 glyphs, one string of 7 rows of 5 columns each ('#' lit).
struct Glyph {
  char ch;
  const char* rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', " ### #   ##  ### # ###  ##   # ### "},  {'1', "  #   ##    #    #    #    #   ### "},
    {'2', " ### #   #    #   #   #   #   #####"},  {'3', "#####   #   #   ###     ##   # ### "},
    {'4', "   #   ##  # # #  # #####   #    # "},  {'5', "######    ####     #    ##   # ### "},
    {'6', "  ##  #   #    #### #   ##   # ### "},  {'7', "#####    #   #   #   #    #    #   "},
    {'8', " ### #   ##   # ### #   ##   # ### "},  {'9', " ### #   ##   # ####    #   #  ##  "},
    {'A', " ### #   ##   #######   ##   ##   #"},  {'B', "#### #   ##   ##### #   ##   ##### "},
    {'C', " ### #   ##    #    #    #   # ### "},  {'D', "###  #  # #   ##   ##   ##  # ###  "},
    {'E', "######    #    #### #    #    #####"},  {'F', "######    #    #### #    #    #    "},
    {'G', " ### #   ##    # ####   ##   # ####"},  {'H', "#   ##   ##   #######   ##   ##   #"},
    {'I', " ###   #    #    #    #    #   ### "},  {'J', "  ###   #    #    #    # #  #  ##  "},
    {'K', "#   ##  # # #  ##   # #  #  # #   #"},  {'L', "#    #    #    #    #    #    #####"},
    {'M', "#   ### ### # ##   ##   ##   ##   #"},  {'N', "#   ##   ###  ## # ##  ###   ##   #"},
    {'O', " ### #   ##   ##   ##   ##   # ### "},  {'P', "#### #   ##   ##### #    #    #    "},
    {'Q', " ### #   ##   ##   ## # ##  #  ## #"},  {'R', "#### #   ##   ##### # #  #  # #   #"},
    {'S', " #####    #     ###     #    ##### "},  {'T', "#####  #    #    #    #    #    #  "},
    {'U', "#   ##   ##   ##   ##   ##   # ### "},  {'V', "#   ##   ##   ##   ##   # # #   #  "},
    {'W', "#   ##   ##   ## # ## # ### ###   #"},  {'X', "#   ##   # # #   #   # # #   ##   #"},
    {'Y', "#   ##   # # #   #    #    #    #  "},  {'Z', "#####    #   #   #   #   #    #####"},
    {'.', "                          ##   ##  "},  {':', "      ##   ##        ##   ##       "},
    {'-', "                ###                "},  {'/', "    #    #   #   #   #   #    #    "},
    {'=', "          #####     #####          "},  {'!', "  #    #    #    #    #         #  "},
    {'?', " ### #   #    #   #   #         #  "},  {'%', "##   ##  #   #   #   #   #  ##   ##"},
    {'+', "       #    #  #####  #    #       "},  {'(', "   #   #   #    #    #     #     # "},
    {')', " #     #     #    #    #   #   #   "},  {',', "                     ##   ##   #   "},
    {'\'', "  #    #   #                       "}, {'>', "#     #     #     #   #   #   #    "},
    {'<', "   #   #   #   #     #     #     # "},  {'_', "                              #####"},
};

// Lower-case letters share the capitals. A character outside the table, the space included, gives
// null, which Text turns into an empty cell.
const char* FindGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs) {
    if (g.ch == c) return g.rows;
  }
  return nullptr;
}

// Unsigned arithmetic wraps by definition, so the mixing gives the same value on each platform.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float Lattice(int x, int y, uint32_t seed, int period) {
  if (period > 0) {
    // The remainder of a negative number is negative in C++, hence the second step: -1 with period
    // 8 becomes 7. A period of 0 or less switches the wrapping off.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
  }
  return static_cast<float>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0xFFFF) / 65535.0f;
}

}  // namespace

uint32_t Rgb(int r, int g, int b) {
  // Clamping keeps a channel from spilling into its neighbour. Scale counts on it for factors
  // above 1: 200 * 1.5 = 300 is stored as 255.
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto ch = [&](int s) {
    float x = static_cast<float>((a >> s) & 255), y = static_cast<float>((b >> s) & 255);
    // Rounds to the nearest value, so halfway from 0 to 255 is 128 and not 127.
    return static_cast<int>(std::lround(x + (y - x) * t));
  };
  return Rgb(ch(16), ch(8), ch(0));
}

uint32_t Scale(uint32_t c, float f) {
  auto ch = [&](int s) { return static_cast<int>(std::lround(static_cast<float>((c >> s) & 255) * f)); };
  return Rgb(ch(16), ch(8), ch(0));
}

void Picture::Blend(int x, int y, uint32_t c, float a) {
  // Tests the bounds here because the old pixel is read before the new one is written.
  if (x >= 0 && y >= 0 && x < width && y < height) Set(x, y, Mix(Get(x, y), c, a));
}

void Picture::FillRect(int x0, int y0, int x1, int y1, uint32_t c) {
  // An inverted or fully outside rectangle leaves these loops empty, so callers need not check for
  // one.
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) Set(x, y, c);
}

// The four bars lie inside the rectangle and overlap at the corners, which does not show because
// they overwrite instead of blending.
void Picture::FrameRect(int x0, int y0, int x1, int y1, uint32_t c, int t) {
  FillRect(x0, y0, x1, y0 + t, c);
  FillRect(x0, y1 - t, x1, y1, c);
  FillRect(x0, y0, x0 + t, y1, c);
  FillRect(x1 - t, y0, x1, y1, c);
}

void Picture::Line(float x0, float y0, float x1, float y1, uint32_t c, float thickness) {
  float dx = x1 - x0, dy = y1 - y0;
  // Two steps per pixel of the longer axis keep the stamps at most half a pixel apart there. The
  // extra one keeps the divisor above zero when both ends are the same point.
  int steps = static_cast<int>(std::max(std::fabs(dx), std::fabs(dy)) * 2.0f) + 1;
  float r = thickness / 2.0f;
  for (int i = 0; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps);
    float px = x0 + dx * t, py = y0 + dy * t;
    for (int y = static_cast<int>(std::floor(py - r)); y <= static_cast<int>(std::ceil(py + r)); ++y)
      for (int x = static_cast<int>(std::floor(px - r)); x <= static_cast<int>(std::ceil(px + r)); ++x) {
        float ex = static_cast<float>(x) + 0.5f - px, ey = static_cast<float>(y) + 0.5f - py;
        // The added 0.25 lets thin lines through without gaps: at thickness 1 the reach is the
        // square root of 0.5, about 0.71, which is as far as a point can be from the nearest pixel
        // centre.
        if (ex * ex + ey * ey <= r * r + 0.25f) Set(x, y, c);
      }
  }
}

void Picture::Disc(float cx, float cy, float r, uint32_t c) {
  // The casts cut towards zero instead of rounding outwards, so the box is one pixel wider on each
  // side; the distance test decides what is painted.
  for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
    for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
      float ex = static_cast<float>(x) + 0.5f - cx, ey = static_cast<float>(y) + 0.5f - cy;
      if (ex * ex + ey * ey <= r * r) Set(x, y, c);
    }
}

void Picture::Ring(float cx, float cy, float r, float thickness, uint32_t c) {
  for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
    for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
      float ex = static_cast<float>(x) + 0.5f - cx, ey = static_cast<float>(y) + 0.5f - cy;
      float d = std::sqrt(ex * ex + ey * ey);
      // The band lies inwards from r. A thickness of r or more fills the whole disc.
      if (d <= r && d >= r - thickness) Set(x, y, c);
    }
}

void Picture::VerticalGradient(int x0, int y0, int x1, int y1, uint32_t top, uint32_t bottom) {
  for (int y = y0; y < y1; ++y) {
    // Dividing by the row count less one makes the last row exactly the bottom colour: four rows
    // get 0, 1/3, 2/3 and 1. A single row takes the top colour.
    float t = y1 - y0 > 1 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0 - 1) : 0.0f;
    FillRect(x0, y, x1, y + 1, Mix(top, bottom, t));
  }
}

int Picture::Text(int x, int y, const std::string& text, uint32_t c, int scale) {
  int pen = x;
  for (char ch : text) {
    const char* rows = FindGlyph(ch);
    if (rows) {
      size_t len = std::strlen(rows);
      for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx) {
          size_t i = static_cast<size_t>(gy * 5 + gx);
          if (i < len && rows[i] == '#')
            FillRect(pen + gx * scale, y + gy * scale, pen + (gx + 1) * scale, y + (gy + 1) * scale, c);
        }
    }
    // Five columns and one of spacing, also after the last character: two characters at scale 2
    // return 24.
    pen += 6 * scale;
  }
  return pen - x;
}

float Noise2(float x, float y, uint32_t seed, int period) {
  // Floor rather than a plain cast, so that negative coordinates find the cell to their left and
  // the fractions stay within 0..1.
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
  // These weights have zero slope at both ends of a cell, so neighbouring cells join without
  // visible creases.
  float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  float a = Lattice(xi, yi, seed, period), b = Lattice(xi + 1, yi, seed, period);
  float c = Lattice(xi, yi + 1, seed, period), d = Lattice(xi + 1, yi + 1, seed, period);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fractal(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += Noise2(x, y, seed + static_cast<uint32_t>(o) * 101u, period) * amp;
    norm += amp;
    amp *= 0.5f;
    x *= 2;
    y *= 2;
    // The coordinates have doubled, so the period must double too for the octaves to repeat over
    // the same distance: 4, then 8, then 16.
    period *= 2;
  }
  // Brings the sum back to 0..1: three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. At least one
  // octave is required, as norm is the divisor.
  return sum / norm;
}

std::vector<uint8_t> EncodeBmp(const Picture& p) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
  const uint32_t dataSize = rowBytes * static_cast<uint32_t>(p.height);
  // The zero fill also supplies the row padding and the header fields that are not set below.
  std::vector<uint8_t> out(54 + dataSize, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Writes the low byte first whatever the host's byte order, as the format demands.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(p.width));
  put32(22, static_cast<uint32_t>(p.height));
  out[26] = 1;
  out[28] = 24;
  put32(34, dataSize);
  put32(38, 2835);
  put32(42, 2835);
  // Bottom-up rows, blue first.
  for (int y = 0; y < p.height; ++y) {
    // A positive height in the header means bottom-up, so the top row of a picture 4 high is
    // stored in slot 3.
    uint8_t* row = out.data() + 54 + static_cast<size_t>(p.height - 1 - y) * rowBytes;
    for (int x = 0; x < p.width; ++x) {
      uint32_t c = p.Get(x, y);
      row[x * 3 + 0] = static_cast<uint8_t>(c);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return out;
}

std::vector<uint8_t> EncodeJpeg(const Picture& p, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first, and they reset the
  // quality tables, so the quality comes after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      uint32_t c = p.Get(x, y);
      row[x * 3 + 0] = static_cast<uint8_t>(c >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(c);
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer pointer and its size are final only once jpeg_finish_compress has run, so the copy
  // waits until here.
  std::vector<uint8_t> out(mem, mem + memSize);
  jpeg_destroy_compress(&cinfo);
  // libjpeg allocates the memory destination's buffer with malloc and leaves it to the caller;
  // destroying the compressor does not release it.
  std::free(mem);
  return out;
}

}  // namespace databuilder
