// The loading picture: anchored at the right edge of the screen, sliding up as its alpha
// rises, nothing drawn before it is loaded. The wide screen is in Object3DGlTest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/archive/DataLink.h"
#include "engine/graphics/LoadingPicture.h"
#include "tests/engine/MeshTestUtil.h"
#include "tools/dpdtool/DpdPack.h"

using namespace meshtest;
using platform::GpuCallKind;

namespace {

class LoadingPicture : public Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    std::string error;
    ASSERT_TRUE(dpdpack::WriteArchive(tmp_.path() + "/lp.dpd", {{1, 1, "loading.bmp", Bmp(128, 32, 0xFFFFFF)}}, error))
        << error;
    ASSERT_EQ(g_DataLink.Open("lp.dpd"), 1);
  }
  void TearDown() override {
    g_LoadingPicture.Release();
    g_DataLink.Free(1);
    Rec::TearDown();
  }
  // The world translation and the vertex alpha of the one draw since ClearCalls.
  void Drawn(float* x, float* y, uint32_t* alpha, float* width) {
    auto draws = dev_->Calls(GpuCallKind::Draw);
    ASSERT_EQ(draws.size(), 1u);
    SpriteVertex v[4];
    std::memcpy(v, draws[0]->vertices.data(), sizeof v);
    *alpha = v[0].colour >> 24;
    *x = dev_->world.m[3][0] + v[2].x * dev_->world.m[0][0];  // the bottom-right corner
    *y = dev_->world.m[3][1] + v[2].y * dev_->world.m[1][1];
    *width = v[2].x * dev_->world.m[0][0];
  }
};

TEST_F(LoadingPicture, SlidesUpAsItFadesIn) {
  dev_->ClearCalls();
  g_LoadingPicture.Draw(255);
  EXPECT_EQ(dev_->Count(GpuCallKind::Draw), 0u);  // not loaded yet

  ASSERT_EQ(g_LoadingPicture.Load(), 1);
  struct Case {
    int32_t alpha;
    uint32_t drawnAlpha;
    float bottom;
  } cases[] = {{-20, 0, 608}, {0, 0, 608}, {100, 100, 558}, {255, 255, 481}, {300, 255, 481}};
  for (const Case& c : cases) {
    dev_->ClearCalls();
    g_LoadingPicture.Draw(c.alpha);
    float x = 0, y = 0, width = 0;
    uint32_t alpha = 0;
    Drawn(&x, &y, &alpha, &width);
    EXPECT_EQ(alpha, c.drawnAlpha) << c.alpha;
    EXPECT_FLOAT_EQ(y, c.bottom) << c.alpha;
    EXPECT_FLOAT_EQ(x, 640) << c.alpha;
    EXPECT_FLOAT_EQ(width, 160) << c.alpha;  // 25 % wider than the picture
    EXPECT_EQ(g_Graphics.GetRenderMode(), 2);
  }
  // Drawing again keeps the picture loaded.
  EXPECT_TRUE(g_LoadingPicture.GetTexture().IsLoaded());
}

}  // namespace
