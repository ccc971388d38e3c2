// The sample campaign as a player meets it: every weapon kind on the sortie's pylons, every unit
// with its files, each mission flown headless to its result, and the replay the title shows.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/text/Text.h"
#include "tests/common/RunFolder.h"
#include "tests/common/TestUtil.h"

namespace {

namespace fs = std::filesystem;

std::string BinaryDir() { return std::getenv("VKE_BINARY_DIR") ? std::getenv("VKE_BINARY_DIR") : "."; }

std::string HostPath(const char* name) {
  std::string path = platform::Cp932ToUtf8(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The package parsed from the run folder as the build made it, laid out in the working folder
// of the test.
class SampleCampaign : public ::testing::Test {
 protected:
  void SetUp() override {
    vketest::LayOutRunFolder(dir_.path());
    g_PackageDefs.Reset();
    ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  }

  static bool Offered(int id) {
    const UnitDefinition& d = g_UnitDefinitions[id];
    return (d.attributeBits & kUnitAttrWeapon) && (d.attributeBits & kUnitAttrDefault) && d.pylonBits != 0;
  }
  vketest::ScopedTempDir dir_;
};

TEST_F(SampleCampaign, EveryWeaponKindIsOfferedOnAPylon) {
  // The HUD's weapon sheet holds one name row per definition for 1024 / 32 ids.
  const int kSheetRows = 32;
  const struct {
    int type;
    uint32_t attribute;  // also needed somewhere among the offered ones, 0 for none
  } kinds[] = {{54, kUnitAttrAutoLock},
               {54, kUnitAttrDelay},
               {54, kUnitAttrUnlock},
               {61, 0},
               {62, 0},
               {63, 0},
               {55, 0},
               {64, 0},
               {65, 0},
               {70, 0},
               {71, 0},
               {122, 0},
               {123, 0}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.type);
    int found = -1;
    for (int id = 1; id < kUnitDefinitionCount && found < 0; ++id)
      if (Offered(id) && g_UnitDefinitions[id].typeCode == k.type &&
          (g_UnitDefinitions[id].attributeBits & k.attribute) == k.attribute)
        found = id;
    ASSERT_GE(found, 0);
    EXPECT_LT(found, kSheetRows);
    const UnitDefinition& d = g_UnitDefinitions[found];
    const bool missile = k.type == 54 || (k.type >= 61 && k.type <= 63);
    if (missile) {
      // Without thrust a missile never leaves its launch speed, without mobility it never turns.
      EXPECT_GT(d.power, 0);
      if (!(d.attributeBits & kUnitAttrUnlock)) {
        EXPECT_GT(d.mobility, 0);
        EXPECT_GT(d.rangeAir + d.rangeGround, 0);
      }
    }
    if (k.type >= 70) {
      // A gun pod fires its UNIT_WEAPON1: a shell, grenade or laser.
      const int shot = g_UnitDefinitions[d.weapon1].typeCode;
      EXPECT_TRUE(shot >= 50 && shot <= 53) << d.weapon1;
    }
  }
  // A split missile's heads are a guided definition of their own.
  bool split = false;
  for (int id = 1; id < kUnitDefinitionCount; ++id) {
    const UnitDefinition& d = g_UnitDefinitions[id];
    if (!Offered(id) || d.multiHeadFirst <= 0) continue;
    split = true;
    EXPECT_TRUE(d.attributeBits & kUnitAttrAutoLock);
    const UnitDefinition& head = g_UnitDefinitions[d.weapon2];
    EXPECT_EQ(head.typeCode, 54) << d.weapon2;
    EXPECT_GT(head.power * head.mobility, 0);
    EXPECT_GT(d.multiHeadSecond, 6);  // split after the missile's hit test starts
  }
  EXPECT_TRUE(split);
  // Each pylon row of each owned aircraft has something to hang on it.
  for (int id = 1; id < kUnitDefinitionCount; ++id) {
    const UnitDefinition& a = g_UnitDefinitions[id];
    if (!(a.attributeBits & kUnitAttrAircraft) || !(a.attributeBits & kUnitAttrDefault)) continue;
    for (int row = 0; row < 3; ++row) {
      if (!(a.pylonBits & (1 << row))) continue;
      int choices = 0;
      for (int w = 1; w < kUnitDefinitionCount; ++w)
        choices += Offered(w) && (g_UnitDefinitions[w].pylonBits & (1 << row));
      EXPECT_GE(choices, 3) << "aircraft " << id << " row " << row;
    }
  }
}

// Every text of the sample that a window shows, measured in the face and size that window
// draws it with against the room between its margins (its width less twice its x margin, less
// the scroll track where rows are hidden); the rows the screens themselves write are measured
// too, since the Latin face is what makes them fit.
TEST_F(SampleCampaign, EveryTextFitsItsWindow) {
  struct Text {
    std::string where, text;
    int32_t size, room;
  };
  std::vector<Text> texts;
  const char* face = "ＭＳ Ｐ明朝";
  // One entry per line; the briefing's messages write their line breaks as a backslash and "n".
  auto lines = [&](const std::string& where, std::string all, int32_t size, int32_t room) {
    for (size_t bs; (bs = all.find("\\n")) != std::string::npos;) all.replace(bs, 2, "\n");
    size_t start = 0;
    for (;;) {
      size_t end = all.find('\n', start);
      std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) texts.push_back({where, line, size, room});
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  for (const char* row : {"Start", "Continue", "Network", "Option", "Replay", "VK.Editor", "Exit"})
    texts.push_back({"title menu", row, 30, 142 - 2 * 4 - 14});
  for (const char* row : {"NewGame", "FreeMission"}) texts.push_back({"new-game menu", row, 20, 120 - 2 * 8});
  for (const char* row : {"Replay", "SaveReplay", "Next", "Exit"})
    texts.push_back({"clear menu", row, 20, 114 - 2 * 8});
  for (const char* row : {"Retry", "Replay", "SaveReplay", "Exit"})
    texts.push_back({"failure menu", row, 20, 150 - 2 * 8});
  for (int m = 0; m < 40; ++m)
    if (g_PackageDefs.missions[m].title[0])
      texts.push_back({"free-mission list", g_PackageDefs.missions[m].title, 20, 132});

  // Missions: the campaign's, the network one and the editor's, with their briefings and comments.
  std::vector<std::string> names;
  std::vector<std::string> files = {"mission/n01.vke"};
  for (int m = 0; m < 40; ++m)
    if (g_PackageDefs.missions[m].file[0]) files.push_back(HostPath(g_PackageDefs.missions[m].file));
  for (const auto& e : fs::directory_iterator("edit"))
    if (e.path().extension() == ".vke") files.push_back(e.path().string());
  for (const std::string& file : files) {
    CMission mission;
    mission.Clear();
    ASSERT_EQ(mission.Load(platform::Utf8ToCp932(file).c_str()), 0) << file;
    names.push_back(mission.name);
    for (const BriefingMessage& b : mission.messages)
      if (b.time) lines(file + " briefing", b.text, 20, 480 - 2 * 8);
    char comment[4096] = {};
    if (file.rfind("edit", 0) == 0) {
      texts.push_back({file + " in the editor's list", mission.name, 20, 240 - 2 * 8});
      if (mission.ReadComment(comment, sizeof comment) >= 0) lines(file + " comment", comment, 20, 360 - 2 * 8);
    }
  }

  // The replay list's fourth line joins a mission's name, the difficulty and the aircraft's name.
  std::vector<std::string> aircraft;
  for (int id = 0; id < kUnitDefinitionCount; ++id) {
    const UnitDefinition& d = g_UnitDefinitions[id];
    if (!d.selectionName[0]) continue;
    texts.push_back({"sortie list", d.selectionName, 20, 200 - 2 * 8 - 14});
    if (d.attributeBits & kUnitAttrAircraft) aircraft.push_back(d.selectionName);
  }
  ASSERT_FALSE(aircraft.empty());
  for (const std::string& n : names)
    for (const char* level : {"[Easy]", "[Normal]", "[Hard]"})
      for (const std::string& a : aircraft) texts.push_back({"replay list", n + level + a, 20, 240 - 2 * 8});
  for (const char* line : {"―――――――――――", "59分59秒  ミッションクリア", "59分59秒  ミッション失敗"})
    texts.push_back({"replay list", line, 20, 240 - 2 * 8});

  for (const Text& t : texts) {
    const int32_t w = platform::TextWidth(face, t.size, t.text.c_str());
    EXPECT_GT(w, 0) << t.where;
    EXPECT_LE(w, t.room) << t.where << ": \"" << platform::Cp932ToUtf8(t.text) << "\" is " << w << " pixels wide";
  }
}

TEST_F(SampleCampaign, EveryDefinitionNamesFilesThatExist) {
  int defined = 0;
  uint32_t seen = 0;
  for (int id = 0; id < kUnitDefinitionCount; ++id) {
    if (!g_UnitDefinitions[id].name[0]) continue;
    ++defined;
    seen |= g_UnitDefinitions[id].attributeBits;
    const UnitDefinitionFiles& f = g_UnitDefinitionFiles[id];
    for (const char* path :
         {f.modelFile, f.textureLarge, f.textureSmall, f.briefingFile, f.hudNameFile, f.hudDamageFile})
      EXPECT_TRUE(platform::IsRegularFile(HostPath(path))) << id << " " << path;
  }
  EXPECT_GE(defined, 50);
  for (uint32_t bit : {kUnitAttrLarge, kUnitAttrTunnel, kUnitAttrGhost, kUnitAttrNearFuse, kUnitAttrMonoGun})
    EXPECT_TRUE(seen & bit) << std::hex << bit;
}

struct Flight {
  int exitCode = -1;
  int result = -1;
  long steps = -1;
  std::string log;  // CP932, as the literals of this file
};

// Flies missions with the headless harness, all at once, each in its own scratch copy of the
// run folder (so that logs and save files stay out of the shared one, and a table of flights
// costs about as long as its longest one); with log names, each flight's mission log is read
// back. prepare, when given, changes a flight's folder (whose text files are its own copies)
// before it flies.
std::vector<Flight> FlyHeadlessAll(const std::vector<std::string>& args, const std::vector<std::string>& logs = {},
                                   const std::function<void(size_t, const fs::path&)>& prepare = {}) {
  std::vector<std::unique_ptr<vketest::ScopedTempDir>> dirs;
  std::vector<FILE*> pipes;
  for (const std::string& a : args) {
    dirs.push_back(std::make_unique<vketest::ScopedTempDir>());
    const fs::path dir = dirs.back()->path();
    vketest::LayOutRunFolder(dir.string());
    if (prepare) prepare(pipes.size(), dir);
    std::string command = "cd '" + dir.string() + "' && " + BinaryDir() + "/bin/battlerun " + a + " 2>battlerun.err";
    pipes.push_back(popen(command.c_str(), "r"));
  }
  std::vector<Flight> flights(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!pipes[i]) continue;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipes[i])) > 0) out.append(buf, n);
    int status = pclose(pipes[i]);
    flights[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t at = out.rfind("result ");
    if (at != std::string::npos)
      std::sscanf(out.c_str() + at, "result %d steps %ld", &flights[i].result, &flights[i].steps);
    if (i < logs.size()) flights[i].log = vketest::ReadFile(dirs[i]->path() + "/mission/" + logs[i]);
  }
  // Each folder gives back the working folder it was made in: the last made goes first.
  while (!dirs.empty()) dirs.pop_back();
  return flights;
}

