/*
 * Converts text between CP932 and UTF-8 through iconv and examines or copies text without cutting
 * characters apart. The three conversions share Convert, which puts a replacement where iconv
 * stops and goes on behind the bad character. The escaping and copying functions work on CP932
 * directly and step over a double-byte character as a unit, because its second byte can look like
 * an ASCII character.
 */
#include "platform/system/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Bytes of the invalid or unmappable character at p: a whole UTF-8 sequence, else one byte.
size_t SkipLength(bool utf8, const char* p, size_t left) {
  if (!utf8) return 1;
  unsigned char c = static_cast<unsigned char>(*p);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // Only continuation bytes that are really there are counted, so a cut-off sequence does not
  // swallow what follows: for E3 81 41 the result is 2 and the 'A' is kept.
  size_t i = 1;
  while (i < n && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    bool* exact = nullptr) {
  bool utf8 = std::strcmp(from, "UTF-8") == 0;
  std::string out;
  if (in.empty()) return out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // iconv moves src and srcLeft past what it converted. E2BIG just means buf is full, so after
    // the append the loop resumes where it stopped.
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one byte of the input and put the replacement in its place.
      out.append(replacement);
      if (exact) *exact = false;
      // Skipping a whole UTF-8 sequence gives one replacement per unmappable character instead of
      // one for each of its bytes.
      size_t skip = SkipLength(utf8, src, srcLeft);
      src += skip;
      srcLeft -= skip;
      // Puts the converter back in its initial state before it goes on behind the gap.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) { return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD"); }

std::string Utf8ToCp932(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, "?"); }

bool Utf8ToCp932Exact(std::string_view utf8, std::string* cp932) {
  bool exact = true;
  std::string out = Convert("CP932", "UTF-8", utf8, "?", &exact);
  // With a null cp932 the call is a pure test.
  if (exact && cp932) *cp932 = std::move(out);
  return exact;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The leading bits give the sequence length; 0 marks a byte that cannot start one, such as a
    // continuation byte or 0xF8 and above.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the 0x80 that a two-byte form must reach, and are
    // refused.
    if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

std::string EscapeControlBytes(std::string_view cp932) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(cp932.size());
  for (size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (IsSjisLead(c) && i + 1 < cp932.size() && IsSjisTrail(static_cast<unsigned char>(cp932[i + 1]))) {
      out.append(cp932.substr(i, 2));
      ++i;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      // A lead byte gets here just when no trail byte follows. For 0x81 0x0A the output is \x81
      // and then \n, both as visible text.
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || IsSjisLead(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

size_t CopyTextBounded(char* dst, size_t cap, const char* src) {
  if (cap == 0) return 0;
  size_t i = 0;
  if (src) {
    while (src[i] != 0) {
      size_t n = IsSjisLead(static_cast<unsigned char>(src[i])) && src[i + 1] != 0 ? 2 : 1;
      // One byte is kept for the terminator. With cap 4 and two double-byte characters the second
      // would need 2 + 2 > 3, so 2 bytes are copied.
      if (i + n > cap - 1) break;
      i += n;
    }
    std::memcpy(dst, src, i);
  }
  dst[i] = 0;
  return i;
}

}  // namespace platform
