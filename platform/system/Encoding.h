#pragma once
// Conversions between the system's CP932 texts and the UTF-8 that Linux libraries want.
#include <string>
#include <string_view>

namespace platform {

// A lead byte of a Shift-JIS double-byte character; the byte after it is its trail byte.
inline bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// A byte that can follow a lead byte as its trail byte (0x5C and 0x7C among them).
inline bool IsSjisTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// A text from outside made fit for one line of a log, a terminal or a list: control bytes
// (below 0x20, and 0x7F) become visible escapes ("\r", "\n", "\t", else "\x1B"), and so does a
// lead byte that no trail byte follows, which would otherwise swallow the escape's backslash
// or the text after it. Double-byte characters and every other byte stay as they are.
std::string EscapeControlBytes(std::string_view cp932);

// Invalid or unmappable bytes are replaced (U+FFFD, or '?' towards CP932); neither call fails.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// The conversion without replacements: false (out untouched) when a character has no CP932 form.
bool Utf8ToCp932Exact(std::string_view utf8, std::string* cp932);
// Whether the bytes are well-formed UTF-8 (ASCII included).
bool IsValidUtf8(std::string_view text);

// Copies at most cap-1 bytes of src into dst and terminates it, never splitting a
// double-byte character. Returns the bytes copied.
size_t CopyTextBounded(char* dst, size_t cap, const char* src);

}  // namespace platform
