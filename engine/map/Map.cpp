/*
 * Loads, indexes, saves and frees the terrain. LoadTiles brings in the meshes and textures of the
 * object kinds; Load then builds ground and sky, reads the map records and turns them into nodes
 * that point at their kind's mesh. In tile mode LoadTiles has to come first, because an upright
 * object's height is read from that mesh at placement. A slot counts as used while its node has a
 * mesh, and the height grid holds plain pointers into slots and ground quarters, so it is cleared
 * whenever they are.
 */
#include "engine/map/Map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/archive/DataLink.h"
#include "engine/log/LogSystem.h"
#include "engine/map/MapMath.h"
#include "platform/math/DetMath.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"

using platform::Vector3;

CMap g_Map;

namespace {

constexpr const char* kMapEntryName = "../map.dat";
constexpr uint32_t kTexNoKey = 0x2;

}  // namespace

// new leaves the plain fields of HeightPoint uninitialised, so the grid is cleared before anything
// can read it.
CMap::CMap() : objects_(new CObject3D[kSlots]), heights_(new HeightPoint[kGrid * kGrid]) { ClearHeightGrid(); }

CMap::~CMap() = default;

// Numbers the field row by row: tile (3, 2) is 3 + 10 * 2 = 23. Off the field the result is -1, to
// be tested before indexing.
int32_t CMap::TileIndex(int32_t tileX, int32_t tileZ) {
  if (tileX < 0 || tileX >= kFieldColumns || tileZ < 0 || tileZ >= kFieldRows) return -1;
  return tileX + kFieldColumns * tileZ;
}

CObject3D* CMap::GetTileObject(int32_t tileX, int32_t tileZ, int32_t quarter) {
  int32_t t = TileIndex(tileX, tileZ);
  return t < 0 || quarter < 0 || quarter > 3 ? nullptr : &tileObjects_[t * 4 + quarter];
}

CTexture* CMap::GetTileTexture(int32_t tileX, int32_t tileZ) {
  int32_t t = TileIndex(tileX, tileZ);
  return t < 0 ? nullptr : &tileTextures_[t];
}

int32_t CMap::OpenMapFile(std::vector<MapFileRecord>& out) {
  out.clear();
  int32_t id = g_DataLink.FindByName(kMapEntryName);
  int32_t size = 0;
  const void* data = id >= 0 ? g_DataLink.Read(id, &size) : nullptr;
  if (data == nullptr) {
    g_Log.Printf(10, "\"%s\"が読み込みオープンできません。\n", "map.dat");
    return 0;
  }
  MapFileParse info;
  // The records are copied into out, so the archive's buffer can be freed straight after. A
  // negative size is raised to 0 first, since the cast to size_t would make it huge.
  bool ok = ParseMapFile(static_cast<const uint8_t*>(data), static_cast<size_t>(std::max(size, 0)), out, &info);
  g_DataLink.Free(id);
  if (!ok) {
    g_Log.Printf(10, "\"%s\"が読み込みオープンできません。\n", "map.dat");
    return 0;
  }
  if (info.available != info.declared || info.dropped > 0)
    g_Log.Printf(10, "map.dat: %d件のうち%d件を読み込みました。\n", info.declared, info.available - info.dropped);
  return 1;
}

// The map file is read before anything is released, so a failed read returns 0 with the previous
// kinds still loaded.
int32_t CMap::LoadTiles(int32_t firstX, int32_t firstZ, int32_t lastX, int32_t lastZ, uint32_t flags) {
  bool needed[kKinds] = {};
  if (lastX == 0 && lastZ == 0) {
    std::fill(std::begin(needed), std::end(needed), true);
  } else {
    std::vector<MapFileRecord> records;
    if (!OpenMapFile(records)) return 0;
    for (const MapFileRecord& rec : records) {
      if (rec.kind < 0 || rec.kind >= kKinds) continue;
      int32_t tx = mapmath::Truncate(rec.position.x / 1000.0f);
      int32_t tz = mapmath::Truncate(rec.position.z / -1000.0f);
      if (tx >= firstX && tx <= lastX && tz >= firstZ && tz <= lastZ) needed[rec.kind] = true;
    }
  }
  environmentTexture_.Release();
  environmentTexture_.Load(&g_DataLink, "env.bmp", 0, 0x10002);
  uint32_t textureFlags = (flags & kMapQuarterTextures) && !(flags & kMapHalfTextures) ? 0x402002 : 0x400002;
  // Every kind is released, needed or not, so kinds of an earlier call do not linger. Kind 5 uses
  // mesh 105 and texture 405, or 605 with the high flag.
  for (int32_t k = 0; k < kKinds; ++k) {
    kindMeshes_[k].Release();
    kindTextures_[k].Release();
    if (!needed[k]) continue;
    kindMeshes_[k].Load(&g_DataLink, nullptr, 100 + k, kMeshNoTextures);
    if (flags & kMapTileMode) continue;
    int32_t id = (flags & kMapHighKindTextures ? 600 : 400) + k;
    if (kindTextures_[k].Load(&g_DataLink, nullptr, id, textureFlags)) kindMeshes_[k].SetTexture(0, &kindTextures_[k]);
  }
  kindsLoaded_ = static_cast<uint8_t>(flags | 0x40000000u);
  kindsPresent_ = true;
  return 1;
}

