#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/archive/FileUtil.h"
#include "engine/archive/PackageHash.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/FileDialog.h"
#include "server/MatchRules.h"
#include "server/ServerLog.h"
#include "tests/common/TestUtil.h"

using namespace platform;

namespace {

class MainFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDialogBackend(DialogBackend::Scripted);
    ResetDialogScripts();
    g_ServerLog.Reset();
    SetServerFolder(ToCallerPath(dir_.path()));
  }
  void TearDown() override {
    ResetDialogScripts();
    SetDialogBackend(DialogBackend::Real);
  }
  // Rules as a previous main file left them.
  static SessionSettings Old() {
    SessionSettings r{};
    r.packageHash = 77;
    r.field = 9;
    r.environment = 4;
    std::strcpy(r.missionName, "old");
    std::strcpy(r.folder, "old\\");
    std::strcpy(r.musicFile, "old.wav");
    r.musicNumber = 5;
    std::strcpy(r.networkScript, "old.txt");
    std::strcpy(r.enemyPlacement, "old.txt");
    r.disabledWeapons[0] = 7;
    return r;
  }
  SessionSettings Read(const std::string& body, const std::string& name = "m.vke", int* result = nullptr) {
    vketest::WriteFile(name, body);
    SessionSettings r = Old();
    int res = ReadMissionMainFile(ToCallerPath(name).c_str(), &r);
    if (result) *result = res;
    return r;
  }
  vketest::ScopedTempDir dir_;
};

