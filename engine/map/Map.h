#pragma once
// The terrain: a 5 x 5 block of ground tiles cut out of the 10 x 30 tile field, one or two sky
// domes, and the map objects placed from "map.dat". In tile mode the objects are bucketed into
// 10 x 10 cells of 500 units and a 100 x 100 grid of 50-unit points records the highest object
// top near each point and the objects and tile quarters that reach it; the queries and the hit
// tests read those indexes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "engine/map/MapFile.h"
#include "platform/math/Math.h"

// The environment of a mission as the map takes it over.
struct MapEnvironment {
  int32_t kind = 0;       // 0 and 7 tint the sky and the tile colour with the light; 6 special light
  int32_t upperSky = 0;   // archive id 2050 + value
  int32_t lowerSky = -1;  // archive id 2050 + value; negative: none, and the ground tiles are built
  platform::Vector3 lightDirection{-7, -10, 7};
  uint32_t lightColour = 0xFFFFFF;  // 0x00RRGGBB
  uint32_t ambient = 0x404040;
};

// Load flags.
constexpr uint32_t kMapTileMode = 0x1;
constexpr uint32_t kMapFlatGround = 0x2;
constexpr uint32_t kMapHalfTextures = 0x4;
constexpr uint32_t kMapQuarterTextures = 0x8;
constexpr uint32_t kMapHighKindTextures = 0x40;
constexpr uint32_t kMapNoHeightGrid = 0x80;

// Hit-test options.
constexpr int32_t kMapHitSkipObjects = 0x1;
constexpr int32_t kMapHitSkipTiles = 0x2;
constexpr int32_t kMapHitHeightGrid = 0x4;
constexpr int32_t kMapHitBackFace = 0x8;

class CMap {
 public:
  static constexpr int32_t kFieldColumns = 10;
  static constexpr int32_t kFieldRows = 30;
  static constexpr int32_t kTilePositions = kFieldColumns * kFieldRows;
  static constexpr int32_t kBlockTiles = 5;
  static constexpr int32_t kKinds = 160;
  static constexpr int32_t kSlots = 32768;
  static constexpr int32_t kCells = 10;
  static constexpr int32_t kSlotsPerCell = 128;
  static constexpr int32_t kGrid = 100;
  static constexpr int32_t kMaxReferences = 30;

  struct HeightPoint {
    int32_t count;
    float top;
    CObject3D* references[kMaxReferences];
  };

  CMap();
  ~CMap();
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  // Loads the meshes and textures of the kinds that have an object on the tiles given
  // (inclusive), or of every kind when the last tile is (0, 0). 1, or 0 without "map.dat".
  int32_t LoadTiles(int32_t firstX, int32_t firstZ, int32_t lastX, int32_t lastZ, uint32_t flags);
  // Builds the map of the block whose first tile is given; the block's centre.
  platform::Vector3 Load(int32_t firstX, int32_t firstZ, uint32_t flags, const MapEnvironment* environment);
  void Unload();
  // Releases the kind meshes and textures. 1, or 0 when nothing was loaded.
  int32_t FreeTiles();
  void FreeObjects();
  // The records of the archive's "map.dat". 1, or 0 (logged) when there is none.
  int32_t OpenMapFile(std::vector<MapFileRecord>& out);
  // 1 written; 0 refused in tile mode or failed; -1 nothing loaded.
  int32_t SaveMapFile();
  void Draw();