int32_t CMap::FreeTiles() {
  for (int32_t k = 0; k < kKinds; ++k) {
    kindMeshes_[k].Release();
    kindTextures_[k].Release();
  }
  environmentTexture_.Release();
  bool was = kindsPresent_;
  kindsPresent_ = false;
  kindsLoaded_ = 0;
  return was ? 1 : 0;
}

void CMap::ResetSlots() {
  // Every slot placed or handed out lies below the count.
  for (int32_t i = 0; i < objectCount_; ++i) objects_[i].Reset();
  objectCount_ = 0;
  std::memset(cellCounts_, 0, sizeof(cellCounts_));
}

void CMap::ClearHeightGrid() {
  for (int32_t i = 0; i < kGrid * kGrid; ++i) {
    heights_[i].count = 0;
    heights_[i].top = 0;
    std::fill(std::begin(heights_[i].references), std::end(heights_[i].references), nullptr);
  }
}

void CMap::ReleaseGroundMeshes() {
  for (int32_t tile : groundTiles_)
    for (int32_t q = 0; q < 4; ++q) tileMeshes_[tile * 4 + q].Release();
  groundTiles_.clear();
}

void CMap::FreeObjects() {
  for (CObject3D& node : tileObjects_) node.Reset();
  ReleaseGroundMeshes();
  for (CTexture& texture : tileTextures_) texture.Release();
  for (CObject3D& node : skyObjects_) node.Reset();
  for (CTexture& texture : skyTextures_) texture.Release();
  hasLowerSky_ = false;
  ResetSlots();
  ClearHeightGrid();
  loaded_ = 0;
}

void CMap::Unload() {
  FreeTiles();
  FreeObjects();
}

// The origin is the corner of the first tile, (3000, -2000) for tile (3, 2), multiplied in 64 bits
// and clamped so that extreme arguments cannot overflow. A null environment means the defaults,
// whose negative lowerSky gets the ground built.
Vector3 CMap::Load(int32_t firstX, int32_t firstZ, uint32_t flags, const MapEnvironment* environment) {
  environment_ = environment ? *environment : MapEnvironment{};
  environmentKind_ = environment_.kind;
  originX_ = mapmath::ClampInt(int64_t{firstX} * 1000);
  originZ_ = mapmath::ClampInt(-int64_t{firstZ} * 1000);
  tileMode_ = static_cast<int32_t>(flags & kMapTileMode);

  // A second load replaces the map: nothing of the previous one stays indexed.
  for (CObject3D& node : tileObjects_) node.Reset();
  ReleaseGroundMeshes();
  for (CTexture& texture : tileTextures_) texture.Release();
  if (environment_.lowerSky < 0) LoadGround(firstX, firstZ, flags);
  if (!(flags & kMapFlatGround)) LoadSky(flags);

  if (!objects_) objects_.reset(new CObject3D[kSlots]);
  // PlaceObjects searches for free slots and only raises objectCount_ in tile mode, so both must
  // start empty.
  ResetSlots();
  std::vector<MapFileRecord> records;
  OpenMapFile(records);
  PlaceObjects(records);

  // Clearing comes first because BuildHeightGrid only ever raises top; building comes last because
  // it reads the placed objects and ground.
  ClearHeightGrid();
  if (tileMode_ && !(flags & kMapNoHeightGrid)) BuildHeightGrid();
  loaded_ = 1;
  return {static_cast<float>((2 * int64_t{firstX} + 4) * 500), 0.0f,
          static_cast<float>(-(2 * int64_t{firstZ} + 4) * 500)};
}

