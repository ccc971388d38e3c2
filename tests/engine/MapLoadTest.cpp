// Loading the map: kinds, ground tiles and their textures, sky domes, object placement in file
// order and by cell, and saving the editor's map.
#include <cstring>

#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "tests/engine/MapRig.h"

using maptest::MapTest;
using maptest::Record;
using platform::Vector3;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(MapTest, LoadTilesLoadsOnlyTheKindsOnTheGivenTiles) {
  archive_.Kind(3, 10, 40);
  archive_.Kind(7, 10, 40);
  archive_.Kind(9, 10, 40);
  // Only kind 7 gets a texture entry. Kind 3 asks for 603 in vain, which shows that a missing
  // texture leaves the mesh loaded and the call successful.
  archive_.Add(600 + 7, "k7h.bmp", maptest::Bmp());
  // Kind 3 on tile (1, 2), kind 7 on tile (2, 2), kind 9 on tile (6, 2), kind 200 ignored.
  archive_.MapDat({Record(3, {1500, 0, -2500}), Record(7, {2999, 0, -2001}), Record(9, {6500, 0, -2500}),
                   Record(200, {1500, 0, -2500})});
  archive_.Open();
  ASSERT_EQ(map_->LoadTiles(0, 0, 4, 4, 0x40), 1);
  EXPECT_GE(map_->GetKindMesh(3)->GetVertexCount(), 8);
  EXPECT_GE(map_->GetKindMesh(7)->GetVertexCount(), 8);
  // A vertex count of -1 marks a kind that was not loaded: x 6500 puts kind 9 on tile column 6,
  // outside the tiles asked for.
  EXPECT_EQ(map_->GetKindMesh(9)->GetVertexCount(), -1);
  // This is the flags value passed to LoadTiles, not the number of kinds loaded.
  EXPECT_EQ(map_->GetKindsLoaded(), 0x40);
  std::string log = Log();
  EXPECT_TRUE(Has(log, "画像ファイル[ID: 607]を読み込みます。")) << "bit 6 takes the high texture ids";
  EXPECT_TRUE(Has(log, "画像ファイル[ID: 603]を読み込みます。"));
  EXPECT_FALSE(Has(log, "画像ファイル[ID: 403]"));
  EXPECT_NE(map_->GetKindMesh(7)->GetTexture(0), nullptr);
  EXPECT_EQ(map_->GetKindMesh(3)->GetTexture(0), nullptr) << "entry 603 is missing";
  // The first call releases the kinds and returns 1; the second finds nothing to release. The load
  // below therefore starts from an empty set.
  EXPECT_EQ(map_->FreeTiles(), 1);
  EXPECT_EQ(map_->FreeTiles(), 0);

  // (0, 0) asks for every kind; tile mode loads no kind textures.
  ASSERT_EQ(map_->LoadTiles(0, 0, 0, 0, kMapTileMode), 1);
  EXPECT_GE(map_->GetKindMesh(9)->GetVertexCount(), 8);
  EXPECT_EQ(map_->GetKindMesh(9)->GetTexture(0), nullptr);
}

// A limited tile range needs map.dat to find out which kinds stand on it, so the missing file is
// an error only for the first call.
TEST_F(MapTest, LoadTilesWithoutMapFileFails) {
  archive_.Open();
  EXPECT_EQ(map_->LoadTiles(0, 0, 4, 4, 0), 0);
  EXPECT_TRUE(Has(Log(), "\"map.dat\"が読み込みオープンできません。"));
  EXPECT_EQ(map_->LoadTiles(0, 0, 0, 0, 0), 1) << "every kind is needed without reading the file";
}