TEST_F(MainFileTest, ReadsTheKeysClientsNeed) {
  struct Case {
    const char* body;
    const char* name;
    int field, environment, music;
    const char* musicFile;
    const char* script;
    const char* placement;
  } cases[] = {
      {"NAME 第一作戦\r\nFIELD 12\r\nENVIRMENT 3\r\nSELECT_BGM 3,bgm3.wav\r\nNET_SCRIPT net.txt\r\nENEMYPLACE "
       "ep.txt\r\n",
       "第一作戦", 12, 3, 3, "bgm3.wav", "net.txt", "ep.txt"},
      // Out-of-range fields become 16; comments, leading blanks and blank runs are dropped.
      {"  FIELD 40 ; forty\r\nNAME   a  b\r\n", "a", 16, 4, 0, "", "", ""},
      {"FIELD -1\r\n", "", 16, 4, 0, "", "", ""},
      // A word that merely begins with a key counts as the key; the value starts after one byte.
      {"NAMEX long\r\nFIELDS 7\r\n", "long", 7, 4, 0, "", "", ""},
      // A line that holds only its key reads an empty value.
      {"NAME\r\nFIELD\r\nENEMYPLACE\r\n", "", 9, 4, 0, "", "", ""},
      // The music file stops at its own comma; a number without a file keeps no file.
      {"SELECT_BGM 2,a.wav,b.wav\r\n", "", 9, 4, 2, "a.wav", "", ""},
      {"SELECT_BGM 6\r\n", "", 9, 4, 6, "", "", ""},
      // Names of files outside the clients' folders are refused.
      {"ENEMYPLACE ..\\ep.txt\r\nNET_SCRIPT \\etc\\x\r\nSELECT_BGM 1,C:\\a.wav\r\n", "", 9, 4, 1, "", "", ""},
      // Long values are cut to their fields on a character boundary.
      {"ENEMYPLACE 0123456789012345678901234567890123\r\n", "", 9, 4, 0, "", "", "0123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    int result = 1;
    SessionSettings r = Read(c.body, "m.vke", &result);
    EXPECT_EQ(result, 0) << c.body;
    EXPECT_STREQ(r.missionName, c.name) << c.body;
    EXPECT_EQ(r.field, c.field) << c.body;
    EXPECT_EQ(r.environment, c.environment) << c.body;
    EXPECT_EQ(r.musicNumber, c.music) << c.body;
    EXPECT_STREQ(r.musicFile, c.musicFile) << c.body;
    EXPECT_STREQ(r.networkScript, c.script) << c.body;
    EXPECT_STREQ(r.enemyPlacement, c.placement) << c.body;
    EXPECT_STREQ(r.folder, "") << c.body;
    EXPECT_EQ(r.packageHash, 77u);
  }
  // A double-byte name of 70 bytes keeps 62: the 64th byte would split a character.
  std::string name;
  for (int i = 0; i < 35; ++i) name += "漢";
  SessionSettings r = Read("NAME " + name + "\r\n");
  EXPECT_EQ(std::strlen(r.missionName), 62u);
}

TEST_F(MainFileTest, DisabledWeaponsKeepTheFirst128ValidIds) {
  std::string body;
  for (int i = 0; i < 130; ++i) body += "DISABLE_WEAPON " + std::to_string(i + 1) + "\r\n";
  SessionSettings r = Read(body);
  EXPECT_EQ(r.disabledWeapons[0], 1);
  EXPECT_EQ(r.disabledWeapons[127], 128);
  r = Read(
      "DISABLE_WEAPON 1024\r\nDISABLE_WEAPON -1\r\nDISABLE_WEAPON 0\r\nDISABLE_WEAPON 1023\r\nDISABLE_WEAPON x\r\n");
  EXPECT_EQ(r.disabledWeapons[0], 0);
  EXPECT_EQ(r.disabledWeapons[1], 1023);
  EXPECT_EQ(r.disabledWeapons[2], 0);
  EXPECT_EQ(r.disabledWeapons[3], 0);
}

TEST_F(MainFileTest, LinesAreCutAfter1023Bytes) {
  // The rest of a long physical line is read as a line of its own.
  SessionSettings r = Read(std::string(1023, 'x') + "NAME cut\r\n");
  EXPECT_STREQ(r.missionName, "cut");
}

TEST_F(MainFileTest, FolderIsRelativeToTheServerFolderOrTheFileIsRefused) {
  // "表" ends in the byte of a backslash in CP932: it is no separator.
  const std::string table = reinterpret_cast<const char*>(u8"表");
  ASSERT_TRUE(MakeDirectory("missions"));
  ASSERT_TRUE(MakeDirectory("missions/" + table));
  SessionSettings r = Read("NAME sub\r\n", "missions/" + table + "/m.vke");
  EXPECT_STREQ(r.folder, "missions\\表\\");
  EXPECT_STREQ(r.missionName, "sub");

  // Outside the server's folder: refused with a message, the keys are not read.
  SetServerFolder(ToCallerPath(dir_.path() + "/missions"));
  int result = 0;
  vketest::WriteFile("out.vke", "NAME outside\r\nFIELD 2\r\n");
  r = Old();
  result = ReadMissionMainFile(ToCallerPath("out.vke").c_str(), &r);
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(r.missionName, "");
  EXPECT_EQ(r.field, 9);
  ASSERT_FALSE(ScriptedMessageBoxes().empty());
  EXPECT_NE(ScriptedMessageBoxes().back().text.find("サーバーのフォルダの外"), std::string::npos);
  // A way out through ".." is outside as well, though it begins with the server's folder.
  r = Old();
  std::string sneaky = ToCallerPath(dir_.path() + "/missions") + "\\..\\out.vke";
  EXPECT_EQ(ReadMissionMainFile(sneaky.c_str(), &r), -1);
  EXPECT_STREQ(r.missionName, "");
}

TEST_F(MainFileTest, EmptyAndUnreadablePaths) {
  SessionSettings r = Old();
  EXPECT_EQ(ReadMissionMainFile("", &r), 0);
  EXPECT_STREQ(r.missionName, "old");
  EXPECT_STREQ(r.musicFile, "old.wav");
  ASSERT_TRUE(g_ServerLog.OpenFile(1));
  EXPECT_EQ(ReadMissionMainFile(ToCallerPath("missing.vke").c_str(), &r), -1);
  ASSERT_TRUE(MakeDirectory("dir.vke"));
  SessionSettings d = Old();
  EXPECT_EQ(ReadMissionMainFile(ToCallerPath("dir.vke").c_str(), &d), -1);
  g_ServerLog.CloseFile();
  // Names, lists and scripts are cleared (the music file too); field, environment and folder stay.
  EXPECT_STREQ(r.missionName, "");
  EXPECT_STREQ(r.networkScript, "");
  EXPECT_STREQ(r.enemyPlacement, "");
  EXPECT_STREQ(r.musicFile, "");
  EXPECT_EQ(r.musicNumber, 0);
  EXPECT_EQ(r.disabledWeapons[0], 0);
  EXPECT_EQ(r.field, 9);
  EXPECT_EQ(r.environment, 4);
  EXPECT_STREQ(r.folder, "old\\");
  auto logs = FindFiles("vkslog_1_*.txt");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(vketest::ReadFile(logs[0].name).find("missing.vke\"がオープンできません。"), std::string::npos);
}

}  // namespace

