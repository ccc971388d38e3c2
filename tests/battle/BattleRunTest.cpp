// The headless harness as the outside checks use it: its exit codes and its hash lines, equal
// at every step across runs, frame rates, playback speeds, views, sound, and a recording
// against its replay; every sample mission flown to a result; the golden hashes.
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "battle/replay/Replay.h"
#include "tests/battle/BattleRig.h"

namespace {

#ifdef VKE_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Binary() { return (std::filesystem::path(getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string(); }

// Runs the harness once per argument line, a few at a time, each writing to its own files.
std::vector<RunResult> RunHarnesses(const std::vector<std::string>& args, size_t parallel = 4) {
  std::vector<RunResult> results(args.size());
  for (size_t first = 0; first < args.size(); first += parallel) {
    std::vector<FILE*> pipes;
    size_t last = std::min(args.size(), first + parallel);
    for (size_t i = first; i < last; ++i) {
      std::string n = std::to_string(i);
      std::string command = Binary() + " " + args[i] + " >run" + n + ".out 2>run" + n + ".err";
      pipes.push_back(popen(command.c_str(), "r"));
    }
    for (size_t i = first; i < last; ++i) {
      FILE* p = pipes[i - first];
      if (!p) continue;
      int status = pclose(p);
      results[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      results[i].out = vketest::ReadFile("run" + std::to_string(i) + ".out");
      results[i].err = vketest::ReadFile("run" + std::to_string(i) + ".err");
    }
  }
  return results;
}

RunResult RunHarness(const std::string& args) { return RunHarnesses({args})[0]; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The hash lines of a run, without the result line.
std::vector<std::string> HashLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(out))
    if (line.rfind("step ", 0) == 0) lines.push_back(line);
  return lines;
}

long ResultSteps(const std::string& out) {
  size_t at = out.find("result ");
  long steps = -1;
  if (at == std::string::npos || std::sscanf(out.c_str() + at, "result %*d steps %ld", &steps) != 1) return -1;
  return steps;
}

// Where two runs part: the first step whose hash differs, and there the first hashed field that
// differs (section or unit, field index, both values), from the two runs' dumps at that step.
std::string FirstDifference(const std::string& argsA, const std::vector<std::string>& a, const std::string& argsB,
                            const std::vector<std::string>& b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() == b.size() ? "" : "runs of different length";
  long step = std::atol(a[i].c_str() + 5);
  std::string at = " --steps " + std::to_string(step) + " --dump " + std::to_string(step);
  std::vector<RunResult> dumps = RunHarnesses({argsA + at, argsB + at}, 2);
  std::vector<std::string> da = Lines(dumps[0].out), db = Lines(dumps[1].out);
  std::ostringstream why;
  why << "first difference at step " << step;
  for (size_t k = 0; k < std::min(da.size(), db.size()); ++k) {
    if (da[k] == db[k]) continue;
    std::istringstream fa(da[k]), fb(db[k]);
    std::string label, x, y;
    std::getline(fa, label, ':');
    std::getline(fb, y, ':');
    for (int field = 0; fa >> x && fb >> y; ++field)
      if (x != y) {
        why << ": " << label << " field " << field << ": " << x << " against " << y;
        return why.str();
      }
    why << ": " << label << " (lengths differ)";
    return why.str();
  }
  why << " (the dumps agree: a field outside the dump)";
  return why.str();
}

class BattleRun : public ::testing::Test {
 protected:
  void SetUp() override { battletest::LinkSampleRun(dir_.path()); }
  vketest::ScopedTempDir dir_;
};

TEST_F(BattleRun, ExitCodes) {
  struct Case {
    const char* args;
    int code;
  } cases[] = {
      {"--mission 0 --steps 3", 0},
      {"", 2},
      {"--mission 0 --bogus", 2},
      {"--mission 0 --rate 25", 2},
      {"--mission 0 --speed 3", 2},
      {"--mission 0 --difficulty 3", 2},
      {"--mission 0 --steps", 2},
      {"--mission 0 --sound loud", 2},
      {"--mission 0 --pilot maybe", 2},
      {"--mission 39", 1},
      {"--mission 40", 1},
      {"--mission nosuch.vke", 1},
      {"--package nosuch.vkp --mission 0", 1},
      {"--replay nosuch.rep", 1},
  };
  std::vector<std::string> args;
  for (const Case& c : cases) args.push_back(c.args);
  std::vector<RunResult> r = RunHarnesses(args);
  for (size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(r[i].exitCode, cases[i].code) << cases[i].args;
    if (cases[i].code == 1) {
      EXPECT_FALSE(r[i].err.empty()) << cases[i].args;
    }
  }
  RunResult help = RunHarness("--help");
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("usage: battlerun"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("pilot is off by default"), std::string::npos) << help.out;
  RunResult missing = RunHarness("--replay /nonexistent/flight.rep");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("/nonexistent/flight.rep is not a file"), std::string::npos) << missing.err;
  RunResult h = RunHarness("--mission 0 --steps 12 --hash-every 4");
  EXPECT_EQ(HashLines(h.out).size(), 3u);
  EXPECT_NE(h.out.find("result 0 steps 12\n"), std::string::npos) << h.out;
}

