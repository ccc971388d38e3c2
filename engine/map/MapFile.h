#pragma once
// "map.dat": a record count, then one 40-byte record per map object (kind, position, scale,
// rotation), little-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/math/Math.h"

struct MapFileRecord {
  int32_t kind;
  platform::Vector3 position;
  platform::Vector3 scale;
  platform::Vector3 rotation;  // pitch, yaw, roll
};

constexpr size_t kMapFileHeaderSize = 4;
constexpr size_t kMapFileRecordSize = 40;
constexpr int32_t kMapFileMaxRecords = 32768;

struct MapFileParse {
  int32_t declared = 0;   // the count the file gives
  int32_t available = 0;  // records the data holds, at most kMapFileMaxRecords
  int32_t dropped = 0;    // records left out for a value that is not finite
};

// The records of a map file image: at most min(declared, (size - 4) / 40, 32768), in file order,
// without those that hold a value that is not finite. False when the image has no count.
bool ParseMapFile(const uint8_t* data, size_t size, std::vector<MapFileRecord>& out, MapFileParse* info = nullptr);
// The image of the records, count first.
std::vector<uint8_t> EncodeMapFile(const std::vector<MapFileRecord>& records);
