#pragma once
// Conversions between the system's CP932 texts and the UTF-8 that Linux libraries want.
#include <string>
#include <string_view>

namespace platform {

// A lead byte of a Shift-JIS double-byte character; the byte after it is its trail byte.
inline bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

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