// The ground-attack mission flown by the harness's pilot (its keys change every 12 steps, so
// every rate sees the same keys on the same steps): the hash of every step equals the first
// run's across a second run, the four frame rates, every view mode, the three sound modes,
// logic only, and the recording played back at each speed. Under the sanitizers a shorter run
// and a part of the matrix.
TEST_F(BattleRun, SameWorldAtEveryStepAcrossRatesViewsSoundAndReplay) {
  const int steps = kSanitized ? 300 : 1200;
  const std::string base = "--mission 1 --pilot on --difficulty 0 --hash-every 1 --steps " + std::to_string(steps);
  RunResult first = RunHarness(base + " --record flight.rep");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::vector<std::string> want = HashLines(first.out);
  ASSERT_EQ(want.size(), static_cast<size_t>(steps));
  ASSERT_TRUE(vketest::FileExists("flight.rep"));

  std::vector<std::string> extras = {
      "", " --rate 30", " --rate 20", " --rate 15", " --sound off", " --sound sdl", " --logic-only"};
  const std::vector<int> views =
      kSanitized ? std::vector<int>{0, 2, 19}
                 : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (int v : views) extras.push_back(" --view " + std::to_string(v));
  if (kSanitized) extras = {"", " --rate 15", " --sound off", " --view 0", " --view 19"};
  std::vector<std::string> args;
  for (const std::string& e : extras) args.push_back(base + e);
  // The recording as the title plays a file, up to the step before the recording's end.
  const std::string replay = "--replay flight.rep --hash-every 1 --steps " + std::to_string(steps - 1);
  std::vector<std::string> replays = {"", " --speed 2", " --speed 5", " --speed 10", " --rate 15 --view 0"};
  if (kSanitized) replays = {"", " --speed 10"};
  for (const std::string& e : replays) args.push_back(replay + e);

  std::vector<RunResult> runs = RunHarnesses(args, 6);
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(args[i]);
    ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
    std::vector<std::string> got = HashLines(runs[i].out), expected = want;
    if (i >= extras.size()) expected.resize(steps - 1);
    EXPECT_EQ(got.size(), expected.size());
    if (got != expected) ADD_FAILURE() << FirstDifference(base, want, args[i], HashLines(runs[i].out));
  }
}

// A key file names logic steps: with edges inside a drawn frame (periods and holds that no
// frame length divides), every frame rate sees the same keys on the same steps as 60.
TEST_F(BattleRun, KeyFileHoldsByLogicStepAtEveryRate) {
  vketest::WriteFile("keys.txt",
                     "0   100000 1  1  0x12\n"    // right rudder throughout
                     "7   100000 23 11 0xCB\n"    // left, pressed and let go on odd steps
                     "13  100000 37 5  0x2D\n"    // gun bursts
                     "101 100000 59 1  0x2C\n");  // a missile now and then, a one-step press
  const int steps = kSanitized ? 300 : 1800;
  const std::string base = "--mission 0 --keys keys.txt --difficulty 0 --hash-every 1 --steps " + std::to_string(steps);
  std::vector<std::string> args = {base, base + " --rate 30", base + " --rate 20", base + " --rate 15"};
  std::vector<RunResult> runs = RunHarnesses(args);
  ASSERT_EQ(runs[0].exitCode, 0) << runs[0].err;
  const std::vector<std::string> want = HashLines(runs[0].out);
  ASSERT_EQ(want.size(), static_cast<size_t>(steps));
  for (size_t i = 1; i < args.size(); ++i) {
    SCOPED_TRACE(args[i]);
    ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
    std::vector<std::string> got = HashLines(runs[i].out);
    if (got != want) ADD_FAILURE() << FirstDifference(base, want, args[i], got);
  }
}