namespace {

std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

uint32_t Crc(const char* name) { return ComputeFileCrc(name); }

uint32_t ServerHash(const char* path) {
  PackageHashReset();
  PackageHashFile(path);
  return PackageHashValue();
}

TEST(PackageHashTest, CoversThePackageAndWhatItIncludes) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("self.vkp", Lines({"#include self.vkp", "UNIT_ID 1"}));
  vketest::WriteFile("twice.vkp", Lines({"#include units.vkp", "#include units.vkp"}));
  vketest::WriteFile("units.vkp", Lines({"UNIT_ID 4", "UNIT_NAME inc"}));
  vketest::WriteFile("nospace.vkp", Lines({"#includeunits.vkp"}));
  vketest::WriteFile("comment.vkp", Lines({"#include units.vkp ; the unit file"}));
  vketest::WriteFile("block.vkp", Lines({"#include /* units */units.vkp"}));
  vketest::WriteFile("a.vkp", Lines({"#include b.vkp", "UNIT_ID 1"}));
  vketest::WriteFile("b.vkp", Lines({"#include a.vkp", "#include missing.vkp"}));
  vketest::WriteFile("loop.vkp", Lines({"#include loop.vkp", "#include loop_a.txt"}));
  vketest::WriteFile("loop_a.txt", Lines({"#include loop.vkp", "UNIT_ID 2"}));
  vketest::WriteFile("out.vkp", Lines({"#include ..\\units.vkp", "#include /etc/passwd", "#include dir.vkp"}));
  ASSERT_TRUE(MakeDirectory("dir.vkp"));
  // The terminal form hands the server full paths; includes are relative.
  const std::string selfFull = ToCallerPath("self.vkp"), loopFull = ToCallerPath("loop.vkp");
  struct {
    const char* path;
    uint32_t hash;
  } cases[] = {
      {"self.vkp", Crc("self.vkp")},                            // itself: once
      {selfFull.c_str(), Crc("self.vkp")},                      // also when given in full
      {loopFull.c_str(), Crc("loop.vkp") ^ Crc("loop_a.txt")},  // the include that comes back
      {"loop.vkp", Crc("loop.vkp") ^ Crc("loop_a.txt")},
      {"twice.vkp", Crc("twice.vkp")},                         // twice: cancelled
      {"nospace.vkp", Crc("nospace.vkp")},                     // no include without the blank
      {"comment.vkp", Crc("comment.vkp") ^ Crc("units.vkp")},  // comment after the name dropped
      {"block.vkp", Crc("block.vkp") ^ Crc("units.vkp")},      // block comment before it dropped
      {"a.vkp", Crc("a.vkp") ^ Crc("b.vkp")},                  // the chain is not entered again
      {"out.vkp", Crc("out.vkp")},                             // outside the folder, or no file
      {"missing.vkp", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerHash(c.path), c.hash) << c.path;
    // The game's reader computes its hash through the same walk.
    uint32_t game = 0;
    ::PackageHashFile(c.path, &game);
    EXPECT_EQ(game, c.hash) << c.path;
  }
  // The accumulator is reset only when asked: a second package on top cancels the first.
  PackageHashReset();
  PackageHashFile("units.vkp");
  PackageHashFile("units.vkp");
  EXPECT_EQ(PackageHashValue(), 0u);
}

}  // namespace
