// The viewer's key and mouse table: the state each message changes and the action it asks.
#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "viewer/ViewerInput.h"
#include "viewer/ViewerLayout.h"

using namespace platform;

namespace {

// Feeds window messages to the viewer's handler and checks both results: the changed ViewerState
// and the returned command with its action, value and capture. No window is opened, because the
// helpers pack the parameters as a window would. The state lives through a test, so order matters:
// a click acts at the point left by the last mouse move, and held keys last until their key-up.
ViewerCommand Send(ViewerState& s, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
  return ViewerHandleMessage(s, message, wParam, lParam);
}
ViewerCommand Key(ViewerState& s, uint32_t vk) { return Send(s, kWmKeyDown, vk); }
// The mouse over a point of the virtual screen: the client area is 1.5 times as large.
void MoveTo(ViewerState& s, float vx, float vy) {
  // Adding 0.5 before the cast rounds positive coordinates to the nearest pixel: (290, 300)
  // becomes 435.5 and 450.5, sent as (435, 450).
  Send(s, kWmMouseMove, 0,
       MakePointParam(static_cast<int32_t>(vx * 1.5f + 0.5f), static_cast<int32_t>(vy * 1.5f + 0.5f)));
}
// The delta travels in the high word. Going through uint16_t keeps a negative one to 16 bits: -120
// becomes 0xFF880000.
uintptr_t Wheel(int32_t delta) { return static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16; }

TEST(ViewerInput, TabCyclesGridAndHitDisplay) {
  ViewerState s;
  struct Step {
    int32_t grid, hit;
  } steps[] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
  for (const Step& st : steps) {
    EXPECT_EQ(Key(s, kVkTab).action, ViewerAction::None);
    EXPECT_EQ(s.grid, st.grid);
    EXPECT_EQ(s.hitDisplay, st.hit);
  }
}

TEST(ViewerInput, KeysAndTheActionsTheyAsk) {
  // Digits 0 to 4 ask for a detail of 1 - 0.25 * digit; 5 is the first digit past that range.
  struct Case {
    uint32_t key;
    ViewerAction action;
    float value;
  } cases[] = {
      {'0', ViewerAction::SetDetail, 1.0f},
      {'1', ViewerAction::SetDetail, 0.75f},
      {'2', ViewerAction::SetDetail, 0.5f},
      {'3', ViewerAction::SetDetail, 0.25f},
      {'4', ViewerAction::SetDetail, 0.0f},
      {'5', ViewerAction::None, 0},
      {'S', ViewerAction::Save, 0},
      {'T', ViewerAction::Transform, 0},
      {'W', ViewerAction::ToggleWireframe, 0},
      {kVkEscape, ViewerAction::Close, 0},
      {kVkF12, ViewerAction::Close, 0},
      {kVkF1, ViewerAction::None, 0},
  };
  for (const Case& c : cases) {
    // A fresh state for each key keeps one key's effect out of the next case.
    ViewerState s;
    ViewerCommand cmd = Key(s, c.key);
    EXPECT_EQ(cmd.action, c.action) << c.key;
    EXPECT_FLOAT_EQ(cmd.value, c.value) << c.key;
  }
  ViewerState s;
  EXPECT_EQ(Send(s, kWmDestroy).action, ViewerAction::Destroyed);
  EXPECT_EQ(s.quit, 1);
  EXPECT_EQ(Send(s, kWmClose).action, ViewerAction::Default);
}

TEST(ViewerInput, ShiftAndCtrlHoldTheViewsUntilReleased) {
  ViewerState s;
  Key(s, kVkShift);
  Key(s, kVkControl);
  EXPECT_EQ(s.topView, 1);
  EXPECT_EQ(s.bottomView, 1);
  Send(s, kWmKeyUp, kVkShift);
  EXPECT_EQ(s.topView, 0);
  EXPECT_EQ(s.bottomView, 1);
  Send(s, kWmKeyUp, kVkControl);
  EXPECT_EQ(s.bottomView, 0);

  // The camera follows at the next move: top view and no yaw while Shift is held.
  Key(s, kVkShift);
  MoveTo(s, 290, 300);
  ViewerCamera c = ComputeViewerCamera(s);
  EXPECT_FLOAT_EQ(c.eye.y, 15);
  EXPECT_FLOAT_EQ(c.yaw, 0);
  Send(s, kWmKeyUp, kVkShift);
  // Client (435, 450) is virtual (290, 300), the same point as before. Being 30 pixels left of the
  // centre at 320, it now gives the 30 degrees that Shift suppressed.
  EXPECT_EQ(Send(s, kWmMouseMove, 0, MakePointParam(435, 450)).action, ViewerAction::UpdateView);
  c = ComputeViewerCamera(s);
  EXPECT_NEAR(c.yaw, 30 * kViewerDegree, 1e-6f);
}

TEST(ViewerInput, CopiesButtonClampsAndClicksElsewhereScale) {
  ViewerState s;
  const ViewerSpriteLayout& b = kViewerPanels[kPanelCopiesButton];
  MoveTo(s, b.x + 48, b.y + 8);
  ViewerCommand c = Send(s, kWmRButtonDown);
  EXPECT_EQ(s.copies, 0);
  EXPECT_EQ(c.action, ViewerAction::None);
  EXPECT_EQ(c.capture, 1);
  // The fifth click from 0 must stop at 4. The grid has 2 * copies + 1 on a side: 9 * 9 = 81, then
  // 7 * 7 = 49 after one step back.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Send(s, kWmLButtonDown).action, ViewerAction::None);
  EXPECT_EQ(s.copies, 4);
  EXPECT_EQ(ViewerCopyCount(s), 81);
  Send(s, kWmRButtonDown);
  EXPECT_EQ(s.copies, 3);
  EXPECT_EQ(ViewerCopyCount(s), 49);

  // This point lies outside the buttons, so clicks scale the model. The factors 1.5 and 2/3 are
  // reciprocal, so a left and a right click cancel out.
  MoveTo(s, 320, 300);
  c = Send(s, kWmLButtonDown);
  EXPECT_EQ(c.action, ViewerAction::ScaleModel);
  EXPECT_FLOAT_EQ(c.value, 1.5f);
  c = Send(s, kWmRButtonDown);
  EXPECT_EQ(c.action, ViewerAction::ScaleModel);
  EXPECT_FLOAT_EQ(c.value, 2.0f / 3);
  EXPECT_EQ(Send(s, kWmLButtonUp).capture, -1);
  EXPECT_EQ(Send(s, kWmRButtonUp).capture, -1);
}

TEST(ViewerInput, LoadAndEnvironmentButtons) {
  ViewerState s;
  MoveTo(s, 20, 12);
  EXPECT_EQ(Send(s, kWmLButtonDown).action, ViewerAction::Load);
  EXPECT_EQ(Send(s, kWmRButtonDown).action, ViewerAction::ScaleModel);  // right clicks only know copies

  const ViewerSpriteLayout& e = kViewerPanels[kPanelEnvironmentButton];
  MoveTo(s, e.x + 10, e.y + 4);
  // The click flips the flag before the command returns, so the caller reads the new value from
  // the state.
  EXPECT_EQ(Send(s, kWmLButtonDown).action, ViewerAction::SetEnvironment);
  EXPECT_EQ(s.environment, 0);
  Send(s, kWmLButtonDown);
  EXPECT_EQ(s.environment, 1);
}

TEST(ViewerInput, ButtonBoxesIncludeTheirOriginOnly) {
  // The right and bottom edges are outside: x = 295.9 hits the load button and 296 does not. At y
  // = 458 the environment button answers, not the copies button above it.
  struct Case {
    float x, y;
    int32_t panel;
  } cases[] = {
      {8, 8, kPanelLoadButton},
      {295.9f, 23.9f, kPanelLoadButton},
      {296, 8, -1},
      {7.9f, 8, -1},
      {536, 442, kPanelCopiesButton},
      {536, 458, kPanelEnvironmentButton},
      {631.9f, 473.9f, kPanelEnvironmentButton},
      {632, 460, -1},
      {320, 240, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewerButtonAt(c.x, c.y), c.panel) << c.x << "," << c.y;
}

TEST(ViewerInput, WheelZoomsAndScales) {
  ViewerState s;
  struct Step {
    int32_t delta;
    float zoom, factor;
  } steps[] = {{kWheelDelta, 2.0f / 3, 2.0f / 3}, {-kWheelDelta, 1, 1.5f}, {-2 * kWheelDelta, 1.5f, 1.5f}};
  for (const Step& st : steps) {
    ViewerCommand c = Send(s, kWmMouseWheel, Wheel(st.delta));
    EXPECT_EQ(c.action, ViewerAction::ScaleModel);
    EXPECT_NEAR(c.value, st.factor, 1e-6f);
    EXPECT_NEAR(s.zoom, st.zoom, 1e-6f);
  }
}

}  // namespace
