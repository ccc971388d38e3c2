/*
 * Writes small package files, parses them through g_PackageDefs and checks what arrives in the
 * global unit, child and mission tables. The line reader is tested first by itself, since keywords
 * see just the logical lines it hands on. Parsing keeps a current unit and a current mission, so
 * the order of lines in a test file matters as much as their text. The tables outlive a test, so
 * the fixture resets them first, and loops over several packages reset again for each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "engine/archive/FileUtil.h"
#include "engine/archive/PackageHash.h"
#include "engine/log/LogSystem.h"
#include "tests/battle/BattleTestUtil.h"
#include "tests/common/TestUtil.h"

namespace {

// Collects what the reader yields until Next reports the end. The one buffer is reused for each
// line, so its text is copied into a string before the next call.
std::vector<std::string> PackageLines(const std::string& bytes) {
  CTextStream stream(bytes.data(), bytes.size());
  CPackageLineReader reader(&stream);
  std::vector<std::string> lines;
  char line[kPackageLineSize];
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

// One file's share of a package hash. The hash tests combine these with XOR, so the order of the
// files has no effect on the expected value.
uint32_t Crc(const std::string& path) { return ComputeFileCrc(path.c_str()); }

class Package : public ::testing::Test {
 protected:
  void SetUp() override { vketest::ResetDataTables(); }
  vketest::ScopedTempDir dir_;
};

}  // namespace

// CR LF ends a line, while a lone LF stays inside it and a last line needs no ending. Runs of
// blanks shrink to one except between quotes, and the quotes themselves vanish. A semicolon starts
// a comment even between quotes, so "q;r" leaves q, and an unclosed block comment ends with its
// line.
TEST(PackageLineReader, BytesToLogicalLines) {
  // Seven more than one piece can hold: 1030 letters come back as 1023 and 7, so an overlong line
  // is split and nothing of it is lost.
  const std::string longLine(1030, 'a');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"UNIT_POWER 100\r\n", {"UNIT_POWER 100"}},
      // A comment right after the value must not cost its last character.
      {"UNIT_POWER 100;x\r\n", {"UNIT_POWER 100"}},
      {"MODELFILE a.x ; the model\r\n", {"MODELFILE a.x"}},
      {"MODELFILE a.x // the model\r\n", {"MODELFILE a.x"}},
      {"MODELFILE \"a  b.x\"\r\n", {"MODELFILE a  b.x"}},
      {"  UNIT_NAME\t\tA    B \r\n", {"UNIT_NAME A B "}},
      {"A /* c */ B\r\n", {"A B"}},
      {"A /* open\r\nB\r\n", {"A", "B"}},
      {"X \"q;r\" Y\r\n", {"X q"}},
      {"P a\\\\b\r\n", {"P a\\b"}},
      {"P \\\"x y\\\"\r\n", {"P x y"}},
      // The trail byte of 表 is a backslash; it stays, and the quote after it still quotes.
      {"N 表\"a b\"\r\n", {"N 表a b"}},
      {"A\nB\r\n", {"A\nB"}},
      {"\r\nLAST", {"", "LAST"}},
      {longLine + "\r\n", {std::string(1023, 'a'), "aaaaaaa"}},
  };
  for (const auto& c : cases) EXPECT_EQ(PackageLines(c.bytes), c.lines) << c.bytes;
}

