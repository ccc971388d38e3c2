/*
 * Answers position questions about the map and hands out its object slots. World positions become
 * indices into two grids that start at the map's origin, height points every 50 units and cells
 * every 500, with columns growing along x and rows growing as z falls. The segment tests can use
 * the height grid as a shortcut: the grid point under a segment's end lists the nodes to try, so
 * the others are not visited.
 */
#include <algorithm>
#include <cmath>

#include "engine/archive/DataLink.h"
#include "engine/map/Map.h"
#include "engine/map/MapMath.h"

using platform::Vector3;

void CMap::SetView(float x, float y, float z, float distance) {
  viewPoint_ = {x, y, z};
  viewDistance_ = distance;
}

// A negative red takes the colour from the sky's picture, or 0 when the id, the read or the size
// fails. Otherwise the parts are added unmasked and must be 0 to 255: (1, 2, 3) becomes 0x010203
// with a top byte of 0, while a picture's colour has 0xFF there.
uint32_t CMap::SetTileColour(int32_t red, int32_t green, int32_t blue) {
  uint32_t previous = tileColour_;
  if (red >= 0) {
    tileColour_ =
        static_cast<uint32_t>(red) * 65536u + static_cast<uint32_t>(green) * 256u + static_cast<uint32_t>(blue);
    return previous;
  }
  // The first pixel of the sky's info picture, a BMP whose pixels start at byte 54.
  tileColour_ = 0;
  int32_t id = mapmath::ArchiveId(1050, environment_.upperSky);
  int32_t size = 0;
  const uint8_t* data = id > 0 ? static_cast<const uint8_t*>(g_DataLink.Read(id, &size)) : nullptr;
  if (data != nullptr) {
    // BMP pixels are stored blue, green, red, so 57 bytes is the least that holds all three.
    if (size >= 57) tileColour_ = 0xFF000000u + data[56] * 65536u + data[55] * 256u + data[54];
    g_DataLink.Free(id);
  }
  return previous;
}

int32_t CMap::ApplyColour(int32_t red, int32_t green, int32_t blue) {
  if (red < 0) {
    uint32_t c = environment_.lightColour;
    red = static_cast<int32_t>((c >> 16) & 0xFF);
    green = static_cast<int32_t>((c >> 8) & 0xFF);
    blue = static_cast<int32_t>(c & 0xFF);
  }
  skyObjects_[0].SetColor(red, green, blue, -1);
  return 0;
}

// An index in range returns that slot even when it is in use; any other index asks for the first
// unused one, null when all are taken.
CObject3D* CMap::GetObjectSlot(int32_t index) {
  if (!objects_) return nullptr;
  if (index < 0 || index >= kSlots) {
    index = 0;
    while (index < kSlots && InUse(objects_[index])) ++index;
    if (index == kSlots) return nullptr;
  }
  // A high-water mark that is not lowered here: slot 7 makes it at least 8. HitTestSegment scans
  // below it, so it must skip the unused slots in between.
  objectCount_ = std::max(objectCount_, index + 1);
  return &objects_[index];
}

void CMap::GetExtent(int32_t* originX, int32_t* originZ) const {
  if (originX) *originX = originX_;
  if (originZ) *originZ = originZ_;
}

Vector3 CMap::GetCentre(Vector3* out, Vector3* out2) const {
  Vector3 c{originX_ + 2500.0f, 0.0f, originZ_ - 2500.0f};
  if (out) *out = c;
  if (out2) *out2 = c;
  return c;
}

// Measured from the centre on each axis: an x distance of 1400 still gives 0, 1500 gives 1 and
// 1701 gives -1.
int32_t CMap::CheckInside(float x, float y, float z) const {
  Vector3 c = GetCentre(nullptr);
  float dx = std::fabs(x - c.x), dy = std::fabs(y - c.y), dz = std::fabs(z - c.z);
  if (dx > 1700 || dy > 2000 || dz > 1700) return -1;
  if (dx > 1400 || dy > 1700 || dz > 1400) return 1;
  return 0;
}

const CMap::HeightPoint* CMap::GetHeightPoint(int32_t row, int32_t column) const {
  if (row < 0 || row >= kGrid || column < 0 || column >= kGrid) return nullptr;
  return &heights_[row * kGrid + column];
}

