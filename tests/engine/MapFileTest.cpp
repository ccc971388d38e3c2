// The map object file: limits of the reader and the round trip of the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/map/MapFile.h"
#include "platform/system/Bytes.h"

namespace {

// Record i differs from the others in position and rotation, so a shifted or swapped record shows
// up in a comparison. The kind wraps at 160 and so stays in 0..159 even for the 32800 records of
// the slot limit case.
std::vector<MapFileRecord> Sample(int n) {
  std::vector<MapFileRecord> out;
  for (int i = 0; i < n; ++i)
    out.push_back({i % 160, {i * 10.0f, 1.5f, -i * 20.0f}, {1, 2, 3}, {0.25f, -0.5f, i * 0.01f}});
  return out;
}

}  // namespace

TEST(MapFile, RoundTripKeepsEveryField) {
  std::vector<MapFileRecord> in = Sample(5);
  std::vector<uint8_t> image = EncodeMapFile(in);
  // Four bytes of count, then 40 per record: a 4-byte kind and three vectors of 12 bytes, so 204
  // bytes for five records.
  ASSERT_EQ(image.size(), 4u + 5 * 40);
  EXPECT_EQ(platform::GetI32(image.data()), 5);
  EXPECT_EQ(platform::GetF32(image.data() + 4 + 40 * 2 + 4), 20.0f);  // record 2, position x
  std::vector<MapFileRecord> out;
  ASSERT_TRUE(ParseMapFile(image.data(), image.size(), out));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].kind, in[i].kind);
    EXPECT_EQ(std::memcmp(&out[i].position, &in[i].position, 12), 0);
    EXPECT_EQ(std::memcmp(&out[i].scale, &in[i].scale, 12), 0);
    EXPECT_EQ(std::memcmp(&out[i].rotation, &in[i].rotation, 12), 0);
  }
}

// The reader keeps the smallest of the declared count, the whole records present and the 32768
// slots, and takes a negative count as 0. None of these makes it fail.
TEST(MapFile, CountIsBoundedByTheDataAndTheSlots) {
  struct Case {
    const char* what;
    int32_t declared;
    int records;   // records actually present
    size_t extra;  // trailing bytes
    size_t expected;
  } cases[] = {
      {"exact", 3, 3, 0, 3},
      {"count larger than the data", 1000, 3, 0, 3},
      {"partial last record", 4, 3, 39, 3},
      {"count smaller than the data", 2, 3, 0, 2},
      {"negative count", -5, 3, 0, 0},
      {"huge count", 0x7FFFFFFF, 2, 0, 2},
      {"more records than slots", 40000, 32800, 0, 32768},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = EncodeMapFile(Sample(c.records));
    platform::PutI32(image.data(), c.declared);
    // With 39 trailing bytes the fourth record is one byte short, so a declared 4 yields 3.
    image.resize(image.size() + c.extra, 0x7F);
    std::vector<MapFileRecord> out;
    MapFileParse info;
    ASSERT_TRUE(ParseMapFile(image.data(), image.size(), out, &info)) << c.what;
    EXPECT_EQ(out.size(), c.expected) << c.what;
    EXPECT_EQ(info.declared, c.declared) << c.what;
  }
  std::vector<MapFileRecord> out;
  const uint8_t three[3] = {1, 0, 0};
  // Fewer than four bytes cannot hold the count; only then is the result false here.
  EXPECT_FALSE(ParseMapFile(three, 3, out));
  EXPECT_FALSE(ParseMapFile(nullptr, 0, out));
}

TEST(MapFile, RecordsWithValuesThatAreNotFiniteAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<MapFileRecord> in = Sample(5);
  in[1].position.y = nan;
  in[2].scale.z = -inf;
  in[3].rotation.x = inf;
  std::vector<uint8_t> image = EncodeMapFile(in);
  std::vector<MapFileRecord> out;
  MapFileParse info;
  ASSERT_TRUE(ParseMapFile(image.data(), image.size(), out, &info));
  ASSERT_EQ(out.size(), 2u);
  // One bad value in any of the three vectors drops the whole record, and the survivors keep their
  // order.
  EXPECT_EQ(out[0].kind, 0);
  EXPECT_EQ(out[1].kind, 4);
  EXPECT_EQ(info.dropped, 3);
}
