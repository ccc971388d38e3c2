/*
 * Pins the byte layout of the settings and game records, and what loading and saving do with
 * damaged, missing or unwritable files. Fields are read at literal offsets from the encoded bytes,
 * so a layout change fails even if encoder and decoder still agree. The file tests work with
 * relative names inside a scoped temp folder. The save tests fill a global record first, because
 * SaveRecord takes only a selector (0 settings, 1 game record) and a path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/archive/Records.h"
#include "platform/system/Bytes.h"
#include "tests/common/TestUtil.h"

namespace {

std::string SettingsBytes(const SettingsRecord& rec) {
  uint8_t buf[kSettingsRecordSize];
  EncodeSettings(rec, buf);
  // The explicit length keeps zero bytes, at which a plain C-string constructor would stop.
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

}  // namespace

TEST(Records, DefaultSettingsImage) {
  SettingsRecord rec;
  SetDefaultSettings(rec);
  std::string b = SettingsBytes(rec);
  // Without the cast, a signed char would turn 0xFF into -1 and never equal 255.
  auto u8 = [&](size_t o) { return static_cast<uint8_t>(b[o]); };
  auto i32 = [&](size_t o) { return platform::GetI32(reinterpret_cast<const uint8_t*>(b.data()) + o); };
  auto i16 = [&](size_t o) { return platform::GetI16(reinterpret_cast<const uint8_t*>(b.data()) + o); };
  struct Field {
    size_t offset;
    int32_t value;
  } i32s[] = {{0, 0x01041557}, {4, 1}, {20, 1}, {24, 1}, {28, 2}, {44, 1}, {68, -1}, {80, -1}, {260, 17328}};
  for (const auto& f : i32s) EXPECT_EQ(i32(f.offset), f.value) << "offset " << f.offset;
  EXPECT_EQ(i16(8), 640);
  EXPECT_EQ(i16(10), 480);
  // Key map: logical button -> pad button, 0xFF elsewhere.
  const int keys[][2] = {{8, 0}, {9, 1}, {12, 2}, {13, 3}, {14, 11}, {16, 4},
                         {17, 5}, {18, 6}, {19, 7}, {25, 9}, {26, 8}, {28, 10}};
  int mapped = 0;
  for (int l = 0; l < 32; ++l) {
    int expected = 0xFF;
    for (const auto& k : keys)
      if (k[0] == l) expected = k[1];
    if (expected != 0xFF) ++mapped;
    EXPECT_EQ(u8(96 + l), expected) << "logical button " << l;
  }
  // Counts the table above, not the record: a button listed twice there would give 11.
  EXPECT_EQ(mapped, 12);
  EXPECT_EQ(b.substr(284, 10), std::string("localhost\0", 10));
}

TEST(Records, SettingsFileRepairsAndFallsBack) {
  vketest::ScopedTempDir dir;
  SettingsRecord rec;
  SetDefaultSettings(rec);
  rec.screenWidth = 800;
  rec.screenHeight = 0;
  rec.networkPort = 0;
  rec.serverAddress[0] = 0;
  std::memset(rec.playerName, 'n', sizeof rec.playerName);  // no terminator in the file
  vketest::WriteFile("vke_300.dat", SettingsBytes(rec));

  SettingsRecord got;
  EXPECT_EQ(LoadSettingsFile(nullptr, got), 1);
  EXPECT_EQ(got.screenHeight, 600);  // width x 3 / 4
  EXPECT_EQ(got.networkPort, 17328);
  EXPECT_STREQ(got.serverAddress, "localhost");
  EXPECT_EQ(std::strlen(got.playerName), 19u);

  std::string wrong = SettingsBytes(rec);
  // One changed byte in the leading word 0x01041557 rejects the file. The earlier load left 800 in
  // got, so 640 below proves that the defaults were written.
  wrong[0] = 0;
  vketest::WriteFile("vke_300.dat", wrong);
  EXPECT_EQ(LoadSettingsFile(nullptr, got), 0);
  EXPECT_EQ(got.screenWidth, 640);
  vketest::WriteFile("vke_300.dat", SettingsBytes(rec).substr(0, 100));
  EXPECT_EQ(LoadSettingsFile(nullptr, got), 0);
  EXPECT_EQ(got.screenHeight, 480);
}

TEST(Records, GameRecordRoundTripAndTruncation) {
  vketest::ScopedTempDir dir;
  // Longer than a record, so a save that left the old tail would not give 2140 bytes.
  vketest::WriteFile("save.dat", std::string(5000, 'q'));
  std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  g_GameRecord.difficulty = 2;
  g_GameRecord.continueMission = 7;
  g_GameRecord.cleared[39] = 0xFF;
  g_GameRecord.bestTimes[39][2].perfectFrames = 12345;
  g_GameRecord.ownedIds[255] = 1023;
  EXPECT_EQ(SaveRecord(1, "save.dat"), 0);
  std::string file = vketest::ReadFile("save.dat");
  ASSERT_EQ(file.size(), 2140u);
  auto p = reinterpret_cast<const uint8_t*>(file.data());
  EXPECT_EQ(platform::GetI16(p + 0), 2);
  EXPECT_EQ(platform::GetI32(p + 8), 7);
  EXPECT_EQ(p[32 + 39], 0xFF);
  // Each mission has four 8-byte entries: 344 + 158 * 8 + 4 = 1612.
  EXPECT_EQ(platform::GetI32(p + 344 + (39 * 4 + 2) * 8 + 4), 12345);
  EXPECT_EQ(platform::GetU16(p + 1628 + 255 * 2), 1023);

  GameRecord back;
  EXPECT_EQ(LoadGameRecordFile("save.dat", back), 1);
  EXPECT_EQ(std::memcmp(&back, &g_GameRecord, sizeof back), 0);
  // back still holds 7 from the load before, so a failed load has to reset the record.
  EXPECT_EQ(LoadGameRecordFile("missing.dat", back), 0);
  EXPECT_EQ(back.continueMission, 0);
}

TEST(Records, FailedSaveKeepsTheOldFile) {
  vketest::ScopedTempDir dir;
  ASSERT_EQ(mkdir("ro", 0755), 0);
  vketest::WriteFile("ro/vke_300.dat", "previous");
  // A read-only folder refuses new entries but allows overwriting a writable file in place, so the
  // expected -1 rules out saving that way.
  chmod("ro", 0555);
  SetDefaultSettings(g_Settings);
  int32_t r = SaveRecord(0, "ro/vke_300.dat");
  chmod("ro", 0755);
  if (geteuid() != 0) {  // root writes into read-only folders
    EXPECT_EQ(r, -1);
    EXPECT_EQ(vketest::ReadFile("ro/vke_300.dat"), "previous");
  }
  EXPECT_EQ(SaveRecord(0, "nofolder/vke_300.dat"), -1);
  // A null path falls back to vke_300.dat in the current folder.
  EXPECT_EQ(SaveRecord(0, nullptr), 0);
  EXPECT_EQ(vketest::ReadFile("vke_300.dat").size(), 404u);
}

TEST(Records, OwnedIdSet) {
  GameRecord rec;
  std::memset(&rec, 0, sizeof rec);
  // Zero marks a free slot, so a set with free slots reports id 0 as present and adding it gives
  // -1, as for a duplicate.
  EXPECT_EQ(IdSetContains(rec, 0), 1);
  EXPECT_EQ(IdSetAdd(rec, 0), -1);
  for (int i = 0; i < 7; ++i) rec.ownedIds[i] = static_cast<uint16_t>(100 + i);
  // Slot 7 stays free before this one: adding must fill the gap and return its index, and lookups
  // must search past it.
  rec.ownedIds[8] = 300;
  EXPECT_EQ(IdSetContains(rec, 42), 0);
  EXPECT_EQ(IdSetAdd(rec, 42), 7);
  EXPECT_EQ(IdSetAdd(rec, 42), -1);
  EXPECT_EQ(IdSetContains(rec, 42), 1);
  EXPECT_EQ(IdSetContains(rec, 300), 1);
  EXPECT_EQ(IdSetContains(rec, 0x10000 + 300), 1);  // compared as 16-bit values
  for (int i = 0; i < 256; ++i) rec.ownedIds[i] = static_cast<uint16_t>(1 + i);
  // With no free slot the result is 256, one past the last index, and nothing is stored.
  EXPECT_EQ(IdSetAdd(rec, 999), 256);
  EXPECT_EQ(IdSetContains(rec, 999), 0);
}