Flight FlyHeadless(const std::string& args) { return FlyHeadlessAll({args})[0]; }

// Left alone, the aircraft flies straight out of the field: no mission clears itself.
TEST_F(SampleCampaign, EveryMissionFliesToAResultWithoutScriptErrors) {
  const std::vector<std::string> logs = {"m01_log.txt", "m02_log.txt", "m03_log.txt", "m04_log.txt"};
  std::vector<std::string> args;
  for (int m = 0; m < 4; ++m)
    args.push_back("--logic-only --mission " + std::to_string(m) + " --steps 10000 --to-result");
  std::vector<Flight> flights = FlyHeadlessAll(args, logs);
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const Flight& f = flights[m];
    ASSERT_EQ(f.exitCode, 0);
    EXPECT_GT(f.steps, 0);
    EXPECT_LT(f.steps, 10000);  // stopped by the result menu, not by the step limit
    EXPECT_NE(f.result, 1);
    EXPECT_NE(f.log.find("を配置しました"), std::string::npos) << platform::Cp932ToUtf8(f.log);
    EXPECT_EQ(f.log.find("ERR->"), std::string::npos) << platform::Cp932ToUtf8(f.log);
  }
}

// The harness's pilot plays as a player who aims: it clears every mission a player can start,
// the campaign's and the user missions, on Normal well within the mission's time, and Hard
// beats it somewhere.
TEST_F(SampleCampaign, ThePilotClearsEveryMissionOnNormalAndLosesSomeOnHard) {
  // The mission's time in steps (its script's settime).
  const struct {
    const char* mission;
    long time;
  } kMissions[] = {{"0", 300 * 60},
                   {"1", 540 * 60},
                   {"2", 480 * 60},
                   {"3", 300 * 60},
                   {"'edit\\u01.vke'", 600 * 60},
                   {"'edit\\u02.vke'", 120 * 60},
                   {"'edit\\u03.vke'", 600 * 60}};
  const size_t n = std::size(kMissions);
  std::vector<std::string> args;
  for (int d = 1; d < 3; ++d)
    for (const auto& m : kMissions)
      args.push_back("--logic-only --pilot on --to-result --steps 40000 --difficulty " + std::to_string(d) +
                     " --mission " + m.mission);
  std::vector<Flight> flights = FlyHeadlessAll(args);
  int hardLosses = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(args[i]);
    ASSERT_EQ(flights[i].exitCode, 0);
    if (i < n) {
      EXPECT_EQ(flights[i].result, 1) << "steps " << flights[i].steps;
      EXPECT_LT(flights[i].steps, kMissions[i].time * 2 / 3);
    } else {
      hardLosses += flights[i].result != 1;
    }
  }
  EXPECT_GE(hardLosses, 1);
}