// Each case writes its lines below UNIT_ID 7, parses them into fresh tables and hands unit 7's
// definition and file names to the case's own check.
TEST_F(Package, UnitKeywords) {
  using Check = std::function<void(const UnitDefinition&, const UnitDefinitionFiles&)>;
  // Several rows pin limits. A name keeps 39 bytes, power is held to 0 through 65535, and a path
  // that climbs out with ".." leaves the field empty. In UNIT_PILON the place of each star picks
  // the bit: "*-*" sets bits 0 and 2, giving 5.
  struct Case {
    std::vector<std::string> lines;  // after "UNIT_ID 7"
    Check check;
  } cases[] = {
      {{"UNIT_NAME ファイター"},
       [](auto& u, auto&) {
         EXPECT_STREQ(u.name, "ファイター");
         // One name keyword fills both names as long as the other is absent; the case with
         // UNIT_NAME_BRIEFING alone shows the same in the other direction.
         EXPECT_STREQ(u.briefingName, "ファイター");
       }},
      {{"UNIT_NAME A", "UNIT_NAME_BRIEFING B"},
       [](auto& u, auto&) {
         EXPECT_STREQ(u.name, "A");
         EXPECT_STREQ(u.briefingName, "B");
       }},
      {{"UNIT_NAME_BRIEFING B"}, [](auto& u, auto&) { EXPECT_STREQ(u.name, "B"); }},
      {{"UNIT_NAME 0123456789012345678901234567890123456789XYZ"},
       [](auto& u, auto&) { EXPECT_STREQ(u.name, "012345678901234567890123456789012345678"); }},
      {{"UNIT_POWER -5"}, [](auto& u, auto&) { EXPECT_EQ(u.power, 0); }},
      {{"UNIT_POWER 70000"}, [](auto& u, auto&) { EXPECT_EQ(u.power, 65535); }},
      {{"UNIT_POWER 100;x"}, [](auto& u, auto&) { EXPECT_EQ(u.power, 100); }},
      {{"UNIT_TYPE LASERGUN"},
       [](auto& u, auto&) {
         // LASERGUN, LASERBEAM and BEAM share parts of their spelling but give 123, 53 and 51, so
         // the type word has to be matched whole.
         EXPECT_EQ(u.typeCode, 123);
         EXPECT_EQ(u.attributeBits, 0x2008u);
       }},
      {{"UNIT_TYPE SHIP", "UNIT_TYPE BUILDING"},
       [](auto& u, auto&) {
         EXPECT_EQ(u.typeCode, 14);
         EXPECT_EQ(u.attributeBits, 0x400115u);
       }},
      {{"UNIT_TYPE LASERBEAM"}, [](auto& u, auto&) { EXPECT_EQ(u.typeCode, 53); }},
      {{"UNIT_TYPE BEAM"},
       [](auto& u, auto&) {
         EXPECT_EQ(u.typeCode, 51);
         EXPECT_EQ(u.attributeBits, 0x4008u);
       }},
      {{"UNIT_TYPE VEHICLE", "UNIT_TYPE2 SAM"},
       [](auto& u, auto&) {
         // UNIT_TYPE2 comes second and decides the code, and the SPACESHIP row shows that it also
         // works with no UNIT_TYPE before it.
         EXPECT_EQ(u.typeCode, 18);
         EXPECT_EQ(u.attributeBits, 0x400001u);
       }},
      {{"UNIT_TYPE2 SPACESHIP"},
       [](auto& u, auto&) {
         EXPECT_EQ(u.typeCode, 28);
         EXPECT_EQ(u.attributeBits, 0x400001u);
       }},
      {{"UNIT_ATTRIBUTE HUGE", "UNIT_ATTRIBUTE DEFAULT", "UNIT_ATTRIBUTE NO_NETWORK"},
       [](auto& u, auto&) { EXPECT_EQ(u.attributeBits, 0x11000060u); }},
      {{"UNIT_PILON *-*"}, [](auto& u, auto&) { EXPECT_EQ(u.pylonBits, 5); }},
      {{"UNIT_PILON ---"}, [](auto& u, auto&) { EXPECT_EQ(u.pylonBits, 0); }},
      {{"UNIT_PILON *"}, [](auto& u, auto&) { EXPECT_EQ(u.pylonBits, 1); }},
      {{"WINGPOS (1,2,3)", "HEADPOS (4, 5, -6.5)"},
       [](auto& u, auto&) {
         // WINGPOS and HEADPOS write the same field, so the later line wins. Blanks after the
         // commas are allowed. In the SCALE row below, a vector that can't be read leaves the
         // earlier value in place.
         EXPECT_FLOAT_EQ(u.wingPos.x, 4);
         EXPECT_FLOAT_EQ(u.wingPos.z, -6.5f);
       }},
      {{"SCALE (2,2,2)", "SCALE (bad)"}, [](auto& u, auto&) { EXPECT_FLOAT_EQ(u.scale.y, 2); }},
      {{"MULTIHEAD 2,3"},
       [](auto& u, auto&) {
         EXPECT_EQ(u.multiHeadFirst, 2);
         EXPECT_EQ(u.multiHeadSecond, 3);
       }},
      {{"UNIT_WEAPON1 12", "UNIT_WEAPON1 2000", "UNIT_WEAPON2 -1"},
       [](auto& u, auto&) {
         // 2000 is no valid definition, so the second line is ignored and 12 stays. -1 is refused
         // too, which leaves weapon2 at 0.
         EXPECT_EQ(u.weapon1, 12);
         EXPECT_EQ(u.weapon2, 0);
       }},
      {{"UNIT_STABILITY 1", "UNIT_MOBILITY 2", "UNIT_DEFENSE 3", "UNIT_VECTOR 4", "UNIT_PAYLOAD 5", "UNIT_FCS_AIR 6",
        "UNIT_FCS_GROUND 7", "UNIT_GUNPOWER 8", "UNIT_GUNSPEED 9", "UNIT_HUD_SIZE 10", "UNIT_RELOAD 11",
        "UNIT_SPEED 12", "UNIT_STR_AIR 13", "UNIT_STR_GROUND 14", "UNIT_RANGE_AIR 15", "UNIT_RANGE_GROUND 16",
        "UNIT_RANGE_BLAST 17"},
       [](auto& u, auto&) {
         // Listed in the order of the keyword lines, which carry the values 1 to 17. Two keywords
         // that wrote each other's field would show up as swapped numbers; a new keyword needs its
         // place in both lists.
         int got[] = {u.stability, u.mobility,  u.defense,  u.vector,      u.payload,   u.fcsAir,
                      u.fcsGround, u.gunPower,  u.gunSpeed, u.hudSize,     u.reload,    u.speed,
                      u.strAir,    u.strGround, u.rangeAir, u.rangeGround, u.rangeBlast};
         for (int i = 0; i < 17; ++i) EXPECT_EQ(got[i], i + 1);
       }},
      {{"MODELFILE a.x ; comment"}, [](auto&, auto& f) { EXPECT_STREQ(f.modelFile, "a.x"); }},
      {{"MODELFILE \"my plane.x\""}, [](auto&, auto& f) { EXPECT_STREQ(f.modelFile, "my plane.x"); }},
      {{"MODELFILE ..\\..\\etc\\x.x"}, [](auto&, auto& f) { EXPECT_STREQ(f.modelFile, ""); }},
      {{"TEXTUREFILE_LARGE big.bmp"},
       [](auto&, auto& f) {
         EXPECT_STREQ(f.textureLarge, "big.bmp");
         // The large picture stands in for a small one that isn't named.
         EXPECT_STREQ(f.textureSmall, "big.bmp");
       }},
      {{"TEXTUREFILE_SMALL s.bmp", "TEXTUREFILE_LARGE l.bmp"},
       [](auto&, auto& f) {
         EXPECT_STREQ(f.textureLarge, "l.bmp");
         // The small picture was named first, and the later TEXTUREFILE_LARGE must not overwrite
         // it with its own name.
         EXPECT_STREQ(f.textureSmall, "s.bmp");
       }},
      {{"HUD_DAMAGEFILE d.bmp", "HUD_FCSFILE f.bmp", "HUD_NAMEFILE n.bmp", "BRIEFINGFILE b.bmp"},
       [](auto&, auto& f) {
         // HUD_DAMAGEFILE and HUD_FCSFILE share one field, so the second line replaces d.bmp.
         EXPECT_STREQ(f.hudDamageFile, "f.bmp");
         EXPECT_STREQ(f.hudNameFile, "n.bmp");
         EXPECT_STREQ(f.briefingFile, "b.bmp");
       }},
      {{"TEXTURESTYLE LIGHT", "TEXTURESTYLE SPRITE"}, [](auto&, auto& f) { EXPECT_EQ(f.textureStyle, 0x51); }},
      {{"UNIT_EXPLANATION 高速の 戦闘機"}, [](auto&, auto& f) { EXPECT_STREQ(f.explanation, "高速の 戦闘機"); }},
  };
  for (const auto& c : cases) {
    // Without this a case would see the fields left by the one before it, and the checks for
    // values that stay empty or 0 would prove nothing.
    vketest::ResetDataTables();
    std::vector<std::string> lines = {"UNIT_ID 7"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    // CrLf supplies the CR LF endings; with bare LF the reader would join all the lines into one.
    vketest::WriteFile("p.vkp", vketest::CrLf(lines));
    ASSERT_EQ(g_PackageDefs.ParseFile("p.vkp", 0), 0);
    // The checks run inside lambdas that don't know their case, so the last keyword line is
    // attached to a failure message to identify it.
    SCOPED_TRACE(c.lines.back());
    c.check(g_UnitDefinitions[7], g_UnitDefinitionFiles[7]);
  }
}

TEST_F(Package, UnitIdZeroesTheUnitAndBadIdsChangeNothing) {
  // Lines before any UNIT_ID go to unit 0. The second UNIT_ID 3 wipes the unit, and after 1024 or
  // -1 the lines that follow have no unit until a valid id comes.
  vketest::WriteFile(
      "p.vkp", vketest::CrLf({"UNIT_NAME zero", "UNIT_ID 3", "UNIT_NAME first", "UNIT_POWER 9", "UNIT_ID 3",
                              "UNIT_NAME again", "UNIT_ID 1024", "UNIT_NAME lost", "UNIT_ID -1", "UNIT_POWER 5"}));
  ASSERT_EQ(g_PackageDefs.ParseFile("p.vkp", 0), 0);
  EXPECT_STREQ(g_UnitDefinitions[0].name, "zero");
  EXPECT_STREQ(g_UnitDefinitions[3].name, "again");
  // The 9 was set before UNIT_ID 3 came again, so it is gone.
  EXPECT_EQ(g_UnitDefinitions[3].power, 0);
  // The UNIT_POWER 5 after the bad id -1 must not fall back to unit 0, where the parser started.
  EXPECT_EQ(g_UnitDefinitions[0].power, 0);
}

// Of unit 2's four CHILD lines only the first names a usable part: 0, unreadable text and 4000 are
// passed over.
TEST_F(Package, Children) {
  vketest::WriteFile(
      "p.vkp", vketest::CrLf({"UNIT_ID 2", "CHILD 5, (1,2,3), (90,90,0)", "CHILD 0, (0,0,0), (0,0,0)", "CHILD nothing",
                              "CHILD 4000, (0,0,0), (0,0,0)", "UNIT_ID 3", "CHILD 8, (0,0,0), (0,0,0)"}));
  ASSERT_EQ(g_PackageDefs.ParseFile("p.vkp", 0), 0);
  ChildDefinition** list = g_UnitDefinitions[2].children;
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[0]->unitId, 5);
  EXPECT_FLOAT_EQ(list[0]->position.z, 3);
  EXPECT_NEAR(list[0]->rotation.x, 1.570796, 1e-5);
  // Angles are given in degrees and stored in radians, and the y angle also changes sign: 90
  // becomes +1.5708 for x but -1.5708 for y.
  EXPECT_NEAR(list[0]->rotation.y, -1.570796, 1e-5);
  EXPECT_FLOAT_EQ(list[0]->rotation.z, 0);
  // The lines that name no part take no entry, so unit 3's part cannot end up in unit 2.
  EXPECT_EQ(list[1], nullptr);
  ASSERT_NE(g_UnitDefinitions[3].children, nullptr);
  ASSERT_NE(g_UnitDefinitions[3].children[0], nullptr);
  EXPECT_EQ(g_UnitDefinitions[3].children[0]->unitId, 8);
  // Looked at again after unit 3's list, to show that its child got a record of its own and did
  // not overwrite this one.
  EXPECT_EQ(list[0]->unitId, 5);
}

