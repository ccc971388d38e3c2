#include "battle/script/ScriptReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

// Byte classes of the tokenizer; a byte without kSpecial takes the plain path.
enum : uint8_t {
  kSpecial = 1,  // CR ; / * " \ and the separators
  kSeparator = 2,
  kAlnum = 4,
  kOperator = 8,       // ! = < > + - * / %
  kCompare = 16,       // = < >
  kAfterCompare = 32,  // ASCII letters, digits and '-'
};

struct ByteClasses {
  uint8_t c[256] = {};
  constexpr ByteClasses() {
    for (int b = '0'; b <= '9'; ++b) c[b] |= kAlnum | kAfterCompare;
    for (int b = 'A'; b <= 'Z'; ++b) c[b] |= kAlnum | kAfterCompare;
    for (int b = 'a'; b <= 'z'; ++b) c[b] |= kAlnum | kAfterCompare;
    c[static_cast<uint8_t>('-')] |= kAfterCompare;
    for (uint8_t b : {'!', '=', '<', '>', '+', '-', '*', '/', '%'}) c[b] |= kOperator;
    for (uint8_t b : {'=', '<', '>'}) c[b] |= kCompare;
    for (uint8_t b : {' ', '\t', '(', ')', ','}) c[b] |= kSpecial | kSeparator;
    for (uint8_t b : {'\r', ';', '/', '*', '"', '\\'}) c[b] |= kSpecial;
  }
};

constexpr ByteClasses kClasses;

}  // namespace

const char* ScriptStatement::Token(int index) const {
  if (indexed && index >= 0 && index < kScriptIndexedTokens)
    return index < tokenCount ? tokens + tokenStart[index] : "";
  // Bytes from length on are zero in meaning: only the written part is looked at.
  size_t end = length < kScriptTokenBufferSize ? length : kScriptTokenBufferSize;
  size_t at = 0;
  for (int i = 0; i < index; ++i) {
    while (at < end && tokens[at]) ++at;
    if (++at >= end) return "";
  }
  return at < end ? tokens + at : "";
}

void ScriptStatement::IndexTokens() {
  size_t end = length < kScriptTokenBufferSize ? length : kScriptTokenBufferSize;
  tokenCount = 0;
  size_t at = 0;
  while (tokenCount < kScriptIndexedTokens && at < end) {
    tokenStart[tokenCount++] = static_cast<uint16_t>(at);
    const void* zero = std::memchr(tokens + at, 0, end - at);
    at = zero ? static_cast<size_t>(static_cast<const char*>(zero) - tokens) + 1 : end + 1;
  }
  indexed = true;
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
  // memchr finds the line end without a comparison per byte in the program itself.
  const size_t window = pos < size ? std::min(size - pos, kScriptSourceCopySize) : 0;
  size_t lineEnd = pos + window;
  for (size_t from = pos; from < pos + window;) {
    const void* cr = std::memchr(text + from, '\r', pos + window - from);
    if (!cr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - text);
    if (at + 1 < size && bytes[at + 1] == '\n') {
      lineEnd = at;
      break;
    }
    from = at + 1;
  }
  size_t copyLen = ScriptCharBoundary(text + pos, lineEnd - pos, kScriptSourceCopySize - 1);
  std::memcpy(out->source, text + pos, copyLen);
  out->source[copyLen] = 0;

  // The last byte of the buffer stays 0 so that the last token always ends.
  constexpr size_t kLimit = kScriptTokenBufferSize - 1;
  size_t o = 0;
  auto put = [&](uint8_t b) {
    if (o < kLimit) out->tokens[o++] = static_cast<char>(b);
  };

  // The comment state lives in locals while the buffer is written: stores through the char
  // buffer could otherwise alias it.
  bool lineComment = comments->line;
  bool blockComment = comments->block;
  bool muted = lineComment || blockComment;
  auto finish = [&](size_t next) {
    comments->line = lineComment;
    comments->block = blockComment;
    out->next = next;
    out->tokens[o] = 0;
    out->length = o + 1;
    out->IndexTokens();
  };

  bool boundary = true;
  bool quoted = false;
  uint8_t prev = pos < size ? bytes[pos] : 0;
  size_t i = pos;
  while (i < size) {
    uint8_t c = bytes[i];
    const uint8_t cls = kClasses.c[c];
    if (!(cls & kSpecial)) {
      // No line end, comment, quote, escape or separator: stored as it stands.
      boundary = false;
      put(muted ? 0 : c);
      prev = c;
      if (!quoted && (cls & (kAlnum | kCompare))) {
        const uint8_t next = i + 1 < size ? kClasses.c[bytes[i + 1]] : 0;
        if ((cls & kAlnum) && (next & kOperator)) put(0);
        if ((cls & kCompare) && (next & kAfterCompare)) put(0);
      }
      ++i;
      continue;
    }
    uint8_t n = i + 1 < size ? bytes[i + 1] : 0;
    if (c == '\r' && n == '\n') {
      put(0);
      lineComment = false;
      finish(i + 2);
      return;
    }
    if (c == ';') lineComment = true;
    if (c == '/' && n == '/') {
      lineComment = true;
      ++i;
    } else if (c == '/' && n == '*') {
      blockComment = true;
      ++i;
    } else if (c == '*' && n == '/') {
      blockComment = false;
      muted = lineComment;
      ++i;
      put(0);
      prev = 0;
      boundary = false;
      ++i;
      continue;
    }
    muted = lineComment || blockComment;
    n = i + 1 < size ? bytes[i + 1] : 0;
    if (c == '"') {
      quoted = !quoted;
      if (boundary) {
        ++i;
        continue;
      }
      c = ' ';
    }
    if (!quoted && (kClasses.c[c] & kSeparator)) {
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
    put(muted ? 0 : c);
    prev = c;
    if (!quoted) {
      const uint8_t cc = kClasses.c[c], nc = kClasses.c[n];
      if ((cc & kAlnum) && (nc & kOperator)) put(0);
      if ((cc & kCompare) && (nc & kAfterCompare)) put(0);
    }
    ++i;
  }
  put(0);
  finish(size);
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
