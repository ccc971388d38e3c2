// CP932 text: the conversions to and from UTF-8 and the bounded copies that cut on a character
// boundary (the platform's and the message windows'). The first byte is the copies' buffer
// size, the rest the text. Every buffer is exactly as large as the call is told, so that
// writing past it is caught; the results are checked against what the calls promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/MsgWindow.h"
#include "platform/system/Encoding.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

// The end of the last whole character at or before n, walking text as the copy does.
bool OnBoundary(const char* text, size_t n) {
  size_t i = 0;
  while (i < n) i += platform::IsSjisLead(static_cast<unsigned char>(text[i])) && text[i + 1] != 0 ? 2 : 1;
  return i == n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cap = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string utf8 = platform::Cp932ToUtf8(text);
  Require(platform::IsValidUtf8(utf8));
  const std::string back = platform::Utf8ToCp932(utf8);
  Require(platform::IsValidUtf8(platform::Cp932ToUtf8(back)));
  // The same bytes read as UTF-8: the exact form, when there is one, is what the lenient call gives.
  std::string exact = "untouched";
  if (platform::Utf8ToCp932Exact(text, &exact))
    Require(exact == platform::Utf8ToCp932(text));
  else
    Require(exact == "untouched");

  const std::string source(text);  // NUL-terminated; the copies stop at its first NUL
  const size_t length = std::strlen(source.c_str());
  std::unique_ptr<char[]> dst(new char[cap ? cap : 1]);
  const size_t copied = platform::CopyTextBounded(cap ? dst.get() : nullptr, cap, source.c_str());
  if (cap) {
    Require(copied < cap && copied <= length && dst[copied] == 0);
    Require(std::memcmp(dst.get(), source.data(), copied) == 0 && OnBoundary(source.c_str(), copied));
    // Nothing was left out that would have fitted.
    if (copied < length) {
      const size_t next =
          platform::IsSjisLead(static_cast<unsigned char>(source[copied])) && source[copied + 1] ? 2 : 1;
      Require(copied + next > cap - 1);
    }
  }
  const size_t expanded = MsgCopyExpanding(cap ? dst.get() : nullptr, cap, source.c_str());
  if (cap) Require(expanded < cap && dst[expanded] == 0 && std::strlen(dst.get()) <= expanded);
  for (size_t chars : {size_t{0}, size_t{1}, cap, length + 1}) Require(MsgCharPrefix(source.c_str(), chars) <= length);
  return 0;
}
