/*
 * Checks how a mission file becomes a CMission and how that is installed into the global mission
 * and briefing slots. The tests write small files into a temporary folder, call Load on them and
 * compare the parsed fields; the line reader underneath is also tested directly on raw bytes.
 * Install comes after a successful Load, reads the placement file the mission names and derives
 * the player's start from it. Much of the checking concerns limits: overlong text, full tables,
 * numbers out of range, missing files and paths that leave the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "engine/archive/PackageHash.h"
#include "tests/battle/BattleTestUtil.h"
#include "tests/common/TestUtil.h"

namespace {

// Collects lines until ReadLine reports the end. The buffer holds 1023 bytes and the terminator,
// which is the length at which the reader splits a long line.
std::vector<std::string> MissionLines(const std::string& bytes) {
  CTextStream stream(bytes.data(), bytes.size());
  std::vector<std::string> lines;
  char line[1024];
  while (CMission::ReadLine(stream, line)) lines.push_back(line);
  return lines;
}

// Install writes to global tables, so they are reset before each test. dir_ lives as long as the
// test and m_ is reused by several loads in one test, so Load itself has to clear old values.
class Mission : public ::testing::Test {
 protected:
  void SetUp() override { vketest::ResetDataTables(); }
  vketest::ScopedTempDir dir_;
  CMission m_;
};

}  // namespace

// Only CR LF ends a line; a CR or LF alone is kept as text. Runs of blanks shrink to one space and
// leading ones vanish, but blanks inside quotes stay while the quotes go. A semicolon starts a
// comment even inside quotes. A last line without an ending still counts, and 1030 characters come
// out as 1023 and 7.
TEST(MissionLineReader, BytesToLogicalLines) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"NAME test\r\n", {"NAME test"}},
      {"NAME test;comment\r\nLOG a\r\n", {"NAME test", "LOG a"}},
      {"  NAME\t \t\"two  words\"  \r\n", {"NAME two  words "}},
      {"NAME \"a;b\"\r\n", {"NAME a"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\rB\r\n", {"A\rB"}},
      {"\r\nEND", {"", "END"}},
      {std::string(1030, 'x') + "\r\n", {std::string(1023, 'x'), "xxxxxxx"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MissionLines(c.bytes), c.lines) << c.bytes;
}

// Each case is a whole mission file with a check on the loaded result. All of them go through the
// same m_, so the cases that expect untouched defaults also show that Load forgets the previous
// file.
TEST_F(Mission, Keywords) {
  using Check = std::function<void(const CMission&)>;
  struct Case {
    std::vector<std::string> lines;
    Check check;
  } cases[] = {
      {{"NAME \"two words\""}, [](auto& m) { EXPECT_STREQ(m.name, "two"); }},
      {{"NAME 作戦 ; comment"}, [](auto& m) { EXPECT_STREQ(m.name, "作戦"); }},
      // 150 double-byte characters: cut to 127 of them, never half of one.
      {{[] {
         std::string l = "NAME ";
         for (int i = 0; i < 150; ++i) l += "あ";
         return l;
       }()},
       [](auto& m) { EXPECT_EQ(std::string(m.name).size(), 254u); }},
      {{"VERSION 3", "LOCK 1", "SCRAMBLED 2"},
       [](auto& m) {
         EXPECT_EQ(m.version, 3);
         EXPECT_EQ(m.lock, 1);
         EXPECT_EQ(m.scrambled, 2);
       }},
      {{"FIELD 40"},
       [](auto& m) {
         // Tile 5, 22 is also what a mission without a FIELD line gets. Tile numbers count
         // thousands of units: the install tests below find the centre at 5500, 22500, that is
         // tile * 1000 + 500.
         EXPECT_EQ(m.fieldTileX, 5);
         EXPECT_EQ(m.fieldTileZ, 22);
       }},
      {{"FIELD 0"},
       [](auto& m) {
         EXPECT_EQ(m.fieldTileX, 8);
         EXPECT_EQ(m.fieldTileZ, 16);
       }},
      {{"BRIEFING_NORMAL 3,7", "BRIEFING_EASY 1"},
       [](auto& m) {
         // Rows are 0 for easy, 1 for normal and 2 for hard. Places the line does not fill, and
         // rows without a line, hold -1.
         const int16_t row1[8] = {3, 7, -1, -1, -1, -1, -1, -1};
         for (int i = 0; i < 8; ++i) EXPECT_EQ(m.briefingGroups[1][i], row1[i]);
         EXPECT_EQ(m.briefingGroups[0][0], 1);
         EXPECT_EQ(m.briefingGroups[2][0], -1);
         EXPECT_EQ(m.briefingGroups[3][0], -1);
       }},
      {{"BRIEFING_HARD 383,384,-2,70000,5"},
       [](auto& m) {
         // 383 is the highest group accepted. A bad entry becomes -1 but keeps its place, so 5 is
         // still the fifth; 70000 would not even fit the int16_t field.
         const int16_t row[8] = {383, -1, -1, -1, 5, -1, -1, -1};
         for (int i = 0; i < 8; ++i) EXPECT_EQ(m.briefingGroups[2][i], row[i]);
       }},
      {{"BRIEFING_MESSAGE 25, 敵は北から, 低空で来る"},
       [](auto& m) {
         // Only the first comma separates; later ones belong to the text, and the blank after the
         // first is dropped.
         EXPECT_EQ(m.messages[0].time, 25);
         EXPECT_STREQ(m.messages[0].text, "敵は北から, 低空で来る");
       }},
      {{"BRIEFING_MESSAGE 30"},
       [](auto& m) {
         EXPECT_EQ(m.messages[0].time, 30);
         EXPECT_STREQ(m.messages[0].text, "");
       }},
      {{"FIELD 16", "BRIEFING_ARROW 10 (100,0,-50) (0,0,20)"},
       [](auto& m) {
         // The position is relative to the field's origin, here 3000, -25000: x is 3000 + 100 and
         // z is -25000 - 50. The offset is taken as written.
         const BriefingArrow& a = m.arrows[0];
         EXPECT_EQ(a.time, 10);
         EXPECT_FLOAT_EQ(a.position.x, 3100);
         EXPECT_FLOAT_EQ(a.position.y, 0);
         EXPECT_FLOAT_EQ(a.position.z, -25050);
         EXPECT_FLOAT_EQ(a.offset.z, 20);
       }},
      {{"FIELD 0", "BRIEFING_ARROW 1 (0,0,0) (0,0,0)"},
       [](auto& m) {
         EXPECT_FLOAT_EQ(m.arrows[0].position.x, 6000);
         EXPECT_FLOAT_EQ(m.arrows[0].position.z, -19000);
       }},
      // Before any FIELD line the default field's origin applies.
      {{"BRIEFING_ARROW 1 (0,0,0) (0,0,0)"}, [](auto& m) { EXPECT_FLOAT_EQ(m.arrows[0].position.x, 3000); }},
      {{"DISABLE_WEAPON 1024", "DISABLE_WEAPON -1", "DISABLE_WEAPON 12"},
       [](auto& m) {
         // The flags are summed over the whole table, so a number out of range that marked some
         // other weapon would show up. Only 12 is valid here.
         int count = 0;
         for (uint8_t d : m.disabledWeapons) count += d;
         EXPECT_EQ(count, 1);
         EXPECT_EQ(m.disabledWeapons[12], 1);
       }},
      {{"NO_BRIEFING", "NO_SELECT"},
       [](auto& m) {
         EXPECT_EQ(m.briefingEnabled, 0);
         EXPECT_EQ(m.selectEnabled, 0);
       }},
      {{"ENVIRMENT 13"}, [](auto& m) { EXPECT_EQ(m.environment, 13); }},
      {{"SCRIPT s.txt", "ENEMYPLACE e.txt", "COMMENT c.txt", "LOG l.txt", "CAPTION cap.bmp", "BRIEFING_VOICE v.wav",
        "BRIEFING_BGM 2,b.wav,x", "SELECT_BGM 4,sel.wav"},
       [](auto& m) {
         EXPECT_STREQ(m.scriptFile, "s.txt");
         EXPECT_STREQ(m.placementFile, "e.txt");
         EXPECT_STREQ(m.commentFile, "c.txt");
         EXPECT_STREQ(m.logFile, "l.txt");
         EXPECT_STREQ(m.captionFile, "cap.bmp");
         EXPECT_STREQ(m.briefingVoiceFile, "v.wav");
         // The music lines carry a number before the file name, and anything after a second comma
         // is ignored.
         EXPECT_STREQ(m.briefingMusicFile, "b.wav");
         EXPECT_EQ(m.briefingMusicNumber, 2);
         EXPECT_STREQ(m.selectMusicFile, "sel.wav");
         EXPECT_EQ(m.selectMusicNumber, 4);
       }},
      {{"LOG ..\\..\\victim.txt", "ENEMYPLACE /tmp/p.txt", "SCRIPT"},
       [](auto& m) {
         // A path that climbs out of the folder or starts at the root is refused and the field
         // stays empty, the same result as a keyword with no argument.
         EXPECT_STREQ(m.logFile, "");
         EXPECT_STREQ(m.placementFile, "");
         EXPECT_STREQ(m.scriptFile, "");
       }},
  };
  for (const auto& c : cases) {
    vketest::WriteFile("m.vke", vketest::CrLf(c.lines));
    ASSERT_EQ(m_.Load("m.vke"), 0);
    SCOPED_TRACE(c.lines.back());
    c.check(m_);
  }
}

// More lines than the tables hold: messages[15] must still be the sixteenth message and arrows[19]
// the twentieth arrow, so the surplus neither replaces them nor is written past them. The text of
// 300 characters is cut to 127, leaving room for the terminator.
TEST_F(Mission, MessageAndArrowTablesDoNotOverflow) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) lines.push_back("BRIEFING_MESSAGE " + std::to_string(i) + ", " + std::string(300, 'x'));
  for (int i = 0; i < 25; ++i) lines.push_back("BRIEFING_ARROW " + std::to_string(i) + " (1,2,3) (4,5,6)");
  vketest::WriteFile("m.vke", vketest::CrLf(lines));
  ASSERT_EQ(m_.Load("m.vke"), 0);
  EXPECT_EQ(m_.messages[15].time, 15);
  EXPECT_EQ(std::string(m_.messages[15].text).size(), 127u);
  EXPECT_EQ(m_.arrows[19].time, 19);
}

TEST_F(Mission, NamedFilesTakeTheMissionsFolder) {
  vketest::WriteFile("m.vke", vketest::CrLf({"SCRIPT s.txt"}));
  ASSERT_EQ(m_.Load("m.vke"), 0);
  EXPECT_STREQ(m_.scriptFile, "s.txt");
  // The trail byte of 表 is a backslash but not a separator: the folder is "ms\".
  ASSERT_EQ(::mkdir("ms", 0755), 0);
  // On disk the name is UTF-8 with a forward slash, while Load is given a backslash path in the
  // program's own encoding and has to translate it. The cast is needed where u8 literals have type
  // char8_t.
  vketest::WriteFile(reinterpret_cast<const char*>(u8"ms/表.vke"), vketest::CrLf({"SCRIPT s.txt", "LOG 表.log"}));
  ASSERT_EQ(m_.Load("ms\\表.vke"), 0);
  EXPECT_STREQ(m_.missionFile, "ms\\表.vke");
  // Had the trail byte been taken for a separator, the folder would have ended after 表 and the
  // script would have become "ms\表s.txt".
  EXPECT_STREQ(m_.scriptFile, "ms\\s.txt");
  EXPECT_STREQ(m_.logFile, "ms\\表.log");
}

// The first load fills the fields so that the second can prove they are cleared even when the file
// cannot be opened. Only the requested path is kept, and the briefing goes back to enabled, its
// default.
TEST_F(Mission, MissingFileLeavesOnlyThePath) {
  vketest::WriteFile("full.vke", vketest::CrLf({"NAME full", "BRIEFING_MESSAGE 1, hello", "NO_BRIEFING"}));
  ASSERT_EQ(m_.Load("full.vke"), 0);
  EXPECT_EQ(m_.Load("gone.vke"), -1);
  EXPECT_STREQ(m_.missionFile, "gone.vke");
  EXPECT_STREQ(m_.name, "");
  EXPECT_STREQ(m_.messages[0].text, "");
  EXPECT_EQ(m_.briefingEnabled, 1);
  EXPECT_EQ(m_.Load("..\\full.vke"), -1);
}

TEST_F(Mission, ReadComment) {
  char buf[16];
  // Puts the mission in its empty state, in which no comment file is named, before the first read.
  m_.Clear();
  EXPECT_EQ(m_.ReadComment(buf, sizeof buf), -1);  // no comment file named

  // The result is 1 when the text was cut and 0 when it fitted. With 16 bytes, 15 characters fit
  // exactly and 19 are cut to 15. CR LF becomes a single LF, a CR alone stays, and an empty file
  // gives one space rather than an empty string.
  struct Case {
    std::string bytes;
    int32_t result;
    std::string text;
  } cases[] = {
      {"", 0, " "},
      {"a\r\nb\r\n", 0, "a\nb\n"},
      {"a\rb", 0, "a\rb"},
      {"0123456789abcdefXYZ", 1, "0123456789abcde"},
      {"0123456789abcde", 0, "0123456789abcde"},
  };
  for (const auto& c : cases) {
    vketest::WriteFile("c.txt", c.bytes);
    vketest::WriteFile("m.vke", vketest::CrLf({"COMMENT c.txt"}));
    ASSERT_EQ(m_.Load("m.vke"), 0);
    EXPECT_EQ(m_.ReadComment(buf, sizeof buf), c.result) << c.bytes;
    EXPECT_EQ(std::string(buf), c.text);
  }
  vketest::WriteFile("m.vke", vketest::CrLf({"COMMENT none.txt"}));
  // Load succeeds although the comment file does not exist, because that file is only opened by
  // ReadComment.
  ASSERT_EQ(m_.Load("m.vke"), 0);
  // The failure puts a message in the caller's buffer, and it is too long for the 16 bytes used
  // above.
  char big[64];
  EXPECT_EQ(m_.ReadComment(big, sizeof big), -1);
  EXPECT_STREQ(big, "コメントファイルが見つかりません。");
}

TEST_F(Mission, InstallWithoutAPlayerMarker) {
  vketest::WriteFile("p.txt", "#EnemyPlace\nEnemy: 0 0\nmodel_id: 5 (x)\npos: 1 2 3\nend:\n");
  vketest::WriteFile("m.vke", vketest::CrLf({"ENEMYPLACE p.txt", "ENVIRMENT -1"}));
  ASSERT_EQ(m_.Load("m.vke"), 0);
  // A marker value: without a player in the placement, Install must leave the slot's old label
  // alone.
  g_MissionSlots[4].playerStartLabel = 77;
  ASSERT_EQ(m_.Install(4), 0);
  const MissionSlot& s = g_MissionSlots[4];
  EXPECT_EQ(s.centreX, 5500);
  EXPECT_EQ(s.centreZ, 22500);
  // With no player placed, the start falls back to the centre of the field at height 30, facing 0.
  EXPECT_FLOAT_EQ(s.playerStart.x, 5500);
  EXPECT_FLOAT_EQ(s.playerStart.y, 30);
  EXPECT_FLOAT_EQ(s.playerStart.z, 22500);
  EXPECT_FLOAT_EQ(s.playerStartYaw, 0);
  EXPECT_EQ(s.playerStartState, 0);
  EXPECT_EQ(s.playerStartLabel, 77);
  EXPECT_EQ(s.environment.lightDirection.x, 7);  // entry 0 for a missing environment
  EXPECT_STREQ(s.placementFile, "p.txt");
  // The placement was read with the field origin (3000, -25000).
  EXPECT_FLOAT_EQ(g_EnemyPlacement.Record(0, 0).position.x, 3001);
  EXPECT_FLOAT_EQ(g_EnemyPlacement.Record(0, 0).position.z, -24997);
  // 41 is just past the end; the next test installs into 40, the last slot.
  EXPECT_EQ(m_.Install(41), -1);
  EXPECT_EQ(m_.Install(-1), -1);
}

// Model 1 marks the player. The first such record wins, so the second one at 1 1 1 has no
// influence on the start.
TEST_F(Mission, InstallWithAPlayerMarker) {
  vketest::WriteFile("p.txt",
                     "#EnemyPlace\n"
                     "Enemy: 0 0\nmodel_id: 5 (x)\n"
                     "Enemy: 0 2\nmodel_id: 1 (player)\npos: 100 50 200\nrot: 0 270 0\nlabel: 9\ndata: 101 0 0 0\n"
                     "Enemy: 0 3\nmodel_id: 1 (second)\npos: 1 1 1\n"
                     "end:\n");
  vketest::WriteFile("m.vke", vketest::CrLf({"ENEMYPLACE p.txt", "FIELD 0", "ENVIRMENT 40", "BRIEFING_MESSAGE 5, go",
                                             "BRIEFING_HARD 2", "BRIEFING_VOICE v.wav"}));
  ASSERT_EQ(m_.Load("m.vke"), 0);
  ASSERT_EQ(m_.Install(40), 0);
  const MissionSlot& s = g_MissionSlots[40];
  // Field 0 has its origin at 6000, -19000, so x is 6000 + 100. The height is taken as it is, and
  // z changes sign on the way into the slot.
  EXPECT_FLOAT_EQ(s.playerStart.x, 6100);
  EXPECT_FLOAT_EQ(s.playerStart.y, 50);
  EXPECT_FLOAT_EQ(s.playerStart.z, 18800);  // minus (200 - 19000)
  // The placed rotation of 270 degrees is stored as a yaw of 90; the comparison allows for
  // rounding.
  EXPECT_NEAR(s.playerStartYaw, 90, 1e-3);
  EXPECT_EQ(s.playerStartState, 101);
  EXPECT_EQ(s.playerStartLabel, 9);
  // Environment 40 has no entry, so entry 0 is used, just as for -1.
  EXPECT_EQ(s.environment.lightDirection.x, 7);
  // The same call fills the briefing slot with the same index, with the field's centre at 8 * 1000
  // + 500 and the groups, voice file and messages from the mission.
  const BriefingSlot& b = g_BriefingSlots[40];
  EXPECT_EQ(b.centreX, 8500);
  EXPECT_EQ(b.briefingGroups[2][0], 2);
  EXPECT_STREQ(b.briefingVoiceFile, "v.wav");
  EXPECT_STREQ(b.messages[0].text, "go");
}
