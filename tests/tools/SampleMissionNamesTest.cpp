// The sample package's missions as its sources give them: the free-mission list (the package's
// titles) and the replay list (the missions' own names) call a mission by one name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "platform/system/Encoding.h"

namespace {

// The package names its files relative to its own folder, the working folder while it is read.
struct InFolder {
  explicit InFolder(const std::string& folder) {
    char buf[4096];
    previous = getcwd(buf, sizeof buf) ? buf : ".";
    entered = chdir(folder.c_str()) == 0;
  }
  ~InFolder() { (void)!chdir(previous.c_str()); }
  std::string previous;
  bool entered = false;
};

TEST(SampleMissionNames, EachCampaignMissionHasOneName) {
  InFolder data(std::string(std::getenv("VKE_SOURCE_DIR") ? std::getenv("VKE_SOURCE_DIR") : ".") + "/data");
  ASSERT_TRUE(data.entered);
  g_PackageDefs.Reset();
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  int missions = 0;
  for (int m = 0; m < 40; ++m) {
    const auto& entry = g_PackageDefs.missions[m];
    if (!entry.file[0]) continue;
    ++missions;
    CMission mission;
    mission.Clear();
    ASSERT_EQ(mission.Load(entry.file), 0) << entry.file;
    EXPECT_STREQ(mission.name, entry.title)
        << "mission " << m << ": \"" << platform::Cp932ToUtf8(entry.title) << "\" in the package, \""
        << platform::Cp932ToUtf8(mission.name) << "\" in " << entry.file;
  }
  EXPECT_GE(missions, 4);
}

}  // namespace
