// Tile mode: objects bucketed by 500-unit cell, the height grid and its spread, and the queries
// and hit tests that read them.
#include "tests/engine/MapRig.h"

using maptest::MapTest;
using maptest::Record;
using platform::Vector3;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

class MapIndexTest : public MapTest {
 protected:
  // Kind 1: a 20-wide, 100-high box; kind 2: a 2-wide, 2-high box.
  void Build(const std::vector<MapFileRecord>& records, int32_t firstX = 1, int32_t firstZ = 2,
             uint32_t flags = kMapTileMode, const MapEnvironment* env = nullptr) {
    archive_.Kind(1, 10, 100);
    archive_.Kind(2, 1, 2);
    archive_.MapDat(records);
    archive_.Open();
    map_->LoadTiles(0, 0, 0, 0, flags);
    map_->Load(firstX, firstZ, flags, env);
  }
};

TEST_F(MapIndexTest, ObjectsStandOnTheirPositionUnlessTilted) {
  // Origin (1000, -2000). Cell (column 2, row 3) starts at slot (3 * 10 + 2) * 128.
  Build({Record(1, {2250, 5, -3750}, {0, 0.3f, 0}, {1, 2, 1}), Record(1, {2300, 5, -3700}, {0.2f, 0, 0})});
  CObject3D* standing = map_->GetObjectSlot(32 * 128);
  CObject3D* tilted = map_->GetObjectSlot(32 * 128 + 1);
  ASSERT_NE(standing->GetMesh(), nullptr);
  EXPECT_EQ(standing->GetPosition().y, 5 + 2 * 100 / 2.0f);
  EXPECT_EQ(standing->GetPivot().y, 50.0f);
  Vector3 min, max;
  standing->GetBoundingBox(&min, &max);
  EXPECT_EQ(max.y, 100.0f) << "the top lies at y + scale y x height";
  EXPECT_EQ(tilted->GetPosition().y, 5.0f);
  EXPECT_EQ(tilted->GetPivot().y, 0.0f);
  EXPECT_EQ(map_->GetCellCount(2, 3), 2);
  EXPECT_EQ(map_->GetObjectCount(), 32 * 128 + 2);
}

TEST_F(MapIndexTest, CellBucketingAndItsLimit) {
  // 130 objects in cell (0, 0), one in cell (1, 0), one west of the block and one north of it.
  std::vector<MapFileRecord> records;
  for (int i = 0; i < 130; ++i) records.push_back(Record(2, {1000.0f + i * 3, 0, -2000.0f - i * 3}));
  records.push_back(Record(2, {1600, 0, -2100}));
  records.push_back(Record(2, {400, 0, -2100}));
  records.push_back(Record(2, {1100, 0, -1400}));
  Build(records);
  std::string log = Log();
  // The 128th counted is reported, the 129th and 130th find no slot and are dropped.
  EXPECT_EQ(Occurrences(log, "ビル管理タイルがオーバーフローしました。"), 3u);
  EXPECT_TRUE(Has(log, "ビル管理タイルがオーバーフローしました。[(0-0).(1381-2381):127]"));
  EXPECT_TRUE(Has(log, "ビル管理タイル[126]"));
  for (int s = 0; s < 128; ++s) ASSERT_NE(map_->GetObjectSlot(s)->GetMesh(), nullptr) << s;
  EXPECT_EQ(map_->GetObjectSlot(128)->GetPosition().x, 1600.0f) << "cell (1, 0) keeps its own first slot";
  EXPECT_EQ(map_->GetObjectSlot(129)->GetMesh(), nullptr);
  EXPECT_EQ(map_->GetCellCount(0, 0), 128);
  EXPECT_EQ(map_->GetCellCount(1, 0), 1);
}

