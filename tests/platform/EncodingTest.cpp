#include <gtest/gtest.h>

#include <string>

#include "platform/system/Encoding.h"

TEST(Encoding, RoundTripAndReplacement) {
  std::string cp = "日本語テキスト ソ表 abc";
  std::string utf8 = platform::Cp932ToUtf8(cp);
  EXPECT_EQ(utf8, u8"日本語テキスト ソ表 abc" == nullptr ? "" : reinterpret_cast<const char*>(u8"日本語テキスト ソ表 abc"));
  EXPECT_EQ(platform::Utf8ToCp932(utf8), cp);
  // A lone lead byte at the end and an invalid byte are replaced, not fatal.
  EXPECT_EQ(platform::Cp932ToUtf8(std::string("a\x82", 2)), "a\xEF\xBF\xBD");
  EXPECT_EQ(platform::Cp932ToUtf8(std::string("\xA0z", 2)).back(), 'z');
  EXPECT_EQ(platform::Utf8ToCp932("\xF0\x9F\x98\x80!"), "?!");  // no CP932 form
  EXPECT_EQ(platform::Cp932ToUtf8(""), "");
}

TEST(Encoding, BoundedCopyKeepsCharactersWhole) {
  char buf[6];
  struct Case {
    const char* src;
    const char* out;
  } cases[] = {
      {"abcdefgh", "abcde"},
      {"ab日本", "ab日"},  // 2 + 2 fit in 5 bytes, the second character does not
      {"abcd日", "abcd"},
      {"", ""},
  };
  for (const auto& c : cases) {
    platform::CopyTextBounded(buf, sizeof buf, c.src);
    EXPECT_STREQ(buf, c.out);
  }
  platform::CopyTextBounded(buf, sizeof buf, nullptr);
  EXPECT_STREQ(buf, "");
}

// Narrow literals are CP932: "ソ" and "表" end in the byte 0x5C, "ポ" in 0x7C.
TEST(Encoding, ControlBytesAreEscapedAndCharactersKeptWhole) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("n\0l", 3), "n\\x00l"},
      {"\x1B]0;title\x07\x1B[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {"del\x7F", "del\\x7F"},
      {"ソ表ポ\r\n", "ソ表ポ\\r\\n"},
      {"\x83\x5C\x0A\x83\x7C", "ソ\\nポ"},
      // A lead byte without its trail byte is no character: left raw it would take the
      // escape's backslash, or the text after it, as its trail byte.
      {"end\x83", "end\\x83"},
      {"\x83\n", "\\x83\\n"},
      {"\x83\x7F", "\\x83\\x7F"},
      {"\x83\x1F", "\\x83\\x1F"},
      {"\x81\x40\x9F\xFC\xE0\x40", "\x81\x40\x9F\xFC\xE0\x40"},
      {"\xB1\xA0\x80~ \\|", "\xB1\xA0\x80~ \\|"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::EscapeControlBytes(c.in), c.out) << c.out;
}
