#pragma once
// Shared set-up of the flight tests: an empty unit pool, zeroed definitions and a seeded
// generator, with a fighter in slot 0 and helpers to place more units.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../battle/BattleTestUtil.h"
#include "battle/effects/Effects.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/engine/MeshTestUtil.h"

namespace flighttest {

constexpr int32_t kFighter = 10;
constexpr int32_t kShell = 20;
constexpr int32_t kMissile = 21;
constexpr int32_t kGunPod = 22;

inline void ResetPool() {
  for (CUnit& u : g_BattlePart.units) {
    u.CObject3D::Reset();
    u.Reset();
  }
  for (CEffect& e : g_BattlePart.effects) e.CObject3D::Reset();
  g_EffectOccupancy.Clear();
  g_BattlePart.unitCount = 1;
  g_BattlePart.effectCursor = 0;
  g_BattlePart.stallHeight = 600;
  g_BattlePart.replayPlayback = 0;
  g_BattlePart.networkGame = 0;  // a network battle would send damage instead of dealing it
}

inline void DefineFighter(int32_t id) {
  UnitDefinition& d = g_UnitDefinitions[id];
  d.stability = 70;
  d.mobility = 80;
  d.power = 900;
  d.fcsAir = 70;
  d.fcsGround = 40;
  d.gunPower = 6;
  d.gunSpeed = 8;
  d.weapon1 = kShell;
  d.attributeBits = 0x2;
  d.gunPos = {0.12f, 0.0f, 0.8f};
  d.mainWeaponPos = {0.35f, -0.05f, -0.25f};
  d.subWeaponPos = {0.2f, -0.08f, -0.05f};
  d.centerWeaponPos = {0.0f, -0.14f, 0.0f};
  d.wingPos = {0.55f, 0.0f, -0.4f};
}

// Slot index as a unit of the fighter definition, flying level along +z.
inline CUnit& PlaceUnit(int32_t index, int32_t definitionId = kFighter) {
  CUnit& u = g_BattlePart.units[index];
  u.CObject3D::Reset();
  u.Reset();
  u.userId = index;
  u.definitionId = definitionId;
  u.definition = g_UnitDefinitions[definitionId];
  u.attributes = u.definition.attributeBits;
  u.hp = u.maxHp = 1000;
  u.side = index == 0 ? 1 : 2;
  std::strcpy(u.name, index == 0 ? "_T_PLAYER" : "_T_ENEMY");
  u.level = 5;
  u.SetSpeed(0.8f);
  u.moveDirection = {0.0f, 0.0f, 1.0f};
  if (index >= g_BattlePart.unitCount) g_BattlePart.unitCount = index + 1;
  return u;
}

// Launching needs the unit pool; where it makes nothing, the launch tests have nothing to check.
inline bool PoolLaunches() {
  LaunchRecord record{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, nullptr, kShell};
  CUnit* u = g_BattlePart.LaunchObject(record);
  if (!u) return false;
  u->CObject3D::Reset();
  u->Reset();
  return true;
}

class FlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vketest::ResetDataTables();
    DefineFighter(kFighter);
    g_UnitDefinitions[kShell].attributeBits = 0x8 | 0x4000;
    g_UnitDefinitions[kShell].typeCode = 50;
    g_UnitDefinitions[kMissile].attributeBits = 0x8 | 0x4000;
    g_UnitDefinitions[kMissile].typeCode = 54;
    g_UnitDefinitions[kMissile].rangeAir = 3000;
    g_UnitDefinitions[kMissile].reload = 77;
    g_UnitDefinitions[kGunPod].attributeBits = 0x8 | 0x2000;
    g_UnitDefinitions[kGunPod].typeCode = 70;
    ResetPool();
    vke::srand(1);
  }
  void TearDown() override { ResetPool(); }
};

// With a graphics object on the recording device and a 4 x 4 x 4 cube mesh for units that must
// be hit or seen.
class MeshFlightTest : public FlightTest {
 protected:
  void SetUp() override {
    FlightTest::SetUp();
    platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
    g_Graphics.Release();
    g_Graphics.GetDisplayModes().Clear();
    ASSERT_EQ(g_Graphics.InitDirect3D(0), 1);
    const std::string cube = meshtest::CubeX(-2, 2);
    ASSERT_EQ(mesh_.LoadFromMemory(nullptr, cube.data(), static_cast<int32_t>(cube.size()), 0x20000), 1);
  }
  void TearDown() override {
    ResetPool();
    mesh_.Release();
    g_Graphics.Release();
    platform::SetGpuSystemFactory(nullptr);
    FlightTest::TearDown();
  }
  // A unit of the definition with the cube, standing at the point.
  CUnit& Solid(int32_t index, int32_t definition, platform::Vector3 at) {
    CUnit& u = PlaceUnit(index, definition);
    u.SetMesh(&mesh_);
    u.UpdateBounds();
    u.SetPosition(at.x, at.y, at.z);
    u.SetSpeed(0);
    return u;
  }
  CMesh mesh_;
};

// Gun firing through FireWeapons with the trigger buttons, counting the shells it launches.
class GunTest : public FlightTest {
 protected:
  int32_t held_[32] = {};
  int32_t pressed_[32] = {};

  // Shells in the pool, in slot order.
  std::vector<CUnit*> Shells() {
    std::vector<CUnit*> out;
    for (int32_t i = 1; i < g_BattlePart.unitCount; ++i)
      if (g_BattlePart.units[i].userId == i && g_BattlePart.units[i].definitionId == kShell)
        out.push_back(&g_BattlePart.units[i]);
    return out;
  }
  void ClearShells() {
    for (CUnit* s : Shells()) {
      s->CObject3D::Reset();
      s->Reset();
    }
  }
  CUnit& Gunner(int32_t gunSpeed, uint32_t extraAttributes = 0) {
    CUnit& u = PlaceUnit(1);
    u.definition.gunSpeed = gunSpeed;
    u.definition.attributeBits |= extraAttributes;
    return u;
  }
  // Shots fired in each step of a held trigger.
  std::vector<int32_t> FireFor(CUnit& u, int32_t steps) {
    std::vector<int32_t> perStep;
    held_[9] = 1;
    for (int32_t i = 0; i < steps; ++i) {
      u.FireWeapons(held_, pressed_);
      perStep.push_back(static_cast<int32_t>(Shells().size()));
      ClearShells();
    }
    held_[9] = 0;
    return perStep;
  }
};

}  // namespace flighttest
