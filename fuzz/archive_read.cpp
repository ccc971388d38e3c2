// Opens arbitrary bytes as a data-link archive and reads every entry: whole, in pieces, by
// name and through a temp file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/archive/DataLink.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/system/File.h"

namespace {

// Entries are read whatever sizes they claim: the archive refuses those its stored bytes cannot
// hold before reserving anything. Only extraction, which writes the whole raw size to a file, is
// left to entries up to this size.
constexpr int32_t kMaxFuzzExtract = 16 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztemp::InMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = platform::TempFolder() + "/fuzz.dpd";
  int fd = platform::FileOpen(path, platform::OpenMode::CreateOrTruncate);
  if (fd < 0) return 0;
  platform::FileWrite(fd, data, size);
  platform::FileClose(fd);

  auto link = std::make_unique<CDataLink>();
  link->Open(path.c_str());
  // Piece sizes come from the input so that every split of a stored entry gets tried.
  int32_t piece = size > 0 ? 1 + data[size - 1] * 7 : 0;
  bool extracted = false;
  for (int32_t i = 0; i < link->EntryCount(); ++i) {
    const datalink::Record r = *link->RecordAt(i);
    int32_t raw = 0;
    if (r.kind == datalink::kStoredKind) link->Read(r.id, &raw, piece);
    const uint8_t* p = static_cast<const uint8_t*>(link->Read(r.id, &raw));
    // An entry read is one whose stored bytes can hold its raw size (its id may name a later
    // record, which is read in its place).
    if (p != nullptr && !datalink::SizesAgree(*link->RecordAt(link->LastIndex()))) abort();
    if (p != nullptr && raw > 0) {
      // Touch the first and last raw byte: the buffer must cover the whole raw size.
      volatile uint8_t sink = p[0] ^ p[raw - 1];
      (void)sink;
    }
    link->ReadByName(r.name);
    if (!extracted && p != nullptr && raw <= kMaxFuzzExtract)
      extracted = link->ExtractToTemp(r.id, "fuzz.out") != nullptr;
  }
  for (int32_t i = 0; i < link->EntryCount(); ++i) link->Free(link->RecordAt(i)->id);
  return 0;
}