void CMap::LoadGround(int32_t firstX, int32_t firstZ, uint32_t flags) {
  CTexture* flat = nullptr;
  if (flags & kMapFlatGround) {
    flat = &tileTextures_[0];
    flat->Load(&g_DataLink, "flat.bmp", 0, kTexNoKey);
  }
  for (int32_t dz = 0; dz < kBlockTiles; ++dz) {
    for (int32_t dx = 0; dx < kBlockTiles; ++dx) {
      int64_t tx64 = int64_t{firstX} + dx, tz64 = int64_t{firstZ} + dz;
      // Only the tiles of the block that lie on the field exist.
      if (tx64 < 0 || tx64 >= kFieldColumns || tz64 < 0 || tz64 >= kFieldRows) continue;
      int32_t tx = static_cast<int32_t>(tx64), tz = static_cast<int32_t>(tz64);
      int32_t tile = TileIndex(tx, tz);
      CTexture* texture = flat;
      if (texture == nullptr) {
        // The outer ring gets 512 and the inner 3 x 3 tiles 1024, before the flags shrink them. A
        // quartered border tile would be 128 and is held at 256, so the quarter flag puts all
        // tiles in the 3700 range.
        bool border = dx == 0 || dx == kBlockTiles - 1 || dz == 0 || dz == kBlockTiles - 1;
        int32_t size = border ? 512 : 1024;
        if (flags & kMapQuarterTextures)
          size /= 4;
        else if (flags & kMapHalfTextures)
          size /= 2;
        size = std::max(size, 256);
        int32_t base = size == 256 ? 3700 : size == 512 ? 2700 : 1700;
        // Inner tile (3, 2) without size flags is 1700 + 23 = 1723. Rows from 20 on use the
        // range's first texture, which is also tried when a tile's own fails to load.
        int32_t index = tx < 10 && tz < 20 ? tx + 10 * tz : 0;
        texture = &tileTextures_[tile];
        if (!texture->Load(&g_DataLink, nullptr, base + index, kTexNoKey))
          texture->Load(&g_DataLink, nullptr, base, kTexNoKey);
      }
      groundTiles_.push_back(tile);
      for (int32_t q = 0; q < 4; ++q) {
        CMesh& mesh = tileMeshes_[tile * 4 + q];
        CObject3D& node = tileObjects_[tile * 4 + q];
        mesh.Load(&g_DataLink, nullptr, 1000 + q, kMeshNoTextures);
        mesh.SetTexture(0, texture);
        node.SetMesh(&mesh);
        // All four quarters sit at the tile's centre, (3500, 0, -2500) for tile (3, 2);
        // BuildHeightGrid adds each quarter's offset itself.
        node.SetPosition(tx * 1000.0f + 500.0f, 0.0f, -tz * 1000.0f - 500.0f);
      }
    }
  }
}

void CMap::LoadSky(uint32_t flags) {
  for (CObject3D& node : skyObjects_) node.Reset();
  for (CTexture& texture : skyTextures_) texture.Release();
  int32_t upperId = mapmath::ArchiveId(2050, environment_.upperSky);
  if (upperId > 0) skyTextures_[0].Load(&g_DataLink, nullptr, upperId, flags & kMapQuarterTextures ? 0x2000 : 0);
  hasLowerSky_ = environment_.lowerSky >= 0;
  if (hasLowerSky_) {
    int32_t lowerId = mapmath::ArchiveId(2050, environment_.lowerSky);
    if (lowerId > 0) skyTextures_[1].Load(&g_DataLink, nullptr, lowerId, flags & kMapQuarterTextures ? 0x2000 : 0);
  }
  SetTileColour(-1, 0, 0);
  CObject3D& upper = skyObjects_[0];
  CObject3D& lower = skyObjects_[1];
  if (!hasLowerSky_) {
    upper.SetSpriteShape(&skyTextures_[0], 12);
  } else {
    upper.SetSpriteShape(&skyTextures_[0], 13);
    lower.SetSpriteShape(&skyTextures_[1], 13);
    lower.SetRotation(0.0f, 0.0f, 3.1415927f);
    lower.SetScale(1990.0f, 1990.0f, 1990.0f);
  }
  upper.SetScale(1990.0f, 1990.0f, 1990.0f);
  const Vector3& light = environment_.lightDirection;
  // A light that is almost vertical has no usable heading, so the dome is then not turned towards
  // it.
  if (std::sqrt(light.x * light.x + light.z * light.z) > 0.01f)
    upper.SetRotation(0.0f, -platform::det::Atan2(-light.x, -light.z), 0.0f);
  if (environment_.kind == 0 || environment_.kind == 7) {
    ApplyColour(-1, 0, 0);
    uint32_t c = tileColour_, l = environment_.lightColour;
    // Channels multiply as fractions of 255: 128 with 128 gives 16384 / 255 = 64, and a light
    // channel of 255 changes nothing.
    uint32_t r = ((c >> 16) & 0xFF) * ((l >> 16) & 0xFF) / 255;
    uint32_t g = ((c >> 8) & 0xFF) * ((l >> 8) & 0xFF) / 255;
    uint32_t b = (c & 0xFF) * (l & 0xFF) / 255;
    tileColour_ = (r << 16) | (g << 8) | b;
  }
}

