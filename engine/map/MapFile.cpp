/*
 * Converts map records to and from bytes: a count, then for each record its kind, position, scale
 * and rotation. Parsing and encoding must keep the same field order.
 */
#include "engine/map/MapFile.h"

#include <algorithm>
#include <cmath>

#include "platform/system/Bytes.h"

namespace {

bool IsFinite(const platform::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

platform::Vector3 ReadVector(platform::ByteReader& r) {
  platform::Vector3 v;
  // Separate statements fix the reading order; the arguments of one call could be evaluated in any
  // order.
  v.x = r.F32();
  v.y = r.F32();
  v.z = r.F32();
  return v;
}

void WriteVector(platform::ByteWriter& w, const platform::Vector3& v) {
  w.F32(v.x);
  w.F32(v.y);
  w.F32(v.z);
}

}  // namespace

bool ParseMapFile(const uint8_t* data, size_t size, std::vector<MapFileRecord>& out, MapFileParse* info) {
  out.clear();
  MapFileParse parse;
  if (data == nullptr || size < kMapFileHeaderSize) {
    if (info) *info = parse;
    return false;
  }
  platform::ByteReader r(data, size);
  parse.declared = r.I32();
  size_t fit = std::min<size_t>((size - kMapFileHeaderSize) / kMapFileRecordSize, kMapFileMaxRecords);
  // Declaring 100 records with room for 60 gives 60, and a negative count gives 0; both still
  // return true. Two non-finite records among the 60 leave 58 in out.
  parse.available = static_cast<int32_t>(std::min<size_t>(fit, static_cast<size_t>(std::max(parse.declared, 0))));
  out.reserve(static_cast<size_t>(parse.available));
  for (int32_t i = 0; i < parse.available; ++i) {
    MapFileRecord rec;
    rec.kind = r.I32();
    rec.position = ReadVector(r);
    rec.scale = ReadVector(r);
    rec.rotation = ReadVector(r);
    if (IsFinite(rec.position) && IsFinite(rec.scale) && IsFinite(rec.rotation))
      out.push_back(rec);
    else
      ++parse.dropped;
  }
  if (info) *info = parse;
  return true;
}

// An empty list gives just the header with count 0, which ParseMapFile accepts as a map without
// objects.
std::vector<uint8_t> EncodeMapFile(const std::vector<MapFileRecord>& records) {
  std::vector<uint8_t> image(kMapFileHeaderSize + records.size() * kMapFileRecordSize);
  platform::ByteWriter w(image.data(), image.size());
  w.I32(static_cast<int32_t>(records.size()));
  for (const MapFileRecord& rec : records) {
    w.I32(rec.kind);
    WriteVector(w, rec.position);
    WriteVector(w, rec.scale);
    WriteVector(w, rec.rotation);
  }
  return image;
}
