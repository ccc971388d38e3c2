#pragma once
// Fonts and text rendering over SDL_ttf, with fonts found through fontconfig. The engine's
// face names are Windows faces; a fontconfig rule loaded here maps them to the IPA fonts,
// without which fontconfig would answer with a font that has no Japanese glyphs.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Cell heights outside this range are clamped: a text never asks for a font of zero or of
// thousands of pixels.
constexpr int32_t kMinFontHeight = 4;
constexpr int32_t kMaxFontHeight = 256;
int32_t ClampFontHeight(int32_t height);

// The font file fontconfig chooses for a face (CP932), "" when none.
std::string FontFileForFace(const char* faceCp932);

// A rendered line: coverage bytes (0 to 255), top row first; the height is the cell height, or a
// little more where Latin letters of another font reach below the face's cell.
struct GlyphRun {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

// Renders one line of CP932 text (invalid bytes are replaced, never fatal) in the face at the
// cell height; the proportional Mincho face takes its Latin letters from a condensed serif. False for an empty text or
// when no font can be opened.
bool RenderTextRun(const char* faceCp932, int32_t cellHeight, const char* textCp932, GlyphRun& out);

// The width in pixels of one line of CP932 text as RenderTextRun draws it; 0 for an empty text
// or when no font can be opened.
int32_t TextWidth(const char* faceCp932, int32_t cellHeight, const char* textCp932);

}  // namespace platform