TEST_F(MapIndexTest, CountInCell) {
  Build({});
  struct Case {
    int x, z, result;
  } cases[] = {
      {1000, -2000, 1},
      {1000, -2000, 2},
      {5999, -6999, 1},
      {6000, -2000, 0},
      {499, -2000, 0},
      {1000, -7000, 0},
      {1000, -1000, 0},
      {2147483647, -2147483647 - 1, 0},
      {-2147483647 - 1, 2147483647, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(map_->CountInCell(c.x, c.z), c.result) << c.x << "," << c.z;
  for (int i = 3; i < 127; ++i) map_->CountInCell(1000, -2000);
  EXPECT_EQ(map_->CountInCell(1000, -2000), 127);
  EXPECT_EQ(map_->CountInCell(1000, -2000), -1);
  EXPECT_EQ(map_->CountInCell(1000, -2000), -1);
}

TEST(MapHeights, SpreadRaisesTheNeighbourhoodInPlace) {
  std::vector<CMap::HeightPoint> grid(CMap::kGrid * CMap::kGrid);
  for (auto& p : grid) p.top = 0;
  auto top = [&](int r, int c) { return grid[r * CMap::kGrid + c].top; };
  grid[50 * CMap::kGrid + 50].top = 100;
  CMap::SpreadHeights(grid.data());
  // Points before the top in row-major order keep its own spread value.
  EXPECT_NEAR(top(49, 50), 76.92f, 0.01f);
  EXPECT_NEAR(top(49, 49), 76.92f, 0.01f);
  EXPECT_NEAR(top(48, 50), 43.48f, 0.01f);
  EXPECT_NEAR(top(48, 52), 43.48f, 0.01f);
  EXPECT_NEAR(top(50, 51), 76.92f, 0.01f);
  // Points after it were raised before their turn came, so they carry it on.
  EXPECT_NEAR(top(50, 52), 76.92f / 1.3f, 0.01f);
  EXPECT_NEAR(top(52, 50), 76.92f / 1.3f, 0.01f);
  EXPECT_EQ(top(47, 50), 0.0f);
  EXPECT_EQ(top(45, 45), 0.0f);

  // A column past the east edge is not the next row's first point.
  for (auto& p : grid) p.top = 0;
  grid[10 * CMap::kGrid + 99].top = 100;
  CMap::SpreadHeights(grid.data());
  EXPECT_NEAR(top(10, 98), 76.92f, 0.01f);
  EXPECT_EQ(top(11, 0), 0.0f);
  EXPECT_EQ(top(11, 1), 0.0f);
  EXPECT_EQ(top(9, 0), 0.0f);
}

TEST_F(MapIndexTest, HeightGridRecordsObjectTopsAndReferences) {
  // A 100-high box on grid point (row 50, column 50): (1000 + 2525, -2000 - 2525), in cell (5, 5).
  Build({Record(1, {3525, 0, -4525})});
  const CMap::HeightPoint* p = map_->GetHeightPoint(50, 50);
  EXPECT_FLOAT_EQ(p->top, 100.0f);
  ASSERT_GE(p->count, 1);
  EXPECT_EQ(p->references[0], map_->GetObjectSlot((5 * 10 + 5) * 128));
  // Its radius (about 52) plus 50 reaches the points 100 away; the spread goes on from there.
  EXPECT_FLOAT_EQ(map_->GetHeightPoint(48, 50)->top, 100.0f);
  EXPECT_NEAR(map_->GetHeightPoint(47, 50)->top, 76.92f, 0.01f);
  EXPECT_EQ(map_->GetHeightPoint(40, 40)->top, 0.0f);
  EXPECT_FLOAT_EQ(map_->GetHeight(3525, -4525), 100.0f);
}

TEST_F(MapIndexTest, HeightGridSkippedOnRequestAndOutsideTileMode) {
  for (uint32_t flags : {kMapTileMode | kMapNoHeightGrid, 0u}) {
    map_->Unload();
    Build({Record(1, {3525, 0, -4525})}, 1, 2, flags);
    EXPECT_EQ(map_->GetHeightPoint(50, 50)->top, 0.0f) << flags;
    EXPECT_EQ(map_->GetHeightPoint(50, 50)->count, 0) << flags;
  }
}

TEST_F(MapIndexTest, HeightPointsHoldThirtyReferences) {
  std::vector<MapFileRecord> records;
  for (int i = 0; i < 31; ++i) records.push_back(Record(2, {3525.0f + (i % 6) * 4, 0, -4525.0f - (i / 6) * 4}));
  Build(records);
  EXPECT_EQ(map_->GetHeightPoint(50, 50)->count, 30);
  EXPECT_TRUE(Has(Log(), "コリジョンデータベースがオーバーフローしました。[3500-500:"));
}

TEST_F(MapIndexTest, GroundQuartersAreReferencedNearTheirCentres) {
  Build({});
  // Point (0, 0) at (1025, -2025): quarter 0 of tile (1, 2) has its centre at (1250, -2250).
  const CMap::HeightPoint* p = map_->GetHeightPoint(0, 0);
  ASSERT_GE(p->count, 1);
  bool found = false;
  for (int i = 0; i < p->count; ++i) found |= p->references[i] == map_->GetTileObject(1, 2, 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(p->top, 0.0f) << "ground adds references, not height";
}

TEST_F(MapIndexTest, PlayingAreaQueries) {
  Build({});
  int32_t ox = 0, oz = 0;
  map_->GetExtent(&ox, &oz);
  EXPECT_EQ(ox, 1000);
  EXPECT_EQ(oz, -2000);
  map_->GetExtent(nullptr, nullptr);
  Vector3 a, b;
  map_->GetCentre(&a, &b);
  EXPECT_EQ(a.x, 3500.0f);
  EXPECT_EQ(b.z, -4500.0f);
  struct Case {
    float dx, y, dz;
    int result;
  } cases[] = {{0, 0, 0, 0},     {1500, 0, 0, 1},  {1800, 0, 0, -1}, {0, 1800, 0, 1},
               {0, 2100, 0, -1}, {0, 0, -1401, 1}, {-1700, 0, 0, 1}, {0, -2001, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(map_->CheckInside(3500 + c.dx, c.y, -4500 + c.dz), c.result) << c.dx << "," << c.y << "," << c.dz;
}

TEST_F(MapIndexTest, GetHeightIndexing) {
  Build({});
  // Mark grid index 102 (row 1, column 2) without an object.
  const_cast<CMap::HeightPoint*>(map_->GetHeightPoint(1, 2))->top = 7;
  const_cast<CMap::HeightPoint*>(map_->GetHeightPoint(2, 0))->top = 9;
  struct Case {
    int dx, dz;
    float top;
  } cases[] = {
      {110, -60, 7},     // column 2, row 1
      {149, -99, 7},     // still inside the same point
      {4950, -4950, 0},  // the last point
      {5000, 0, 0},      // column 100 must not wrap into the next row's first point (row 1)
      {5000, -100, 0},   // nor column 100 of row 2 into row 3
      {-50, -100, 0},    // column -1 of row 2 must not read row 1's last point
      {0, 50, 0},        // north of the origin
      {0, -5000, 0},     // row 100
  };
  for (const Case& c : cases) EXPECT_EQ(map_->GetHeight(1000 + c.dx, -2000 + c.dz), c.top) << c.dx << "," << c.dz;
  EXPECT_EQ(map_->GetHeight(1000, -2100), 9.0f);
  EXPECT_EQ(map_->GetHeight(-2147483647 - 1, 2147483647), 0.0f);
  EXPECT_EQ(map_->GetHeight(2147483647, -2147483647 - 1), 0.0f);
}

TEST_F(MapIndexTest, ObjectSlots) {
  Build({});
  EXPECT_EQ(map_->GetObjectCount(), 0);
  CObject3D* free = map_->GetObjectSlot(-1);
  ASSERT_EQ(free, map_->GetObjectSlot(0));
  EXPECT_EQ(map_->GetObjectCount(), 1);
  free->SetMesh(map_->GetKindMesh(2));
  EXPECT_EQ(map_->GetObjectSlot(32768), map_->GetObjectSlot(1)) << "an index past the table asks for a free slot";
  EXPECT_EQ(map_->GetObjectSlot(500), map_->GetObjectSlot(500));
  EXPECT_EQ(map_->GetObjectCount(), 501);
  for (int i = 0; i < CMap::kSlots; ++i) map_->GetObjectSlot(i)->SetMesh(map_->GetKindMesh(2));
  EXPECT_EQ(map_->GetObjectSlot(-1), nullptr);
  EXPECT_EQ(map_->GetObjectCount(), CMap::kSlots);
}

TEST_F(MapIndexTest, SegmentHitTests) {
  // A 100-high box standing at (3525, 0, -4525) over grid point (50, 50), on the ground tiles.
  Build({Record(1, {3525, 0, -4525})});
  Vector3 hit{}, normal{};
  struct Case {
    const char* what;
    Vector3 s, e;
    int32_t options;
    int result;
  } cases[] = {
      {"through the building", {3400, 50, -4520}, {3525, 50, -4520}, 0, 1},
      {"objects skipped", {3400, 50, -4520}, {3525, 50, -4520}, kMapHitSkipObjects | kMapHitSkipTiles, 0},
      {"down onto the ground", {1850, 50, -2700}, {1850, -50, -2700}, 0, 1},
      {"ground skipped", {1850, 50, -2700}, {1850, -50, -2700}, kMapHitSkipTiles, 0},
      {"through the air", {1800, 50, -2700}, {1900, 50, -2700}, 0, 0},
      {"grid: ending inside the building", {3400, 50, -4520}, {3525, 50, -4520}, kMapHitHeightGrid, 1},
      {"grid: ending above every top", {3525, 300, -4525}, {3525, 111, -4525}, kMapHitHeightGrid, 0},
      {"grid: ending outside the grid", {3400, 50, -4525}, {900, 50, -4525}, kMapHitHeightGrid, 0},
      {"grid: ending beside the building", {3400, 50, -4525}, {3400, 50, -4525}, kMapHitHeightGrid, 0},
      {"grid: a NaN end", {3400, 50, -4525}, {NAN, 50, -4525}, kMapHitHeightGrid, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map_->HitTestSegment(&hit, &normal, c.s.x, c.s.y, c.s.z, c.e.x, c.e.y, c.e.z, c.options), c.result)
        << c.what;
  ASSERT_EQ(map_->HitTestSegment(&hit, &normal, 3400, 50, -4520, 3525, 50, -4520, 0), 1);
  EXPECT_NEAR(hit.x, 3515.0f, 0.01f) << "the box's west face";
  EXPECT_LT(normal.x, 0.0f);
}

TEST_F(MapIndexTest, SegmentListAgainstTheObjectsNearTheFirstEnd) {
  Build({Record(1, {3525, 0, -4525})});
  Vector3 a0{3400, 50, -4520}, a1{3525, 50, -4520};  // a1 lies inside the building
  Vector3 miss0{3400, 50, -4600}, miss1{3450, 50, -4600};
  Vector3 hit{}, normal{};
  const Vector3* hitsSecond[] = {&a1, &a1, &a0, &a1, nullptr, nullptr};  // a point, then a crossing
  EXPECT_EQ(map_->HitTestSegmentObjects(&hit, &normal, hitsSecond), 1);
  const Vector3* none[] = {&miss0, &a1, &miss0, &miss1, nullptr, nullptr};
  EXPECT_EQ(map_->HitTestSegmentObjects(&hit, &normal, none), 0) << "the first segment ends inside";
  Vector3 high{3525, 200, -4525};
  const Vector3* above[] = {&a0, &high, &a0, &a1, nullptr, nullptr};
  EXPECT_EQ(map_->HitTestSegmentObjects(&hit, &normal, above), -1) << "the first end is above every top";
  const Vector3* empty[] = {nullptr, nullptr};
  EXPECT_EQ(map_->HitTestSegmentObjects(&hit, &normal, empty), -1);
}

// A horizontal segment through a 20 x 300 x 20 tower, ending 75 past its axis: the grid tests
// find it at its base, middle and top, as the full test does.
TEST_F(MapIndexTest, GridHitTestsFindATallTowerAtEveryHeight) {
  archive_.Kind(3, 10, 300);
  Build({Record(3, {3525, 0, -4525})});
  Vector3 hit{}, normal{};
  for (float y : {2.0f, 5.0f, 140.0f, 295.0f}) {
    SCOPED_TRACE(y);
    Vector3 s{3325, y, -4523}, e{3600, y, -4523};
    EXPECT_EQ(map_->HitTestSegment(&hit, &normal, s.x, s.y, s.z, e.x, e.y, e.z, 0), 1);
    EXPECT_EQ(map_->HitTestSegment(&hit, &normal, s.x, s.y, s.z, e.x, e.y, e.z, kMapHitHeightGrid | kMapHitBackFace),
              1);
    const Vector3* segments[] = {&s, &e, nullptr, nullptr};
    EXPECT_EQ(map_->HitTestSegmentObjects(&hit, &normal, segments), 0);
  }
}