TEST_F(Package, ChildListAndPoolLimits) {
  std::vector<std::string> lines = {"UNIT_ID 1"};
  // Six more than the 64 a unit can hold. The surplus must not use up pool records, or the sum
  // further down would no longer come out at unit 17.
  for (int i = 0; i < 70; ++i) lines.push_back("CHILD 9, (0,0,0), (0,0,0)");
  for (int u = 2; u < 20; ++u) {
    lines.push_back("UNIT_ID " + std::to_string(u));
    for (int i = 0; i < 64; ++i) lines.push_back("CHILD 9, (0,0,0), (0,0,0)");
  }
  vketest::WriteFile("p.vkp", vketest::CrLf(lines));
  ASSERT_EQ(g_PackageDefs.ParseFile("p.vkp", 0), 0);
  int used = 0;
  // A child can't name unit 0, so a unitId other than 0 marks a record in use.
  for (const auto& c : g_ChildDefinitions) used += c.unitId != 0;
  EXPECT_EQ(used, kChildPoolSize);
  // A full list has no null entry at its end, so code that walks it must also stop at
  // kChildrenPerUnit.
  for (int i = 0; i < kChildrenPerUnit; ++i) EXPECT_NE(g_UnitDefinitions[1].children[i], nullptr);
  // Unit 17 got the last 1024 - 16 x 64 = 0 records.
  EXPECT_EQ(g_UnitDefinitions[17].children[0], nullptr);
}

