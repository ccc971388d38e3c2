#pragma once
// The mission script's statement reader: turns the bytes of one line into zero-ended tokens.
#include <cstddef>
#include <cstdint>

constexpr size_t kScriptTokenBufferSize = 1024;
constexpr size_t kScriptSourceCopySize = 256;
// Operands a statement looks up without walking the buffer.
constexpr int kScriptIndexedTokens = 16;

// Line and block comments carry from one statement to the next within a thread's turn.
struct ScriptCommentState {
  bool line = false;
  bool block = false;
};

struct ScriptStatement {
  char tokens[kScriptTokenBufferSize];  // tokens one after another, each ended by a zero byte
  char source[kScriptSourceCopySize];   // the line's first 255 bytes, for diagnostics
  size_t next = 0;                      // offset of the following line (or of the text's end)
  size_t length = 0;                    // bytes of tokens written; the rest reads as zeros
  // Where the first tokens start, written by the reader; tokenCount of them exist (a statement
  // not filled by the reader has none indexed and is walked).
  uint16_t tokenStart[kScriptIndexedTokens] = {};
  int32_t tokenCount = 0;
  bool indexed = false;

  // Operand i (0 is the command word); reading past the last token gives "".
  const char* Token(int index) const;
  // The token starts from the written bytes.
  void IndexTokens();
};

// Reads the statement that starts at offset pos of text (size bytes).
void ReadScriptStatement(const char* text, size_t size, size_t pos, ScriptCommentState* comments, ScriptStatement* out);

// Shift-JIS lead byte: the byte after it is a trail byte, whatever its value.
inline bool IsScriptLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Length of the first at most max bytes of s (of len bytes) that ends on a character boundary.
size_t ScriptCharBoundary(const char* s, size_t len, size_t max);

// Operand literals. Integers: optional sign and decimal digits, stopping at the first other
// byte, saturating at 32 bits; no digits give 0. Reals: the same with a fraction and an
// exponent, locale-free; no hex, inf or nan.
int32_t ParseScriptInt(const char* s);
double ParseScriptReal(const char* s);
// Truncation towards zero that saturates at 32 bits; NaN gives 0.
int32_t SaturateToInt(double v);
