/*
 * Writes through a log object, closes it and checks the file's exact bytes, first for one very
 * long line and then for four threads writing at once.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/LogSystem.h"
#include "tests/common/TestUtil.h"

TEST(ServerLog, NoCapAndABlankLineBeforeTheClosingLine) {
  vketest::ScopedTempDir dir;
  CLogSystem log("s.log");
  std::string line(70000, 's');
  EXPECT_EQ(log.Write(line.c_str(), 0), 70000);
  // Five characters count as 6 because the newline is written as CR LF.
  EXPECT_EQ(log.Write("more\n", 0), 6);
  log.Close();
  std::string file = vketest::ReadFile("s.log");
  // 34 bytes: the blank line's CR LF, 15 characters of two bytes each, and the final CR LF.
  EXPECT_EQ(file.substr(file.size() - 34), "\r\nログファイルをクローズします。\r\n");
}

// The server's threads share one log: whole lines, never interleaved.
TEST(ServerLog, LinesFromSeveralThreadsStayWhole) {
  vketest::ScopedTempDir dir;
  CLogSystem log("s.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      std::string line(200, static_cast<char>('a' + t));
      line += "\n";
      for (int i = 0; i < 500; ++i) log.Write(line.c_str(), 0);
    });
  for (auto& th : threads) th.join();
  log.Close();
  std::istringstream in(vketest::ReadFile("s.log"));
  std::string l;
  int whole = 0;
  while (std::getline(in, l)) {
    // getline removes the LF only, so a whole line is 200 equal letters plus CR.
    if (l.size() == 201 && l.find_first_not_of(l[0]) == 200) ++whole;
  }
  EXPECT_EQ(whole, 2000);
}
