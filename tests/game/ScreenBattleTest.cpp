// The battles the screens start, flown in-process as the game flies them after the hand-over,
// against the headless harness given the same start directly: the sortie's choice, and the
// title's idle demo of a recorded replay (after the menu background has drawn from the
// generator), give the same world hashes at every hashed step.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattleFrame.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Records.h"
#include "game/editor/Editor.h"
#include "game/sortie/SortiePart.h"
#include "game/startup/StartUp.h"
#include "game/title/TitlePart.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;
namespace fs = std::filesystem;

// Shared by the in-process hook and the harness's --hash-every argument, so both sides hash at the
// same steps.
constexpr int kHashEvery = 10;

// Runs the battlerun binary with the given arguments and returns its standard output. Relative
// paths in the arguments resolve against the test's own working directory. Standard error goes to
// a file there, which is quoted if the run exits with anything but 0.
std::string Harness(const std::string& args) {
  const std::string binary = (fs::path(getenv("VKE_BINARY_DIR")) / "bin" / "battlerun").string();
  std::string out;
  FILE* p = popen((binary + " " + args + " 2>battlerun.err").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args << "\n" << vketest::ReadFile("battlerun.err");
  return out;
}

// Keeps only the lines that start with "step ", without their newline; a last line lacking one
// still counts.
std::vector<std::string> HashLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (out.compare(start, 5, "step ") == 0) lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Where HashStep writes: it points at a local of Fly, so it is valid only while Fly has the hook
// installed.
std::vector<std::string>* g_lines = nullptr;
int64_t g_steps = 0;

void HashStep() {
  // The count goes up before the test, so the first line is for step 10, not step 0.
  if (++g_steps % kHashEvery != 0) return;
  char line[64];
  // The lines are compared as text, so this format must match the harness's output exactly: the
  // hash is 16 hex digits, zero-padded.
  std::snprintf(line, sizeof line, "step %" PRId64 " %016" PRIx64, g_steps, WorldHash());
  g_lines->push_back(line);
}

// Frame and Tap take a plain function pointer, so the member calls are wrapped.
int32_t SortieFrame() { return g_SortiePart.Frame(); }
int32_t BattleFrame() { return g_BattlePart.Frame(); }

class ScreenBattle : public ScreenRig {
 protected:
  void Open() {
    OpenScreen();
    // Emptied so that no recording from an earlier run is left for the title to find.
    fs::remove_all("replay");
    fs::create_directory("replay");
    LoadSampleGame();
    g_BattlePart.demoMode = 0;
    g_BattlePart.retryOffered = 0;
    g_Editor.mission = nullptr;
  }
  void TearDown() override {
    g_BattleStepHook = nullptr;
    // Ended before the base teardown releases the graphics and sound it runs on.
    if (g_TitlePart.started) g_TitlePart.End();
    ScreenRig::TearDown();
  }
  // The battle part from its first frame, until the given logic step or its end.
  std::vector<std::string> Fly(int64_t steps) {
    std::vector<std::string> lines;
    g_lines = &lines;
    g_steps = 0;
    g_BattleStepHook = HashStep;
    // The frame limit, four per wanted step, ends the loop even if the step count stops advancing.
    for (int frame = 0; frame < 4 * steps && g_steps < steps; ++frame) {
      if (Frame(BattleFrame) != kPartBattle) break;
    }
    g_BattleStepHook = nullptr;
    g_BattlePart.End();
    while (!lines.empty() && std::atoll(lines.back().c_str() + 5) > steps) lines.pop_back();
    return lines;
  }
  int32_t TapSortie(uint8_t dik) { return Tap(SortieFrame, dik); }
};

TEST_F(ScreenBattle, SortieChoiceFliesAsTheSameStartGivenDirectly) {
  Open();
  g_SortiePart.state = 0;
  g_SortiePart.frameCount = 0;
  int32_t code = kPartSortie;
  for (int i = 0; i < 60 && !g_SortiePart.menuWindow; ++i) code = Frame(SortieFrame);
  ASSERT_NE(g_SortiePart.menuWindow, nullptr);
  Frames(SortieFrame, 12);
  const int32_t first = g_BattlePart.aircraftId;
  // The aircraft list, the next aircraft; then the sortie row.
  TapSortie(kKeyDown);
  TapSortie(kKeyDecide);
  ASSERT_NE(g_SortiePart.subMenu, nullptr);
  TapSortie(kKeyDown);
  TapSortie(kKeyDecide);
  // Without a changed aircraft, the comparison would not show that the choice reaches the battle.
  ASSERT_NE(g_BattlePart.aircraftId, first);
  TapSortie(kKeyDown);
  TapSortie(kKeyDown);
  // Pressed by hand because Tap would run 12 more sortie frames after the press, past the
  // hand-over to the battle.
  input_.Device(0).keys[kKeyDecide] = 0x80;
  code = Frame(SortieFrame);
  input_.Device(0).keys[kKeyDecide] = 0;
  for (int i = 0; i < 60 && code == kPartSortie; ++i) code = Frame(SortieFrame);
  ASSERT_EQ(code, kPartBattle);
  const int32_t aircraft = g_BattlePart.aircraftId;
  const int32_t* w = g_BattlePart.weapons;
  std::vector<std::string> flown = Fly(600);
  // 600 steps hashed every 10 give 60 lines; fewer mean the battle ended early.
  ASSERT_EQ(flown.size(), 60u);

  char args[256];
  std::snprintf(args, sizeof args,
                "--mission 0 --difficulty 0 --aircraft %d --weapons %d,%d,%d --steps 600 --hash-every %d", aircraft,
                w[0], w[1], w[2], kHashEvery);
  EXPECT_EQ(HashLines(Harness(args)), flown) << args;
}

TEST_F(ScreenBattle, TitleDemoFliesTheReplayAsTheHarnessPlaysIt) {
  Open();
  if (TestFpu() != kFpuNormal) GTEST_SKIP() << "the floating-point self-test reads caution: no demo";
  // Recorded after Open, which empties the folder, and longer than the 1200 steps flown below.
  Harness("--mission 0 --steps 1300 --record replay/vk_rep_000.rep");
  ASSERT_TRUE(vketest::FileExists("replay/vk_rep_000.rep"));
  g_TitlePart.Reset();
  int32_t code = kPartTitle;
  for (int i = 0; i < 700 && code == kPartTitle; ++i) code = Frame(TitlePartFrame);
  ASSERT_EQ(code, kPartBattle);
  ASSERT_EQ(g_BattlePart.demoMode, 1);
  // The demo leaves when the recorded battle ends.
  std::vector<std::string> flown = Fly(1200);
  // At least 200 steps must be flown; this also guards the back() call below against an empty
  // list.
  ASSERT_GE(flown.size(), 20u);
  char args[128];
  // The harness stops at the last step hashed here: skipping the 5 characters of "step ", a last
  // line "step 900 ..." gives --steps 900.
  std::snprintf(args, sizeof args, "--replay replay/vk_rep_000.rep --steps %lld --hash-every %d",
                std::atoll(flown.back().c_str() + 5), kHashEvery);
  EXPECT_EQ(HashLines(Harness(args)), flown);
}

}  // namespace