TEST_F(MapTest, GroundTilesOfTheBlockAndTheirTextures) {
  // A tile's texture index is column + 10 x row: 9 + 10 x 19 = 199 and 7 + 10 x 17 = 177. The base
  // is 2700 for 512 pixels and 1700 for 1024.
  archive_.Add(2700 + 199, "t199.bmp", maptest::Bmp());
  archive_.Add(1700 + 7 + 10 * 17, "t177.bmp", maptest::Bmp());
  archive_.Open();
  Vector3 centre = map_->Load(5, 15, 0, nullptr);
  // Load returns the corner of the middle tile (7, 17), at (5 + 2) x 1000 and -(15 + 2) x 1000,
  // not the midpoint of the block, which is (7500, -17500).
  EXPECT_EQ(centre.x, 7000.0f);
  EXPECT_EQ(centre.z, -17000.0f);
  for (int tz = 15; tz < 20; ++tz)
    for (int tx = 5; tx < 10; ++tx)
      for (int q = 0; q < 4; ++q) {
        CObject3D* node = map_->GetTileObject(tx, tz, q);
        ASSERT_NE(node->GetMesh(), nullptr);
        Vector3 p = node->GetPosition();
        // All four quarters of a tile share the tile's centre as their position, (5500, -15500)
        // for tile (5, 15), so the position does not tell one quarter from another.
        EXPECT_EQ(p.x, tx * 1000.0f + 500.0f);
        EXPECT_EQ(p.z, -tz * 1000.0f - 500.0f);
      }
  EXPECT_EQ(map_->GetTileObject(4, 15, 0)->GetMesh(), nullptr);
  std::string log = Log();
  // Tile (9, 19) lies on the border: 512 pixels, texture index 199, and the entry exists.
  EXPECT_TRUE(Has(log, "画像ファイル[ID:2899]を読み込みます。"));
  EXPECT_TRUE(map_->GetTileTexture(9, 19)->IsLoaded());
  // Tile (7, 17) is inside: 1024 pixels.
  EXPECT_TRUE(Has(log, "画像ファイル[ID:1877]を読み込みます。"));
  // Tile (6, 16) has no picture of its own and falls back to the base id.
  EXPECT_TRUE(Has(log, "画像ファイル[ID:1866]を読み込みます。"));
  EXPECT_TRUE(Has(log, "画像ファイル[ID:1700]を読み込みます。"));
  EXPECT_TRUE(map_->GetTileTexture(6, 16)->IsLoaded());
}

// Size picks the base id: 1700 for 1024 pixels, 2700 for 512 and 3700 for 256, the smallest. The
// outer ring of the 5 x 5 block starts from 512 and the inner 3 x 3 tiles from 1024, before the
// flags divide it.
TEST_F(MapTest, TileTextureSizeAndIndexRules) {
  struct Case {
    int firstX, firstZ;
    uint32_t flags;
    int tileX, tileZ;  // a tile of the block
    int id;            // the first texture it asks for
  } cases[] = {
      {0, 0, 0, 0, 0, 2700},                                       // border
      {0, 0, 0, 2, 2, 1700 + 22},                                  // inside
      {0, 0, kMapHalfTextures, 2, 2, 2722},                        // 1024 / 2
      {0, 0, kMapHalfTextures, 0, 1, 3710},                        // 512 / 2
      {0, 0, kMapQuarterTextures, 2, 2, 3722},                     // 1024 / 4
      {0, 0, kMapQuarterTextures | kMapHalfTextures, 0, 1, 3710},  // 128 raised to 256
      {0, 18, 0, 2, 20, 1700},                                     // rows from 20 on use index 0
      {0, 18, 0, 1, 19, 1700 + 191},
  };
  for (const Case& c : cases) {
    map_->Unload();
    archive_.Open();
    map_->Load(c.firstX, c.firstZ, c.flags, nullptr);
    char line[64];
    std::snprintf(line, sizeof line, "画像ファイル[ID:%4d]を読み込みます。", c.id);
    std::string log = Log();
    // The log names the id asked for whether or not the entry exists, so this test adds no tile
    // pictures.
    EXPECT_TRUE(Has(log, line)) << c.tileX << "," << c.tileZ << " flags " << c.flags;
    EXPECT_NE(map_->GetTileObject(c.tileX, c.tileZ, 0)->GetMesh(), nullptr);
  }
}

