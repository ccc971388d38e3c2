/*
 * Keeps one global table of unit placements and converts it to and from line-based text. Load
 * picks a named file or the archive's default entry, and both end in Parse, which clears the table
 * and then fills the cell chosen by the latest valid "Enemy:" line. In memory, positions include
 * the field origin and rotations are radians, while the text holds origin-relative positions and
 * degrees, so Save needs the same origin that Load was given. A cell whose unitId is 0 is free to
 * AddRecord and skipped by Save.
 */
#include "battle/data/EnemyPlacement.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/DataName.h"
#include "battle/data/PackageDefs.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/PackageHash.h"
#include "engine/log/LogSystem.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

CEnemyPlacement g_EnemyPlacement;

namespace {

constexpr int kLineSize = 1024;
constexpr float kDegToRad = 0.017453289f;
constexpr float kRadToDeg = 57.29579f;

// One line up to and including its LF (a CR stays in it). The bytes of a line longer than
// 1023 bytes beyond that length are dropped.
bool ReadPlacementLine(CTextStream& s, char* line) {
  std::memset(line, 0, kLineSize);
  int c = s.Get();
  if (c < 0) return false;
  size_t len = 0;
  for (;;) {
    // Storing stops at index 1022, so the zero from the memset at index 1023 still ends the text.
    if (len < kLineSize - 1) line[len++] = static_cast<char>(c);
    if (c == '\n') break;
    c = s.Get();
    if (c < 0) break;
  }
  return true;
}

bool Finite3(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

bool ValidCell(int32_t group, int32_t slot) {
  return group >= 0 && group < kPlacementGroups && slot >= 0 && slot < kPlacementSlots;
}

// Into 0 <= a < 360. Far-off values are first reduced at once, so the steps stay few.
float NormalizeDegrees(float a) {
  // Near 1e10 neighbouring floats lie 1024 apart, so subtracting 360 would change nothing and the
  // loop would never end. The second loop must follow the first: a tiny negative value plus 360
  // rounds to exactly 360 and becomes 0 there.
  if (std::fabs(a) > 1.0e6f) a = std::fmod(a, 360.0f);
  while (a < 0.0f) a += 360.0f;
  while (a >= 360.0f) a -= 360.0f;
  return a;
}

// The default placement's bytes, held by the archive. They are parsed where they lie: no
// temp file is written for them.
bool DefaultPlacement(const void** data, size_t* size) {
  int32_t raw = 0;
  void* bytes = g_DataLink.ReadByName(kDefaultPlacementEntry, &raw, 0);
  if (!bytes || raw < 0) return false;
  *data = bytes;
  *size = static_cast<size_t>(raw);
  return true;
}

}  // namespace

void CEnemyPlacement::Clear() {
  std::memset(records_, 0, sizeof records_);
  loaded_ = 0;
}

int32_t CEnemyPlacement::Load(const char* path, int32_t originX, int32_t originZ) {
  if (!path) {
    const void* data = nullptr;
    size_t size = 0;
    if (!DefaultPlacement(&data, &size)) {
      Clear();
      g_Log.Printf(999, "\"%s\"が読み込みオープンできません。\n", kDefaultPlacementEntry);
      // The empty table counts as loaded, so GetRecord does not try the default again on each
      // call.
      loaded_ = 1;
      return -1;
    }
    return LoadFromMemory(data, size, kDefaultPlacementEntry, originX, originZ);
  }
  CTextStream stream;
  if (!AcceptDataName(path) || !stream.Open(path)) {
    Clear();
    g_Log.Printf(999, "\"%s\"が読み込みオープンできません。\n", path);
    loaded_ = 1;
    return -1;
  }
  return Parse(stream, path, originX, originZ);
}

int32_t CEnemyPlacement::LoadFromMemory(const void* data, size_t size, const char* name, int32_t originX,
                                        int32_t originZ) {
  CTextStream stream(data, size);
  return Parse(stream, name, originX, originZ);
}

int32_t CEnemyPlacement::Parse(CTextStream& stream, const char* name, int32_t originX, int32_t originZ) {
  Clear();
  PlacementRecord* current = nullptr;  // record lines before the first valid "Enemy:" are dropped
  char line[kLineSize];
  while (ReadPlacementLine(stream, line)) {
    if (std::strncmp(line, "end", 3) == 0) break;
    auto is = [&](const char* key) { return std::strncmp(line, key, std::strlen(key)) == 0; };
    if (is("Enemy")) {
      int32_t group, slot;
      // Dropped before the numbers are read, so the lines under a bad "Enemy" line are skipped
      // instead of overwriting the previous record.
      current = nullptr;
      if (std::sscanf(line, "Enemy: %d %d", &group, &slot) == 2) {
        if (ValidCell(group, slot))
          current = &records_[group][slot];
        else
          g_Log.Printf(999, "Enemy: %d %d は配置表の範囲外のため無視します。\n", group, slot);
      }
    }
    if (!current) continue;
    PlacementRecord& r = *current;
    if (is("model_id:")) {
      int32_t id;
      if (std::sscanf(line, "model_id: %d", &id) == 1) {
        if (id >= 0 && id < kUnitDefinitionCount)
          r.unitId = id;
        else
          g_Log.Printf(999, "model_id[%d]は範囲外のため無視します。\n", id);
      }
    }
    if (is("pos:")) {
      float x, y, z;
      // Read into locals first, so a short or non-finite line leaves the record alone. With
      // originX 3000, a file x of 2500 is stored as 5500.
      if (std::sscanf(line, "pos: %f %f %f", &x, &y, &z) == 3 && Finite3(x, y, z))
        r.position = {x + static_cast<float>(originX), y, z + static_cast<float>(originZ)};
    }
    if (is("rot:")) {
      float a, b, c;
      // The yaw is mirrored: 90 in the file becomes 270 degrees, about 4.712 radians, and Save
      // turns it back with 360 - 270 = 90.
      if (std::sscanf(line, "rot: %f %f %f", &a, &b, &c) == 3 && Finite3(a, b, c))
        r.rotation = {a * kDegToRad, (360.0f - b) * kDegToRad, c * kDegToRad};
    }
    if (is("flag:")) std::sscanf(line, "flag: %d", &r.flag);
    if (is("level:")) std::sscanf(line, "level: %d", &r.level);
    // "code:" is the older name of the label.
    if (is("code:")) std::sscanf(line, "code: %d", &r.label);
    if (is("label:")) std::sscanf(line, "label: %d", &r.label);
    if (is("data:")) std::sscanf(line, "data: %d %d %d %d", &r.data[0], &r.data[1], &r.data[2], &r.data[3]);
  }
  g_Log.Printf(999, "\"%s\"を読み込みました。\n", name);
  loaded_ = 1;
  return 0;
}

int32_t CEnemyPlacement::Save(const char* path, int32_t originX, int32_t originZ) const {
  if (!loaded_) return 0;
  std::string text = "#EnemyPlace\n";
  char buf[768];
  for (int g = 0; g < kPlacementGroups; ++g) {
    bool any = false;
    for (int k = 0; k < kPlacementSlots; ++k) any = any || records_[g][k].unitId != 0;
    if (!any) continue;
    std::snprintf(buf, sizeof buf, "\n--------------- Grounp %3d ---------------\n", g);
    text += buf;
    for (int k = 0; k < kPlacementSlots; ++k) {
      const PlacementRecord& r = records_[g][k];
      if (r.unitId == 0) continue;
      // SetRecord stores ids unchecked, so the id is tested before it indexes the unit table; the
      // name is only a note that Parse does not read.
      const char* unitName = r.unitId > 0 && r.unitId < kUnitDefinitionCount ? g_UnitDefinitions[r.unitId].name : "";
      std::snprintf(buf, sizeof buf, "Enemy: %d %d\nmodel_id: %d (%s)\n", g, k, r.unitId, unitName);
      text += buf;
      std::snprintf(buf, sizeof buf, "pos: %f %f %f\n", r.position.x - static_cast<float>(originX), r.position.y,
                    r.position.z - static_cast<float>(originZ));
      text += buf;
      std::snprintf(buf, sizeof buf, "rot: %f %f %f\n", NormalizeDegrees(r.rotation.x * kRadToDeg),
                    NormalizeDegrees(360.0f - r.rotation.y * kRadToDeg), NormalizeDegrees(r.rotation.z * kRadToDeg));
      text += buf;
      // The extra fields have no key in the text, so they are zero again after the next load.
      std::snprintf(buf, sizeof buf, "flag: %d\nlevel: %d\nlabel: %d\ndata: %d %d %d %d\n\n", r.flag, r.level, r.label,
                    r.data[0], r.data[1], r.data[2], r.data[3]);
      text += buf;
    }
  }
  text += "\n\nend:\n";
  // Written beside the old file and renamed over it, so a failed write keeps the old placement.
  if (!path || path[0] == 0 || !AcceptDataName(path) ||
      !platform::WriteFileReplacing(platform::MapPath(path), text.data(), text.size())) {
    g_Log.Printf(999, "\"%s\"が書き込みオープンできません。\n", path ? path : "");
    return -1;
  }
  g_Log.Printf(999, "\"%s\"に書き込みました。\n", path);
  return 0;
}

// The first read of a table that was never loaded brings in the default placement with origin 0;
// Record does not do this.
void CEnemyPlacement::GetRecord(PlacementRecord* out, int32_t group, int32_t slot) {
  if (!out) return;
  if (!loaded_) Load(nullptr, 0, 0);
  if (!ValidCell(group, slot)) {
    g_Log.Printf(999, "配置レコード[%d][%d]は範囲外です。\n", group, slot);
    std::memset(out, 0, sizeof *out);
    return;
  }
  *out = records_[group][slot];
}

// Does not mark the table as loaded. Load first, or the next GetRecord reads the default over this
// record and Save writes nothing.
void CEnemyPlacement::SetRecord(int32_t group, int32_t slot, const PlacementRecord& record) {
  if (!ValidCell(group, slot)) {
    g_Log.Printf(999, "配置レコード[%d][%d]は範囲外です。\n", group, slot);
    return;
  }
  records_[group][slot] = record;
}

// Returns the lowest free slot, or -1 for a full group as well as a bad one. A record with unitId
// 0 leaves its slot free for the next call.
int32_t CEnemyPlacement::AddRecord(int32_t group, const PlacementRecord& record) {
  if (!ValidCell(group, 0)) {
    g_Log.Printf(999, "配置グループ[%d]は範囲外です。\n", group);
    return -1;
  }
  for (int k = 0; k < kPlacementSlots; ++k) {
    if (records_[group][k].unitId != 0) continue;
    records_[group][k] = record;
    return k;
  }
  return -1;
}

// Only the unitId is reset, which is enough to free the cell; GetRecord still returns the other
// old fields.
void CEnemyPlacement::ClearRecord(int32_t group, int32_t slot) {
  if (!ValidCell(group, slot)) {
    g_Log.Printf(999, "配置レコード[%d][%d]は範囲外です。\n", group, slot);
    return;
  }
  records_[group][slot].unitId = 0;
}
