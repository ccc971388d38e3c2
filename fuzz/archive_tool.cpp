// The archive tool's own readers. A first byte that is even makes the rest a manifest, read
// beside a few source files; the archive it packs must list and extract to the same entries.
// An odd one makes the rest an archive image, listed, looked up and extracted entry by entry,
// and through the command line.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dpdtool/DpdPack.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

// Entries that extract to more than the fuzzer's memory limit allows are left out; those
// refused as damaged are tried whatever size they claim.
bool Affordable(const std::vector<uint8_t>& image, const datalink::Record& r) {
  return r.rawSize <= (16u << 20) || dpdpack::EntryDamage(image, r) != nullptr;
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Manifest(const uint8_t* data, size_t size) {
  WriteFile("pack/manifest.txt", data, size);
  std::vector<dpdpack::Entry> entries;
  std::string error;
  if (!dpdpack::LoadManifest("pack/manifest.txt", entries, error)) return;
  std::vector<uint8_t> image;
  if (!dpdpack::BuildArchive(entries, image, error)) return;
  std::vector<datalink::Record> records;
  Require(dpdpack::ReadDirectory(image, records, error) && records.size() == entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<uint8_t> raw;
    Require(dpdpack::ExtractEntry(image, records[i], raw, error) && raw == entries[i].data);
    Require(dpdpack::FindById(records, entries[i].id) == static_cast<int>(i));
    Require(dpdpack::FindByName(records, entries[i].name) == static_cast<int>(i));
  }
}

void Archive(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  std::vector<datalink::Record> records;
  std::string error;
  if (dpdpack::ReadDirectory(image, records, error)) {
    for (const datalink::Record& r : records) {
      dpdpack::FindById(records, r.id);
      dpdpack::FindByName(records, std::string(r.name, strnlen(r.name, sizeof r.name)));
      if (!Affordable(image, r)) continue;
      std::vector<uint8_t> raw;
      const bool damaged = dpdpack::EntryDamage(image, r) != nullptr;
      Require(dpdpack::ExtractEntry(image, r, raw, error) == !damaged && (damaged || raw.size() == r.rawSize));
    }
  }
  // The command line over the same file: list it, and extract its first entry by id and by name.
  WriteFile("a.dpd", data, size);
  std::ostringstream out, err;
  char tool[] = "dpdtool", list[] = "list", extract[] = "extract", archive[] = "a.dpd", output[] = "out.bin";
  char* listing[] = {tool, list, archive};
  dpdpack::RunTool(3, listing, out, err);
  // The lookups may pick another record of the same id or name than the first.
  if (records.empty()) return;
  for (const datalink::Record& r : records)
    if (!Affordable(image, r)) return;
  std::string id = std::to_string(records[0].id),
              name(records[0].name, strnlen(records[0].name, sizeof records[0].name));
  for (std::string* which : {&id, &name}) {
    if (which->empty()) continue;
    char* byKey[] = {tool, extract, archive, which->data(), output};
    dpdpack::RunTool(5, byKey, out, err);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where it can be: the files written are synced, which on a disk costs more than
  // the rest of a run.
  std::string folder = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vke-fuzz-dpdtool-XXXXXX";
  char* dir = folder.data();
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("pack", 0700) != 0 || mkdir("pack/sub", 0700) != 0) abort();
  // The sources a manifest can name: an empty file, text, zero runs and a name in CP932.
  const uint8_t text[] = "mission text\r\n";
  const uint8_t zeros[300] = {1, 0, 0, 0, 0, 2};
  const uint8_t sjis[] = {0x83, 0x65, 0x83, 0x58, 0x83, 0x67};
  WriteFile("pack/empty", nullptr, 0);
  WriteFile("pack/a.txt", text, sizeof text - 1);
  WriteFile("pack/sub/z.bin", zeros, sizeof zeros);
  WriteFile("pack/\x83\x65\x83\x58\x83\x67.txt", sjis, sizeof sjis);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    Manifest(data + 1, size - 1);
  else
    Archive(data + 1, size - 1);
  return 0;
}