  void SetView(float x, float y, float z, float distance);
  uint32_t GetTileColour() const { return tileColour_; }
  uint32_t SetTileColour(int32_t red, int32_t green, int32_t blue);
  int32_t ApplyColour(int32_t red, int32_t green, int32_t blue);
  void SetValue(int32_t lightMode) { lightMode_ = lightMode; }
  CObject3D* GetObjectSlot(int32_t index);
  void GetExtent(int32_t* originX, int32_t* originZ) const;
  platform::Vector3 GetCentre(platform::Vector3* out, platform::Vector3* out2 = nullptr) const;
  int32_t CheckInside(float x, float y, float z) const;
  int32_t GetObjectCount() const { return objectCount_; }
  float GetHeight(int32_t x, int32_t z) const;
  int32_t CountInCell(int32_t x, int32_t z);
  int32_t HitTestSegment(platform::Vector3* point, platform::Vector3* normal, float sx, float sy, float sz, float ex,
                         float ey, float ez, int32_t options);
  int32_t HitTestSegmentObjects(platform::Vector3* point, platform::Vector3* normal,
                                const platform::Vector3* const* segments);
  // Raises every point within two rows and two columns of each point, in row-major order and
  // in place, to at least its top / (distance + 0.3).
  static void SpreadHeights(HeightPoint* grid);
  // The culling tests of Draw on a point in view space: a tile quarter of the given radius, and
  // a cell centre.
  static bool TileInView(const platform::Vector3& v, float radius, float viewDistance, float tanHalfFov);
  static bool CellInView(const platform::Vector3& v, float viewDistance, float tanHalfFov);

  // Read access for the battle, the editor and tests.
  int32_t IsLoaded() const { return loaded_; }
  int32_t IsTileMode() const { return tileMode_; }
  uint8_t GetKindsLoaded() const { return kindsLoaded_; }
  int32_t GetEnvironmentKind() const { return environmentKind_; }
  int32_t GetLightMode() const { return lightMode_; }
  const MapEnvironment& GetEnvironment() const { return environment_; }
  int32_t GetCellCount(int32_t column, int32_t row) const;
  const HeightPoint* GetHeightPoint(int32_t row, int32_t column) const;
  CObject3D* GetTileObject(int32_t tileX, int32_t tileZ, int32_t quarter);
  CTexture* GetTileTexture(int32_t tileX, int32_t tileZ);
  CMesh* GetKindMesh(int32_t kind) { return kind >= 0 && kind < kKinds ? &kindMeshes_[kind] : nullptr; }
  CObject3D* GetSkyObject(int32_t lower) { return &skyObjects_[lower ? 1 : 0]; }
  bool HasLowerSky() const { return hasLowerSky_; }

 private:
  static bool InUse(const CObject3D& node) { return node.GetMesh() != nullptr; }
  static int32_t TileIndex(int32_t tileX, int32_t tileZ);
  void LoadGround(int32_t firstX, int32_t firstZ, uint32_t flags);
  void LoadSky(uint32_t flags);
  void PlaceObjects(const std::vector<MapFileRecord>& records);
  void PlaceObject(CObject3D& node, const MapFileRecord& rec, bool stand);
  void BuildHeightGrid();
  void DrawObject(CObject3D& node);
  // The height point of a world point, or null outside the grid.
  HeightPoint* PointAt(float x, float z);
  void ResetSlots();
  void ClearHeightGrid();
  void ReleaseGroundMeshes();

  CMesh tileMeshes_[kTilePositions * 4];
  // The tiles whose meshes LoadGround loaded, the only ones that need releasing.
  std::vector<int32_t> groundTiles_;
  CTexture tileTextures_[kTilePositions];
  CObject3D tileObjects_[kTilePositions * 4];
  CMesh kindMeshes_[kKinds];
  CTexture kindTextures_[kKinds];
  CTexture environmentTexture_;
  CTexture skyTextures_[2];
  CObject3D skyObjects_[2];
  std::unique_ptr<CObject3D[]> objects_;
  uint32_t tileColour_ = 0;
  int32_t environmentKind_ = 0;
  float viewDistance_ = 0;
  platform::Vector3 viewPoint_{};
  int32_t originX_ = 0, originZ_ = 0;
  std::unique_ptr<HeightPoint[]> heights_;
  uint8_t kindsLoaded_ = 0;
  bool kindsPresent_ = false;
  uint8_t loaded_ = 0;
  int32_t objectCount_ = 0;
  int32_t tileMode_ = 0;
  int32_t cellCounts_[kCells][kCells] = {};
  MapEnvironment environment_;
  int32_t lightMode_ = 0;
  bool hasLowerSky_ = false;
};

extern CMap g_Map;
