#include <gtest/gtest.h>

#include "engine/archive/Records.h"
#include "game/frame/FrameStep.h"
#include "game/frame/PartFrame.h"
#include "platform/system/Clock.h"

namespace {

struct CountingPart {
  int32_t frameCounter = 0;
  int entered = 0, steps = 0, draws = 0, left = 0;
  int32_t next = 6;
  int stepsBeforeNext = -1;
  void Enter() { ++entered; }
  int32_t Step(const PartButtons&) {
    ++steps;
    return (stepsBeforeNext >= 0 && steps >= stepsBeforeNext) ? next : 6;
  }
  void Draw() { ++draws; }
  void Leave() { ++left; }
};

CountingPart g_part;
int32_t PartRoutine() { return RunPartFrame(g_part, 6); }

class FrameStep : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetManualClock(true, 100000);
    SetDefaultSettings(g_Settings);
    ResetFrameStep();
    g_part = CountingPart();
    SetPartRoutine(6, PartRoutine);
    g_PartCode = 6;
    // Prime the previous time.
    RunFrame();
    g_part = CountingPart();
  }
  void TearDown() override {
    platform::SetManualClock(false);
    SetPartRoutine(6, nullptr);
    g_PartCode = kPartTitle;
  }
};

}  // namespace

// Choice, milliseconds since the last call, whether a frame runs, logic steps in it.
TEST_F(FrameStep, PacingByRate) {
  struct Case {
    int choice;
    uint64_t advanceMs;
    int32_t result;
    int draws, steps;
    int32_t rate;
  } cases[] = {
      {1, 0, 0, 0, 0, 30},    // no frame due at 30: nothing drawn
      {1, 34, 0, 1, 2, 30},   // one period: two logic steps at 30
      {0, 17, 0, 1, 1, 60},   // one period at 60: one step
      {0, 40, 0, 1, 2, 30},   // two periods late at 60: this frame runs at 30
      {2, 50, 0, 1, 3, 20},   // 20 frames: three steps
      {3, 67, 0, 1, 4, 15},   // 15 frames: four steps
      {3, 200, 0, 1, 4, 15},  // late at 15 stays at 15
  };
  for (const auto& c : cases) {
    g_Settings.frameRate = c.choice;
    g_part = CountingPart();
    g_part.frameCounter = 1;  // already running
    platform::AdvanceManualTimeMs(c.advanceMs);
    uint64_t before = platform::PerformanceCounter();
    EXPECT_EQ(RunFrame(), c.result);
    EXPECT_EQ(g_part.draws, c.draws) << c.choice << " +" << c.advanceMs;
    EXPECT_EQ(g_part.steps, c.steps) << c.choice << " +" << c.advanceMs;
    if (c.draws) {
      EXPECT_EQ(g_FrameRate, c.rate) << c.choice << " +" << c.advanceMs;
    } else {
      EXPECT_EQ(platform::PerformanceCounter(), before);  // Sleep(0) only
    }
    // Line the clock up with the next frame boundary of the next case.
    platform::AdvanceManualTimeMs(0);
  }
}

TEST_F(FrameStep, PartFrameEntersStepsAndLeaves) {
  g_Settings.frameRate = 1;
  g_part.stepsBeforeNext = 1;
  g_part.next = 7;
  platform::AdvanceManualTimeMs(34);
  EXPECT_EQ(RunFrame(), 0);
  EXPECT_EQ(g_part.entered, 1);
  EXPECT_EQ(g_part.steps, 1);  // the step that chose another part ends the loop
  EXPECT_EQ(g_part.draws, 1);  // the last frame is still drawn
  EXPECT_EQ(g_part.left, 1);
  EXPECT_EQ(g_part.frameCounter, 0);
  EXPECT_EQ(g_PartCode, 7);
  // No editor routine yet: an empty frame.
  platform::AdvanceManualTimeMs(34);
  EXPECT_EQ(RunFrame(), 0);
  EXPECT_EQ(g_part.steps, 1);
}

TEST_F(FrameStep, QuitEndsAfterTheFrame) {
  g_Settings.frameRate = 0;
  g_part.stepsBeforeNext = 1;
  g_part.next = kPartQuit;
  platform::AdvanceManualTimeMs(17);
  EXPECT_EQ(RunFrame(), 1);
  EXPECT_EQ(g_part.draws, 1);
  EXPECT_EQ(g_PartCode, kPartQuit);
  platform::AdvanceManualTimeMs(17);
  EXPECT_EQ(RunFrame(), 1);
}

TEST(MouseState, InitZeroesTheRecord) {
  g_Mouse.wheel = -3;
  g_Mouse.leftClicked = 1;
  InitMouseState();
  EXPECT_EQ(g_Mouse.wheel, 0);
  EXPECT_EQ(g_Mouse.leftClicked, 0);
  EXPECT_EQ(g_FpuResult, kFpuCaution);
}