TEST_F(MapTest, BlocksReachingOffTheFieldLoadOnlyTheTilesOnIt) {
  archive_.Open();
  // The field is 10 columns by 30 rows. From column 8 two columns remain, 2 x 5 = 10 tiles; from
  // (-3, -3) only columns and rows 0 and 1 are on it, 4 tiles. In the last case, 2147483647 plus
  // an offset within the block no longer fits an int.
  struct Case {
    int firstX, firstZ, tiles;
  } cases[] = {{-1, 0, 20}, {8, 0, 10}, {0, 28, 10}, {-3, -3, 4}, {0, 31, 0}, {-2147483647, 2147483647, 0}};
  for (const Case& c : cases) {
    map_->Load(c.firstX, c.firstZ, 0, nullptr);
    int tiles = 0;
    for (int tz = 0; tz < CMap::kFieldRows; ++tz)
      for (int tx = 0; tx < CMap::kFieldColumns; ++tx) tiles += map_->GetTileObject(tx, tz, 0)->GetMesh() != nullptr;
    EXPECT_EQ(tiles, c.tiles) << c.firstX << "," << c.firstZ;
    map_->Unload();
  }
}

TEST_F(MapTest, SkyDomes) {
  archive_.Open();
  MapEnvironment env;
  env.lightDirection = {-7, -10, 7};
  map_->Load(0, 0, 0, &env);
  EXPECT_FALSE(map_->HasLowerSky());
  EXPECT_EQ(map_->GetSkyObject(0)->GetShapeMode(), 12);
  EXPECT_EQ(map_->GetSkyObject(0)->GetScale().y, 1990.0f);
  // The dome turns about y by minus the light's heading, atan2(z, x). For x -7 and z 7 the heading
  // is 135 degrees, so the rotation is about -2.356 radians.
  EXPECT_FLOAT_EQ(map_->GetSkyObject(0)->GetRotation().y, -std::atan2(7.0f, -7.0f));
  EXPECT_NE(map_->GetTileObject(0, 0, 0)->GetMesh(), nullptr);

  // A lower sky: two half domes, the lower one upside down, and no ground.
  map_->Unload();
  env.lowerSky = 1;
  // With x and z both 0 the light has no heading, which is the special case checked below.
  env.lightDirection = {0, -10, 0};
  map_->Load(0, 0, 0, &env);
  EXPECT_TRUE(map_->HasLowerSky());
  EXPECT_EQ(map_->GetSkyObject(0)->GetShapeMode(), 13);
  EXPECT_EQ(map_->GetSkyObject(1)->GetShapeMode(), 13);
  EXPECT_FLOAT_EQ(map_->GetSkyObject(1)->GetRotation().z, 3.1415927f);
  EXPECT_EQ(map_->GetSkyObject(0)->GetRotation().y, 0.0f) << "a vertical light does not turn the dome";
  EXPECT_EQ(map_->GetTileObject(0, 0, 0)->GetMesh(), nullptr);
  EXPECT_TRUE(Has(Log(), "画像ファイル[ID:2051]を読み込みます。"));
}

TEST_F(MapTest, TileColourFromTheSkyInfoPicture) {
  // The first pixel of a 24-bit BMP follows 54 header bytes and ends at byte 57, so 56 bytes cut
  // off its last channel.
  archive_.Add(1051, "info1.bmp", std::vector<uint8_t>(56, 0x11));  // one byte short of the pixel
  archive_.Open();
  MapEnvironment env;
  env.kind = 1;
  map_->Load(0, 0, 0, &env);
  EXPECT_EQ(map_->GetTileColour(), 0xFF336699u);
  // SetTileColour returns the colour it replaces. The new one is stored without the 0xFF alpha
  // that the picture's colour carries.
  EXPECT_EQ(map_->SetTileColour(1, 2, 3), 0xFF336699u);
  EXPECT_EQ(map_->GetTileColour(), 0x010203u);

  // Kinds 0 and 7 tint the tile colour and the dome with the light colour.
  map_->Unload();
  env.kind = 7;
  env.lightColour = 0x80FF00;
  map_->Load(0, 0, 0, &env);
  // Each channel is multiplied by the light's and divided by 255, rounding down: red 51 x 128 /
  // 255 = 25, green stays 0x66 and blue becomes 0. The result, 0x196600, has no alpha.
  EXPECT_EQ(map_->GetTileColour(), (0x33u * 0x80 / 255 << 16) | (0x66u << 8) | 0u);
  EXPECT_EQ(map_->GetSkyObject(0)->GetColor(nullptr, nullptr, nullptr, nullptr) & 0xFFFFFF, 0x80FF00u);
  EXPECT_EQ(map_->ApplyColour(1, 2, 3), 0);
  EXPECT_EQ(map_->GetSkyObject(0)->GetColor(nullptr, nullptr, nullptr, nullptr), 0xFF010203u);

  // An info entry too short for its first pixel, or none at all, gives 0.
  for (int sky : {1, 2, 70000, -2147483647}) {
    map_->Unload();
    env.kind = 1;
    env.upperSky = sky;
    map_->Load(0, 0, 0, &env);
    EXPECT_EQ(map_->GetTileColour(), 0u) << sky;
  }
}

