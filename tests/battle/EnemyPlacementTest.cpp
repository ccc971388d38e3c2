/*
 * Exercises the global enemy placement table through its text format. The tests write small files
 * or archives, load them into the table, edit records by group and slot, save, and compare the
 * text or the records read back. Loading adds the caller's x and z origin to each position and
 * saving subtracts it, so a round trip needs the same origin both ways. The table also remembers
 * whether it was ever loaded, which decides if a save writes anything and if a read first fetches
 * the default placement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/PackageDefs.h"
#include "engine/archive/DataLink.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"
#include "tests/battle/BattleTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tools/dpdtool/DpdPack.h"

namespace {

class Placement : public ::testing::Test {
 protected:
  // The tables are globals, so records and the loaded flag would otherwise carry over from one
  // test to the next; LoadedFlagAndFailures depends on starting with a table never loaded.
  void SetUp() override { vketest::ResetDataTables(); }
  // Bare file names in the tests resolve inside this folder: an archive written under its path is
  // later opened by name alone.
  vketest::ScopedTempDir dir_;
};

// All fields but the id are zero. A unitId of 0 marks a free slot, so callers pass a nonzero id
// for a record that counts as used.
PlacementRecord Unit(int32_t id) {
  PlacementRecord r{};
  r.unitId = id;
  return r;
}

}  // namespace

TEST_F(Placement, SaveWritesTheExactText) {
  std::strcpy(g_UnitDefinitions[12].name, "戦車");
  vketest::WriteFile("empty.txt", "#EnemyPlace\n\n\nend:\n");
  // Loading an empty file is what marks the table as loaded; without it the later Save would
  // return 0 and write no file.
  ASSERT_EQ(g_EnemyPlacement.Load("empty.txt", 3000, -25000), 0);
  PlacementRecord r{};
  // With origin (3000, -25000) this goes out as x 3100.5 - 3000 = 100.5 and z -24000 + 25000 =
  // 1000; y has no origin and stays 10.
  r.position = {3100.5f, 10.0f, -24000.0f};
  r.rotation = {0.0f, 0.0f, 0.0f};
  r.unitId = 12;
  r.flag = 2;
  r.level = 3;
  r.label = 4;
  r.data[0] = 100;
  r.data[1] = 1;
  r.data[2] = 2;
  r.data[3] = 3;
  // No line of the text carries this field, so it must come back as 0 after the reload below.
  r.extra[0] = 99;
  g_EnemyPlacement.SetRecord(5, 3, r);
  ASSERT_EQ(g_EnemyPlacement.Save("out.txt", 3000, -25000), 0);
  // Only group 5 holds a unit, so the exact match also shows that empty groups and slots leave no
  // text, not even a heading.
  EXPECT_EQ(vketest::ReadFile("out.txt"),
            "#EnemyPlace\n"
            "\n--------------- Grounp   5 ---------------\n"
            "Enemy: 5 3\n"
            "model_id: 12 (戦車)\n"
            "pos: 100.500000 10.000000 1000.000000\n"
            "rot: 0.000000 0.000000 0.000000\n"
            "flag: 2\n"
            "level: 3\n"
            "label: 4\n"
            "data: 100 1 2 3\n\n"
            "\n\nend:\n");

  // Read back with the same origin: the same record, except the fields the file does not hold.
  ASSERT_EQ(g_EnemyPlacement.Load("out.txt", 3000, -25000), 0);
  const PlacementRecord& back = g_EnemyPlacement.Record(5, 3);
  EXPECT_FLOAT_EQ(back.position.x, 3100.5f);
  EXPECT_FLOAT_EQ(back.position.y, 10.0f);
  EXPECT_FLOAT_EQ(back.position.z, -24000.0f);
  // The y angle is mirrored again on reading and may land a whole turn from 0, so it is compared
  // modulo 2 pi.
  EXPECT_NEAR(std::remainder(back.rotation.y, 6.2831853), 0.0, 1e-5);  // 0 went out as 360 - 0
  EXPECT_EQ(back.unitId, 12);
  EXPECT_EQ(back.flag, 2);
  EXPECT_EQ(back.level, 3);
  EXPECT_EQ(back.label, 4);
  EXPECT_EQ(back.data[3], 3);
  EXPECT_EQ(back.extra[0], 0);
}

// The sign is kept on x and z but turned round on y: -30 degrees on x gives 330, while 90 on y
// gives 360 - 90 = 270. Angles beyond a turn are reduced, 400 on z to 40.
TEST_F(Placement, AnglesAreWrittenInDegreesFromZeroTo360) {
  struct Case {
    float radians;
    int axis;
    const char* text;
  } cases[] = {
      {0.0f, 1, "rot: 0.000000 0.000000 0.000000\n"},
      {-30.0f * 0.017453289f, 0, "rot: 330.000000 0.000000 0.000000\n"},
      {90.0f * 0.017453289f, 1, "rot: 0.000000 270.000000 0.000000\n"},
      {-90.0f * 0.017453289f, 1, "rot: 0.000000 90.000000 0.000000\n"},
      {400.0f * 0.017453289f, 2, "rot: 0.000000 0.000000 40.000000\n"},
  };
  for (const auto& c : cases) {
    vketest::ResetDataTables();
    vketest::WriteFile("empty.txt", "#EnemyPlace\n");
    g_EnemyPlacement.Load("empty.txt", 0, 0);
    PlacementRecord r = Unit(3);
    (&r.rotation.x)[c.axis] = c.radians;
    g_EnemyPlacement.SetRecord(0, 0, r);
    ASSERT_EQ(g_EnemyPlacement.Save("out.txt", 0, 0), 0);
    EXPECT_NE(vketest::ReadFile("out.txt").find(c.text), std::string::npos) << c.text;
  }
  // A far-off angle still ends up in range (and the writer does not spin on it).
  PlacementRecord r = Unit(3);
  // Neighbouring floats of this size lie far more than 360 apart, so taking off one turn at a time
  // would leave the value unchanged; the reduction has to be done in one go.
  r.rotation.x = 1.0e30f;
  g_EnemyPlacement.SetRecord(0, 0, r);
  ASSERT_EQ(g_EnemyPlacement.Save("out.txt", 0, 0), 0);
  std::string text = vketest::ReadFile("out.txt");
  float a = -1;
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("rot: "), "rot: %f", &a), 1);
  EXPECT_GE(a, 0.0f);
  EXPECT_LT(a, 360.0f);
}

// Uses the first and last slots of the table, (0, 0) and (383, 15), and CRLF line ends. The input
// differs from the writer's own layout and number format, so the first save only normalises it;
// the second save is the one that must match byte for byte.
TEST_F(Placement, SaveAndLoadAreInverse) {
  std::string text =
      "#EnemyPlace\r\n"
      "Enemy: 0 0\r\nmodel_id: 1 (player)\r\npos: 10.25 20 -30.5\r\nrot: 15 200 5\r\nflag: 0\r\nlevel: 0\r\n"
      "code: 5\r\ndata: 100 0 0 0\r\n"
      "Enemy: 383 15\r\nmodel_id: 1023 (last)\r\npos: -1 -2 -3\r\nrot: 359 1 0\r\nflag: 32\r\nlevel: 9\r\n"
      "label: 8\r\ndata: 1 2 3 4\r\n"
      "end:\r\n";
  vketest::WriteFile("in.txt", text);
  ASSERT_EQ(g_EnemyPlacement.Load("in.txt", 1000, 2000), 0);
  EXPECT_EQ(g_EnemyPlacement.Record(0, 0).label, 5);  // the older key
  EXPECT_FLOAT_EQ(g_EnemyPlacement.Record(0, 0).position.x, 1010.25f);
  EXPECT_FLOAT_EQ(g_EnemyPlacement.Record(0, 0).position.z, 1969.5f);
  EXPECT_EQ(g_EnemyPlacement.Record(383, 15).unitId, 1023);
  ASSERT_EQ(g_EnemyPlacement.Save("a.txt", 1000, 2000), 0);
  ASSERT_EQ(g_EnemyPlacement.Load("a.txt", 1000, 2000), 0);
  ASSERT_EQ(g_EnemyPlacement.Save("b.txt", 1000, 2000), 0);
  EXPECT_EQ(vketest::ReadFile("a.txt"), vketest::ReadFile("b.txt"));
  // Two equal files could share the same mistake, so the angles are also checked against the
  // input: 200 on y must survive being mirrored on load and again on save.
  EXPECT_NE(vketest::ReadFile("a.txt").find("rot: 15.000000 200.000000 5.000000\n"), std::string::npos);
}

// A refused header leaves no current record, so the model_id after it is dropped instead of
// landing in some other slot. An id of 5000 is refused and the slot stays empty, while an overlong
// name does not spoil the id in front of it. The last case ends without a line break and must
// still be read.
TEST_F(Placement, BadLinesAreIgnored) {
  struct Case {
    std::string text;
    int group, slot, unitId;
  } cases[] = {
      {"Enemy: 384 0\nmodel_id: 5 (x)\n", 0, 0, 0},
      {"Enemy: 0 16\nmodel_id: 5 (x)\n", 0, 0, 0},
      {"Enemy: -1 -1\nmodel_id: 5 (x)\n", 0, 0, 0},
      {"model_id: 5 (before any record)\n", 0, 0, 0},
      {"Enemy: 2 2\nmodel_id: 5000 (x)\n", 2, 2, 0},
      {"Enemy: 2 2\nmodel_id: 6 " + std::string(3000, 'n') + "\n", 2, 2, 6},
      {"Enemy: 2 2\nend:\nmodel_id: 5 (after the end)\n", 2, 2, 0},
      // The bytes of an overlong line past 1023 do not become a line of their own.
      {"#" + std::string(1022, 'x') + "Enemy: 7 7\nmodel_id: 3 (x)\n", 7, 7, 0},
      {"Enemy: 1 1\nmodel_id: 4 (x)", 1, 1, 4},
  };
  for (const auto& c : cases) {
    vketest::WriteFile("p.txt", c.text);
    ASSERT_EQ(g_EnemyPlacement.Load("p.txt", 0, 0), 0);
    EXPECT_EQ(g_EnemyPlacement.Record(c.group, c.slot).unitId, c.unitId) << c.text.substr(0, 40);
    int used = 0;
    // Counting the used slots of the whole table catches a unit stored in the wrong place, which
    // looking at the one expected slot would miss.
    for (int g = 0; g < kPlacementGroups; ++g)
      for (int k = 0; k < kPlacementSlots; ++k) used += g_EnemyPlacement.Record(g, k).unitId != 0;
    EXPECT_EQ(used, c.unitId != 0 ? 1 : 0);
  }
  // Values that are not finite leave their field at 0, and a position with only two numbers is not
  // taken in part: x stays 0, not 5.
  vketest::WriteFile("p.txt", "Enemy: 0 0\npos: nan 1 1\nrot: 1 inf 1\npos: 5 6\n");
  ASSERT_EQ(g_EnemyPlacement.Load("p.txt", 0, 0), 0);
  EXPECT_EQ(g_EnemyPlacement.Record(0, 0).position.x, 0.0f);
  EXPECT_EQ(g_EnemyPlacement.Record(0, 0).rotation.y, 0.0f);
}

TEST_F(Placement, LoadedFlagAndFailures) {
  PlacementRecord r = Unit(5);
  // Never loaded: nothing is written.
  g_EnemyPlacement.SetRecord(0, 0, r);
  // Returning 0 here means there was nothing to do, so a caller can't take it as proof that a file
  // exists.
  EXPECT_EQ(g_EnemyPlacement.Save("never.txt", 0, 0), 0);
  EXPECT_FALSE(vketest::FileExists("never.txt"));

  // A failed load leaves an empty table that counts as loaded: no fallback to the default.
  EXPECT_EQ(g_EnemyPlacement.Load("missing.txt", 0, 0), -1);
  EXPECT_TRUE(g_EnemyPlacement.IsLoaded());
  // Starts as 9 so that the 0 below shows GetRecord overwrote it. It also shows that the failed
  // load wiped unit 5, set at (0, 0) above.
  PlacementRecord out = Unit(9);
  g_EnemyPlacement.GetRecord(&out, 0, 0);
  EXPECT_EQ(out.unitId, 0);
  g_EnemyPlacement.GetRecord(&out, 384, 0);
  EXPECT_EQ(out.unitId, 0);

  // Outside the game folder, or where the file cannot be made: -1 and the old file is kept.
  g_EnemyPlacement.SetRecord(1, 1, r);
  // The table now counts as loaded and holds a unit, so -1 can only come from the path, not from
  // the early return for a table never loaded.
  EXPECT_EQ(g_EnemyPlacement.Save("..\\escape.txt", 0, 0), -1);
  EXPECT_EQ(g_EnemyPlacement.Save("/tmp/escape.txt", 0, 0), -1);
  EXPECT_EQ(g_EnemyPlacement.Save("no_folder\\p.txt", 0, 0), -1);
  EXPECT_EQ(g_EnemyPlacement.Load("..\\in.txt", 0, 0), -1);
}

TEST_F(Placement, RecordOperations) {
  vketest::WriteFile("empty.txt", "#EnemyPlace\n");
  g_EnemyPlacement.Load("empty.txt", 0, 0);
  // AddRecord returns the slot it used, the lowest free one of the group.
  EXPECT_EQ(g_EnemyPlacement.AddRecord(3, Unit(5)), 0);
  EXPECT_EQ(g_EnemyPlacement.AddRecord(3, Unit(6)), 1);
  EXPECT_EQ(g_EnemyPlacement.AddRecord(3, Unit(7)), 2);
  g_EnemyPlacement.ClearRecord(3, 2);
  EXPECT_EQ(g_EnemyPlacement.Record(3, 2).unitId, 0);
  // Slot 2, just cleared, is filled again before slot 3 is touched, so a slot number may later
  // stand for a different unit.
  EXPECT_EQ(g_EnemyPlacement.AddRecord(3, Unit(8)), 2);
  for (int k = 3; k < kPlacementSlots; ++k) EXPECT_EQ(g_EnemyPlacement.AddRecord(3, Unit(1)), k);
  EXPECT_EQ(g_EnemyPlacement.AddRecord(3, Unit(1)), -1);
  EXPECT_EQ(g_EnemyPlacement.AddRecord(384, Unit(1)), -1);
  EXPECT_EQ(g_EnemyPlacement.AddRecord(-1, Unit(1)), -1);
  // These two return nothing; an index out of range is simply ignored, and the unit in (3, 2) must
  // still be there afterwards.
  g_EnemyPlacement.SetRecord(0, 16, Unit(1));
  g_EnemyPlacement.ClearRecord(-1, 0);
  PlacementRecord out{};
  g_EnemyPlacement.GetRecord(&out, 3, 2);
  EXPECT_EQ(out.unitId, 8);
}

TEST_F(Placement, DefaultPlacementComesFromTheArchive) {
  const std::string text =
      "#EnemyPlace\n\n--------------- Grounp   0 ---------------\n"
      "Enemy: 0 4\nmodel_id: 1 (player)\npos: 10 20 30\nrot: 0 0 0\nflag: 0\nlevel: 0\nlabel: 3\ndata: 0 0 0 0\n\n"
      "\n\nend:\n";
  // The placement comes second, so it has to be found by its name; removing the last entry below
  // then gives an archive that lacks it.
  std::vector<dpdpack::Entry> entries = {
      {1, 1, "fade.bmp", {1, 2, 3, 4}},
      {2, 0, kDefaultPlacementEntry, std::vector<uint8_t>(text.begin(), text.end())},
  };
  std::string error;
  ASSERT_TRUE(dpdpack::WriteArchive(dir_.path() + "/with.dpd", entries, error)) << error;
  entries.pop_back();
  ASSERT_TRUE(dpdpack::WriteArchive(dir_.path() + "/without.dpd", entries, error)) << error;

  ASSERT_EQ(g_DataLink.Open("with.dpd"), 1);
  // A table never loaded reads the default, with origin (0, 0), before it answers.
  PlacementRecord out{};
  g_EnemyPlacement.GetRecord(&out, 0, 4);
  EXPECT_EQ(out.unitId, 1);
  EXPECT_FLOAT_EQ(out.position.x, 10);
  EXPECT_FLOAT_EQ(out.position.z, 30);
  EXPECT_EQ(out.label, 3);
  // A null path asks for the default entry again, now with an origin: x becomes 10 + 100 and z 30
  // + 200. The table is replaced, not shifted from its earlier values.
  ASSERT_EQ(g_EnemyPlacement.Load(nullptr, 100, 200), 0);
  EXPECT_FLOAT_EQ(g_EnemyPlacement.Record(0, 4).position.x, 110);
  EXPECT_FLOAT_EQ(g_EnemyPlacement.Record(0, 4).position.z, 230);
  // Parsed from the archive's buffer: nothing was extracted to a temp file.
  EXPECT_TRUE(platform::FindFiles(platform::Utf8ToCp932(platform::TempFolder()) + "/*").empty());

  ASSERT_EQ(g_DataLink.Open("without.dpd"), 1);
  // Without the entry the load fails but still empties the table, so unit 1 from the earlier
  // archive is gone and later reads don't try the default again.
  EXPECT_EQ(g_EnemyPlacement.Load(nullptr, 0, 0), -1);
  EXPECT_TRUE(g_EnemyPlacement.IsLoaded());
  EXPECT_EQ(g_EnemyPlacement.Record(0, 4).unitId, 0);
}
