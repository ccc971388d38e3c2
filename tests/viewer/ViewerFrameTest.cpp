// The viewer's frame parts on the recording device: copies, mouse ray and panel texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/Graphics.h"
#include "platform/gpu/RecordingDevice.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerLayout.h"

using namespace platform;

namespace {

// Checks what the viewer's frame code draws and computes by running it against a recording device
// instead of a real GPU. The fixture installs the recording factory before InitDirect3D, which is
// what makes the downcast in Dev() valid. Tests that draw clear the recorded calls first, then
// compare the texts with their shadows filtered out. The copy layout and the mouse ray are checked
// as plain numbers.
class ViewerFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGpuSystemFactory([] { return std::make_unique<RecordingSystem>(); });
    window_ = g_Graphics.CreateMainWindow(nullptr, nullptr, 960, 720);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
  }
  void TearDown() override {
    g_Graphics.Release();
    if (window_) window_->Destroy();
    SetGpuSystemFactory(nullptr);
  }
  RecordingDevice& Dev() { return *static_cast<RecordingDevice*>(g_Graphics.GetDevice()); }
  // The texts drawn, without their shadows, with their colours.
  std::vector<std::pair<std::string, uint32_t>> Texts() {
    std::vector<std::pair<std::string, uint32_t>> out;
    // Shadows are recognised by their opaque black alone, so a text drawn in 0xFF000000 would be
    // dropped with them.
    for (const GpuCall* c : Dev().Calls(GpuCallKind::Text))
      if (c->text.colour != 0xFF000000) out.emplace_back(c->line, c->text.colour);
    return out;
  }
  Window* window_ = nullptr;
};

TEST_F(ViewerFrameTest, PanelTextsAndButtonTexts) {
  ViewerState s;
  s.copies = 2;
  Dev().ClearCalls();
  ViewerDrawPanelTexts(s, 12, 1.5f);
  using T = std::pair<std::string, uint32_t>;
  const uint32_t blue = kViewerTextColour;
  EXPECT_EQ(Texts(), (std::vector<T>{
                         {"default", blue}, {"12", blue}, {"0", blue}, {" 1.50", blue}, {"25", blue}, {"あり", blue}}));
  // Positions scale by 1.5 on the 960 x 720 back buffer: the copies count sits at (610, 444).
  auto calls = Dev().Calls(GpuCallKind::Text);
  // The index counts shadows too: four texts and five shadows come before "25", so the count is
  // call 9, and 610 * 1.5 = 915.
  EXPECT_EQ(calls[9]->text.x, 915);
  EXPECT_EQ(calls[9]->text.y, 666);

  s.environment = 0;
  g_Graphics.SetFont(nullptr, -1, kViewerHoverColour);
  Dev().ClearCalls();
  ViewerDrawButtonText(s, kPanelEnvironmentButton);
  ViewerDrawButtonText(s, kPanelCopiesButton);
  ViewerDrawButtonText(s, kPanelLoadButton);
  ViewerDrawButtonText(s, kPanelInfo);  // not a button: nothing
  const uint32_t red = kViewerHoverColour;
  EXPECT_EQ(Texts(), (std::vector<T>{{"なし", red}, {"25", red}, {"default", red}}));

  Dev().ClearCalls();
  s.mouseX = 100;
  s.mouseY = 50;
  ViewerDrawHitText(s, {1.256f, -0.5f, 12});
  EXPECT_EQ(Texts(), (std::vector<T>{{"Hit(1.26 , -0.50 , 12.00)", red}}));
}

TEST_F(ViewerFrameTest, CopiesOneDiameterApart) {
  // Two copies to each side make a 5 x 5 grid with x running fastest. The step is 2 * 3 * 1 = 6 in
  // x and 2 * 3 * 0.5 = 3 in y, so entry 12 is the centre.
  std::vector<Vector3> p = ViewerCopyPositions(2, 3, 1, 0.5f);
  ASSERT_EQ(p.size(), 25u);
  EXPECT_FLOAT_EQ(p[0].x, -12);
  EXPECT_FLOAT_EQ(p[0].y, -6);
  EXPECT_FLOAT_EQ(p[1].x, -6);
  EXPECT_FLOAT_EQ(p[12].x, 0);
  EXPECT_FLOAT_EQ(p[12].y, 0);
  EXPECT_FLOAT_EQ(p[24].x, 12);
  EXPECT_FLOAT_EQ(p[24].y, 6);
  EXPECT_EQ(ViewerCopyPositions(0, 3, 1, 1).size(), 1u);
}

TEST_F(ViewerFrameTest, MouseRayRunsFromTheNearToTheFarPlane) {
  ViewerState s;
  ViewerCamera c = ComputeViewerCamera(s);
  g_Graphics.SetRenderMode(0);
  g_Graphics.SetCamera(c.eye.x, c.eye.y, c.eye.z, c.direction.x, c.direction.y, c.direction.z, c.up.x, c.up.y, c.up.z,
                       c.fov);
  Vector3 a, b;
  ViewerMouseRay(s, &a, &b);
  EXPECT_NEAR(a.x, 0, 1e-3f);
  EXPECT_NEAR(a.y, 0, 1e-3f);
  EXPECT_NEAR(a.z, -14, 1e-2f);  // the near plane is 1 in front of the eye
  EXPECT_NEAR(b.z, 10000 - 15, 5);

  // The top-left corner: up and to the left, at the edges of the 4:3 view cone.
  s.mouseX = 0;
  // The camera set above stays in place; recomputing it from this mouse position would turn the
  // view as well.
  s.mouseY = 0;
  ViewerMouseRay(s, &a, &b);
  // At distance 1 the half height of the view equals the tangent itself.
  float t = std::tan(c.fov / 2);
  EXPECT_NEAR(a.x, -t * 4 / 3, 1e-3f);
  EXPECT_NEAR(a.y, t, 1e-3f);
}

}  // namespace
