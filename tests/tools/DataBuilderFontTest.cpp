// The data builder's pixel font, read glyph by glyph as the builder draws it.
#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <string>
#include <vector>

#include "tools/databuilder/Picture.h"

namespace {

using databuilder::Picture;

constexpr int kGlyphW = 5, kGlyphH = 7;
const std::string kFontChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.:-/=!?%+(),'><_";

// The glyph as the builder draws it, one bit a pixel, row by row.
using Glyph = std::bitset<kGlyphW * kGlyphH>;
Glyph Draw(char c) {
  Picture p(kGlyphW + 1, kGlyphH, 0);
  p.Text(0, 0, std::string(1, c), 0xFFFFFF);
  Glyph g;
  for (int y = 0; y < kGlyphH; ++y)
    for (int x = 0; x < kGlyphW; ++x) g[y * kGlyphW + x] = p.Get(x, y) != 0;
  return g;
}
bool Lit(const Glyph& g, int x, int y) { return x >= 0 && y >= 0 && x < kGlyphW && y < kGlyphH && g[y * kGlyphW + x]; }

std::string Show(const Glyph& g) {
  std::string s;
  for (int y = 0; y < kGlyphH; ++y) {
    for (int x = 0; x < kGlyphW; ++x) s += Lit(g, x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

int Strokes(const Glyph& g) {
  Glyph seen;
  int strokes = 0;
  for (int start = 0; start < kGlyphW * kGlyphH; ++start) {
    if (!g[start] || seen[start]) continue;
    ++strokes;
    std::vector<int> todo{start};
    seen[start] = true;
    while (!todo.empty()) {
      const int at = todo.back(), x = at % kGlyphW, y = at / kGlyphW;
      todo.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (Lit(g, x + dx, y + dy) && !seen[(y + dy) * kGlyphW + x + dx]) {
            seen[(y + dy) * kGlyphW + x + dx] = true;
            todo.push_back((y + dy) * kGlyphW + x + dx);
          }
    }
  }
  return strokes;
}

TEST(PixelFont, EveryGlyphIsItsOwnAndLookalikesDifferInMoreThanACoupleOfPixels) {
  std::map<std::string, char> byBitmap;
  for (char c : kFontChars) {
    const Glyph g = Draw(c);
    EXPECT_TRUE(g.any()) << "'" << c << "' draws nothing";
    auto [it, fresh] = byBitmap.emplace(g.to_string(), c);
    EXPECT_TRUE(fresh) << "'" << c << "' draws the same as '" << it->second << "'";
  }
  // A lower-case letter is drawn as its capital.
  EXPECT_EQ(Draw('s'), Draw('S'));
  const char* lookalikes[] = {"S5", "S3", "53", "O0", "OD", "0D", "I1", "B8", "Z2", "S8", "G6", "Q0"};
  for (const char* pair : lookalikes) {
    const Glyph a = Draw(pair[0]), b = Draw(pair[1]);
    EXPECT_GT((a ^ b).count(), 2u) << pair[0] << " and " << pair[1] << ":\n" << Show(a) << "\n" << Show(b);
  }
}

// The shapes a reader knows the letters by: one unbroken stroke, and the symmetry of the printed
// letter (a glyph shifted inside its cell loses both).
TEST(PixelFont, GlyphsKeepTheStrokesAndSymmetriesOfTheirLetters) {
  for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    const Glyph g = Draw(c);
    EXPECT_EQ(Strokes(g), 1) << "'" << c << "':\n" << Show(g);
  }
  for (char c : std::string("AHIMOTUVWXY8")) {
    const Glyph g = Draw(c);
    bool mirrored = true;
    for (int y = 0; y < kGlyphH; ++y)
      for (int x = 0; x < kGlyphW; ++x) mirrored &= Lit(g, x, y) == Lit(g, kGlyphW - 1 - x, y);
    EXPECT_TRUE(mirrored) << "'" << c << "' is not the same mirrored:\n" << Show(g);
  }
  for (char c : std::string("HINOSXZ8")) {
    const Glyph g = Draw(c);
    bool turned = true;
    for (int y = 0; y < kGlyphH; ++y)
      for (int x = 0; x < kGlyphW; ++x) turned &= Lit(g, x, y) == Lit(g, kGlyphW - 1 - x, kGlyphH - 1 - y);
    EXPECT_TRUE(turned) << "'" << c << "' is not the same turned upside down:\n" << Show(g);
  }
}

}  // namespace
