#include "engine/archive/DataLink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/log/LogSystem.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

CDataLink g_DataLink;

namespace {

// The entry's buffer: its raw size and a zero tail of at least 1024 bytes, 4096 bytes in all at
// least. The tail lets text entries be read as NUL-terminated strings and a parser peek past a
// short entry, as a buffer four times the raw size did.
size_t BufferBytes(uint32_t rawSize) { return std::max<size_t>(static_cast<size_t>(rawSize) + 1024, 4096); }

#if !defined(VKE_VIEWER)
// A plain file name: no separator of either kind (a trail byte 0x5C is none) and no "..".
bool IsPlainFileName(const char* name) {
  if (name == nullptr || name[0] == 0 || std::strstr(name, "..")) return false;
  for (const char* p = name; *p; ++p) {
    if (platform::IsSjisLead(static_cast<unsigned char>(*p)) && p[1] != 0)
      ++p;
    else if (*p == '/' || *p == '\\')
      return false;
  }
  return true;
}
#endif

}  // namespace

CDataLink::CDataLink() = default;

CDataLink::~CDataLink() {
  if (file_ >= 0) platform::FileClose(file_);
#if !defined(VKE_VIEWER)
  if (tempPath_[0] != 0) platform::RemoveFile(platform::MapPath(tempPath_));
#endif
}

void CDataLink::ReleaseBuffers() {
  for (int i = 0; i < kMaxRecords; ++i) {
    std::free(buffers_[i]);
    buffers_[i] = nullptr;
    consumed_[i] = 0;
  }
}

int32_t CDataLink::Open(const char* path) {
  if (path == nullptr) path = "";
  platform::CopyTextBounded(archivePath_, sizeof archivePath_, path);
  g_Log.Printf(999, "\n------- データリンクファイル\"%s\"をオープンします -------\n", archivePath_);

  // Opening a second archive into the same object starts from an empty directory, so no
  // buffer of the old file is handed out for an id of the new one.
  if (file_ >= 0) platform::FileClose(file_);
  ReleaseBuffers();
  std::fill(std::begin(directory_), std::end(directory_), datalink::Record{});
  count_ = 0;
  lastIndex_ = 0;

  file_ = platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting);
  if (file_ < 0) {
    file_ = -1;
    g_Log.Printf(999, "\"%s\"がオープンできません。\n", archivePath_);
    return 0;
  }
  fileSize_ = std::max<int64_t>(platform::FileSize(file_), 0);
#if !defined(VKE_VIEWER)
  if (!idMap_) idMap_ = std::make_unique<uint16_t[]>(65536);
  std::fill(idMap_.get(), idMap_.get() + 65536, uint16_t{0xFFFF});
#endif

  // The directory can be no longer than its slots, so one read takes all of it.
  std::vector<uint8_t> dir(static_cast<size_t>(kMaxRecords) * datalink::kRecordSize);
  int64_t got = platform::FileRead(file_, dir.data(), dir.size());
  datalink::DirectoryEnd end = datalink::DecodeDirectory(dir.data(), got > 0 ? static_cast<size_t>(got) : 0,
                                                         kMaxRecords, kIdZeroDamaged, directory_, &count_);
#if !defined(VKE_VIEWER)
  // The last record of an id wins, as it would when each record is mapped in turn.
  for (int32_t i = 0; i < count_; ++i) idMap_[directory_[i].id] = static_cast<uint16_t>(i);
#endif
  if (end == datalink::DirectoryEnd::kComplete) return 1;
  if (end == datalink::DirectoryEnd::kEndOfFile)
    g_Log.Printf(999, "\"%s\"のリスト検索中に予期せぬEOFを検知しました。\n", archivePath_);
  else
    g_Log.Printf(999, "\"%s\"は壊れています。\n", archivePath_);
  return 0;
}

int32_t CDataLink::IndexOf(int32_t id) const {
  if (id < 0 || id > 65535) return -1;
#if !defined(VKE_VIEWER)
  if (!idMap_ || idMap_[id] == 0xFFFF) return -1;
  return idMap_[id];
#else
  for (int32_t i = 0; i < count_; ++i)
    if (directory_[i].id == id) return i;
  return -1;
#endif
}

int32_t CDataLink::FindByName(const char* name) const {
  if (name == nullptr) return -1;
  int32_t i = datalink::FindName(directory_, count_, count_ < kMaxRecords ? &directory_[count_] : nullptr, name);
  return i < 0 ? -1 : directory_[i].id;
}

bool CDataLink::EntryFits(const datalink::Record& r) const {
  return datalink::CheckEntry(r, static_cast<uint64_t>(fileSize_)) == datalink::EntryFault::kNone;
}

int32_t CDataLink::Decompress(uint8_t* dst, size_t dstCap, const uint8_t* src, size_t length, int kind) {
  if (kind == datalink::kStoredKind) {
    size_t n = std::min(length, dstCap);
    std::memcpy(dst, src, n);
    return static_cast<int32_t>(n);
  }
  size_t used = 0;
  size_t out = datalink::ZeroRunDecode(dst, dstCap, src, length, &used);
  g_Log.Printf(0, "解凍完了：%d[byte] --> %d[byte]\n", static_cast<int32_t>(used), static_cast<int32_t>(out));
  return static_cast<int32_t>(out);
}

