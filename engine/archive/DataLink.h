#pragma once
// The read-only data-link archive (".dpd") that holds the pictures, meshes, sounds and map data.
// Entries are read once into a zero-filled heap buffer that the archive keeps: callers read it
// until they free the id (game build) or for the rest of the program, and never free it
// themselves.
#include <cstdint>
#include <memory>

#include "engine/Build.h"
#include "engine/archive/DataLinkFormat.h"

class CDataLink {
 public:
  // The viewer's reader has twice the slots and takes a record with id 0 as an entry.
#if defined(VKE_VIEWER)
  static constexpr int kMaxRecords = datalink::kViewerRecords;
  static constexpr bool kIdZeroDamaged = false;
#else
  static constexpr int kMaxRecords = datalink::kGameRecords;
  static constexpr bool kIdZeroDamaged = true;
#endif

  CDataLink();
  // Closes the file and deletes the last temp file. Cached buffers stay allocated: pointers
  // handed out earlier remain valid until the process ends.
  ~CDataLink();
  CDataLink(const CDataLink&) = delete;
  CDataLink& operator=(const CDataLink&) = delete;

  // 1 when the whole directory was read, 0 on failure (one log line); the records read before
  // a failure stay readable. Called once per program: opening again drops every entry of the
  // earlier file, its buffers included.
  int32_t Open(const char* path);
  // Case-insensitive; the end record's name is compared first. The id, or -1.
  int32_t FindByName(const char* name) const;
  // The entry's buffer, or null. maxBytes 0 reads the whole entry; for kind 1 a positive
  // maxBytes reads the next piece of at most that many stored bytes, appended behind the
  // pieces already read. *rawSize gets the entry's whole raw size, also for a partial read.
  void* Read(int32_t id, int32_t* rawSize = nullptr, int32_t maxBytes = 0);
  void* ReadByName(const char* name, int32_t* rawSize = nullptr, int32_t maxBytes = 0);
#if !defined(VKE_VIEWER)
  void Free(int32_t id);
  // Writes the whole decoded entry to the program's temp folder under fileName; the full
  // path (valid until the next extraction), or null.
  const char* ExtractToTemp(int32_t id, const char* fileName);
  const char* ExtractToTempByName(const char* entryName, const char* fileName);
#endif

  // The directory as read: entries 0 to count - 1, then the end record's slot.
  int32_t EntryCount() const { return count_; }
  const datalink::Record* RecordAt(int32_t index) const {
    return index >= 0 && index <= count_ && index < kMaxRecords ? &directory_[index] : nullptr;
  }
  // The directory index of the entry last read.
  int32_t LastIndex() const { return lastIndex_; }

 private:
  // The directory index of an id, or -1.
  int32_t IndexOf(int32_t id) const;
  // Decodes length stored bytes into dst (kind 1 copies them), never past dstCap. The bytes
  // written.
  int32_t Decompress(uint8_t* dst, size_t dstCap, const uint8_t* src, size_t length, int kind);
  // Whether the entry's stored bytes lie inside the file and can hold its raw size.
  bool EntryFits(const datalink::Record& r) const;
  void ReleaseBuffers();

  static constexpr int kNullHandle = -2;  // never opened; -1 is a failed open

#if !defined(VKE_VIEWER)
  char tempPath_[256] = {};
#endif
  char archivePath_[256] = {};
  int file_ = kNullHandle;
  int64_t fileSize_ = 0;
  int32_t count_ = 0;
  datalink::Record directory_[kMaxRecords];
  uint8_t* buffers_[kMaxRecords] = {};
  uint32_t consumed_[kMaxRecords] = {};
#if !defined(VKE_VIEWER)
  std::unique_ptr<uint16_t[]> idMap_;
#endif
  int32_t lastIndex_ = 0;
};

extern CDataLink g_DataLink;
