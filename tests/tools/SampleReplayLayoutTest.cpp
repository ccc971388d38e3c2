// The sample replay laid out by the build beside the player's replays: a rebuild after the
// player saved a replay (through the game's own recorder) replaces nothing of theirs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "tests/common/TestUtil.h"

namespace {

namespace fs = std::filesystem;

class SampleReplayLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("replay");
    std::snprintf(g_PackageDefs.replayFolder, sizeof g_PackageDefs.replayFolder, "replay\\");
  }
  void TearDown() override { g_PackageDefs.replayFolder[0] = 0; }

  // A new recording by the build, then the layout step of a rebuild.
  void Rebuild(const std::string& recording) {
    vketest::WriteFile("rec.rep", recording);
    vketest::WriteFile("rec.txt", "sample comment");
    std::string command =
        std::string(std::getenv("VKE_SOURCE_DIR")) + "/tools/databuilder/lay_out_replay.sh rec replay state";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The player's replay, saved as the battle's result screen saves it.
  int32_t PlayerSaves() {
    const int32_t weapons[3] = {0, 0, 0};
    g_Replay.Rewind(0);
    g_Replay.SetHeader("mission\\m01.vke", 10, weapons, 0);
    g_Replay.SetResult(600, 1);
    return g_Replay.Save(0);
  }
  static std::string Read(const std::string& name) { return vketest::ReadFile("replay/" + name); }

  vketest::ScopedTempDir dir_;
};

TEST_F(SampleReplayLayout, RebuildAfterASaveKeepsThePlayersFiles) {
  // Before any sample: the player's replay takes number 0.
  ASSERT_EQ(PlayerSaves(), 0);
  const std::string mine = Read("vk_rep_000.rep");
  vketest::WriteFile("replay/vk_rep_000.txt", "my comment");

  Rebuild("sample one");
  EXPECT_EQ(Read("vk_rep_000.rep"), mine);
  EXPECT_EQ(Read("vk_rep_000.txt"), "my comment");
  EXPECT_EQ(Read("vk_rep_001.rep"), "sample one");
  EXPECT_EQ(Read("vk_rep_001.txt"), "sample comment");

  // The next save goes past the sample; a rebuild with a new recording renews the sample in
  // its place, and a comment the player wrote for it stays.
  ASSERT_EQ(PlayerSaves(), 2);
  vketest::WriteFile("replay/vk_rep_001.txt", "the sample, annotated");
  Rebuild("sample two");
  EXPECT_EQ(Read("vk_rep_001.rep"), "sample two");
  EXPECT_EQ(Read("vk_rep_001.txt"), "the sample, annotated");
  EXPECT_EQ(Read("vk_rep_000.rep"), mine);
  EXPECT_TRUE(fs::exists("replay/vk_rep_002.txt"));

  // The player deletes the sample and saves under its number: the sample moves on.
  fs::remove("replay/vk_rep_001.rep");
  fs::remove("replay/vk_rep_001.txt");
  ASSERT_EQ(PlayerSaves(), 1);
  const std::string second = Read("vk_rep_001.rep");
  Rebuild("sample three");
  EXPECT_EQ(Read("vk_rep_001.rep"), second);
  EXPECT_EQ(Read("vk_rep_003.rep"), "sample three");
  EXPECT_EQ(Read("vk_rep_003.txt"), "sample comment");
}

// A run folder from a build that kept no record holds its sample at number 0 without a comment
// file (every replay the game saves has one): that one is the build's to renew.
TEST_F(SampleReplayLayout, AnUnrecordedSampleWithoutCommentIsRenewed) {
  vketest::WriteFile("replay/vk_rep_000.rep", "old sample");
  Rebuild("new sample");
  EXPECT_EQ(Read("vk_rep_000.rep"), "new sample");
  EXPECT_EQ(Read("vk_rep_000.txt"), "sample comment");
  EXPECT_FALSE(fs::exists("replay/vk_rep_001.rep"));
}

}  // namespace