void* CDataLink::Read(int32_t id, int32_t* rawSize, int32_t maxBytes) {
  int32_t a = IndexOf(id);
  if (a < 0) {
    g_Log.Printf(0, "\"%s\"にはID[%d]は存在しません。\n", archivePath_, id);
    return nullptr;
  }
  lastIndex_ = a;
  const datalink::Record& r = directory_[a];
  if (r.kind != datalink::kStoredKind) maxBytes = 0;

  if (buffers_[a] == nullptr || consumed_[a] < r.storedSize) {
    if (!EntryFits(r)) {
      g_Log.Printf(999, "\"%s\"のID[%d]は壊れています。\n", archivePath_, id);
      return nullptr;
    }
    uint32_t start = consumed_[a];
    uint32_t n = r.storedSize - start;
    if (maxBytes > 0) n = std::min(n, static_cast<uint32_t>(maxBytes));
    if (buffers_[a] == nullptr) {
      buffers_[a] = static_cast<uint8_t*>(std::calloc(BufferBytes(r.rawSize), 1));
      if (buffers_[a] == nullptr) {
        g_Log.Printf(999, "\"%s\"のID[%d]のバッファを確保できません。\n", archivePath_, id);
        return nullptr;
      }
    }
    if (platform::FileSeek(file_, static_cast<int64_t>(r.offset) + start, 0) < 0) return nullptr;
#if !defined(VKE_VIEWER)
    if (r.kind == datalink::kStoredKind) {
      // Pieces land straight in the buffer; a short piece is read again by the next call.
      if (platform::FileRead(file_, buffers_[a] + start, n) != static_cast<int64_t>(n)) return nullptr;
      datalink::ScrambleEntryBytes(buffers_[a] + start, start, n);
      consumed_[a] = start + n;
      if (rawSize) *rawSize = static_cast<int32_t>(r.rawSize);
      return buffers_[a];
    }
#endif
    uint8_t* block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(n, 1)));
    if (block == nullptr) return nullptr;
    if (platform::FileRead(file_, block, n) != static_cast<int64_t>(n)) {
      std::free(block);
      return nullptr;
    }
    datalink::ScrambleEntryBytes(block, start, n);
    // Nothing lands past the raw size: the tail stays zero.
    Decompress(buffers_[a] + start, r.rawSize - start, block, n, r.kind);
    std::free(block);
    consumed_[a] = start + n;
  }
  if (rawSize) *rawSize = static_cast<int32_t>(r.rawSize);
  return buffers_[a];
}

void* CDataLink::ReadByName(const char* name, int32_t* rawSize, int32_t maxBytes) {
  int32_t id = FindByName(name);
  if (id < 0) {
    g_Log.Printf(0, "\"%s\"には[Name:%s]は存在しません。\n", archivePath_, name ? name : "");
    return nullptr;
  }
  return Read(id, rawSize, maxBytes);
}

#if !defined(VKE_VIEWER)

void CDataLink::Free(int32_t id) {
  int32_t a = IndexOf(id);
  if (a < 0 || buffers_[a] == nullptr) {
    g_Log.Printf(0, "\"%s\"のID[%d]は読み込まれていません。\n", archivePath_, id);
    return;
  }
  std::free(buffers_[a]);
  buffers_[a] = nullptr;
  consumed_[a] = 0;
  g_Log.Printf(0, "\"%s\"のID[%d]バッファを開放しました。\n", archivePath_, id);
}

const char* CDataLink::ExtractToTemp(int32_t id, const char* fileName) {
  if (file_ == kNullHandle) {
    g_Log.Printf(999, "空っぽのデータリンクファイルです。\n");
    return nullptr;
  }
  // The name must stay a plain name inside the private temp folder.
  const std::string& folder = platform::TempFolder();
  if (!IsPlainFileName(fileName) || folder.empty()) {
    g_Log.Printf(0, "\"%s\"がオープンできません。\n", fileName ? fileName : "");
    return nullptr;
  }
  char path[sizeof tempPath_];
  platform::CopyTextBounded(path, sizeof path, (folder + "/" + fileName).c_str());

  int32_t size = 0;
  const void* data = Read(id, &size, 0);
  if (data == nullptr) return nullptr;
  std::string host = platform::MapPath(path);
  int fd = platform::FileOpen(host, platform::OpenMode::CreateOrTruncate);
  if (fd < 0) {
    g_Log.Printf(0, "\"%s\"がオープンできません。\n", path);
    return nullptr;
  }
  int64_t written = platform::FileWrite(fd, data, static_cast<size_t>(size));
  platform::FileClose(fd);
  if (written != size) {
    // A partial file would pass for the entry.
    platform::RemoveFile(host);
    g_Log.Printf(0, "テンポラリファイル%sを書き出せません。\n", path);
    return nullptr;
  }
  std::memcpy(tempPath_, path, sizeof tempPath_);
  g_Log.Printf(0, "テンポラリファイル%sを書き出し。\n", tempPath_);
  return tempPath_;
}

const char* CDataLink::ExtractToTempByName(const char* entryName, const char* fileName) {
  int32_t id = FindByName(entryName);
  if (id < 0) {
    g_Log.Printf(0, "\"%s\"には[Name:%s]は存在しません。\n", archivePath_, entryName ? entryName : "");
    return nullptr;
  }
  return ExtractToTemp(id, fileName);
}

#endif
