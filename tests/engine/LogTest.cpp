/*
 * Checks the log file's contents, the byte count and the return values of CLogSystem against small
 * files in a temporary folder. Opening empties the file and writes a first line, Write converts
 * line ends and filters by level and size, and Close adds a last line. Write returns the bytes
 * stored, 0 for a dropped line and -1 when the log is closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/log/LogSystem.h"
#include "platform/system/MessageBox.h"
#include "tests/common/TestUtil.h"

using vketest::ReadFile;

namespace {

// Holds the file name, so it fits logs opened as a.log and no others.
const std::string kOpenLine = std::string("a.log") + ":ログの取得を開始します。\r\n";
const std::string kCloseLine = "ログファイルをクローズします。\r\n";

}  // namespace

TEST(Log, ClosedLogWritesNothing) {
  vketest::ScopedTempDir dir;
  CLogSystem log;
  EXPECT_EQ(log.Write("x\n", 0), -1);
  EXPECT_EQ(log.Open(nullptr), 0);
  EXPECT_EQ(log.Open(""), 0);
  EXPECT_FALSE(log.IsOpen());
}

TEST(Log, LineEndsBecomeCrLf) {
  vketest::ScopedTempDir dir;
  // Each \n gains a \r even when one is there already, so "x\r\n" grows from 3 bytes to 4. The
  // return value counts the converted bytes.
  struct Case {
    std::string text, stored;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"x\r\n", "x\r\r\n"},
      {"表示\n", "表示\r\n"},  // a trail byte 0x5C is copied as it is
      {"", ""},
  };
  for (const auto& c : cases) {
    CLogSystem log("a.log");
    EXPECT_EQ(log.Write(c.text.c_str(), 1), static_cast<int32_t>(c.stored.size()));
    log.Close();
    EXPECT_EQ(ReadFile("a.log"), kOpenLine + c.stored + kCloseLine) << c.text;
  }
}

TEST(Log, GameLogStopsAfter65536Bytes) {
  vketest::ScopedTempDir dir;
  CLogSystem log("a.log");
  std::string filler(1000, 'x');
  filler += "\n";  // 1002 bytes once converted
  while (log.BytesWritten() + 1002 <= 65536 - 50) ASSERT_GT(log.Write(filler.c_str(), 0), 0);
  // The loop stops at 65486 bytes or fewer, so the padding is at least 44 bytes and brings the
  // total to exactly 65530.
  std::string pad(65530 - log.BytesWritten(), 'y');
  ASSERT_GT(log.Write(pad.c_str(), 0), 0);
  ASSERT_LT(log.BytesWritten(), 65536);
  std::string line(100, 'z');
  // The cap is tested before writing: 65530 is still below it, so the total goes to 65630 and the
  // next line is dropped.
  EXPECT_EQ(log.Write(line.c_str(), 0), 100);  // crosses the cap but is written whole
  EXPECT_EQ(log.Write("dropped\n", 0), 0);
  size_t size = ReadFile("a.log").size();
  EXPECT_EQ(static_cast<int32_t>(size), log.BytesWritten());
  EXPECT_EQ(ReadFile("a.log").find("dropped"), std::string::npos);

  // Close, then reopen: the file is emptied and lines are taken again.
  log.Close();
  EXPECT_NE(log.Open("a.log"), 0);
  EXPECT_EQ(log.Write("again\n", 0), 7);
  EXPECT_EQ(ReadFile("a.log"), kOpenLine + "again\r\n");
}

TEST(Log, LevelBelowThresholdIsDropped) {
  vketest::ScopedTempDir dir;
  CLogSystem log("a.log");
  log.SetLevel(10);
  EXPECT_EQ(log.Write("low\n", 1), 0);
  // Level 999 passes the threshold of 10, and "high" with \r\n makes 6 bytes.
  EXPECT_EQ(log.Write("high\n", 999), 6);
}

TEST(Log, OpeningTwiceKeepsTheFileAndRestartsTheCount) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("a.log", "old contents");
  CLogSystem log("a.log");
  EXPECT_EQ(ReadFile("a.log"), kOpenLine);  // an existing log is emptied
  log.Write("one\n", 0);
  EXPECT_NE(log.Open("b.log"), 0);  // already open: stays on a.log
  EXPECT_FALSE(vketest::FileExists("b.log"));
  // The count now covers just the opening line for b.log, without the bytes written earlier.
  EXPECT_EQ(log.BytesWritten(), static_cast<int32_t>(std::string("b.log:ログの取得を開始します。\r\n").size()));
  EXPECT_EQ(log.Open(""), 0);
  EXPECT_TRUE(log.IsOpen());
}

TEST(Log, MissingFolderShowsOneBoxAndStaysClosed) {
  vketest::ScopedTempDir dir;
  int boxes = 0;
  std::string caption;
  platform::SetMessageBoxHook([&](const char*, const char* c, unsigned) {
    ++boxes;
    caption = c;
    return platform::kIdOk;
  });
  // The constructor opens the file, so the hook has to be set before this line.
  CLogSystem log("missing/a.log");
  platform::SetMessageBoxHook(nullptr);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(caption, "LogSystem");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.Write("x\n", 0), -1);
}
