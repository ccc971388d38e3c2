// The menu background: its layout from the game's generator, the wraps and turns of a step,
// and the picture's stretch to the screen's shape.
#include <gtest/gtest.h>

#include "engine/archive/Random.h"
#include "game/menuback/MenuBack.h"
#include "tests/game/ScreenRig.h"

namespace {

using namespace gametest;

class MenuBack : public ScreenRig {
 protected:
  void TearDown() override {
    g_MenuBack.Free();
    ScreenRig::TearDown();
  }
};

TEST_F(MenuBack, LayoutComesFromTheGeneratorInItsOrder) {
  OpenScreen();
  vke::srand(0);  // draws 38, 7719, 21238, 2437, ...
  g_MenuBack.Load();
  platform::Vector3 p = g_MenuBack.streaks[0].node.GetPosition();
  platform::Vector3 d = g_MenuBack.streaks[0].node.GetDirection();
  EXPECT_FLOAT_EQ(p.x, 38);
  EXPECT_FLOAT_EQ(p.y, 240);
  EXPECT_FLOAT_EQ(d.x, 359 * 0.005f);
  p = g_MenuBack.streaks[1].node.GetPosition();
  d = g_MenuBack.streaks[1].node.GetDirection();
  EXPECT_FLOAT_EQ(p.x, 118);
  EXPECT_FLOAT_EQ(d.x, 517 * 0.005f);
  // Every particle runs along one axis at unit speed, inside the screen.
  for (MenuBackElement& e : g_MenuBack.particles) {
    platform::Vector3 q = e.node.GetPosition(), v = e.node.GetDirection();
    EXPECT_EQ(e.mode, 1);
    EXPECT_FLOAT_EQ(std::abs(v.x) + std::abs(v.y), 1);
    EXPECT_TRUE(q.x >= 0 && q.x < 640 && q.y >= 0 && q.y < 480);
  }
  platform::Vector3 s;
  g_MenuBack.sprites[0].GetScale(&s);
  EXPECT_FLOAT_EQ(s.x, 0.625f);  // 4:3 fills the width exactly
}

TEST_F(MenuBack, PictureStretchesToAWideScreen) {
  OpenScreen(800, 480);
  g_MenuBack.Load();
  platform::Vector3 s;
  g_MenuBack.sprites[0].GetScale(&s);
  EXPECT_FLOAT_EQ(s.x, 0.78125f);
  EXPECT_FLOAT_EQ(s.y, 0.625f);
}

TEST_F(MenuBack, StepsWrapAtTheirEdges) {
  struct Case {
    int32_t mode;
    float x, y, dx, dy;
    float ex, ey;
  } cases[] = {
      {1, 675, 100, 1, 0, -20, 100},   // 687 is past 680
      {1, -35, 100, -1, 0, 660, 100},  // -47 is past -40
      {1, 100, 515, 0, 1, 100, -20},     {1, 100, -30, 0, -1, 100, 500},
      {0, 100, -201, 0, -1, 100, 660},  // a streak moving up
      {0, 839.5f, 100, 1, 0, -180, 100}, {0, -199.5f, 100, -1, 0, 820, 100},
      {0, 100, 679.5f, 0, 1, 100, -180},
  };
  CMenuBack& back = g_MenuBack;
  for (const Case& c : cases) {
    MenuBackElement e;
    e.mode = c.mode;
    e.node.SetPosition(c.x, c.y, 0);
    e.node.SetDirection(c.dx, c.dy, 0);
    back.StepParticle(e);
    platform::Vector3 p = e.node.GetPosition();
    EXPECT_FLOAT_EQ(p.x, c.ex) << c.mode << " " << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p.y, c.ey) << c.mode << " " << c.x << "," << c.y;
  }
}

TEST_F(MenuBack, ParticlesTurnAcrossTheirAxisOnly) {
  MenuBackElement e;
  e.mode = 1;
  int turns = 0;
  vke::srand(12345);
  for (int i = 0; i < 2000; ++i) {
    e.node.SetPosition(320, 240, 0);
    platform::Vector3 before = e.node.GetDirection();
    g_MenuBack.StepParticle(e);
    platform::Vector3 after = e.node.GetDirection();
    if (after.x == before.x && after.y == before.y) continue;
    ++turns;
    // Horizontal becomes vertical and the other way round.
    EXPECT_EQ(before.x != 0, after.y != 0);
  }
  EXPECT_GT(turns, 60);  // about one step in twenty
  EXPECT_LT(turns, 140);
}

}  // namespace
