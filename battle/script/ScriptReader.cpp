#include "battle/script/ScriptReader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsOperatorByte(uint8_t c) {
  switch (c) {
    case '!':
    case '=':
    case '<':
    case '>':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%': return true;
    default: return false;
  }
}

bool IsSeparator(uint8_t c) { return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ','; }

}  // namespace

const char* ScriptStatement::Token(int index) const {
  // Bytes from length on are zero in meaning: only the written part is looked at.
  size_t end = length < kScriptTokenBufferSize ? length : kScriptTokenBufferSize;
  size_t at = 0;
  for (int i = 0; i < index; ++i) {
    while (at < end && tokens[at]) ++at;
    if (++at >= end) return "";
  }
  return at < end ? tokens + at : "";
}

size_t ScriptCharBoundary(const char* s, size_t len, size_t max) {
  if (len <= max) return len;
  size_t at = 0;
  while (at < max) {
    size_t step = IsScriptLeadByte(static_cast<uint8_t>(s[at])) ? 2 : 1;
    if (at + step > max) break;
    at += step;
  }
  return at;
}

void ReadScriptStatement(const char* text, size_t size, size_t pos, ScriptCommentState* comments,
                         ScriptStatement* out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);

  // Source copy: up to 255 bytes, cut before the line end and on a character boundary.
  size_t lineEnd = pos;
  while (lineEnd < size && lineEnd - pos < kScriptSourceCopySize &&
         !(bytes[lineEnd] == '\r' && lineEnd + 1 < size && bytes[lineEnd + 1] == '\n'))
    ++lineEnd;
  size_t copyLen = ScriptCharBoundary(text + pos, lineEnd - pos, kScriptSourceCopySize - 1);
  std::memcpy(out->source, text + pos, copyLen);
  out->source[copyLen] = 0;

  // The last byte of the buffer stays 0 so that the last token always ends.
  constexpr size_t kLimit = kScriptTokenBufferSize - 1;
  size_t o = 0;
  auto put = [&](uint8_t b) {
    if (o < kLimit) out->tokens[o] = static_cast<char>(b);
    if (o < kLimit) ++o;
  };

  bool boundary = true;
  bool quoted = false;
  uint8_t prev = pos < size ? bytes[pos] : 0;
  size_t i = pos;
  while (i < size) {
    uint8_t c = bytes[i];
    uint8_t n = i + 1 < size ? bytes[i + 1] : 0;
    if (c == '\r' && n == '\n') {
      put(0);
      i += 2;
      comments->line = false;
      out->next = i;
      out->tokens[o] = 0;
      out->length = o + 1;
      return;
    }
    if (c == ';') comments->line = true;
    if (c == '/' && n == '/') {
      comments->line = true;
      ++i;
    } else if (c == '/' && n == '*') {
      comments->block = true;
      ++i;
    } else if (c == '*' && n == '/') {
      comments->block = false;
      ++i;
      put(0);
      prev = 0;
      boundary = false;
      ++i;
      continue;
    }
    n = i + 1 < size ? bytes[i + 1] : 0;
    if (c == '"') {
      quoted = !quoted;
      if (boundary) {
        ++i;
        continue;
      }
      c = ' ';
    }
    if (!quoted && IsSeparator(c)) {
      if (!boundary) {
        put(0);
        boundary = true;
        prev = 0;
      }
      ++i;
      continue;
    }
    boundary = false;
    // A backslash after a lead byte is the trail byte of a double-byte character.
    if (c == '\\' && (n == 'n' || n == '\\' || n == '"') && prev < 0x80) {
      c = n == 'n' ? '\n' : n;
      ++i;
      n = i + 1 < size ? bytes[i + 1] : 0;
    }
    put(comments->line || comments->block ? 0 : c);
    prev = c;
    if (!quoted) {
      if (IsAlnum(c) && IsOperatorByte(n)) put(0);
      if ((c == '=' || c == '<' || c == '>') && (IsAlnum(n) || n == '-')) put(0);
    }
    ++i;
  }
  put(0);
  out->next = size;
  out->tokens[o] = 0;
  out->length = o + 1;
}

int32_t ParseScriptInt(const char* s) {
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > int64_t{1} << 32) v = int64_t{1} << 32;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double ParseScriptReal(const char* s) {
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // Keep only the part from_chars should see: digits, one point, an exponent with digits.
  char buf[96];
  size_t n = 0;
  const char* p = s;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n < 64) buf[n++] = *p, digits = true;
  if (*p == '.') {
    buf[n++] = *p++;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (n < 80) buf[n++] = *p, digits = true;
  }
  if (!digits) return 0.0;
  if ((*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      buf[n++] = 'e';
      if (p[1] == '-') buf[n++] = '-';
      int exp = ParseScriptInt(p[1] == '+' || p[1] == '-' ? p + 2 : p + 1);
      if (exp > 9999) exp = 9999;
      n += static_cast<size_t>(std::snprintf(buf + n, sizeof buf - n, "%d", exp));
    }
  }
  double v = 0.0;
  auto r = std::from_chars(buf, buf + n, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives infinity (saturating later); too small gives zero.
    v = std::strchr(buf, 'e') && std::strchr(buf, '-') ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -v : v;
}

int32_t SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
