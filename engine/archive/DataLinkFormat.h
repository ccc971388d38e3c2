#pragma once
// The ".dpd" data-link file: a directory of scrambled 64-byte records at offset 0, ended by the
// record with id 0xFFFF, then the entries' stored bytes. The reader (CDataLink) and the packer
// (tools/dpdtool) share everything here, so both always agree on the keys and the codecs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/system/Bytes.h"
#include "platform/system/Encoding.h"

namespace datalink {

// This project's scramble keys. Every archive we read was written with these two values.
constexpr uint32_t kDirectoryKey = 0x5B;
constexpr uint32_t kEntryKey = 0x6D2B79F5u;

constexpr size_t kRecordSize = 64;
constexpr size_t kNameSize = 48;
constexpr size_t kScrambledBytes = 256;  // the first 64 words of an entry's stored bytes
constexpr uint16_t kEndId = 0xFFFF;
constexpr uint16_t kStoredKind = 1;  // kept as is and readable in pieces; other kinds are zero-run encoded

// Directory slots, the end record included.
constexpr int kGameRecords = 2048;
constexpr int kViewerRecords = 4096;

// Largest raw size the programs take; the packer refuses larger data.
constexpr uint32_t kMaxRawSize = 0x3FFFFFFFu;

// One descrambled directory record. The name keeps all 48 stored bytes and a forced NUL.
struct Record {
  uint16_t id = 0;
  uint16_t kind = 0;
  uint32_t offset = 0;
  uint32_t rawSize = 0;
  uint32_t storedSize = 0;
  char name[kNameSize + 1] = {};
};

// XOR with a position-dependent stream: the same call scrambles and descrambles.
inline void ScrambleRecordBytes(uint8_t* rec) {
  for (uint32_t i = 0; i < kRecordSize; ++i) rec[i] ^= static_cast<uint8_t>(i * kDirectoryKey);
}

// Scrambles (or descrambles) len bytes that sit at absolute offset start of an entry's stored
// bytes; only the part inside the first 256 bytes changes. Working by absolute offset lets a
// piecewise reader descramble a first piece shorter than 256 bytes and the pieces after it.
inline void ScrambleEntryBytes(uint8_t* data, size_t start, size_t len) {
  for (size_t p = start; p < kScrambledBytes && p - start < len; ++p) {
    uint32_t word = static_cast<uint32_t>(p / 4) * kEntryKey;
    data[p - start] ^= static_cast<uint8_t>(word >> (8 * (p % 4)));
  }
}

inline Record DecodeRecord(const uint8_t* scrambled) {
  uint8_t b[kRecordSize];
  std::memcpy(b, scrambled, kRecordSize);
  ScrambleRecordBytes(b);
  Record r;
  r.id = platform::GetU16(b);
  r.kind = platform::GetU16(b + 2);
  r.offset = platform::GetU32(b + 4);
  r.rawSize = platform::GetU32(b + 8);
  r.storedSize = platform::GetU32(b + 12);
  std::memcpy(r.name, b + 16, kNameSize);
  r.name[kNameSize] = 0;
  return r;
}

inline void EncodeRecord(const Record& r, uint8_t* out) {
  platform::PutU16(out, r.id);
  platform::PutU16(out + 2, r.kind);
  platform::PutU32(out + 4, r.offset);
  platform::PutU32(out + 8, r.rawSize);
  platform::PutU32(out + 12, r.storedSize);
  std::memcpy(out + 16, r.name, kNameSize);
  ScrambleRecordBytes(out);
}

inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// A record name (at most 48 bytes, NUL-terminated when shorter) against a query, ASCII letters
// compared without case. Trail bytes of double-byte characters compare exactly, so two
// different Japanese names never match.
inline bool NameEquals(const char* recordName, std::string_view query) {
  size_t i = 0;
  for (; i < kNameSize && recordName[i] != 0; ++i) {
    if (i >= query.size()) return false;
    unsigned char a = static_cast<unsigned char>(recordName[i]);
    unsigned char b = static_cast<unsigned char>(query[i]);
    if (platform::IsSjisLead(a)) {
      if (a != b || i + 1 >= kNameSize || i + 1 >= query.size() || recordName[i + 1] != query[i + 1]) return false;
      ++i;
      continue;
    }
    if (FoldAscii(a) != FoldAscii(b)) return false;
  }
  return i == query.size();
}

// The game's name lookup: the end record's name (when there is an end record) is compared
// first, then the entries in directory order. The index of the first match, `count` for the end
// record, or -1.
inline int FindName(const Record* entries, int count, const Record* end, std::string_view query) {
  if (end && NameEquals(end->name, query)) return count;
  for (int i = 0; i < count; ++i)
    if (NameEquals(entries[i].name, query)) return i;
  return -1;
}

// Zero-run decoding into a block that is already zero-filled (zero runs are skipped, not
// written). A nonzero word stands for itself; a zero word and the count word N after it stand
// for N zero words. A final partial word reads as zero-padded; a zero word with no count word
// after it ends decoding. Output stops at dstCap bytes. Returns the output size in bytes and
// stores the source bytes used.
inline size_t ZeroRunDecode(uint8_t* dst, size_t dstCap, const uint8_t* src, size_t srcLen, size_t* srcUsed) {
  size_t in = 0, out = 0;
  auto wordAt = [&](size_t p) -> uint32_t {
    if (p + 4 <= srcLen) return platform::GetU32(src + p);
    uint8_t tail[4] = {};
    std::memcpy(tail, src + p, srcLen - p);
    return platform::GetU32(tail);
  };
  while (in < srcLen && out < dstCap) {
    // Copy a stretch of nonzero words in one go: typical data is long stretches between runs.
    size_t scan = in;
    size_t limit = in + (dstCap - out < srcLen - in ? dstCap - out : srcLen - in);
    while (scan + 4 <= limit) {
      uint32_t w;
      std::memcpy(&w, src + scan, 4);
      if (w == 0) break;
      scan += 4;
    }
    if (scan > in) {
      std::memcpy(dst + out, src + in, scan - in);
      out += scan - in;
      in = scan;
      continue;
    }
    uint32_t w = wordAt(in);
    if (w != 0) {  // a partial last word, or the output's last partial word
      size_t n = dstCap - out < 4 ? dstCap - out : 4;
      for (size_t k = 0; k < n; ++k) dst[out + k] = static_cast<uint8_t>(w >> (8 * k));
      out += n;
      in += 4;
      continue;
    }
    if (in + 4 >= srcLen) {
      in = srcLen;
      break;
    }
    uint64_t zeros = 4ull * wordAt(in + 4);
    in += 8;
    out = zeros < dstCap - out ? out + static_cast<size_t>(zeros) : dstCap;
  }
  if (srcUsed) *srcUsed = in < srcLen ? in : srcLen;
  return out;
}

// The most bytes that storedSize bytes can decode to (ZeroRunDecode, no output limit). Each 8
// bytes give at most a zero word and the count 0xFFFFFFFF; of a remainder under 8 bytes, 1 to 4
// give one word, and 5 to 7 a zero word and a count cut to 1 to 3 bytes.
constexpr uint64_t ZeroRunLargestOutput(uint64_t storedSize) {
  constexpr uint64_t kRest[8] = {0, 4, 4, 4, 4, 4 * 0xFFull, 4 * 0xFFFFull, 4 * 0xFFFFFFull};
  return storedSize / 8 * (4 * 0xFFFFFFFFull) + kRest[storedSize % 8];
}

// Whether a record's sizes are ones its stored bytes can hold: stored entries are their raw
// bytes, encoded ones can expand no further than the encoding reaches.
constexpr bool SizesAgree(const Record& r) {
  if (r.rawSize > kMaxRawSize) return false;
  if (r.kind == kStoredKind) return r.rawSize == r.storedSize;
  return r.rawSize <= ZeroRunLargestOutput(r.storedSize);
}

// Why an entry cannot be read, if it cannot: its stored bytes lie past the file's end, or
// they cannot hold the raw size its record claims.
enum class EntryFault { kNone, kOutside, kTooLarge, kStoredSizeDiffers, kBeyondDecoding };

constexpr EntryFault CheckEntry(const Record& r, uint64_t fileSize) {
  if (static_cast<uint64_t>(r.offset) + r.storedSize > fileSize) return EntryFault::kOutside;
  if (SizesAgree(r)) return EntryFault::kNone;
  if (r.rawSize > kMaxRawSize) return EntryFault::kTooLarge;
  return r.kind == kStoredKind ? EntryFault::kStoredSizeDiffers : EntryFault::kBeyondDecoding;
}

// How reading a directory ended.
enum class DirectoryEnd { kComplete, kEndOfFile, kIdZero, kTooLong };

// Decodes the directory from the first `size` bytes of an archive into `records`, which has
// `slots` places: the entries, then the end record in the place after them. The last place is
// the end record's, so a directory of more than slots - 1 entries is too long. The game's
// reader refuses an id 0 (idZeroDamaged); the viewer's older reader takes it as an entry.
// *count gets the entries decoded, also when reading fails: those before a failure stay readable.
inline DirectoryEnd DecodeDirectory(const uint8_t* bytes, size_t size, int slots, bool idZeroDamaged, Record* records,
                                    int* count) {
  *count = 0;
  for (size_t i = 0;; ++i) {
    if ((i + 1) * kRecordSize > size) return DirectoryEnd::kEndOfFile;
    Record& r = records[*count];
    r = DecodeRecord(bytes + i * kRecordSize);
    if (r.id == kEndId) return DirectoryEnd::kComplete;
    if (idZeroDamaged && r.id == 0) return DirectoryEnd::kIdZero;
    if (*count + 1 >= slots) return DirectoryEnd::kTooLong;
    ++*count;
  }
}

// Zero-run encoding of raw bytes; a size that is not a multiple of 4 is padded with zeros.
inline void ZeroRunEncode(const uint8_t* raw, size_t rawLen, std::vector<uint8_t>& out) {
  size_t words = (rawLen + 3) / 4;
  auto wordAt = [&](size_t i) -> uint32_t {
    size_t p = i * 4;
    if (p + 4 <= rawLen) return platform::GetU32(raw + p);
    uint8_t tail[4] = {};
    std::memcpy(tail, raw + p, rawLen - p);
    return platform::GetU32(tail);
  };
  auto put = [&](uint32_t v) {
    uint8_t b[4];
    platform::PutU32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  for (size_t i = 0; i < words;) {
    uint32_t w = wordAt(i);
    if (w != 0) {
      put(w);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < words && run < 0xFFFFFFFFu && wordAt(i + run) == 0) ++run;
    put(0);
    put(static_cast<uint32_t>(run));
    i += run;
  }
}

}  // namespace datalink
