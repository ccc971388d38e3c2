/*
 * Checks how raw script text becomes statements and how literals become numbers. A read starts at
 * a byte offset, fills a ScriptStatement with tokens and a cut copy of the source, and leaves in
 * next the offset for the following read. The caller owns the comment state and passes it on, so a
 * block comment opened in one read is still open in the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "battle/script/ScriptReader.h"

namespace {

// Tokens up to the last non-empty one; empty tokens in between stay as "".
std::vector<std::string> Tokens(const ScriptStatement& st) {
  std::vector<std::string> all;
  // Reading past the last token relies on Token giving an empty string there. A statement of over
  // 200 tokens would be compared by its first 200.
  for (int i = 0; i < 200; ++i) all.emplace_back(st.Token(i));
  while (!all.empty() && all.back().empty()) all.pop_back();
  return all;
}

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<std::string> tokens;
  // Offset just past the line's CR LF, or the text size without one: nine bytes and CR LF give 11
  // for the glued operator, the index of X.
  size_t next;
};

TEST(ScriptReader, TokenTable) {
  const ReadCase cases[] = {
      {"operator glued", "set R0+=5\r\nX", {"set", "R0", "+=", "5"}, 11},
      {"operator spaced", "set R0 += 5", {"set", "R0", "+=", "5"}, 11},
      {"operator half glued", "set R0 +=5\r\n", {"set", "R0", "+=", "5"}, 12},
      {"negative after comparison", "jump R1>=-3 lab\r\n", {"jump", "R1", ">=", "-3", "lab"}, 17},
      {"separators fold", "  setpos (L1, 10 ,\t20)\r\n", {"setpos", "L1", "10", "20"}, 24},
      {"quotes keep blanks", "message \"a b, (c)\" 3\r\n", {"message", "a b, (c)", "3"}, 22},
      {"quote mid token splits", "log ab\"cd\"\r\n", {"log", "ab cd"}, 12},
      {"escaped quote", "log \"say \\\"hi\\\"\"\r\n", {"log", "say \"hi\""}, 18},
      {"escaped line feed", "log a\\nb\r\n", {"log", "a\nb"}, 10},
      {"semicolon in quotes", "message \"a;b\" 5\r\n", {"message", "a"}, 17},
      {"slashes in quotes", "log \"x//y\"\r\n", {"log", "x"}, 12},
      {"empty quotes give no token", "set \"\" R1\r\n", {"set", "R1"}, 11},
      {"trail byte 0x5C before n", "log \x95\x5Cn\r\n", {"log", "\x95\x5Cn"}, 9},
      {"backslash after double-byte", "log \x82\xA0\\n\r\n", {"log", "\x82\xA0\\n"}, 10},
      {"lone CR is a byte", "log a\rb\r\nx", {"log", "a\rb"}, 9},
      {"leading comment", "; set R0 = 1\r\n", {}, 14},
      {"end of text", "system", {"system"}, 6},
  };
  for (const ReadCase& c : cases) {
    // A fresh state for each case, or a comment left open by one would swallow the next.
    ScriptCommentState comments;
    ScriptStatement st;
    ReadScriptStatement(c.text.data(), c.text.size(), 0, &comments, &st);
    EXPECT_EQ(Tokens(st), c.tokens) << c.name;
    EXPECT_EQ(st.next, c.next) << c.name;
    EXPECT_FALSE(comments.line) << c.name;
  }
}

TEST(ScriptReader, BlockCommentsCarryAcrossLines) {
  const std::string text = "set R0 /* a\r\nset R1 = 2\r\n*/\r\nset R2 = 3\r\n";
  ScriptCommentState comments;
  ScriptStatement st;
  ReadScriptStatement(text.data(), text.size(), 0, &comments, &st);
  // The comment turns the rest of the operands into empty tokens.
  EXPECT_EQ(std::string(st.Token(1)), "R0");
  EXPECT_EQ(std::string(st.Token(2)), "");
  EXPECT_EQ(std::string(st.Token(3)), "");
  EXPECT_TRUE(comments.block);
  ReadScriptStatement(text.data(), text.size(), st.next, &comments, &st);
  EXPECT_TRUE(Tokens(st).empty());
  ReadScriptStatement(text.data(), text.size(), st.next, &comments, &st);
  EXPECT_TRUE(Tokens(st).empty()) << "a closing pair alone on its line";
  EXPECT_FALSE(comments.block);
  ReadScriptStatement(text.data(), text.size(), st.next, &comments, &st);
  EXPECT_EQ(Tokens(st), (std::vector<std::string>{"set", "R2", "=", "3"}));
}

TEST(ScriptReader, LongLineIsCutButItsEndIsFound) {
  std::string text = "log " + std::string(2000, 'x') + "\r\nnext\r\n";
  ScriptCommentState comments;
  ScriptStatement st;
  ReadScriptStatement(text.data(), text.size(), 0, &comments, &st);
  EXPECT_EQ(st.next, 2006u);
  // "log" and its terminator take 4 bytes of the buffer, and the cut token's own terminator takes
  // the last one.
  EXPECT_EQ(std::string(st.Token(1)).size(), kScriptTokenBufferSize - 1 - 4);
  EXPECT_EQ(std::string(st.source).size(), kScriptSourceCopySize - 1);
  EXPECT_EQ(std::string(st.Token(2)), "");

  // The source copy never ends inside a double-byte character.
  std::string wide = "lo" + std::string(300, '\0');
  // After two single bytes come 150 pairs, so whole characters end at even lengths: 2 + 126 * 2 is
  // 254, and a 255th byte would be a lead byte without its trail.
  for (size_t i = 2; i < wide.size(); i += 2) wide[i] = '\x82', wide[i + 1] = '\xA0';
  ReadScriptStatement(wide.data(), wide.size(), 0, &comments, &st);
  EXPECT_EQ(std::string(st.source).size(), 254u);
}

TEST(ScriptReader, Literals) {
  const std::pair<const char*, int32_t> ints[] = {
      {"12abc", 12},
      {"-5", -5},
      {"+7", 7},
      {"", 0},
      {"x1", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (auto [s, v] : ints) EXPECT_EQ(ParseScriptInt(s), v) << s;
  // Unlike strtod, which reads "0x10" as 16 and accepts inf and nan, the parser stops at the x and
  // gives 0 for the words. An exponent without digits is dropped, so "1e" is 1.
  const std::pair<const char*, double> reals[] = {
      {"0.5", 0.5},  {"1e3", 1000.0}, {"1e", 1.0},  {".5", 0.5}, {"-2.5e-1", -0.25},
      {"0x10", 0.0}, {"inf", 0.0},    {"nan", 0.0}, {"3.", 3.0}, {"1e-999", 0.0},
  };
  for (auto [s, v] : reals) EXPECT_EQ(ParseScriptReal(s), v) << s;
  EXPECT_TRUE(std::isinf(ParseScriptReal("1e999")));
  // Converting NaN or an out-of-range double to int is undefined in C++, so such input needs a
  // fixed result: 0 for NaN, the nearer limit for the rest.
  EXPECT_EQ(SaturateToInt(std::nan("")), 0);
  EXPECT_EQ(SaturateToInt(1e20), 2147483647);
  EXPECT_EQ(SaturateToInt(-1e20), -2147483647 - 1);
  EXPECT_EQ(SaturateToInt(-2.9), -2);
}

}  // namespace