// A recording kept anywhere the user names takes its comment file with it, and plays back from
// an absolute path; a comment the player left under the recorder's number stays untouched.
TEST_F(BattleRun, RecordingAndItsCommentGoWhereTheUserSays) {
  namespace fs = std::filesystem;
  const fs::path kept = fs::absolute("kept");
  fs::create_directory(kept);
  const std::string rep = (kept / "mine.rep").string();
  RunResult rec = RunHarness("--mission 0 --difficulty 0 --steps 90 --hash-every 1 --record " + rep);
  ASSERT_EQ(rec.exitCode, 0) << rec.err;
  EXPECT_TRUE(fs::exists(rep));
  EXPECT_TRUE(fs::exists(kept / "mine.txt"));
  EXPECT_TRUE(fs::is_empty("replay"));

  RunResult play = RunHarness("--replay " + rep + " --hash-every 1 --steps 89");
  ASSERT_EQ(play.exitCode, 0) << play.err;
  std::vector<std::string> want = HashLines(rec.out);
  want.resize(89);
  EXPECT_EQ(HashLines(play.out), want);

  vketest::WriteFile("replay/vk_rep_000.txt", "mine");
  RunResult again = RunHarness("--mission 0 --steps 30 --record other.rep");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(fs::exists("other.rep"));
  EXPECT_EQ(vketest::ReadFile("replay/vk_rep_000.txt"), "mine");
  EXPECT_FALSE(fs::exists("replay/vk_rep_000.rep"));
}

// Every sample mission and user mission runs 10000 steps without a fault, and the campaign
// missions, flown by the pilot, reach a result menu.
TEST_F(BattleRun, EverySampleMissionRunsLongAndEndsWithAResult) {
  const std::vector<std::string> missions = {
      "0", "1", "2", "3", "'edit\\u01.vke'", "'edit\\u02.vke'", "'edit\\u03.vke'"};
  const int steps = kSanitized ? 2000 : 10000;
  std::vector<std::string> args;
  for (const std::string& m : missions)
    args.push_back("--logic-only --pilot on --mission " + m + " --steps " + std::to_string(steps));
  if (!kSanitized)
    for (int m = 0; m < 4; ++m)
      args.push_back("--logic-only --pilot on --to-result --steps 40000 --mission " + std::to_string(m));
  std::vector<RunResult> runs = RunHarnesses(args, 6);
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(args[i]);
    EXPECT_EQ(runs[i].exitCode, 0) << runs[i].err;
    long ran = ResultSteps(runs[i].out);
    if (i < missions.size()) {
      EXPECT_EQ(ran, steps);
    } else {
      EXPECT_GT(ran, 0);
      EXPECT_LT(ran, 40000) << "no result within 40000 steps";
    }
  }
}

// The hash at step 3600 of each sample mission, flown by the pilot, against the file the
// command in it writes; a change to the world's rules or to the sample missions shows here.
TEST_F(BattleRun, GoldenHashesAtStep3600) {
  std::string path = std::string(getenv("VKE_SOURCE_DIR")) + "/tests/battle/golden_hashes.txt";
  std::vector<std::string> missions, hashes;
  for (const std::string& line : Lines(vketest::ReadFile(path))) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.rfind(' ');
    ASSERT_NE(space, std::string::npos) << line;
    missions.push_back(line.substr(0, space));
    hashes.push_back(line.substr(space + 1));
  }
  ASSERT_FALSE(missions.empty()) << path;
  std::vector<std::string> args;
  for (const std::string& m : missions)
    args.push_back("--logic-only --pilot on --difficulty 1 --steps 3600 --hash-every 3600 --mission " + m);
  std::vector<RunResult> runs = RunHarnesses(args, 6);
  for (size_t i = 0; i < missions.size(); ++i) {
    SCOPED_TRACE(missions[i]);
    ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
    std::vector<std::string> got = HashLines(runs[i].out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "step 3600 " + hashes[i]);
  }
}

// The pilot's loadout as a player picks it in the sortie (the ground mission forbids the
// air-to-air missile, so its fighters get the next air missile on the sub pylon; the user
// mission's tanks and fighters get the ground and the air-to-air missile), and the difficulty
// given, both as the recording's header names them.
TEST_F(BattleRun, PilotLoadoutAndDifficultyReachTheRecording) {
  const struct {
    const char* mission;
    int difficulty, aircraft, weapon, sub;
  } cases[] = {{"0", 0, 10, 21, 0}, {"1", 1, 11, 22, 14}, {"2", 2, 10, 21, 0}, {"'edit\\u01.vke'", 1, 11, 22, 21}};
  std::vector<std::string> args;
  for (size_t i = 0; i < std::size(cases); ++i)
    args.push_back(std::string("--logic-only --pilot on --steps 12 --mission ") + cases[i].mission + " --difficulty " +
                   std::to_string(cases[i].difficulty) + " --record r" + std::to_string(i) + ".rep");
  std::vector<RunResult> runs = RunHarnesses(args);
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(args[i]);
    ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
    ASSERT_EQ(g_Replay.Load(("r" + std::to_string(i) + ".rep").c_str(), 0), 0);
    char mission[256] = {};
    int32_t aircraft = 0, weapons[3] = {}, difficulty = -1;
    g_Replay.GetHeader(mission, &aircraft, weapons, &difficulty);
    EXPECT_EQ(aircraft, cases[i].aircraft);
    EXPECT_EQ(weapons[0], cases[i].weapon);
    EXPECT_EQ(weapons[1], cases[i].sub);
    EXPECT_EQ(weapons[2], 0);
    EXPECT_EQ(difficulty, cases[i].difficulty);
  }
}