TEST_F(Package, PackageRecordKeywords) {
  // Titles before the first MISSION_ID belong to mission 0. After the bad id 40 the title "lost"
  // goes nowhere until MISSION_ID 5. The last two lines point outside the game folder and leave
  // the earlier values alone.
  vketest::WriteFile(
      "game.vkp", vketest::CrLf({"TITLE_FILE title.jpg", "EDIT_FOLDER edit\\", "REPLAY_FOLDER replay\\",
                                 "TITLE_BGM 3,bgm\\title.wav", "MISSION_TITLE 最初の任務", "MISSION_ID 2",
                                 "MISSION_TITLE 第三", "MISSION_ID 40", "MISSION_TITLE lost", "MISSION_ID 5",
                                 "MISSION_TITLE 0123456789012345678901234567890123456789012345678901234567890123456789",
                                 "SAVE_FILE ..\\outside.dat", "REPLAY_FOLDER /tmp/"}));
  ASSERT_EQ(g_PackageDefs.ParseFile("game.vkp", 0), 0);
  EXPECT_STREQ(g_PackageDefs.titleFile, "title.jpg");
  EXPECT_STREQ(g_PackageDefs.editFolder, "edit\\");
  EXPECT_STREQ(g_PackageDefs.replayFolder, "replay\\");
  EXPECT_EQ(g_PackageDefs.titleMusicNumber, 3);
  EXPECT_STREQ(g_PackageDefs.titleMusicFile, "bgm\\title.wav");
  EXPECT_STREQ(g_PackageDefs.missions[0].title, "最初の任務");
  EXPECT_STREQ(g_PackageDefs.missions[2].title, "第三");  // not overwritten after the bad id
  // A longer title is cut to 63 bytes, not refused.
  EXPECT_EQ(std::string(g_PackageDefs.missions[5].title).size(), 63u);
  // The save file stays the one derived from the package name: the SAVE_FILE line was refused.
  EXPECT_STREQ(g_PackageDefs.saveFile, "game.dat");
  // With no includes the package hash is simply this file's CRC.
  EXPECT_EQ(g_PackageDefs.packageHash, Crc("game.vkp"));
}

