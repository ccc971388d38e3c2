#pragma once
// The bytes of a picture or mesh source: an archive entry by id (above 0) or by name, or the
// whole plain file when there is no archive or a plain file is asked for. Logs
// "<what>[Name:%s]を読み込みます。" or "<what>[ID:%4d]を読み込みます。" as it reads.
#include <cstdint>

class CDataLink;

struct ResourceBytes {
  ResourceBytes() = default;
  ResourceBytes(const ResourceBytes&) = delete;
  ResourceBytes& operator=(const ResourceBytes&) = delete;
  ~ResourceBytes();

  const void* data = nullptr;  // null when nothing was read
  int32_t size = 0;
  void* ownedFile = nullptr;  // a plain file's block; an archive entry stays the archive's
};

// False when nothing was read (no name for a name lookup, a missing file or entry).
bool ReadResource(CDataLink* archive, bool plainFile, const char* what, const char* name, int32_t id,
                  ResourceBytes* out);
