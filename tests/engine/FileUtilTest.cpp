#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/archive/FileUtil.h"
#include "engine/log/LogSystem.h"
#include "tests/common/TestUtil.h"

TEST(FileCrc, KnownValues) {
  vketest::ScopedTempDir dir;
  struct Case {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"abc", 0x00616263u},  // the first four bytes pass through unchanged
      {"123456789", 0xCCBD34E2u},
      {"", 0u},
  };
  for (const auto& c : cases) {
    vketest::WriteFile("f.bin", c.bytes);
    EXPECT_EQ(ComputeFileCrc("f.bin"), c.crc) << c.bytes;
    EXPECT_EQ(ComputeCrc(c.bytes.data(), c.bytes.size()), c.crc);
  }
  // Larger than the read buffer: the same as the bit-by-bit division.
  std::string big(200000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
  vketest::WriteFile("big.bin", big);
  uint32_t r = 0;
  for (unsigned char byte : big)
    for (int bit = 7; bit >= 0; --bit) {
      r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
      if ((byte >> bit) & 1) r ^= 1;
    }
  EXPECT_EQ(ComputeFileCrc("big.bin"), r);
}

TEST(FileCrc, MissingFileIsZeroWithoutLogLine) {
  vketest::ScopedTempDir dir;
  CLogSystem* log = &g_Log;
  log->Open("t.log");
  size_t before = vketest::ReadFile("t.log").size();
  EXPECT_EQ(ComputeFileCrc("missing.bin"), 0u);
  EXPECT_EQ(vketest::ReadFile("t.log").size(), before);

  void* block = nullptr;
  EXPECT_EQ(ReadWholeFile(&block, "missing.bin"), 0);
  EXPECT_EQ(block, nullptr);
  log->Close();
  std::string text = vketest::ReadFile("t.log");
  EXPECT_NE(text.find("\"missing.bin\"がオープンできません。\r\n"), std::string::npos);
}

TEST(ReadWholeFile, DataWithATrailingNul) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("d.txt", "hello");
  void* block = nullptr;
  ASSERT_EQ(ReadWholeFile(&block, "d.txt"), 5);
  EXPECT_EQ(std::memcmp(block, "hello", 6), 0);
  FreeWholeFile(block);

  vketest::WriteFile("empty.txt", "");
  block = nullptr;
  EXPECT_EQ(ReadWholeFile(&block, "empty.txt"), 0);
  EXPECT_EQ(block, nullptr);
}