TEST_F(Package, SaveFileName) {
  // The default name puts "dat" in place of what follows the dot. A package without a dot has
  // nothing to replace, so plain becomes plaindat.
  struct Case {
    const char* path;
    std::vector<std::string> lines;
    const char* save;
  } cases[] = {
      {"game.vkp", {}, "game.dat"},
      {"game.vkp", {"SAVE_FILE save\\my.sav"}, "save\\my.sav"},
      {"plain", {}, "plaindat"},
  };
  for (const auto& c : cases) {
    g_PackageDefs.Reset();
    vketest::WriteFile(c.path, vketest::CrLf(c.lines));
    ASSERT_EQ(g_PackageDefs.ParseFile(c.path, 0), 0);
    EXPECT_STREQ(g_PackageDefs.saveFile, c.save) << c.path;
  }
  // An included file does not name the save file.
  g_PackageDefs.Reset();
  vketest::WriteFile("game.vkp", "");
  // The second argument is 1 for an included file and 0 for the package itself; parsing succeeds
  // either way, but only the package names a save file.
  EXPECT_EQ(g_PackageDefs.ParseFile("game.vkp", 1), 0);
  EXPECT_STREQ(g_PackageDefs.saveFile, "");
  // A package that can't be opened returns -1 and must not leave a save name behind.
  EXPECT_EQ(g_PackageDefs.ParseFile("missing.vkp", 0), -1);
  EXPECT_STREQ(g_PackageDefs.saveFile, "");
}

