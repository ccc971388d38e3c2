// Drawing the map over the recording device: sky domes at the view point, culling of tiles and
// cells, and the light, fog and modulate states of each light mode.
#include "tests/engine/MapRig.h"

using maptest::MapTest;
using maptest::Record;
using platform::GpuCallKind;
using platform::Vector3;

class MapDrawTest : public MapTest {
 protected:
  void Build(uint32_t flags, const MapEnvironment* env = nullptr) {
    archive_.Kind(1, 10, 100);
    archive_.Kind(120, 10, 100);
    // A building of kind 1 north of the camera below, one of kind 120 south of it.
    archive_.MapDat({Record(1, {2250, 0, -1250}), Record(120, {2250, 0, -4750})});
    archive_.Open();
    map_->LoadTiles(0, 0, 0, 0, flags);
    map_->Load(0, 0, flags, env);
  }
  // Camera at (2500, 50, -3000) looking north (+z) with a 90 degree field of view.
  void LookNorth(float distance = 3000) {
    g_Graphics.SetCamera(2500, 50, -3000, 0, 0, 1, 0, 1, 0, platform::kPi / 2);
    map_->SetView(2500, 50, -3000, distance);
    dev()->ClearCalls();
  }
  platform::RecordingDevice* dev() { return graphics_.Device(); }
  // The world matrices of the indexed draws (the meshes), in order.
  std::vector<platform::Matrix> MeshWorlds() {
    std::vector<platform::Matrix> out;
    platform::Matrix world{};
    for (const platform::GpuCall& c : dev()->calls) {
      if (c.kind == GpuCallKind::Transform && c.a == platform::kTsWorld) world = c.matrix;
      if (c.kind == GpuCallKind::DrawIndexed) out.push_back(world);
    }
    return out;
  }
};

TEST_F(MapDrawTest, CullingTests) {
  const float t = 1;  // tan of a 90 degree field of view's half
  struct Case {
    Vector3 v;
    float radius;
    bool tile;
  } tiles[] = {
      {{0, 0, 100}, 1, true},     {{0, 0, 3100}, 50, false},  {{0, 0, 3040}, 50, true},
      {{0, 0, -60}, 50, false},   {{0, 0, -40}, 50, true},    {{200, 0, 100}, 10, false},
      {{200, 0, 100}, 100, true}, {{0, 140, 100}, 10, false}, {{0, 140, 100}, 30, true},
  };
  for (const Case& c : tiles)
    EXPECT_EQ(CMap::TileInView(c.v, c.radius, 3000, t), c.tile) << c.v.x << "," << c.v.y << "," << c.v.z;
  struct CellCase {
    Vector3 v;
    bool in;
  } cells[] = {{{0, 0, 3540}, true},    {{0, 0, 3541}, false}, {{0, 0, -540}, true},  {{0, 0, -541}, false},
               {{1000, 0, 100}, false}, {{896, 0, 100}, true}, {{0, 863, 100}, true}, {{0, 864, 100}, false}};
  for (const CellCase& c : cells) EXPECT_EQ(CMap::CellInView(c.v, 3000, t), c.in) << c.v.x << "," << c.v.z;
}

TEST_F(MapDrawTest, SkyFollowsTheViewAndOnlyVisibleThingsDraw) {
  Build(kMapTileMode);
  LookNorth();
  map_->Draw();
  // The full dome first: 2 fans of 128 triangles, centred on the view point.
  std::vector<const platform::GpuCall*> fans = dev()->Calls(GpuCallKind::Draw);
  ASSERT_GE(fans.size(), 2u);
  EXPECT_EQ(fans[0]->b, 128u);
  const platform::GpuCall* world = nullptr;
  for (const platform::GpuCall* c : dev()->Calls(GpuCallKind::Transform))
    if (c->a == platform::kTsWorld && world == nullptr) world = c;
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->matrix.m[3][0], 2500.0f);
  EXPECT_EQ(world->matrix.m[3][1], 50.0f);
  EXPECT_EQ(world->matrix.m[3][2], -3000.0f);
  const float* row = world->matrix.m[0];
  EXPECT_NEAR(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]), 1990.0f, 0.01f);

  // Ground quarters ahead of the camera draw, those well behind it do not (a quarter reaches
  // about 707 from its tile's centre); of the buildings only the one to the north draws.
  int ahead = 0, behind = 0, north = 0, south = 0;
  for (const platform::Matrix& m : MeshWorlds()) {
    float z = m.m[3][2];
    if (m.m[3][0] == 2250.0f) {
      (z > -3000 ? north : south) += 1;
      continue;
    }
    ahead += z > -3000;
    behind += z < -3800;
  }
  EXPECT_GT(ahead, 0);
  EXPECT_EQ(behind, 0);
  EXPECT_EQ(north, 1);
  EXPECT_EQ(south, 0);
  EXPECT_EQ(g_Graphics.GetStateBits() & kStateMirror, 0u) << "mirrored addressing only for the ground";
}

TEST_F(MapDrawTest, EditorMapTestsEverySlot) {
  Build(0);
  LookNorth();
  map_->Draw();
  int buildings = 0;
  for (const platform::Matrix& m : MeshWorlds()) buildings += m.m[3][0] == 2250.0f && m.m[3][2] == -1250.0f;
  EXPECT_EQ(buildings, 1);
  // Turn round: now only the southern one.
  g_Graphics.SetCamera(2500, 50, -3000, 0, 0, -1, 0, 1, 0, platform::kPi / 2);
  dev()->ClearCalls();
  map_->Draw();
  buildings = 0;
  for (const platform::Matrix& m : MeshWorlds()) buildings += m.m[3][0] == 2250.0f && m.m[3][2] == -4750.0f;
  EXPECT_EQ(buildings, 1);
}

