// Loading and starting a battle: the tables of the start, the weather and its draws, fog and
// view distance, the random table, and the world step's own logic (lazy friends, flames).
#include <cmath>

#include "battle/world/BattleFrame.h"
#include "engine/archive/Random.h"
#include "tests/battle/BattleRig.h"

namespace {

using battletest::BattleRig;

TEST(BattleTables, HeadingNudgeMovesOnlyTheAxes) {
  const float cases[][2] = {{0, 0.1f},  {90, 90.1f}, {180, 180.1f},  {270, 270.1f},
                            {360, 360}, {45, 45},    {90.5f, 90.5f}, {-90, -90}};
  for (const auto& c : cases) EXPECT_EQ(NudgeHeading(c[0]), c[1]) << c[0];
}

TEST(BattleTables, MapFlagsAndFogByEnvironment) {
  EXPECT_EQ(MapFlagsFor(0, 0, 0), 0u);
  EXPECT_EQ(MapFlagsFor(1, 1, 0), 4u | 16u);
  EXPECT_EQ(MapFlagsFor(2, 2, 6), 8u | 32u | 64u);
  struct Case {
    int32_t kind;
    float start, end;
  } cases[] = {{3, 0, 700}, {4, 0, 500}, {5, 0, 400}, {6, 0, 1000}, {0, 10, 1000}, {7, 10, 1000}};
  for (const Case& c : cases) {
    FogSetting f = FogFor(c.kind);
    EXPECT_EQ(f.start, c.start) << c.kind;
    EXPECT_EQ(f.end, c.end) << c.kind;
  }
}

TEST(BattleTables, NetworkStateCadence) {
  // Two members: full every 14 steps, partial every 6 in between; 20 members: 50 and 15.
  for (int32_t f = 0; f <= 84; ++f) {
    int32_t want = f % 14 == 0 ? 0 : f % 6 == 0 ? 1 : -1;
    EXPECT_EQ(NetworkStateKind(f, 2), want) << f;
  }
  EXPECT_EQ(NetworkStateKind(50, 20), 0);
  EXPECT_EQ(NetworkStateKind(45, 20), 1);
  EXPECT_EQ(NetworkStateKind(150, 20), 0);
  EXPECT_EQ(NetworkStateKind(44, 20), -1);
}

TEST(BattleTables, ActiveFriendsByDifficulty) {
  const int32_t want[] = {9, 9, 5, 3, 2, 0, 0};
  for (int32_t d = -1; d <= 5; ++d) EXPECT_EQ(ActiveFriendLimit(d), want[d + 1]) << d;
}

class BattleStart : public BattleRig {
 protected:
  // Loads and starts mission 0 in the environment given.
  void StartIn(int32_t environment) {
    g_BattlePart.End();
    g_MissionSlots[0].environment = kEnvironmentTable[environment];
    g_BattlePart.missionIndex = 0;
    g_BattlePart.Reset();
    g_BattlePart.Load();
    g_BattlePart.Start(0);
  }
};

// Per environment kind: the weather particles and their 768 draws, fog, view distance, sun.
TEST_F(BattleStart, EnvironmentKinds) {
  struct Case {
    int32_t environment, kind;
    int draws;
    float drawDistance, sunScale;
  } cases[] = {{14, 3, 768, 700, 1}, {13, 4, 768, 500, 1}, {12, 5, 0, 400, 1},
               {9, 6, 0, 1000, 1},   {0, 0, 0, 1000, 1},   {18, 7, 0, 1000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    ASSERT_EQ(kEnvironmentTable[c.environment].kind, c.kind);
    StartIn(c.environment);
    vke::srand(0);
    for (int i = 0; i < c.draws; ++i) vke::rand();
    uint32_t expected = vke::GetRandState();
    StartIn(c.environment);
    EXPECT_EQ(vke::GetRandState(), expected);
    EXPECT_EQ(g_BattlePart.drawDistance, c.drawDistance);
    float start, end;
    uint32_t colour;
    g_Graphics.GetFog(&start, &end, &colour);
    EXPECT_EQ(end, c.drawDistance);
    EXPECT_EQ(g_BattlePart.sunEffects[0].GetScale().x, c.sunScale);
    const CObject3D& drop = g_BattlePart.weatherSprites[0];
    if (c.kind == 3) {
      EXPECT_EQ(drop.GetSpriteTexture(), &g_BattlePart.effectTextures[7]);
      EXPECT_EQ(drop.GetScale().z, 0.5f);
    } else if (c.kind == 4) {
      EXPECT_EQ(drop.GetSpriteTexture(), &g_BattlePart.effectTextures[10]);
      int32_t r = 0, g = 0, b = 0, a = 0;
      drop.GetColor(&r, &g, &b, &a);
      EXPECT_EQ(a, 192);
    }
    // Within 5 of the player's start on every axis.
    if (c.draws) {
      const MissionSlot& s = g_MissionSlots[0];
      platform::Vector3 p = drop.GetPosition();
      EXPECT_LE(std::fabs(p.x - s.playerStart.x), 5.0f);
      EXPECT_LE(std::fabs(p.z + s.playerStart.z), 5.0f);
    }
  }
}

TEST_F(BattleStart, OtherKindsLeaveTheParticlesAsTheyAre) {
  StartIn(14);
  platform::Vector3 before = g_BattlePart.weatherSprites[7].GetPosition();
  g_BattlePart.Start(0);  // a retry draws them anew from the same seed
  EXPECT_EQ(g_BattlePart.weatherSprites[7].GetPosition().x, before.x);
  g_MissionSlots[0].environment = kEnvironmentTable[0];
  g_BattlePart.weatherSprites[7].SetPosition(1, 2, 3);
  g_BattlePart.Start(0);
  EXPECT_EQ(g_BattlePart.weatherSprites[7].GetPosition().x, 1);
}

TEST_F(BattleStart, StartHeadingIsNudgedInTheSlot) {
  // The sample's first mission starts heading exactly 90 degrees.
  ASSERT_EQ(g_MissionSlots[0].playerStartYaw, 90.0f);
  StartIn(0);
  EXPECT_EQ(g_MissionSlots[0].playerStartYaw, 90.1f);
  g_BattlePart.Start(0);  // a retry keeps the nudged heading
  EXPECT_EQ(g_MissionSlots[0].playerStartYaw, 90.1f);
}

TEST_F(BattleStart, RandomTableDiffersWhileTheWorldDoesNot) {
  StartIn(14);
  uint8_t first[256];
  std::memcpy(first, g_BattlePart.randomTable, sizeof first);
  uint64_t hash = WorldHash();
  platform::AdvanceManualTimeMs(12345);
  g_BattlePart.Start(0);
  EXPECT_NE(std::memcmp(first, g_BattlePart.randomTable, sizeof first), 0);
  EXPECT_EQ(g_BattlePart.randomCursor, 0);
  EXPECT_EQ(WorldHash(), hash);
}

// A start after a battle sets back every slot that battle took, also the units and effects it
// let go above the unit count and the effect cursor: the next battle starts from the first's world.
TEST_F(BattleStart, AStartSetsBackTheSlotsTheLastBattleTookAndLetGo) {
  StartIn(0);
  const uint64_t fresh = WorldHash();
  UnitSpawnParams p{};
  p.kind = 2;
  // A unit of one slot: no children, no model.
  p.definition = kUnitDefinitionCount - 1;
  const UnitDefinition kept = g_UnitDefinitions[p.definition];
  g_UnitDefinitions[p.definition] = UnitDefinition{};
  g_UnitDefinitions[p.definition].attributeBits = kUnitAttrGround;
  CUnit* units[40] = {};
  for (CUnit*& u : units) ASSERT_NE(u = g_BattlePart.CreateUnit(p), nullptr);
  // Let go as the removal of children does: the node goes, the unit's own fields stay. The
  // next unit takes the lower slot, and the count falls below the higher one.
  CUnit* high = units[39];
  high->hp = 777;
  high->CObject3D::Reset();
  units[4]->CObject3D::Reset();
  ASSERT_EQ(g_BattlePart.CreateUnit(p), units[4]);
  ASSERT_LE(g_BattlePart.unitCount, high - g_BattlePart.units);
  CEffect* e = nullptr;
  for (int32_t n = 0; n < 300; ++n) e = g_BattlePart.AllocEffect();
  e->effectType = 5;
  e->effectParam = 9;
  g_BattlePart.Start(0);
  EXPECT_EQ(high->hp, 0);
  EXPECT_EQ(e->effectType, 0);
  EXPECT_EQ(e->effectParam, 0);
  EXPECT_EQ(WorldHash(), fresh);
  g_UnitDefinitions[p.definition] = kept;
}

TEST_F(BattleStart, LoadTwiceDoesNothing) {
  g_BattlePart.missionIndex = 0;
  EXPECT_EQ(g_BattlePart.Load(), 1);
  EXPECT_EQ(g_BattlePart.Load(), 0);
  g_BattlePart.End();
  EXPECT_EQ(g_BattlePart.loaded, 0);
  EXPECT_EQ(g_BattlePart.Load(), 1);
}

TEST_F(BattleStart, PlayerTextureFlagsByQuality) {
  const int32_t cases[][2] = {{0, 2}, {1, 2}, {2, 0x2002}};
  for (const auto& c : cases) {
    g_BattlePart.End();
    g_Settings.groundTextureSize = c[0];
    g_BattlePart.missionIndex = 0;
    g_BattlePart.Load();
    EXPECT_TRUE(g_BattlePart.textureCacheA[0].IsLoaded());
    EXPECT_EQ(g_BattlePart.textureCacheA[0].GetFlags(), static_cast<uint32_t>(c[1])) << c[0];
  }
}

TEST_F(BattleStart, NoWeaponKeepsThePlayersModel) {
  g_BattlePart.weapons[1] = 0;
  g_BattlePart.weapons[2] = 0;
  g_BattlePart.missionIndex = 0;
  g_BattlePart.Load();
  ASSERT_TRUE(g_BattlePart.textureCacheA[0].IsLoaded());
  EXPECT_NE(g_BattlePart.meshCacheA[0].GetMesh(), nullptr);
}

TEST_F(BattleStart, PlayerHitPointsByDifficulty) {
  const int32_t percent[] = {300, 200, 100, 80, 60, 60};
  for (int32_t d = 0; d <= 5; ++d) {
    g_GameRecord.difficulty = static_cast<int16_t>(d);
    StartIn(0);
    EXPECT_EQ(g_BattlePart.units[0].maxHp, g_UnitDefinitions[10].defense * percent[d] / 100) << d;
  }
}

// The world step's own logic on hand-made units.
class BattleWorldStep : public BattleStart {
 protected:
  // n friendly air units from slot 1 on, plus the player.
  void MakeFriends(int32_t n) {
    CBattlePart& b = g_BattlePart;
    for (int32_t i = 0; i <= n; ++i) {
      CUnit& u = b.units[i];
      u.SetMesh(&b.meshCacheA[0]);
      u.side = 1;
      u.attributes |= 0x2;
      u.SetHp(10, 10);
    }
    b.unitCount = n + 1;
  }
};

TEST_F(BattleWorldStep, LazyFriendsPerDifficulty) {
  const int32_t active[] = {9, 5, 3, 2, 0};
  for (int32_t d = 0; d <= 4; ++d) {
    g_GameRecord.difficulty = static_cast<int16_t>(d);
    StartIn(0);
    MakeFriends(12);
    CBattlePart& b = g_BattlePart;
    b.units[5].flags |= kUnitFlagEventLayer;  // the event layer never counts
    b.UpdateWorld();
    EXPECT_EQ(b.units[0].lazy, d == 4 ? 1 : 0) << "the player takes the first place, when there is one";
    int32_t awake = 0;
    for (int32_t i = 1; i <= 12; ++i) awake += b.units[i].lazy == 0 && i != 5;
    // The player takes one place of the limit.
    int32_t want = active[d] > 0 ? active[d] - 1 : 0;
    EXPECT_EQ(awake, want) << d;
    for (int32_t i = 1; i <= 12; ++i) {
      if (i != 5) {
        EXPECT_EQ(b.units[i].lazy, i > want + (i > 5 ? 1 : 0) ? 1 : 0) << d << " " << i;
      }
    }
  }
  // "setmiso" makes a friend lazy below the limit too.
  g_GameRecord.difficulty = 0;
  StartIn(0);
  MakeFriends(3);
  g_BattlePart.units[2].flags |= 0x200;
  g_BattlePart.UpdateWorld();
  EXPECT_EQ(g_BattlePart.units[2].lazy, 1);
  EXPECT_EQ(g_BattlePart.units[3].lazy, 0);
}

TEST_F(BattleWorldStep, EngineFlamesOnlyForSidesAndEngines) {
  struct Case {
    int32_t side;
    float z1, z2;
    int visible[4];
  } cases[] = {{1, -0.9f, -0.9f, {1, 1, 1, 1}},
               {2, -0.9f, 0, {1, 0, 1, 0}},
               {1, 0, -0.9f, {0, 0, 0, 0}},
               {0, -0.9f, -0.9f, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    StartIn(0);
    MakeFriends(1);
    CUnit& u = g_BattlePart.units[1];
    u.side = c.side;
    u.enginePos = {0.2f, 0, c.z1};
    u.enginePos2 = {-0.2f, 0, c.z2};
    g_BattlePart.UpdateWorld();
    g_BattlePart.LayOutFlames(1);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(g_BattlePart.engineFlames[4 + k].GetOwnVisible(), c.visible[k]) << c.side << " " << k;
    if (c.visible[0]) {
      EXPECT_EQ(g_BattlePart.engineFlames[4].GetPosition().z, c.z1);
    }
  }
}

TEST_F(BattleWorldStep, FlamesFlickerWithTheFrameRate) {
  StartIn(0);
  MakeFriends(1);
  CBattlePart& b = g_BattlePart;
  b.units[1].enginePos = {0, 0, -1};
  // At 30 frames per second the size changes every second step, at 60 every step.
  const struct {
    int32_t rate, frame;
    float scale;
  } cases[] = {{60, 1, 0.125f}, {60, 2, 0.0875f}, {30, 2, 0.125f}, {30, 3, 0.125f}, {30, 4, 0.0875f}};
  for (const auto& c : cases) {
    b.frameRate = c.rate;
    b.stepFrame = c.frame;
    b.UpdateWorld();
    b.LayOutFlames(1);
    EXPECT_EQ(b.engineFlames[4].GetScale().x, c.scale) << c.rate << " " << c.frame;
  }
}

// The flames a draw lays out are those of the last step: a unit that stopped thinking shows
// none, its engine's thrust and nozzle are those it had at its step, and before the battle's
// first step the sprites stay as loading left them.
TEST_F(BattleWorldStep, FlamesLaidOutBeforeADrawAreThoseOfTheLastStep) {
  StartIn(0);
  MakeFriends(1);
  CBattlePart& b = g_BattlePart;
  CUnit& u = b.units[1];
  u.enginePos = {0.2f, 0, -1};
  u.enginePos2 = {-0.2f, 0, -1};
  u.definition.vector = 50;
  u.pitchInput = -0.5f;
  CObject3D& flame = b.engineFlames[4];
  flame.SetVisible(1);
  flame.SetPosition(7, 7, 7);
  b.LayOutFlames(1);
  EXPECT_EQ(flame.GetPosition().x, 7);
  EXPECT_EQ(flame.GetOwnVisible(), 1);

  b.UpdateWorld();
  platform::Vector3 offset = u.GetVectorOffset(nullptr, 0);
  float scale = flame.GetScale().z;
  u.pitchInput = 1;  // after the step: the drawn nozzle stays the step's
  b.LayOutFlames(1);
  EXPECT_EQ(flame.GetOwnVisible(), 1);
  EXPECT_EQ(flame.GetPosition().x, 0.2f - 0.05f * offset.y);
  EXPECT_EQ(flame.GetRotation().x, offset.x);
  EXPECT_NE(offset.x, u.GetVectorOffset(nullptr, 0).x);
  EXPECT_NE(flame.GetScale().z, scale);
  b.LayOutFlames(1);
  EXPECT_EQ(flame.GetRotation().x, offset.x);

  u.flags |= kUnitFlagEventLayer;
  b.UpdateWorld();
  b.LayOutFlames(1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(b.engineFlames[4 + k].GetOwnVisible(), 0) << k;
}

}  // namespace