TEST_F(Package, IncludesAndTheHash) {
  // a.vkp and b.vkp include each other and self.vkp includes itself. A file that is still being
  // read is skipped when it is named again, so the walk ends and the file enters the hash once.
  vketest::WriteFile("self.vkp", vketest::CrLf({"#include self.vkp", "UNIT_ID 1", "UNIT_POWER 7"}));
  vketest::WriteFile("twice.vkp", vketest::CrLf({"#include units.vkp", "#include units.vkp"}));
  vketest::WriteFile("units.vkp", vketest::CrLf({"UNIT_ID 4", "UNIT_NAME inc"}));
  vketest::WriteFile("a.vkp", vketest::CrLf({"#include b.vkp ; the rest", "UNIT_ID 1", "UNIT_NAME a"}));
  vketest::WriteFile("b.vkp", vketest::CrLf({"#include a.vkp", "#include missing.vkp", "UNIT_NAME b0"}));
  vketest::WriteFile("out.vkp", vketest::CrLf({"#include ..\\a.vkp", "#include /etc/passwd", "#include"}));
  struct Case {
    const char* path;
    uint32_t hash;
  } cases[] = {
      {"self.vkp", Crc("self.vkp")},
      {"twice.vkp", Crc("twice.vkp")},
      {"a.vkp", Crc("a.vkp") ^ Crc("b.vkp")},
      {"out.vkp", Crc("out.vkp")},
      {"missing.vkp", 0},
  };
  for (const auto& c : cases) {
    vketest::ResetDataTables();
    // The result isn't checked here, because missing.vkp is in the table and fails by design.
    g_PackageDefs.ParseFile(c.path, 0);
    EXPECT_EQ(g_PackageDefs.packageHash, c.hash) << c.path;
    // The server's hash goes through the same walk.
    uint32_t server = 0;
    PackageHashFile(c.path, &server);
    EXPECT_EQ(server, c.hash) << c.path;
  }
  vketest::ResetDataTables();
  g_PackageDefs.ParseFile("a.vkp", 0);
  // b.vkp starts at unit 0; a.vkp goes on with its own unit after the include.
  EXPECT_STREQ(g_UnitDefinitions[0].name, "b0");
  EXPECT_STREQ(g_UnitDefinitions[1].name, "a");
  vketest::ResetDataTables();
  g_PackageDefs.ParseFile("twice.vkp", 0);
  EXPECT_STREQ(g_UnitDefinitions[4].name, "inc");

  // Refused includes are reported; the one that cannot be opened is not.
  g_Log.Open("t.log");
  g_PackageDefs.ParseFile("out.vkp", 0);
  g_PackageDefs.ParseFile("a.vkp", 0);
  g_Log.Close();
  std::string log = vketest::ReadFile("t.log");
  EXPECT_NE(log.find("\"..\\a.vkp\"はゲームフォルダの外"), std::string::npos);
  EXPECT_NE(log.find("\"/etc/passwd\"はゲームフォルダの外"), std::string::npos);
  EXPECT_NE(log.find("\"a.vkp\"は読み込み中"), std::string::npos);
  EXPECT_EQ(log.find("missing.vkp"), std::string::npos);
}

