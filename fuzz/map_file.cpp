// Arbitrary bytes as the archive's "map.dat": read, placed into the map's cells and slots (in
// tile mode, with its height grid now and then), and some editor maps saved again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/map/Map.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/system/File.h"

namespace {

// An archive of one stored entry, "../map.dat", holding the input after its first byte.
bool WriteArchive(const std::string& path, const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(2 * datalink::kRecordSize);
  datalink::Record entry;
  entry.id = 9000;
  entry.kind = datalink::kStoredKind;
  entry.offset = static_cast<uint32_t>(image.size());
  entry.rawSize = entry.storedSize = static_cast<uint32_t>(size);
  std::strcpy(entry.name, "../map.dat");
  datalink::Record end;
  end.id = datalink::kEndId;
  end.offset = static_cast<uint32_t>(image.size() + size);
  datalink::EncodeRecord(entry, image.data());
  datalink::EncodeRecord(end, image.data() + datalink::kRecordSize);
  size_t at = image.size();
  image.insert(image.end(), data, data + size);
  datalink::ScrambleEntryBytes(image.data() + at, 0, size);
  return platform::WriteFileReplacing(path, image.data(), image.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztemp::InMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string path = platform::TempFolder() + "/fuzzmap.dpd";
  static std::unique_ptr<CMap> map = std::make_unique<CMap>();
  // Saving writes "map.dat" into the working folder.
  static const bool inTemp = chdir(platform::TempFolder().c_str()) == 0;
  if (!inTemp) return 0;
  const uint8_t mode = data[0];
  if (!WriteArchive(path, data + 1, size - 1)) return 0;
  g_DataLink.Open(path.c_str());

  std::vector<MapFileRecord> records;
  MapFileParse info;
  if (ParseMapFile(data + 1, size - 1, records, &info)) {
    std::vector<uint8_t> again = EncodeMapFile(records);
    std::vector<MapFileRecord> back;
    if (!ParseMapFile(again.data(), again.size(), back) || back.size() != records.size()) __builtin_trap();
  }

  uint32_t flags = (mode & 1) ? kMapTileMode : 0;
  // Building the height grid costs ten times the rest of an input: in tile mode it is built for
  // an input whose bytes add up to a multiple of 16, one in 16 of the changes libFuzzer makes.
  // (By the size, which most changes keep, nearly every input made from one that built it built
  // it again.)
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  if ((mode & 6) != 0 || sum % 16 != 0) flags |= kMapNoHeightGrid;
  // Origins on and off the field, FIELD 31's included.
  const int32_t firstX = static_cast<int8_t>(mode) / 16, firstZ = (mode >> 3) % 32;
  map->LoadTiles(firstX, firstZ, firstX + 4, firstZ + 4, flags);
  map->Load(firstX, firstZ, flags, nullptr);
  map->GetHeight(firstX * 1000 + 2500, -firstZ * 1000 - 2500);
  map->HitTestSegment(nullptr, nullptr, 0, 1000, 0, firstX * 1000.0f + 2500, 0, -firstZ * 1000.0f - 2500,
                      kMapHitHeightGrid);
  // Saving syncs the file to disk: one editor map in four is saved.
  if (!(flags & kMapTileMode) && (mode & 0x30) == 0x30) map->SaveMapFile();
  // A load replaces the map before, and setting the whole map back costs as much as loading
  // it: one input in four (by its size) unloads.
  if (size % 4 == 0) map->Unload();
  return 0;
}