// userId carries the kind for DrawObject and SaveMapFile. With stand set, an object without x or z
// rotation is raised by half its scaled height and pivots at half its unscaled height: y 10, scale
// 2 and top 30 give y 40 and pivot 15. Others keep the recorded position.
void CMap::PlaceObject(CObject3D& node, const MapFileRecord& rec, bool stand) {
  CMesh& mesh = kindMeshes_[rec.kind];
  node.userId = rec.kind;
  node.SetMesh(&mesh);
  node.SetRotation(rec.rotation.x, rec.rotation.y, rec.rotation.z);
  node.SetScale(rec.scale.x, rec.scale.y, rec.scale.z);
  if (stand && rec.rotation.x == 0.0f && rec.rotation.z == 0.0f) {
    float top = mesh.GetBoundingBox(nullptr, nullptr).y;
    node.SetPosition(rec.position.x, rec.position.y + rec.scale.y * top / 2.0f, rec.position.z);
    node.SetPivot(0.0f, top / 2.0f, 0.0f);
  } else {
    node.SetPosition(rec.position.x, rec.position.y, rec.position.z);
  }
}

// Outside tile mode the slots fill in file order without gaps. In tile mode a slot's index encodes
// its cell, and Draw and BuildHeightGrid find objects by the same arithmetic, so the layout must
// match in all three.
void CMap::PlaceObjects(const std::vector<MapFileRecord>& records) {
  int32_t highest = 0;
  int32_t next = 0;
  for (const MapFileRecord& rec : records) {
    if (rec.kind < 0 || rec.kind >= kKinds) continue;
    int32_t x = mapmath::Truncate(rec.position.x), z = mapmath::Truncate(rec.position.z);
    if (!tileMode_) {
      if (next >= kSlots) break;
      PlaceObject(objects_[next], rec, false);
      objectCount_ = ++next;
      CountInCell(x, z);
      continue;
    }
    // With origin (3000, -2000), an object at (3500, -2500) gets column 7 - 6 = 1 and row -4 + 5 =
    // 1, so its cell's slots start at (1 * 10 + 1) * 128 = 1408.
    int32_t column = mapmath::Truncate(rec.position.x / 500.0f) - originX_ / 500;
    int32_t row = originZ_ / 500 - mapmath::Truncate(rec.position.z / 500.0f);
    if (column < 0 || column >= kCells || row < 0 || row >= kCells) continue;
    int32_t base = (row * kCells + column) * kSlotsPerCell;
    int32_t offset = 0;
    while (offset < kSlotsPerCell && InUse(objects_[base + offset])) ++offset;
    if (offset == kSlotsPerCell) {
      // The cell's slots are all taken: the object would land in the next cell's.
      g_Log.Printf(999, "ビル管理タイルがオーバーフローしました。[(%d-%d).(%d-%d):%d]\n", column, row, x,
                   mapmath::ClampInt(-int64_t{z}), offset);
      continue;
    }
    if (CountInCell(x, z) < 0)
      g_Log.Printf(999, "ビル管理タイルがオーバーフローしました。[(%d-%d).(%d-%d):%d]\n", column, row, x,
                   mapmath::ClampInt(-int64_t{z}), offset);
    else
      highest = std::max(highest, offset);
    PlaceObject(objects_[base + offset], rec, true);
    // In tile mode this is the highest used slot plus one, not a number of objects: a single
    // object in slot 1408 makes it 1409. Loops over the slots therefore test InUse.
    objectCount_ = std::max(objectCount_, base + offset + 1);
  }
  if (tileMode_) g_Log.Printf(10, "\nビル管理タイル[%d]\n\n", highest);
}

