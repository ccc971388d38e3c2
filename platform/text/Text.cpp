#include "platform/text/Text.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system/Encoding.h"

namespace platform {
namespace {

// The faces the engine names, mapped to the IPA fonts (strings are UTF-8 here).
const char8_t kFaceRule[] =
    u8R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern"><test name="family"><string>ＭＳ 明朝</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAMincho</string></edit></match>
  <match target="pattern"><test name="family"><string>MS Mincho</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAMincho</string></edit></match>
  <match target="pattern"><test name="family"><string>ＭＳ Ｐ明朝</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAPMincho</string></edit></match>
  <match target="pattern"><test name="family"><string>ＭＳ ゴシック</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAGothic</string></edit></match>
  <match target="pattern"><test name="family"><string>ＭＳ Ｐゴシック</string></test>
    <edit name="family" mode="assign" binding="strong"><string>IPAPGothic</string></edit></match>
</fontconfig>
)";

const char kLatinFamily[] = "DejaVu Serif Condensed";

struct FontKey {
  std::string file;
  int32_t height;
  bool operator<(const FontKey& o) const { return file != o.file ? file < o.file : height < o.height; }
};

struct FontCloser {
  void operator()(TTF_Font* f) const {
    if (f && TTF_WasInit()) TTF_CloseFont(f);
  }
};

struct TextState {
  // Fontconfig keeps caches of its own until it is finished with explicitly.
  ~TextState() {
    fonts.clear();
    if (config) {
      FcConfigDestroy(config);
      FcFini();
    }
  }
  std::mutex mutex;
  FcConfig* config = nullptr;
  bool configTried = false;
  std::map<std::string, std::string> fileByFace;
  bool latinTried = false;
  std::string latinFile;
  std::map<FontKey, std::unique_ptr<TTF_Font, FontCloser>> fonts;
};

TextState& State() {
  static TextState state;
  return state;
}

FcConfig* Config(TextState& s) {
  if (!s.configTried) {
    s.configTried = true;
    s.config = FcInitLoadConfigAndFonts();
    if (s.config) FcConfigParseAndLoadFromMemory(s.config, reinterpret_cast<const FcChar8*>(kFaceRule), FcTrue);
  }
  return s.config;
}

std::string FindFile(TextState& s, const char* faceCp932) {
  std::string face = faceCp932 ? faceCp932 : "";
  auto it = s.fileByFace.find(face);
  if (it != s.fileByFace.end()) return it->second;
  std::string file;
  if (FcConfig* config = Config(s)) {
    FcPattern* pat = FcPatternCreate();
    std::string utf8 = Cp932ToUtf8(face);
    if (!utf8.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    // Faces the rule does not know still get a font with Japanese glyphs.
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    if (FcPattern* match = FcFontMatch(config, pat, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  s.fileByFace[face] = file;
  return file;
}

// Latin letters of the proportional Mincho face come from a condensed serif: the menus' rows
// ("FreeMission", "SaveReplay") are as wide as the screens give them, and IPAPMincho's Latin
// letters run past them. "" when that font is not installed (the face's own letters are used).
const std::string& LatinFile(TextState& s, const char* faceCp932) {
  static const std::string none;
  if (!faceCp932 || std::strcmp(faceCp932, "ＭＳ Ｐ明朝") != 0) return none;
  if (!s.latinTried) {
    s.latinTried = true;
    if (FcConfig* config = Config(s)) {
      FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(kLatinFamily));
      FcConfigSubstitute(config, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result;
      if (FcPattern* match = FcFontMatch(config, pat, &result)) {
        FcChar8 *path = nullptr, *family = nullptr;
        bool found = false;
        // Fontconfig answers with some other font when the family is missing.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
          found = found || std::strcmp(reinterpret_cast<const char*>(family), kLatinFamily) == 0;
        if (found && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
          s.latinFile = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pat);
    }
  }
  return s.latinFile;
}

// A font whose cell (ascent plus descent) is the given height.
TTF_Font* OpenFont(TextState& s, const std::string& file, int32_t height) {
  FontKey key{file, height};
  auto it = s.fonts.find(key);
  if (it != s.fonts.end()) return it->second.get();
  TTF_Font* font = TTF_OpenFont(file.c_str(), height);
  if (font) {
    int32_t cell = TTF_FontHeight(font);
    if (cell > 0 && cell != height) {
      int32_t pt = std::max(1, static_cast<int32_t>((static_cast<int64_t>(height) * height + cell / 2) / cell));
      TTF_SetFontSize(font, pt);
    }
  }
  s.fonts[key].reset(font);
  return font;
}

}  // namespace

int32_t ClampFontHeight(int32_t height) { return std::clamp(height, kMinFontHeight, kMaxFontHeight); }

std::string FontFileForFace(const char* faceCp932) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return FindFile(s, faceCp932);
}

namespace {

// A line cut where it changes between the face's own font and its Latin font, each piece placed
// after the one before on the face's baseline.
struct Piece {
  TTF_Font* font;
  std::string utf8;
  int32_t x, y, width;
};

struct Layout {
  std::vector<Piece> pieces;
  int32_t width = 0, height = 0;
};

bool LayOut(TextState& s, const char* faceCp932, int32_t cellHeight, const char* textCp932, Layout& out) {
  if (!textCp932 || !*textCp932) return false;
  if (!TTF_WasInit() && TTF_Init() != 0) return false;
  std::string file = FindFile(s, faceCp932);
  if (file.empty()) return false;
  const int32_t height = ClampFontHeight(cellHeight);
  TTF_Font* font = OpenFont(s, file, height);
  if (!font) return false;
  std::string utf8 = Cp932ToUtf8(textCp932);
  if (utf8.empty()) return false;
  const std::string& latinFile = LatinFile(s, faceCp932);
  TTF_Font* latin = latinFile.empty() ? nullptr : OpenFont(s, latinFile, height);
  out = Layout{};
  out.height = TTF_FontHeight(font);
  // Beside the face's own letters the Latin ones share its baseline. A line of Latin letters alone
  // shares nothing: it takes the face's cell as its own, its capitals in the middle of the cell
  // as the kanji stand and its descenders ending at the cell's foot, rather than hanging below a
  // menu row's highlight.
  const bool latinOnly =
      latin && std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  size_t start = 0;
  while (start < utf8.size()) {
    const bool inLatin = latin && static_cast<unsigned char>(utf8[start]) < 0x80;
    size_t end = start;
    while (end < utf8.size() && (latin && static_cast<unsigned char>(utf8[end]) < 0x80) == inLatin) ++end;
    Piece p{inLatin ? latin : font, utf8.substr(start, end - start), out.width, 0, 0};
    int h = 0;
    if (TTF_SizeUTF8(p.font, p.utf8.c_str(), &p.width, &h) != 0) return false;
    if (inLatin) {
      p.y = latinOnly ? 0 : TTF_FontAscent(font) - TTF_FontAscent(latin);
      // The Latin font reaches further below its baseline ('_', 'g'): the run grows to hold it.
      out.height = std::max(out.height, p.y + TTF_FontHeight(latin));
    }
    out.width += p.width;
    out.pieces.push_back(std::move(p));
    start = end;
  }
  return out.width > 0 && out.height > 0;
}

}  // namespace

bool RenderTextRun(const char* faceCp932, int32_t cellHeight, const char* textCp932, GlyphRun& out) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  Layout layout;
  if (!LayOut(s, faceCp932, cellHeight, textCp932, layout)) return false;
  out.width = layout.width;
  out.height = layout.height;
  out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (const Piece& p : layout.pieces) {
    SDL_Surface* surf = TTF_RenderUTF8_Blended(p.font, p.utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (!surf) return false;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surf, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(surf);
    if (!argb) return false;
    SDL_LockSurface(argb);
    for (int32_t y = 0; y < argb->h; ++y) {
      const int32_t oy = p.y + y;
      if (oy < 0 || oy >= out.height) continue;
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
      for (int32_t x = 0; x < argb->w && x < p.width; ++x) {
        uint8_t& c = out.coverage[static_cast<size_t>(oy) * out.width + p.x + x];
        c = std::max<uint8_t>(c, static_cast<uint8_t>(row[x] >> 24));
      }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
  }
  return true;
}

int32_t TextWidth(const char* faceCp932, int32_t cellHeight, const char* textCp932) {
  TextState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  Layout layout;
  return LayOut(s, faceCp932, cellHeight, textCp932, layout) ? layout.width : 0;
}

}  // namespace platform