TEST_F(Package, IncludeChainStopsEightDeep) {
  // Twelve files are enough to pass the limit: with a depth of 8, c0 to c8 are read and c9 is not.
  // The include comes first in each file, so the deepest unit is filled first.
  for (int i = 0; i < 12; ++i)
    vketest::WriteFile("c" + std::to_string(i) + ".vkp",
                       vketest::CrLf({"#include c" + std::to_string(i + 1) + ".vkp",
                                      "UNIT_ID " + std::to_string(100 + i), "UNIT_NAME n"}));
  ASSERT_EQ(g_PackageDefs.ParseFile("c0.vkp", 0), 0);
  uint32_t hash = 0;
  // The limit counts includes and not files, so the starting file comes on top and the loop runs
  // through kPackageIncludeDepth itself.
  for (int i = 0; i <= kPackageIncludeDepth; ++i) hash ^= Crc("c" + std::to_string(i) + ".vkp");
  EXPECT_EQ(g_PackageDefs.packageHash, hash);
  EXPECT_STREQ(g_UnitDefinitions[100 + kPackageIncludeDepth].name, "n");
  EXPECT_STREQ(g_UnitDefinitions[101 + kPackageIncludeDepth].name, "");
}

TEST_F(Package, MissionsAreInstalledIntoTheirSlots) {
  vketest::WriteFile("m1.vke", vketest::CrLf({"NAME one", "FIELD 0", "SCRIPT s1.txt"}));
  vketest::WriteFile("m2.vke", vketest::CrLf({"NAME two", "ENVIRMENT 13"}));
  // MISSION_ID inside an included file picks the slot for the MISSION_FILE below it, just as in
  // the package.
  vketest::WriteFile("inc.vkp", vketest::CrLf({"MISSION_ID 3", "MISSION_FILE m2.vke"}));
  vketest::WriteFile("p.vkp", vketest::CrLf({"MISSION_ID 1", "MISSION_TITLE one", "MISSION_FILE m1.vke",
                                             "#include inc.vkp", "MISSION_ID 7", "MISSION_FILE ..\\m1.vke"}));
  ASSERT_EQ(g_PackageDefs.ParseFile("p.vkp", 0), 0);
  EXPECT_STREQ(g_PackageDefs.missions[1].file, "m1.vke");
  EXPECT_STREQ(g_PackageDefs.missions[3].file, "m2.vke");
  EXPECT_STREQ(g_PackageDefs.missions[7].file, "");
  EXPECT_STREQ(g_MissionSlots[1].missionFile, "m1.vke");
  // Comes from inside m1.vke, so MISSION_FILE must have loaded the mission and not just noted its
  // name. s1.txt is never written: its name alone is kept.
  EXPECT_STREQ(g_MissionSlots[1].scriptFile, "s1.txt");
  EXPECT_EQ(g_MissionSlots[1].centreX, 8500);
  EXPECT_STREQ(g_MissionSlots[3].missionFile, "m2.vke");
  EXPECT_EQ(g_MissionSlots[3].environment.kind, 4);
  EXPECT_STREQ(g_MissionSlots[0].missionFile, "");
  // The refused path leaves both the package record and the slot empty.
  EXPECT_STREQ(g_MissionSlots[7].missionFile, "");
}