// The player's start in a placement file moved by (dx, dz): the first "pos:" line after group
// 0's heading, the record that places it.
void MoveStart(const std::string& file, float dx, float dz) {
  std::string text = vketest::ReadFile(file);
  const size_t group = text.find("Grounp   0");
  ASSERT_NE(group, std::string::npos) << file;
  const size_t pos = text.find("pos:", group);
  ASSERT_NE(pos, std::string::npos) << file;
  const size_t end = text.find('\n', pos);
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + pos, "pos: %f %f %f", &x, &y, &z), 3) << file;
  char line[128];
  std::snprintf(line, sizeof line, "pos: %f %f %f\r", x + dx, y, z + dz);
  text.replace(pos, end - pos, line);
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The fourth mission places a large cruiser in space among the enemy fighters. From these
// starts, a few hundred units from the placed one, the pilot flew its gun runs at the cruiser
// into its hull on Easy (lost at steps 2100 to 5600), with nothing below to pull out over; it
// now turns away from it and fights on to the clear, well within the mission's time.
TEST_F(SampleCampaign, ThePilotClearsTheSpaceMissionOnEasyFromMovedStarts) {
  const struct { float dx, dz; } kStarts[] = {{-200, 0}, {-200, 300}, {0, -200}, {400, 200}};
  const long kTime = 300 * 60;  // the script's settime
  const std::string placement = HostPath(g_MissionSlots[3].placementFile);
  std::vector<std::string> args(std::size(kStarts),
                                "--logic-only --pilot on --to-result --steps 40000 --difficulty 0 --mission 3");
  std::vector<Flight> flights = FlyHeadlessAll(args, {}, [&](size_t i, const fs::path& folder) {
    MoveStart((folder / placement).string(), kStarts[i].dx, kStarts[i].dz);
  });
  for (size_t i = 0; i < std::size(kStarts); ++i) {
    SCOPED_TRACE(std::to_string(kStarts[i].dx) + ", " + std::to_string(kStarts[i].dz));
    ASSERT_EQ(flights[i].exitCode, 0);
    EXPECT_EQ(flights[i].result, 1) << "steps " << flights[i].steps;
    EXPECT_LT(flights[i].steps, kTime * 2 / 3);
  }
}

