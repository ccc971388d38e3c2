#pragma once
// Fixtures for the archive tests of the game's and the viewer's builds: archives are packed by
// the packer's library and then damaged on purpose through the shared record codec.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "engine/log/LogSystem.h"
#include "tests/common/TestUtil.h"
#include "tools/dpdtool/DpdPack.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace dltest {

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) platform::PutU32(out.data() + 4 * i++, w);
  return out;
}

// Bytes that never repeat a word soon and are never zero, so a misplaced piece shows.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7 + seed + i / 251) % 255 + 1);
  return out;
}

inline void Pack(const std::string& path, const std::vector<dpdpack::Entry>& entries) {
  std::string error;
  ASSERT_TRUE(dpdpack::WriteArchive(path, entries, error)) << error;
}

inline std::vector<uint8_t> Load(const std::string& path) {
  std::string s = vketest::ReadFile(path);
  return {s.begin(), s.end()};
}

inline void Store(const std::string& path, const std::vector<uint8_t>& image) {
  vketest::WriteFile(path, std::string(image.begin(), image.end()));
}

// Rewrites directory record index (0 is the first) in place.
inline void PatchRecord(const std::string& path, size_t index, const std::function<void(datalink::Record&)>& edit) {
  std::vector<uint8_t> image = Load(path);
  ASSERT_GE(image.size(), (index + 1) * datalink::kRecordSize);
  uint8_t* at = image.data() + index * datalink::kRecordSize;
  datalink::Record r = datalink::DecodeRecord(at);
  edit(r);
  datalink::EncodeRecord(r, at);
  Store(path, image);
}

// Sets word `word` of record index's stored bytes (before scrambling) to value.
inline void PatchStoredWord(const std::string& path, size_t index, size_t word, uint32_t value) {
  std::vector<uint8_t> image = Load(path);
  datalink::Record r = datalink::DecodeRecord(image.data() + index * datalink::kRecordSize);
  uint8_t* at = image.data() + r.offset + 4 * word;
  platform::PutU32(at, value);
  datalink::ScrambleEntryBytes(at, 4 * word, 4);
  Store(path, image);
}

// A directory of `entries` empty kind 2 records with ids 1, 2, ..., then the end record;
// directories longer than the packer writes are made with the record codec alone.
inline void WriteLongDirectory(const std::string& path, int entries) {
  std::vector<uint8_t> image((entries + 1) * datalink::kRecordSize);
  for (int i = 0; i <= entries; ++i) {
    datalink::Record r;
    r.id = i == entries ? datalink::kEndId : static_cast<uint16_t>(i + 1);
    r.kind = 2;
    r.offset = static_cast<uint32_t>(image.size());
    datalink::EncodeRecord(r, image.data() + i * datalink::kRecordSize);
  }
  Store(path, image);
}

// Overwrites the file's bytes in place; an open archive keeps reading the same file.
inline void Scribble(const std::string& path) {
  std::string s = vketest::ReadFile(path);
  for (size_t i = 64; i < s.size(); ++i) s[i] = static_cast<char>(0xA5);
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fwrite(s.data(), 1, s.size(), f);
  std::fclose(f);
}

// The process's mapped bytes: a reservation counts in full, touched or not.
inline uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Collects the lines the archive writes to the general log.
class LogCapture {
 public:
  LogCapture() { g_Log.Open("capture.log"); }
  ~LogCapture() { g_Log.Close(); }
  std::string Text() {
    g_Log.Close();
    std::string text = vketest::ReadFile("capture.log");
    g_Log.Open("capture.log");
    return text;
  }
};

// An archive object for one test. The game's build frees every entry through the archive
// when the test ends; the viewer's archive has no way to free an entry (its buffers live as
// long as the program), so its test objects are kept out of the leak check.
class TestLink {
 public:
  TestLink() : link_(std::make_unique<CDataLink>()) {
#if defined(__SANITIZE_ADDRESS__) && defined(VKE_VIEWER)
    __lsan_disable();
#endif
  }
  ~TestLink() {
    Reset();
#if defined(__SANITIZE_ADDRESS__) && defined(VKE_VIEWER)
    __lsan_enable();
#endif
  }
  CDataLink* operator->() { return link_.get(); }
  CDataLink& operator*() { return *link_; }
  // Destroys the archive object (after freeing its entries in the game's build).
  void Reset() {
#if !defined(VKE_VIEWER)
    if (link_)
      for (int32_t i = 0; i < link_->EntryCount(); ++i) link_->Free(link_->RecordAt(i)->id);
#endif
    link_.reset();
  }

 private:
  std::unique_ptr<CDataLink> link_;
};

inline std::vector<uint8_t> Contents(const void* buffer, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  return {p, p + n};
}

}  // namespace dltest