// Harnesses recording side by side in one run folder each keep their own battle: none takes
// another's file, and the player's numbered replays stay as they were.
TEST_F(BattleRun, RecordingsMadeSideBySideKeepTheirOwnBattles) {
  vketest::WriteFile("replay/vk_rep_000.txt", "mine");
  std::vector<std::string> args;
  for (int i = 0; i < 8; ++i)
    args.push_back("--logic-only --mission 0 --steps " + std::to_string(10 + i) + " --record side" + std::to_string(i) +
                   ".rep");
  std::vector<RunResult> runs = RunHarnesses(args, 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(args[i]);
    ASSERT_EQ(runs[i].exitCode, 0) << runs[i].err;
    ASSERT_EQ(g_Replay.Load(("side" + std::to_string(i) + ".rep").c_str(), 1), 0);
    EXPECT_EQ(g_Replay.FrameCount(), 10 + i);
    EXPECT_TRUE(std::filesystem::exists("side" + std::to_string(i) + ".txt"));
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator("replay")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"vk_rep_000.txt"});
  EXPECT_EQ(vketest::ReadFile("replay/vk_rep_000.txt"), "mine");
}

// The run folder's save and settings files are the player's: a replay played to its end, where
// the battle leaves and the game saves both records, and the other kinds of run leave them as
// they were, byte for byte, and make neither when it was not there. A later run without
// --difficulty would otherwise fly the replay's difficulty.
TEST_F(BattleRun, LeavesTheSaveAndSettingsFilesAsItFoundThem) {
  namespace fs = std::filesystem;
  const std::string replay = vketest::BuiltSampleReplay().rep;
  std::vector<std::string> args = {"--replay " + replay + " --to-result --logic-only",
                                   "--mission 0 --pilot on --steps 300 --difficulty 2 --record kept.rep",
                                   "--mission 'edit\\u01.vke' --steps 60 --sound off"};
  if (!kSanitized) args.push_back("--replay " + replay + " --to-result");
  std::string save(2140, '\0'), settings(404, '\0');
  save[0] = 2;  // Hard, where the sample replay flies Normal.
  for (size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<char>(i * 7 + 1);
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "with both files" : "with neither file");
    fs::remove("sample.dat");
    fs::remove("vke_300.dat");
    if (present) {
      vketest::WriteFile("sample.dat", save);
      vketest::WriteFile("vke_300.dat", settings);
    }
    std::vector<RunResult> runs = RunHarnesses(args);
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(runs[i].exitCode, 0) << args[i] << "\n" << runs[i].err;
    EXPECT_NE(runs[0].out.find("result 1 steps "), std::string::npos) << runs[0].out;
    EXPECT_EQ(fs::exists("sample.dat"), present);
    EXPECT_EQ(fs::exists("vke_300.dat"), present);
    if (present) {
      EXPECT_TRUE(vketest::ReadFile("sample.dat") == save);
      EXPECT_TRUE(vketest::ReadFile("vke_300.dat") == settings);
    }
  }
}

TEST_F(BattleRun, DumpShowsTheHashedSections) {
  RunResult r = RunHarness("--mission 0 --steps 5 --dump 5");
  ASSERT_EQ(r.exitCode, 0);
  for (const char* section : {"random:", "units:", "effects:", "steps: 10 5 ", "statistics:", "replay:"})
    EXPECT_NE(r.out.find(section), std::string::npos) << section << "\n" << r.out;
}

// A recorded battle whose replay parts from it names the step and the field: a changed field
// in one dump is found, which is what the suite's failures report.
TEST_F(BattleRun, FirstDifferenceNamesTheField) {
  std::vector<std::string> a = {"step 1 aa", "step 2 bb"}, b = {"step 1 aa", "step 2 cc"};
  std::string why = FirstDifference("--mission 0", a, "--mission 1", b);
  EXPECT_NE(why.find("first difference at step 2: "), std::string::npos) << why;
  EXPECT_NE(why.find(" field "), std::string::npos) << why;
}

}  // namespace
