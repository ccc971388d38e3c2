// Weapon units: the pylon phase, shells against surface and air units, the blast and the
// report to the shooter.
#include <memory>
#include <string>

#include "FlightTestUtil.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/engine/MeshTestUtil.h"

using namespace flighttest;

namespace {

constexpr int32_t kBomb = 23;
constexpr int32_t kTank = 11;

class WeaponTest : public FlightTest {
 protected:
  void SetUp() override {
    FlightTest::SetUp();
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    g_Graphics.Release();
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    const std::string cube = meshtest::CubeX(-2, 2);
    ASSERT_EQ(mesh_.LoadFromMemory(nullptr, cube.data(), static_cast<int32_t>(cube.size()), 0x20000), 1);
    g_UnitDefinitions[kBomb].attributeBits = 0x8 | 0x1000;
    g_UnitDefinitions[kBomb].typeCode = 55;
    g_UnitDefinitions[kBomb].reload = 60;
    g_UnitDefinitions[kTank].attributeBits = 0x1;
    g_UnitDefinitions[kShell].strAir = 30;
    g_UnitDefinitions[kShell].strGround = 20;
  }
  void TearDown() override {
    ResetPool();
    mesh_.Release();
    g_Graphics.Release();
    platform::SetGpuSystemFactory(nullptr);
    FlightTest::TearDown();
  }
  CUnit& Target(int32_t index, int32_t definition, platform::Vector3 at) {
    CUnit& u = PlaceUnit(index, definition);
    u.SetMesh(&mesh_);
    u.UpdateBounds();
    u.SetPosition(at.x, at.y, at.z);
    u.SetSpeed(0);
    return u;
  }
  CUnit& Shell(int32_t index, CUnit* shooter, platform::Vector3 at, int32_t age) {
    CUnit& s = PlaceUnit(index, kShell);
    s.SetMesh(&mesh_);
    s.side = shooter->side;
    s.parent = shooter;
    s.SetPosition(at.x, at.y, at.z);
    s.SetDirection(0, 0, 1);
    s.SetSpeed(2);
    s.SetScale(0.1f, 0.1f, 1);
    s.userCounter = age;
    return s;
  }
  // The player's aircraft, far below the scene.
  CUnit& Shooter() {
    CUnit& u = Target(0, kFighter, {0, -500, 0});
    u.side = 1;
    return u;
  }
  CMesh mesh_;
};

TEST_F(WeaponTest, ReloadReadiesAMissileOnItsStepAndABombOneLater) {
  g_UnitDefinitions[kMissile].reload = 60;
  struct Case {
    int32_t definition, readyStep;
  } cases[] = {{kMissile, 60}, {kBomb, 61}};
  for (const Case& c : cases) {
    CUnit& w = PlaceUnit(3, c.definition);
    w.state = 0;
    int32_t ready = -1;
    for (int32_t step = 1; step <= 80 && ready < 0; ++step) {
      if (c.definition == kMissile)
        w.UpdateMissile();
      else
        w.UpdateBomb();
      if (w.state == 1) ready = step;
    }
    EXPECT_EQ(ready, c.readyStep) << c.definition;
    // Ready stays ready on the pylon.
    for (int i = 0; i < 5; ++i) c.definition == kMissile ? w.UpdateMissile() : w.UpdateBomb();
    EXPECT_EQ(w.state, 1);
  }
}

TEST_F(WeaponTest, ZeroReloadStaysReady) {
  g_UnitDefinitions[kMissile].reload = 0;
  CUnit& w = PlaceUnit(3, kMissile);
  w.state = 0;
  for (int i = 0; i < 6; ++i) w.UpdateMissile();
  EXPECT_EQ(w.state, 1);
}

TEST_F(WeaponTest, OldShellsPassSurfaceUnitsButHitAircraft) {
  CUnit& shooter = Shooter();
  struct Case {
    int32_t definition, age;
    bool hit;
  } cases[] = {{kTank, 10, true}, {kTank, 36, false}, {kFighter, 36, true}, {kFighter, 1, false}};
  for (const Case& c : cases) {
    CUnit& t = Target(5, c.definition, {0, 0, 1.5f});
    CUnit& s = Shell(6, &shooter, {0, 0, 0}, c.age);
    s.UpdateShell();
    EXPECT_EQ(t.hp < 1000, c.hit) << c.definition << " age " << c.age;
    if (c.hit) {
      EXPECT_EQ(s.GetMesh(), nullptr);  // a hit ends the shell
      EXPECT_EQ(shooter.hitIndicator, 60);
    }
    shooter.hitIndicator = 0;
  }
}

TEST_F(WeaponTest, BlastWithoutRadiusStillReachesThree) {
  CUnit& shooter = Shooter();
  CUnit& near = Target(5, kTank, {2.5f, 0, 0});
  CUnit& far = Target(6, kTank, {3.5f, 0, 0});
  CUnit& w = PlaceUnit(7, kMissile);
  w.side = 1;
  w.parent = &shooter;
  w.definition.strGround = 50;
  EXPECT_EQ(w.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 1), 1);
  EXPECT_LT(near.hp, 1000);
  EXPECT_EQ(far.hp, 1000);
}

TEST_F(WeaponTest, ComputerWeaponsHurtOnlyWhatTheyAimAt) {
  CUnit& firer = Target(4, kFighter, {0, 50, 0});
  firer.side = 1;
  CUnit& aimed = Target(5, kTank, {100, 0, 0});
  CUnit& bystander = Target(6, kTank, {1, 0, 0});
  firer.target = &aimed;
  CUnit& w = PlaceUnit(7, kMissile);
  w.side = 1;
  w.parent = &firer;
  w.definition.strGround = 50;
  w.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 0);
  EXPECT_EQ(bystander.hp, 1000);
  firer.target = nullptr;
  CUnit& w2 = PlaceUnit(8, kMissile);  // a weapon hits a unit once
  w2.side = 1;
  w2.parent = &firer;
  w2.definition.strGround = 50;
  w2.ExplodeWeapon({0, 0, 0}, {0, 0, 1}, 0);
  EXPECT_LT(bystander.hp, 1000);
}

TEST_F(WeaponTest, HitsReportToTheShooter) {
  CUnit& shooter = Shooter();
  CUnit& hit = Target(5, kTank, {0, 0, 0});
  hit.label = 7;
  CUnit& w = PlaceUnit(7, kMissile);
  w.side = 1;
  w.parent = &shooter;
  w.ReportHitToOwner(&hit, 40, 2, 7);
  EXPECT_EQ(shooter.hitIndicator, 60);
  EXPECT_EQ(shooter.lastHitKind, 2);
  EXPECT_EQ(shooter.lastHitLabel, 7);
  EXPECT_EQ(shooter.lastHitIndex, 5);
  EXPECT_EQ(shooter.lastHitDamage, 40);
  // A running hit indicator ignores harmless hits; the own side records no damage.
  shooter.lastHitLabel = 0;
  w.ReportHitToOwner(&hit, 0, 2, 9);
  EXPECT_EQ(shooter.lastHitLabel, 0);
  w.ReportHitToOwner(&hit, 40, 1, 3);
  EXPECT_EQ(shooter.lastHitDamage, 0);
  hit.hp = 0;
  shooter.hitIndicator = 0;
  w.ReportHitToOwner(&hit, 40, 2, 7);
  EXPECT_EQ(shooter.killIndicator, 60);
}

}  // namespace
