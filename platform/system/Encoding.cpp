#include "platform/system/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Bytes of the invalid or unmappable character at p: a whole UTF-8 sequence, else one byte.
size_t SkipLength(bool utf8, const char* p, size_t left) {
  if (!utf8) return 1;
  unsigned char c = static_cast<unsigned char>(*p);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  size_t i = 1;
  while (i < n && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement) {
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
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one byte of the input and put the replacement in its place.
      out.append(replacement);
      size_t skip = SkipLength(utf8, src, srcLeft);
      src += skip;
      srcLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) { return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD"); }

std::string Utf8ToCp932(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, "?"); }

size_t CopyTextBounded(char* dst, size_t cap, const char* src) {
  if (cap == 0) return 0;
  size_t i = 0;
  if (src) {
    while (src[i] != 0) {
      size_t n = IsSjisLead(static_cast<unsigned char>(src[i])) && src[i + 1] != 0 ? 2 : 1;
      if (i + n > cap - 1) break;
      i += n;
    }
    std::memcpy(dst, src, i);
  }
  dst[i] = 0;
  return i;
}

}  // namespace platform
