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