TEST_F(MapDrawTest, LightAndFogOfEachMode) {
  struct Case {
    int32_t kind, mode;
    Vector3 direction;  // the light's direction after the draw, normalised
    float diffuse, ambient;
    uint32_t bits;  // modulate bits after the draw
    float fogStart, fogEnd;
    uint32_t fog;
  } cases[] = {
      {1, 1, {0, -1, 0}, 0x80 / 255.0f, 0x20 / 255.0f, 0, 10, 2000, 0x336699},
      {1, 2, {0, -1, 0}, 1, 0, 0, 1900, 2000, 0x333333},
      {1, 3, {0, -1, 0}, 1, 0, kStateModulate2x, 900, 2000, 0x666666},
      {1, 4, {0, -1, 0}, 1, 0, kStateModulate4x, 900, 2000, 0xCCCCCC},
      // Kind 6 ends with the mission's light and a fog from 0.
      {6, 0, {0, -1, 0}, 0x80 / 255.0f, 0x20 / 255.0f, 0, 0, 2000, 0x336699},
  };
  for (const Case& c : cases) {
    map_->Unload();
    MapEnvironment env;
    env.kind = c.kind;
    env.lightDirection = {0, -5, 0};
    env.lightColour = 0x808080;
    env.ambient = 0x202020;
    Build(kMapTileMode, &env);
    map_->SetValue(c.mode);
    g_Graphics.ClearStateBits(kStateModulate2x | kStateModulate4x);
    LookNorth(2000);
    map_->Draw();
    const platform::Light& l = dev()->light;
    EXPECT_NEAR(l.direction.y, c.direction.y, 1e-6) << c.kind << "/" << c.mode;
    EXPECT_NEAR(l.diffuse.r, c.diffuse, 1e-6) << c.kind << "/" << c.mode;
    EXPECT_NEAR(l.ambient.g, c.ambient, 1e-6) << c.kind << "/" << c.mode;
    EXPECT_EQ(g_Graphics.GetStateBits() & (kStateModulate2x | kStateModulate4x), c.bits) << c.kind << "/" << c.mode;
    float start, end;
    uint32_t colour;
    g_Graphics.GetFog(&start, &end, &colour);
    EXPECT_EQ(start, c.fogStart) << c.kind << "/" << c.mode;
    EXPECT_EQ(end, c.fogEnd) << c.kind << "/" << c.mode;
    EXPECT_EQ(colour & 0xFFFFFF, c.fog) << c.kind << "/" << c.mode;
  }
  // Mode 2 after mode 4 is back at brightness 1.
  map_->SetValue(4);
  map_->Draw();
  map_->SetValue(2);
  map_->Draw();
  EXPECT_EQ(g_Graphics.GetStateBits() & (kStateModulate2x | kStateModulate4x), 0u);
}

TEST_F(MapDrawTest, LowKindsDrawFlatShaded) {
  Build(kMapTileMode);
  LookNorth();
  map_->Draw();
  // The shade mode is flat (1) while the kind 1 building draws and Gouraud (2) afterwards.
  uint32_t shade = 0;
  bool flatBuilding = false;
  for (const platform::GpuCall& c : dev()->calls) {
    if (c.kind == GpuCallKind::RenderState && c.a == platform::kRsShadeMode) shade = c.value;
    if (c.kind == GpuCallKind::DrawIndexed && shade == 1) flatBuilding = true;
  }
  EXPECT_TRUE(flatBuilding);
  EXPECT_EQ(dev()->renderState[platform::kRsShadeMode], 2u);
}

// Small boxes one screen-fraction apart along the horizontal and vertical edges of the view, at
// depth 1000: all of them draw in either mode, and one well past the edge in neither.
TEST_F(MapDrawTest, ObjectsAtTheScreenEdgesDraw) {
  int32_t w = 0, h = 0;
  g_Graphics.GetScreenSize(&w, &h);
  ASSERT_GT(h, 0);
  const float halfWidth = 1000.0f * w / h, halfHeight = 1000.0f;  // tan(45 degrees) = 1
  const float fractions[] = {0.45f, 0.6f, 0.75f, 0.825f, 0.9f, 0.975f};
  std::vector<Vector3> inside;
  for (float f : fractions) {
    inside.push_back({2500 + f * halfWidth, 50, -2000});
    inside.push_back({2500 - f * halfWidth, 50, -2000});
    inside.push_back({2500, 50 + f * halfHeight, -2000});
    inside.push_back({2500, 50 - f * halfHeight, -2000});
  }
  const Vector3 outside{2500 + 1.4f * halfWidth, 50, -2000};
  for (uint32_t flags : {uint32_t{kMapTileMode}, 0u}) {
    SCOPED_TRACE(flags);
    map_->Unload();
    archive_.Kind(2, 10, 10);
    std::vector<MapFileRecord> records;
    for (const Vector3& p : inside) records.push_back(Record(2, p));
    records.push_back(Record(2, outside));
    archive_.MapDat(records);
    archive_.Open();
    map_->LoadTiles(0, 0, 0, 0, flags);
    map_->Load(0, 0, flags, nullptr);
    LookNorth();
    map_->Draw();
    std::vector<platform::Matrix> worlds = MeshWorlds();
    auto drawn = [&](const Vector3& p) {
      for (const platform::Matrix& m : worlds)
        if (std::fabs(m.m[3][0] - p.x) < 0.5f && std::fabs(m.m[3][1] - p.y) < 0.5f && m.m[3][2] == p.z) return true;
      return false;
    };
    for (const Vector3& p : inside) EXPECT_TRUE(drawn(p)) << p.x << "," << p.y;
    EXPECT_FALSE(drawn(outside));
  }
}