void CMap::BuildHeightGrid() {
  for (int32_t r = 0; r < kGrid; ++r) {
    for (int32_t c = 0; c < kGrid; ++c) {
      HeightPoint& point = heights_[r * kGrid + c];
      const float px = originX_ + 50.0f * c + 25.0f, pz = originZ_ - 50.0f * r - 25.0f;
      int32_t found = 0;
      // found counts on past the array's end so the log can give the full number, while count is
      // capped. Objects are added before ground, so ground quarters are the first to be lost.
      auto add = [&](CObject3D* node) {
        if (found < kMaxReferences) point.references[found] = node;
        ++found;
      };
      for (int32_t row = 0; row < kCells; ++row) {
        for (int32_t column = 0; column < kCells; ++column) {
          float cx = originX_ + 500.0f * column + 250.0f, cz = originZ_ - 500.0f * row - 250.0f;
          if (mapmath::Distance2D(cx, cz, px, pz) > 500.0f) continue;
          CObject3D* cell = &objects_[(row * kCells + column) * kSlotsPerCell];
          for (int32_t s = 0; s < kSlotsPerCell; ++s) {
            CObject3D& node = cell[s];
            if (!InUse(node)) continue;
            Vector3 pos = node.GetWorldPosition();
            if (mapmath::Distance2D(pos.x, pos.z, px, pz) > node.GetRadius() + 50.0f) continue;
            add(&node);
            point.top = std::max(point.top, pos.y + node.GetBoundingBox(nullptr, nullptr).y);
          }
        }
      }
      for (int32_t t = 0; t < kTilePositions; ++t) {
        CObject3D* quarters = &tileObjects_[t * 4];
        if (!InUse(quarters[0])) continue;
        Vector3 first = quarters[0].GetPosition();
        // A quarter's centre is about 354 units from the tile's, and 354 + 400 is under 800, so
        // this quick test drops no quarter that would pass the one below.
        if (mapmath::Distance2D(first.x, first.z, px, pz) > 800.0f) continue;
        for (int32_t q = 0; q < 4; ++q) {
          if (!InUse(quarters[q])) continue;
          Vector3 pos = quarters[q].GetPosition();
          // Even quarters lie towards smaller x and the first two towards larger z: quarter 3 of a
          // tile at (3500, -2500) is centred on (3750, -2750).
          float qx = pos.x + (q % 2 == 0 ? -250.0f : 250.0f), qz = pos.z + (q < 2 ? 250.0f : -250.0f);
          if (mapmath::Distance2D(qx, qz, px, pz) <= 400.0f) add(&quarters[q]);
        }
      }
      point.count = std::min(found, kMaxReferences);
      if (found >= kMaxReferences)
        g_Log.Printf(999, "コリジョンデータベースがオーバーフローしました。[%d-%d:%d]\n", originX_ + 50 * c,
                     originZ_ + 50 * r, found);
    }
  }
  SpreadHeights(heights_.get());
}

// A top of 130 lifts its neighbours to 130 / 1.3 = 100 and points two away to 130 / 2.3 = 56.5.
// Later points pass on heights already raised, so the next column's point then lifts the one after
// it to 100 / 1.3 = 76.9, and slopes run on towards higher rows and columns.
void CMap::SpreadHeights(HeightPoint* grid) {
  for (int32_t r = 0; r < kGrid; ++r) {
    for (int32_t c = 0; c < kGrid; ++c) {
      const float h = grid[r * kGrid + c].top;
      for (int32_t dr = -2; dr <= 2; ++dr) {
        for (int32_t dc = -2; dc <= 2; ++dc) {
          int32_t rr = r + dr, cc = c + dc;
          if ((dr == 0 && dc == 0) || rr < 0 || rr >= kGrid || cc < 0 || cc >= kGrid) continue;
          float d = static_cast<float>(std::max(std::abs(dr), std::abs(dc)));
          float& top = grid[rr * kGrid + cc].top;
          top = std::max(top, h / (d + 0.3f));
        }
      }
    }
  }
}

// Tile mode is refused because its slots hold only the block's objects, some at positions
// PlaceObject has raised; saving them would lose the rest of the map.
int32_t CMap::SaveMapFile() {
  if (!loaded_) {
    g_Log.Printf(10, "空セーブはできません。\n");
    return -1;
  }
  if (tileMode_) {
    g_Log.Printf(10, "タイルモードではセーブできません。\n");
    return 0;
  }
  std::vector<MapFileRecord> records;
  // Records come out grouped by kind, in slot order within a kind, so a reload can put an object
  // in a different slot.
  for (int32_t k = 0; k < kKinds; ++k) {
    for (int32_t i = 0; i < objectCount_; ++i) {
      const CObject3D& node = objects_[i];
      if (!InUse(node) || node.userId != k) continue;
      records.push_back({k, node.GetWorldPosition(), node.GetScale(), node.GetRotation()});
    }
  }
  std::vector<uint8_t> image = EncodeMapFile(records);
  // Written beside the old file and renamed over it, so a failed write keeps the old map.
  if (!platform::WriteFileReplacing(platform::MapPath("map.dat"), image.data(), image.size())) {
    platform::ShowMessageBox("マップファイルの書き込みオープンに失敗しました。", "", platform::kMbOk);
    return 0;
  }
  return 1;
}