TEST_F(MapTest, EditorMapTakesSlotsInFileOrderAndSavesInKindOrder) {
  archive_.Kind(2, 10, 40);
  archive_.Kind(5, 10, 40);
  // Kind 161 is out of range and takes no slot, so the fourth record lands in slot 2. Its position
  // off the field does not matter, since objects are not sorted into cells outside tile mode.
  std::vector<MapFileRecord> records = {Record(5, {100, 0, -100}), Record(2, {200, 3, -200}, {0.5f, 0, 0}),
                                        Record(161, {0, 0, 0}), Record(5, {9000, 7, 9000}, {0, 1, 0}, {2, 3, 4})};
  archive_.MapDat(records);
  archive_.Open();
  // Nothing is loaded yet, and an empty map gives -1, apart from the 0 of a refused or failed
  // save.
  EXPECT_EQ(map_->SaveMapFile(), -1);
  EXPECT_TRUE(Has(Log(), "空セーブはできません。"));
  map_->LoadTiles(0, 0, 0, 0, 0);
  map_->Load(0, 0, 0, nullptr);
  ASSERT_EQ(map_->GetObjectCount(), 3) << "the kind outside 0..159 is skipped";
  EXPECT_EQ(map_->GetObjectSlot(0)->userId, 5);
  EXPECT_EQ(map_->GetObjectSlot(1)->userId, 2);
  EXPECT_EQ(map_->GetObjectSlot(2)->GetPosition().x, 9000.0f);
  EXPECT_EQ(map_->GetObjectSlot(0)->GetPosition().y, 0.0f) << "only tile mode stands objects up";

  ASSERT_EQ(map_->SaveMapFile(), 1);
  std::vector<uint8_t> saved;
  ASSERT_TRUE(platform::ReadFileBytes("map.dat", saved));
  // Kind 2 comes first, then the two of kind 5 in slot order. The bytes must match exactly, so
  // position, rotation and scale have to survive loading unchanged.
  std::vector<MapFileRecord> expected = {records[1], records[0], records[3]};
  EXPECT_EQ(saved, EncodeMapFile(expected));
}

TEST_F(MapTest, SavingIsRefusedInTileModeAndFailuresAreReported) {
  archive_.Kind(2, 10, 40);
  archive_.MapDat({Record(2, {100, 0, -100})});
  archive_.Open();
  map_->LoadTiles(0, 0, 0, 0, 0);
  map_->Load(0, 0, kMapTileMode, nullptr);
  EXPECT_EQ(map_->SaveMapFile(), 0);
  EXPECT_TRUE(Has(Log(), "タイルモードではセーブできません。"));
  EXPECT_FALSE(vketest::FileExists("map.dat"));

  // Loading again without kMapTileMode lifts the refusal, so the next 0 can only come from writing
  // the file.
  map_->Load(0, 0, 0, nullptr);
  ASSERT_TRUE(platform::MakeDirectory("map.dat"));  // nothing can be put in its place
  std::string box;
  platform::SetMessageBoxHook([&](const char* text, const char*, unsigned) {
    box = text;
    return platform::kIdOk;
  });
  EXPECT_EQ(map_->SaveMapFile(), 0);
  // The hook holds a reference to box and must be removed before box goes out of scope. An ASSERT
  // between setting and clearing it could return early and leave it in place.
  platform::SetMessageBoxHook(nullptr);
  EXPECT_EQ(box, "マップファイルの書き込みオープンに失敗しました。");
  // The failed save must leave what already bears the name untouched.
  EXPECT_TRUE(platform::IsDirectory("map.dat"));
}
