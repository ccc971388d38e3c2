// Run folders for the tests that are scripts:
//   vke_run_folder lay-out INTO     the run folder as the build made it (LayOutRunFolder), in
//                                   INTO (made when missing; it must hold nothing)
//   vke_run_folder play FROM TO     a copy of FROM as a player leaves it, in TO (made afresh):
//                                   a user mission's placement changed and another saved as it
//                                   was through the editor's writer, progress in the save file,
//                                   options changed, the sample replay deleted and one of their
//                                   own saved, and the battle's log
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "engine/archive/Records.h"
#include "tests/common/RunFolder.h"
#include "tests/common/TestUtil.h"

namespace {

namespace fs = std::filesystem;

bool Fail(const std::string& why) {
  std::fprintf(stderr, "vke_run_folder: %s\n", why.c_str());
  return false;
}

// The editor's EXIT on a user mission: its placement file written back with the editor's field
// origin, after the changes given.
bool SaveInTheEditor(const char* missionFile, void (*change)(CEnemyPlacement&)) {
  CMission m;
  if (m.Load(missionFile) != 0) return Fail(std::string("cannot read ") + missionFile);
  const int32_t originX = (m.fieldTileX - 2) * 1000, originZ = -(m.fieldTileZ + 3) * 1000;
  if (g_EnemyPlacement.Load(m.placementFile, originX, originZ) != 0) return Fail("cannot read its placement");
  change(g_EnemyPlacement);
  return g_EnemyPlacement.Save(m.placementFile, originX, originZ) == 0 || Fail("cannot save its placement");
}

bool Play(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) return Fail("cannot copy " + from.string() + ": " + ec.message());
  if (chdir(to.c_str()) != 0) return Fail("cannot enter " + to.string());
  g_PackageDefs.Reset();
  if (g_PackageDefs.ParseFile("sample.vkp", 0) != 0) return Fail("cannot read sample.vkp");

  // A unit moved, one deleted and one placed in a new group; the other mission left as it was.
  if (!SaveInTheEditor("edit\\u01.vke",
                       [](CEnemyPlacement& p) {
                         PlacementRecord moved = p.Record(1, 0);
                         moved.position.x += 300;
                         p.SetRecord(1, 0, moved);
                         p.ClearRecord(1, 1);
                         PlacementRecord tank = moved;
                         tank.unitId = 40;
                         tank.position.y = 0;
                         p.AddRecord(9, tank);
                       }) ||
      !SaveInTheEditor("edit\\u02.vke", [](CEnemyPlacement&) {}))
    return false;

  std::memset(&g_GameRecord, 0, sizeof g_GameRecord);
  g_GameRecord.difficulty = 2;
  g_GameRecord.continueDifficulty = 2;
  g_GameRecord.continueMission = 2;
  g_GameRecord.lastAircraft = 11;
  g_GameRecord.lastMainWeapon = 22;
  g_GameRecord.lastSubWeapon = 14;
  g_GameRecord.cleared[0] = g_GameRecord.cleared[1] = 1;
  g_GameRecord.killsAir = 17;
  g_GameRecord.bestTimes[0][2] = {4000, 5000};
  IdSetAdd(g_GameRecord, 11);
  if (SaveRecord(1, g_PackageDefs.saveFile) != 0) return Fail("cannot write the save file");

  LoadSettingsFile("vke_300.dat", g_Settings);
  g_Settings.fullScreen = 1;
  g_Settings.screenWidth = 800;
  g_Settings.screenHeight = 600;
  g_Settings.frameRate = 3;
  g_Settings.showFrameRate = 1;
  g_Settings.subtitles = 0;
  g_Settings.musicVolume = g_Settings.effectVolume = -1500;
  std::swap(g_Settings.keyMap[0], g_Settings.keyMap[1]);
  if (SaveRecord(0, nullptr) != 0) return Fail("cannot write the settings");

  // The sample replay deleted, and a replay of their own saved under the first free number.
  const std::string sample = "replay/vk_rep_" + vketest::BuiltSampleReplay().number;
  fs::remove(sample + ".rep", ec);
  fs::remove(sample + ".txt", ec);
  g_Replay.Rewind(0);
  const int32_t weapons[3] = {22, 14, 0};
  g_Replay.SetHeader(g_PackageDefs.missions[1].file, 11, weapons, 2);
  int32_t held[32] = {}, pressed[32] = {};
  const int8_t analog[4] = {20, -35, 0, 0};
  for (int32_t i = 0; i < 600; ++i) {
    held[8] = i % 40 < 10;
    g_Replay.RecordFrame(held, pressed, analog, 1000.0f + i, 300, 1000);
  }
  g_Replay.SetResult(0, 0);
  if (g_Replay.Save(0) < 0) return Fail("cannot save a replay");

  vketest::WriteFile("mission/m02_log.txt", "the battle's log\r\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "lay-out" && argc == 3) {
    std::error_code ec;
    fs::create_directories(argv[2], ec);
    vketest::LayOutRunFolder(argv[2]);
    return 0;
  }
  if (command == "play" && argc == 4) return Play(fs::absolute(argv[2]), fs::absolute(argv[3])) ? 0 : 1;
  std::fprintf(stderr, "usage: vke_run_folder lay-out INTO | play FROM TO\n");
  return 2;
}
