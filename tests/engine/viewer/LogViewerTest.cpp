/*
 * Writes 80 lines of 1000 characters and checks that all were accepted and the closing line ends
 * the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/log/LogSystem.h"
#include "tests/common/TestUtil.h"

// The viewer's log has neither level nor size cap.
TEST(ViewerLog, EveryLineIsWritten) {
  vketest::ScopedTempDir dir;
  CLogSystem log("default.log");
  std::string line(999, 'v');
  line += "\n";
  for (int i = 0; i < 80; ++i) ASSERT_EQ(log.Write(line.c_str()), 1001);
  log.Close();
  std::string file = vketest::ReadFile("default.log");
  EXPECT_GT(file.size(), 80000u);
  // 15 two-byte characters plus CR LF make 32 bytes.
  EXPECT_EQ(file.substr(file.size() - 32), "ログファイルをクローズします。\r\n");
}
