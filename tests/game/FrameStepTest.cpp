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
    EXPECT_EQ(RunFrame(), c.result);
    EXPECT_EQ(g_part.draws, c.draws) << c.choice << " +" << c.advanceMs;
    EXPECT_EQ(g_part.steps, c.steps) << c.choice << " +" << c.advanceMs;
    EXPECT_EQ(g_FrameRate, c.rate) << c.choice << " +" << c.advanceMs;
  }
}

// A call with no frame due draws nothing and waits until the next frame is due, to the
// millisecond (the manual clock moves by what is slept); the call after it draws that frame on
// time, with the rate's steps and no catching up.
TEST_F(FrameStep, NoFrameDueWaitsForTheNextFrame) {
  struct Case {
    int choice;
    uint64_t offsetMs;  // after the time a frame just ran
    int steps;
  } cases[] = {{0, 0, 1}, {0, 15, 1}, {1, 0, 2}, {1, 20, 2}, {2, 1, 3}, {3, 0, 4}, {3, 65, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.choice << " +" << c.offsetMs);
    g_Settings.frameRate = c.choice;
    const uint64_t rate = c.choice == 0 ? 60 : c.choice == 1 ? 30 : c.choice == 2 ? 20 : 15;
    // Onto a frame boundary, and that frame drawn.
    const uint64_t frame = platform::PerformanceCounter() / 1000 * rate / 1000 + 2;
    platform::SetManualTimeMs((frame * 1000 + rate - 1) / rate);
    RunFrame();
    g_part = CountingPart();
    g_part.frameCounter = 1;
    platform::AdvanceManualTimeMs(c.offsetMs);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_part.draws, 0);
    const uint64_t due = ((frame + 1) * 1000 + rate - 1) / rate;
    EXPECT_EQ(platform::PerformanceCounter() / 1000, due);
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_part.draws, 1);
    EXPECT_EQ(g_part.steps, c.steps);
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
