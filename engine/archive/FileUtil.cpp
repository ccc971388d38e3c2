/*
 * Loads whole files into heap blocks and computes a 32-bit CRC over memory or a file.
 * ComputeFileCrc feeds ComputeCrc one buffer at a time and carries the remainder between calls, so
 * its memory use does not grow with the file. The lookup table behind both is built on first use.
 */
#include "engine/archive/FileUtil.h"

#include <array>
#include <cstdlib>
#include <string>

#include "engine/log/LogSystem.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

int32_t ReadWholeFile(void** out, const char* path) {
  int fd = path ? platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting) : -1;
  if (fd < 0) {
    g_Log.Printf(0, "\"%s\"がオープンできません。\n", path ? path : "");
    return 0;
  }
  int64_t size = platform::FileSize(fd);
  // The upper bound keeps the byte count within the int32_t result.
  if (size <= 0 || size >= INT32_MAX) {
    platform::FileClose(fd);
    return 0;
  }
  void* block = std::calloc(static_cast<size_t>(size) + 1, 1);
  if (!block) {
    platform::FileClose(fd);
    return 0;
  }
  // Read errors leave zeros where nothing was read.
  platform::FileRead(fd, block, static_cast<size_t>(size));
  platform::FileClose(fd);
  *out = block;
  return static_cast<int32_t>(size);
}

void FreeWholeFile(void* block) { std::free(block); }

namespace {

// Byte-at-a-time form of the bitwise division: feeding the 8 bits of a byte MSB first into R
// equals R' = (R << 8) ^ byte ^ T[R >> 24], where T[i] is i's top-bit overflow reduced.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      // For i = 1, seven shifts bring the bit to the top and the eighth replaces it with the
      // polynomial, so t[1] is 0x04C11DB7.
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
      t[i] = r;
    }
    return t;
  }();
  return table;
}

}  // namespace

uint32_t ComputeCrc(const void* data, size_t size, uint32_t r) {
  const auto& t = CrcTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Bytes enter at the low end: from r = 0, the bytes 12 34 56 78 (hex) just shift in and give
  // 0x12345678.
  for (size_t i = 0; i < size; ++i) r = (r << 8) ^ p[i] ^ t[r >> 24];
  return r;
}

uint32_t ComputeFileCrc(const char* path) {
  int fd = path ? platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting) : -1;
  if (fd < 0) return 0;
  int64_t remaining = platform::FileSize(fd);
  uint32_t r = 0;
  char buf[65536];
  while (remaining > 0) {
    int64_t n = platform::FileRead(fd, buf, static_cast<size_t>(remaining < (int64_t)sizeof buf ? remaining : sizeof buf));
    // A failed or early-ending read leaves the CRC of the bytes read so far.
    if (n <= 0) break;
    r = ComputeCrc(buf, static_cast<size_t>(n), r);
    remaining -= n;
  }
  platform::FileClose(fd);
  return r;
}