TEST_F(SampleCampaign, TheReplayFolderHoldsAPlayableFirstMission) {
  // The number the build laid the sample out under, past any replay the player saved first.
  std::string number = vketest::ReadFile(BinaryDir() + "/sample-replay-laid/number");
  number.resize(3);
  const std::string file = "replay/vk_rep_" + number + ".rep";
  const std::string name = std::string(g_PackageDefs.replayFolder) + "vk_rep_" + number + ".rep";
  ASSERT_EQ(g_Replay.Load(name.c_str(), 0), 0) << name;
  EXPECT_TRUE(vketest::FileExists("replay/vk_rep_" + number + ".txt"));
  char mission[256] = {};
  int32_t aircraft = 0, weapons[3] = {}, difficulty = -1;
  g_Replay.GetHeader(mission, &aircraft, weapons, &difficulty);
  EXPECT_STREQ(mission, g_PackageDefs.missions[0].file);
  EXPECT_TRUE(g_UnitDefinitions[aircraft].attributeBits & kUnitAttrAircraft) << aircraft;
  // A win: the header's result, and the battle played back reaches the clear.
  int32_t frames = 0, result = 0;
  g_Replay.GetResult(&frames, &result);
  EXPECT_EQ(result, 1);
  EXPECT_GT(frames, 0);
  Flight f = FlyHeadless("--replay " + file + " --steps 20000 --to-result");
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_EQ(f.result, 1);
  EXPECT_LT(f.steps, 20000);
}

}  // namespace