namespace {

// The grid point of (x, z) relative to the origin; rows run south, so a grid row is the
// negated row of 50 units. Row and column are checked on their own: a column past 99 must not
// wrap into the next row.
bool GridCell(int64_t dx, int64_t dz, int32_t* row, int32_t* column) {
  // A dx of 120 and a dz of -260 give column 2, row 5. Division truncates towards zero, so up to
  // 49 units west or north of the origin still count as column or row 0.
  int64_t c = dx / 50, r = -(dz / 50);
  if (c < 0 || c >= CMap::kGrid || r < 0 || r >= CMap::kGrid) return false;
  *row = static_cast<int32_t>(r);
  *column = static_cast<int32_t>(c);
  return true;
}

}  // namespace

float CMap::GetHeight(int32_t x, int32_t z) const {
  int32_t row, column;
  if (!GridCell(int64_t{x} - originX_, int64_t{z} - originZ_, &row, &column)) return 0.0f;
  return heights_[row * kGrid + column].top;
}

CMap::HeightPoint* CMap::PointAt(float x, float z) {
  if (std::isnan(x) || std::isnan(z)) return nullptr;
  int32_t row, column;
  if (!GridCell(int64_t{mapmath::Truncate(x)} - originX_, int64_t{mapmath::Truncate(z)} - originZ_, &row, &column))
    return nullptr;
  return &heights_[row * kGrid + column];
}

// Calls inside the cells are counted even when they return -1, which they do once the count
// reaches kSlotsPerCell; 0 means outside. With the origin at (0, 0), the point (1200, -700) is
// column 2, row 1.
int32_t CMap::CountInCell(int32_t x, int32_t z) {
  int64_t column = (int64_t{x} - originX_) / 500, row = (int64_t{originZ_} - z) / 500;
  if (column < 0 || column >= kCells || row < 0 || row >= kCells) return 0;
  int32_t& count = cellCounts_[row][column];
  if (count < INT32_MAX) ++count;
  return count >= kSlotsPerCell ? -1 : count;
}

int32_t CMap::GetCellCount(int32_t column, int32_t row) const {
  return column < 0 || column >= kCells || row < 0 || row >= kCells ? 0 : cellCounts_[row][column];
}

namespace {

// Measured in x and z like the grid's reference lists, so that a tall object is found at its
// base and its top as well as at its middle.
float HorizontalDistance(const Vector3& a, float x, float z) {
  float dx = a.x - x, dz = a.z - z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// The first node that reports a hit ends the search, so the point need not be the nearest one on
// the map. The height-grid option replaces the full scan and ignores the two skip options.
int32_t CMap::HitTestSegment(Vector3* point, Vector3* normal, float sx, float sy, float sz, float ex, float ey,
                             float ez, int32_t options) {
  const int32_t backFace = options & kMapHitBackFace ? 1 : 0;
  if (options & kMapHitHeightGrid) {
    HeightPoint* p = PointAt(ex, ez);
    // With a top of 30, an end at height 40 is still tested and one at 41 is not.
    if (p == nullptr || p->top < ey - 10.0f) return 0;
    for (int32_t i = 0; i < p->count; ++i) {
      CObject3D* node = p->references[i];
      if (HorizontalDistance(node->GetWorldPosition(), ex, ez) > node->GetRadius() + 10.0f) continue;
      if (node->HitTestSegment(point, normal, sx, sy, sz, ex, ey, ez, backFace)) return 1;
    }
    return 0;
  }
  if (!(options & kMapHitSkipObjects) && objects_) {
    for (int32_t i = 0; i < objectCount_; ++i)
      if (InUse(objects_[i]) && objects_[i].HitTestSegment(point, normal, sx, sy, sz, ex, ey, ez, backFace)) return 1;
  }
  if (!(options & kMapHitSkipTiles)) {
    for (CObject3D& node : tileObjects_)
      if (InUse(node) && node.HitTestSegment(point, normal, sx, sy, sz, ex, ey, ez, backFace)) return 1;
  }
  return 0;
}

// The first segment's end alone picks the grid point and the nodes for the whole list, so the
// other segments should lie close to it.
int32_t CMap::HitTestSegmentObjects(Vector3* point, Vector3* normal, const Vector3* const* segments) {
  if (segments == nullptr || segments[0] == nullptr || segments[1] == nullptr) return -1;
  const Vector3 end = *segments[1];
  HeightPoint* p = PointAt(end.x, end.z);
  if (p == nullptr || end.y - 10.0f > p->top || p->count == 0) return -1;
  for (int32_t i = 0; i < p->count; ++i) {
    CObject3D* node = p->references[i];
    if (HorizontalDistance(node->GetWorldPosition(), end.x, end.z) > node->GetRadius() + 10.0f) continue;
    int32_t hit = node->HitTestSegmentList(point, normal, segments);
    if (hit >= 0) return hit;
  }
  return -1;
}
