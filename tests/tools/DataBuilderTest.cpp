// The sample-data builder: its manifest, the run folder the build lays out, and that the
// project's own readers take what it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "engine/archive/DataLink.h"
#include "engine/sound/Sound.h"
#include "platform/image/Image.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "tests/common/RunFolder.h"
#include "tests/common/TestUtil.h"
#include "tools/databuilder/Builder.h"
#include "tools/databuilder/Manifest.h"

// In a file of its own: the mesh and picture headers of the platform cannot share one.
bool LoadsAsMesh(const uint8_t* data, size_t size, std::string* why);

namespace {

using databuilder::EntrySpec;

// The host path of a file name the package or a mission gives.
std::string HostPath(const char* name) {
  std::string path = platform::Cp932ToUtf8(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string SourceDir() { return std::getenv("VKE_SOURCE_DIR") ? std::getenv("VKE_SOURCE_DIR") : "."; }
std::string RunDir() { return vketest::BuildRunDir(); }
std::string ManifestPath() { return SourceDir() + "/tools/databuilder/manifest.txt"; }

std::vector<EntrySpec> Manifest() {
  std::vector<EntrySpec> specs;
  std::string error;
  EXPECT_TRUE(databuilder::LoadManifest(ManifestPath(), specs, error)) << error;
  return specs;
}

std::string Where(const EntrySpec& e) {
  return "manifest line " + std::to_string(e.line) + " (" + platform::Cp932ToUtf8(e.name) + ")";
}

// What the readers need of an entry's bytes: pictures decode to the manifest size with the
// project's decoder, meshes load with its .x reader, sounds are PCM RIFF WAVE, map.dat holds
// whole 40-byte records.
void ExpectFormat(const EntrySpec& e, const uint8_t* data, size_t size) {
  SCOPED_TRACE(Where(e));
  ASSERT_GT(size, 0u);
  if (e.format == "bmp" || e.format == "jpg") {
    ASSERT_EQ(e.format == "bmp", size > 2 && data[0] == 'B' && data[1] == 'M');
    platform::PixelImage image;
    ASSERT_TRUE(platform::DecodeImage(data, size, image));
    EXPECT_EQ(image.width, e.width);
    EXPECT_EQ(image.height, e.height);
  } else if (e.format == "x") {
    std::string why;
    EXPECT_TRUE(LoadsAsMesh(data, size, &why)) << why;
  } else if (e.format == "wav") {
    ASSERT_GE(size, 44u);
    EXPECT_EQ(0, std::memcmp(data, "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(data + 8, "WAVEfmt ", 8));
    EXPECT_EQ(0, std::memcmp(data + 36, "data", 4));
    EXPECT_EQ(44 + static_cast<size_t>(data[40] | data[41] << 8 | data[42] << 16 | data[43] << 24), size);
  } else if (e.format == "dat") {
    ASSERT_GE(size, 4u);
    uint32_t count = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    EXPECT_GT(count, 0u);
    EXPECT_EQ(4 + 40 * static_cast<size_t>(count), size);
  }
}

TEST(DataBuilderManifest, RefusesMalformedLines) {
  const char* bad[] = {
      "game 12 a.bmp bmp 8x8",              // no generator
      "disk 12 a.bmp bmp 8x8 fade use",     // unknown place
      "game 0 a.bmp bmp 8x8 fade use",      // id below 1
      "game 65535 a.bmp bmp 8x8 fade use",  // the end record's id
      "game 12x a.bmp bmp 8x8 fade use",    // not a number
      "file 12 a.bmp bmp 8x8 fade use",     // files have no id
      "game 12 a.bmp bmp 8by8 fade use",    // size
      "game 12 a.bmp bmp 0x8 fade use",     // empty picture
  };
  for (const char* line : bad) {
    std::vector<EntrySpec> specs;
    std::string error;
    EXPECT_FALSE(databuilder::ParseManifest(line, specs, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(DataBuilderManifest, NumbersNamedEntriesInOrderAndKeepsTheRest) {
  std::vector<EntrySpec> specs;
  std::string error;
  ASSERT_TRUE(
      databuilder::ParseManifest("# comment\r\n\r\ngame - a.bmp bmp 8x4 fade the fade\r\n"
                                 "game 5000 HUD.bmp bmp 512x512 hud atlas\r\n"
                                 "viewer - b.bmp bmp 2x2 fade\r\n"
                                 "file - bgm\\t.wav wav - music:title title theme\r\n",
                                 specs, error))
      << error;
  ASSERT_EQ(specs.size(), 4u);
  EXPECT_EQ(specs[0].id, databuilder::kFirstNamedId);
  EXPECT_EQ(specs[0].width, 8);
  EXPECT_EQ(specs[0].height, 4);
  EXPECT_EQ(specs[0].use, "the fade");
  EXPECT_EQ(specs[1].id, 5000);
  EXPECT_EQ(specs[2].id, databuilder::kFirstNamedId + 1);
  EXPECT_EQ(specs[3].id, 0);
  EXPECT_EQ(databuilder::RunFolderPath(specs[3]), "bgm/t.wav");
  EXPECT_EQ(specs[3].line, 6);
}

// Every entry the programs name is in the manifest: the archive names and ids the start-up,
// the screens, the battle, the map and the viewer read.
TEST(DataBuilderManifest, CoversTheNamedEntries) {
  std::set<std::string> names;
  std::set<int> ids;
  for (const EntrySpec& e : Manifest()) {
    if (databuilder::InGameArchive(e)) {
      names.insert(e.name);  // CP932, as the literals below
      ids.insert(e.id);
    }
  }
  for (const char* n :
       {"fade.bmp", "loading.bmp", "env.bmp", "back.jpg", "screen_effect.bmp", "briefing_tile.jpg", "gear_small.x",
        "timer.bmp", "Replay.bmp", "HUD.bmp", "レーダー.bmp", "briefing_arr.bmp", "briefing_flame.bmp",
        "briefing_plate.bmp", "briefing_level.bmp", "specbar.bmp", "flat.bmp", "../map.dat", "../enemypac.dat"})
    EXPECT_TRUE(names.count(n)) << n;
  for (int n = 0; n < 16; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "window%02d.bmp", n);
    EXPECT_TRUE(names.count(name)) << name;
  }
  std::vector<int> wanted = {3000, 4120, 9900, 9902, 1000, 1001, 1002, 1003, 1700, 2700, 3700};
  for (int n = 5000; n <= 5007; ++n) wanted.push_back(n);
  wanted.push_back(5009);
  wanted.push_back(5012);
  for (int n = 5100; n <= 5114; ++n) wanted.push_back(n);
  for (int n = 1; n <= 40; ++n) {
    if (n < 33 || n > 35) wanted.push_back(n);
  }
  // Every environment's upper sky picture and field information, and the lower skies.
  for (int i = 0; i < kEnvironmentCount; ++i) {
    int sky = kEnvironmentTable[i].index;
    wanted.push_back(2050 + sky);
    wanted.push_back(1050 + sky);
    if (kEnvironmentTable[i].groundValue >= 0) wanted.push_back(2050 + kEnvironmentTable[i].groundValue);
  }
  for (int id : wanted) EXPECT_TRUE(ids.count(id)) << id;
  bool viewerEnv = false, viewerBack = false;
  for (const EntrySpec& e : Manifest()) {
    viewerEnv |= databuilder::InViewerArchive(e) && e.name == "env.bmp";
    viewerBack |= databuilder::InViewerArchive(e) && e.name == "back.bmp";
  }
  EXPECT_TRUE(viewerEnv && viewerBack);
}

// The run folder the build laid out: each archive entry is found by id and by name through
// the game's archive reader and has its format and size; each file is in its place, as the
// build made it or, for what the player makes their own there, still readable.
TEST(DataBuilderRunFolder, EveryManifestEntryIsWhereTheProgramsLook) {
  CDataLink game, viewer;
  ASSERT_EQ(game.Open((RunDir() + "/vke3.dpd").c_str()), 1);
  ASSERT_EQ(viewer.Open((RunDir() + "/data.dpd").c_str()), 1);
  size_t checked = 0;
  for (const EntrySpec& e : Manifest()) {
    if (databuilder::InGameArchive(e) || databuilder::InViewerArchive(e)) {
      CDataLink& link = databuilder::InGameArchive(e) ? game : viewer;
      EXPECT_EQ(link.FindByName(e.name.c_str()), e.id) << Where(e);
      int32_t size = 0;
      const uint8_t* data = static_cast<const uint8_t*>(link.Read(e.id, &size));
      ASSERT_NE(data, nullptr) << Where(e);
      ExpectFormat(e, data, static_cast<size_t>(size));
      if (e.format == "txt") {
        std::vector<uint8_t> source;
        ASSERT_TRUE(platform::ReadFileBytes(SourceDir() + "/data/" + e.generator.substr(5), source)) << Where(e);
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), source) << Where(e);
      }
      link.Free(e.id);
      ++checked;
    }
    if (databuilder::InRunFolder(e)) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(platform::ReadFileBytes(RunDir() + "/" + databuilder::RunFolderPath(e), bytes)) << Where(e);
      if (e.format == "txt") {
        std::vector<uint8_t> source;
        ASSERT_TRUE(platform::ReadFileBytes(SourceDir() + "/data/" + e.generator.substr(5), source)) << Where(e);
        // A placement is the player's once the editor has saved it (with LF line ends): it need
        // only be one, headed as the editor writes it.
        const bool placement = e.name.size() > 10 && e.name.compare(e.name.size() - 10, 10, "_place.txt") == 0;
        if (placement && bytes != source) {
          EXPECT_EQ(std::string(bytes.begin(), bytes.end()).rfind("#EnemyPlace", 0), 0u) << Where(e);
          EXPECT_EQ(g_EnemyPlacement.LoadFromMemory(bytes.data(), bytes.size(), e.name.c_str(), 0, 0), 0) << Where(e);
        } else {
          EXPECT_EQ(bytes, source) << Where(e);
        }
      } else {
        ExpectFormat(e, bytes.data(), bytes.size());
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
  EXPECT_TRUE(platform::IsDirectory(RunDir() + "/replay"));
  EXPECT_TRUE(platform::IsDirectory(RunDir() + "/edit"));
}

// The text sources keep the bytes the readers expect: CP932 that converts without loss, and
// CR LF line ends only.
TEST(DataBuilderSources, TextFilesAreCp932WithCrLf) {
  size_t files = 0;
  for (const EntrySpec& e : Manifest()) {
    if (e.generator.rfind("copy:", 0) != 0) continue;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadFileBytes(SourceDir() + "/data/" + e.generator.substr(5), bytes)) << Where(e);
    std::string text(bytes.begin(), bytes.end());
    for (size_t i = 0; i < text.size(); ++i) {
      const bool lineEnd = text[i] == '\n' || text[i] == '\r';
      const bool crLf = text[i] == '\n' ? i > 0 && text[i - 1] == '\r' : i + 1 < text.size() && text[i + 1] == '\n';
      ASSERT_TRUE(!lineEnd || crLf) << Where(e) << " byte " << i;
    }
    EXPECT_EQ(platform::Utf8ToCp932(platform::Cp932ToUtf8(text)), text) << Where(e);
    ++files;
  }
  EXPECT_GE(files, 17u);
}

// The same sources give the same bytes: a build into a fresh folder matches the run folder
// the build made, for a sample of the entries of every kind.
TEST(DataBuilderBuild, IsDeterministic) {
  std::vector<EntrySpec> specs = Manifest();
  std::map<std::string, size_t> seen;
  for (const EntrySpec& e : specs) {
    if (!databuilder::InRunFolder(e) || e.format == "txt") continue;
    if (seen[e.format + e.generator.substr(0, e.generator.find(':'))]++ > 0) continue;
    std::vector<uint8_t> made, built;
    std::string error;
    ASSERT_TRUE(databuilder::MakeEntry(e, SourceDir() + "/data", made, error)) << error;
    ASSERT_TRUE(platform::ReadFileBytes(RunDir() + "/" + databuilder::RunFolderPath(e), built)) << Where(e);
    EXPECT_EQ(made, built) << Where(e);
  }
  EXPECT_GE(seen.size(), 6u);
}

TEST(DataBuilderBuild, ReportsAnEntryItCannotMake) {
  vketest::ScopedTempDir dir;
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"game - a.bmp bmp 8x8 nosuchpicture use\n", "no such picture"},
      {"game - a.bmp bmp 16x16 fieldinfo:0 use\n", "drawn as 8x8"},
      {"game - a.x x - unit:nosuchshape use\n", "no such unit shape"},
      {"game - a.wav wav - se:33 use\n", "no effect for slot 33"},
      {"file - a.txt txt - copy:missing.txt use\n", "cannot read"},
      {"file - a.txt txt - copy:a.txt use\nfile - A.txt txt - copy:a.txt use\nfile - a.txt txt - copy:a.txt use\n",
       "named twice"},
  };
  vketest::WriteFile("a.txt", "text\r\n");
  for (const auto& c : cases) {
    vketest::WriteFile("m.txt", c.line);
    std::ostringstream log;
    std::string error;
    EXPECT_FALSE(databuilder::Build({"m.txt", ".", "run", ""}, log, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " gave " << error;
  }
}

// A rebuild over a run folder in use: a file changed there since the build wrote it (a
// placement the editor saved) stays the player's; an untouched or deleted one takes the new
// sources. Without the stage folder's record every file is laid out as made.
TEST(DataBuilderBuild, RebuildKeepsWhatThePlayerChangedInTheRunFolder) {
  vketest::ScopedTempDir dir;
  vketest::WriteFile("m.txt",
                     "file - edit\\a_place.txt txt - copy:a.txt use\n"
                     "file - edit\\b_place.txt txt - copy:b.txt use\n");
  auto build = [](const std::string& stage) {
    std::ostringstream log;
    std::string error;
    EXPECT_TRUE(databuilder::Build({"m.txt", ".", "run", stage}, log, error)) << error;
    return log.str();
  };
  vketest::WriteFile("a.txt", "one\r\n");
  vketest::WriteFile("b.txt", "one\r\n");
  build("stage");
  EXPECT_EQ(vketest::ReadFile("run/edit/a_place.txt"), "one\r\n");

  vketest::WriteFile("run/edit/a_place.txt", "mine\r\n");
  vketest::WriteFile("a.txt", "two\r\n");
  vketest::WriteFile("b.txt", "two\r\n");
  std::string log = build("stage");
  EXPECT_EQ(vketest::ReadFile("run/edit/a_place.txt"), "mine\r\n");
  EXPECT_EQ(vketest::ReadFile("run/edit/b_place.txt"), "two\r\n");
  EXPECT_NE(log.find("kept edit/a_place.txt"), std::string::npos) << log;

  std::remove("run/edit/b_place.txt");
  vketest::WriteFile("b.txt", "three\r\n");
  build("stage");
  EXPECT_EQ(vketest::ReadFile("run/edit/a_place.txt"), "mine\r\n");
  EXPECT_EQ(vketest::ReadFile("run/edit/b_place.txt"), "three\r\n");

  build("");
  EXPECT_EQ(vketest::ReadFile("run/edit/a_place.txt"), "two\r\n");
}

// The package and everything it names parse with the game's readers from the run folder as the
// build made it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& dir) {
    char buf[4096];
    previous_ = getcwd(buf, sizeof buf) ? buf : ".";
    ok_ = chdir(dir.c_str()) == 0;
  }
  ~WorkingFolder() { (void)!chdir(previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

TEST(DataBuilderRunFolder, PackageMissionsAndPlacementsParse) {
  vketest::ScopedTempDir dir;
  vketest::LayOutRunFolder(dir.path());
  g_PackageDefs.Reset();
  ASSERT_EQ(g_PackageDefs.ParseFile("sample.vkp", 0), 0);
  EXPECT_STREQ(g_PackageDefs.titleFile, "title.jpg");
  EXPECT_STREQ(g_PackageDefs.saveFile, "sample.dat");
  EXPECT_TRUE(platform::IsRegularFile(g_PackageDefs.titleFile));
  EXPECT_EQ(g_PackageDefs.titleMusicNumber, 0);
  // Unit definitions: every behaviour kind, files that exist, the player's default aircraft.
  const struct {
    int id;
    uint32_t bits;
    int type;
  } units[] = {{10, 0x10400002, 11}, {11, 0x10400002, 11}, {30, 0x400002, 11}, {31, 0x400022, 12},
               {32, 0x400002, 13},   {40, 0x400001, 0},    {42, 0x400021, 14}, {43, 0x400005, 19},
               {44, 0x400005, 16},   {45, 0x400005, 18},   {46, 0x400115, 0},  {20, 0x10004008, 50},
               {21, 0x10030008, 54}, {23, 0x10001008, 55}, {27, 0x24008, 52}};
  for (const auto& u : units) {
    SCOPED_TRACE(u.id);
    EXPECT_EQ(g_UnitDefinitions[u.id].attributeBits, u.bits);
    EXPECT_EQ(g_UnitDefinitions[u.id].typeCode, u.type);
    const UnitDefinitionFiles& f = g_UnitDefinitionFiles[u.id];
    for (const char* path :
         {f.modelFile, f.textureLarge, f.textureSmall, f.briefingFile, f.hudNameFile, f.hudDamageFile}) {
      EXPECT_TRUE(platform::IsRegularFile(HostPath(path))) << path;
    }
  }
  // The four campaign missions are installed with their files, placements and player starts.
  const char* titles[] = {"海峡防空", "補給線", "港湾防衛", "宙域戦"};
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_STREQ(g_PackageDefs.missions[m].title, titles[m]);
    const MissionSlot& slot = g_MissionSlots[m];
    const char* files[] = {slot.scriptFile, slot.placementFile, slot.briefingMusicFile, slot.selectMusicFile,
                           g_BriefingSlots[m].briefingVoiceFile};
    for (const char* path : files) EXPECT_TRUE(platform::IsRegularFile(HostPath(path))) << path;
    EXPECT_NE(g_BriefingSlots[m].messages[0].text[0], 0);
    CMission mission;
    ASSERT_EQ(mission.Load(g_PackageDefs.missions[m].file), 0);
    ASSERT_EQ(g_EnemyPlacement.Load(slot.placementFile, 0, 0), 0);
    EXPECT_EQ(g_EnemyPlacement.Record(0, 0).unitId, 1);
    int placed = 0;
    for (int g = 1; g < 8; ++g)
      for (int s = 0; s < 16; ++s) placed += g_EnemyPlacement.Record(g, s).unitId != 0;
    EXPECT_GE(placed, 8);
  }
  EXPECT_EQ(g_PackageDefs.missions[4].file[0], 0);
  // The user mission of the edit folder, and the default placement as the archive holds it.
  CMission user;
  ASSERT_EQ(user.Load("edit\\u01.vke"), 0);
  ASSERT_EQ(g_EnemyPlacement.Load("edit\\u01_place.txt", 0, 0), 0);
  EXPECT_EQ(g_EnemyPlacement.Record(1, 0).unitId, 30);
  CDataLink game;
  ASSERT_EQ(game.Open("vke3.dpd"), 1);
  int32_t size = 0;
  const void* fallback = game.ReadByName("../enemypac.dat", &size);
  ASSERT_NE(fallback, nullptr);
  g_EnemyPlacement.Clear();
  ASSERT_EQ(g_EnemyPlacement.LoadFromMemory(fallback, static_cast<size_t>(size), "../enemypac.dat", 0, 0), 0);
  EXPECT_EQ(g_EnemyPlacement.Record(0, 0).unitId, 1);
  EXPECT_EQ(g_EnemyPlacement.Record(2, 0).unitId, 40);
  game.Free(game.FindByName("../enemypac.dat"));  // the archive keeps what it read until then
  // The briefing and sortie read a mission's caption picture from the game archive.
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(g_BriefingSlots[m].captionFile);
    int32_t id = game.FindByName(g_BriefingSlots[m].captionFile);
    ASSERT_GE(id, 0);
    EXPECT_NE(game.ReadByName(g_BriefingSlots[m].captionFile, &size), nullptr);
    game.Free(id);
  }
}

// What the programs look up when they start, read straight from the archives: the game's
// check for "fade.bmp" (in any letter case), its effect slots, the loading picture and the
// window skins; the viewer's two pictures; the streamed music and voices.
TEST(DataBuilderRunFolder, GameAndViewerFindTheirStartEntries) {
  CDataLink game, viewer;
  ASSERT_EQ(game.Open((RunDir() + "/vke3.dpd").c_str()), 1);
  ASSERT_EQ(viewer.Open((RunDir() + "/data.dpd").c_str()), 1);
  EXPECT_NE(game.FindByName("fade.bmp"), -1);
  EXPECT_EQ(game.FindByName("FADE.BMP"), game.FindByName("fade.bmp"));
  EXPECT_NE(game.FindByName("loading.bmp"), -1);
  for (int n = 0; n < 16; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "window%02d.bmp", n);
    EXPECT_NE(game.FindByName(name), -1) << name;
  }
  for (int slot = 1; slot <= 40; ++slot) {
    if (slot >= 33 && slot <= 35) continue;
    int32_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(game.Read(slot, &size));
    ASSERT_NE(data, nullptr) << slot;
    ParsedSound sound;
    ASSERT_NE(CSound::ParseWave(&sound, data, static_cast<size_t>(size), static_cast<size_t>(size)), nullptr) << slot;
    EXPECT_GT(sound.dataSize, 0u) << slot;
    EXPECT_EQ(sound.format.bitsPerSample, 16) << slot;
    game.Free(slot);
  }
  EXPECT_NE(viewer.FindByName("env.bmp"), -1);
  EXPECT_NE(viewer.FindByName("back.bmp"), -1);

  WorkingFolder here(RunDir());
  ASSERT_TRUE(here.ok());
  CSound sound;
  EXPECT_GT(sound.GetFileDuration("bgm\\title.wav"), 10000);
  EXPECT_GT(sound.GetFileDuration("mission\\bgm_mission.wav"), 10000);
  EXPECT_GT(sound.GetFileDuration("mission\\voice\\m01_01.wav"), 1000);
}

// The viewer redraws the model name, the copies count and the environment text over its hovered
// buttons (at screen x 54, 610 and 600): the buttons' own words must end left of those texts.
TEST(DataBuilderRunFolder, ViewerButtonWordsStayClearOfTheTextsDrawnOverThem) {
  CDataLink viewer;
  ASSERT_EQ(viewer.Open((RunDir() + "/data.dpd").c_str()), 1);
  int32_t id = viewer.FindByName("back.bmp"), size = 0;
  ASSERT_NE(id, -1);
  const uint8_t* data = static_cast<const uint8_t*>(viewer.Read(id, &size));
  ASSERT_NE(data, nullptr);
  platform::PixelImage sheet;
  ASSERT_TRUE(platform::DecodeBmp(data, static_cast<size_t>(size), sheet));
  viewer.Free(id);
  struct {
    const char* button;
    int left, top, right, bottom;  // on the sheet
    int textLeft;                  // where the redrawn text begins, on the sheet
  } buttons[] = {{"load", 16, 80, 304, 96, 16 + 54 - 8},
                 {"copies", 336, 80, 432, 96, 336 + 610 - 536},
                 {"environment", 336, 96, 432, 112, 336 + 600 - 536}};
  for (const auto& b : buttons) {
    int wordsLeft = 0, wordsUnder = 0;
    for (int y = b.top + 2; y < b.bottom - 2; ++y)
      for (int x = b.left + 2; x < b.right - 2; ++x) {
        const uint8_t* p = &sheet.bytes[(static_cast<size_t>(y) * sheet.width + x) * 4];  // B, G, R, A
        uint32_t px = static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
        if (px != 0xFFFFFF) continue;
        (x < b.textLeft ? wordsLeft : wordsUnder) += 1;
      }
    EXPECT_GT(wordsLeft, 0) << b.button;
    EXPECT_EQ(wordsUnder, 0) << b.button;
  }
}

// A window lays its skin behind its text from its top-left corner, one texel a pixel, and draws
// its frame over a 16-pixel border: whatever the skin holds inside that border shows through
// every window (once, or repeated when the skin is smaller than the window).
TEST(DataBuilderRunFolder, WindowSkinsArePlainWhereTheWindowShowsThem) {
  CDataLink game;
  ASSERT_EQ(game.Open((RunDir() + "/vke3.dpd").c_str()), 1);
  struct {
    int style;
    int width, height;  // at least the largest window of the style the programs open
    int border;         // the frame's width; 0: a caption, whose plate cell (0, 0)-(128, 32) the body
                        // shows faintly below the plate itself
  } skins[] = {{0, 640, 480, 0}, {1, 640, 480, 16}, {2, 640, 480, 16}, {4, 640, 480, 16}, {5, 640, 480, 16},
               {9, 512, 64, -1}, {10, 512, 64, -1}, {11, 512, 64, -1}, {12, 512, 64, -1}};
  for (const auto& k : skins) {
    SCOPED_TRACE("style " + std::to_string(k.style));
    char name[32];
    std::snprintf(name, sizeof name, "window%02d.bmp", k.style);
    int32_t id = game.FindByName(name), size = 0;
    ASSERT_NE(id, -1);
    const uint8_t* data = static_cast<const uint8_t*>(game.Read(id, &size));
    ASSERT_NE(data, nullptr);
    platform::PixelImage skin;
    ASSERT_TRUE(platform::DecodeBmp(data, static_cast<size_t>(size), skin));
    game.Free(id);
    EXPECT_GE(skin.width, k.width);
    EXPECT_GE(skin.height, k.height);
    auto at = [&](int x, int y) {
      const uint8_t* p = &skin.bytes[(static_cast<size_t>(y % skin.height) * skin.width + x % skin.width) * 4];
      return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
    };
    const uint32_t tint = at(k.width - 1, k.height - 1);
    int marked = 0;
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x) {
        if (k.border < 0 && x < 128 && y < 32) continue;
        if (x < k.border || y < k.border) continue;
        // A right-hand rail may lie against the rail of the left edge cell (0, 49)-(16, 63).
        if (k.border > 0 && x < k.border + 2 && at(x, y) == at(x - 2, 56)) continue;
        marked += at(x, y) != tint;
      }
    EXPECT_EQ(marked, 0);
  }
}

}  // namespace
