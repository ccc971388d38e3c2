#pragma once
// Writing, listing and extracting ".dpd" data-link archives. Names are CP932 bytes, as the
// programs look them up; paths are host paths.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/archive/DataLinkFormat.h"

namespace dpdpack {

// The game's directory: 2048 slots, one of them the end record.
constexpr size_t kMaxEntries = datalink::kGameRecords - 1;

struct Entry {
  int64_t id = 0;             // 1 to 65534
  int64_t kind = 0;           // 1 stored as is, any other value zero-run encoded
  std::string name;           // shorter than 48 bytes; unique without regard to letter case
  std::vector<uint8_t> data;  // the raw bytes
};

// The archive image of the entries, in their order. False with a message (out untouched)
// when an entry cannot be stored or two entries collide.
bool BuildArchive(const std::vector<Entry>& entries, std::vector<uint8_t>& out, std::string& error);
// BuildArchive, then the image put in place of hostPath; nothing is written on failure.
bool WriteArchive(const std::string& hostPath, const std::vector<Entry>& entries, std::string& error);

// A manifest has one entry a line: "ID KIND NAME SOURCE", separated by blanks or tabs, SOURCE
// being the rest of the line, a host path relative to the manifest's folder. Blank lines and
// lines that begin with '#' are skipped. A manifest that is valid UTF-8 has its names converted
// to CP932 (a name without a CP932 form is refused); any other is read as CP932. Loads every
// source file.
bool LoadManifest(const std::string& hostPath, std::vector<Entry>& entries, std::string& error);

// The entry records of an archive image, the end record left out (and stored in *end when
// asked for). Refused, with the reason, where the game's reader refuses the directory: no end
// record, an id 0, more than kMaxEntries entries.
bool ReadDirectory(const std::vector<uint8_t>& image, std::vector<datalink::Record>& records, std::string& error,
                   datalink::Record* end = nullptr);
// The record index for an id (the last record with it wins, as in the game) or a name (the
// first match, letter case ignored; a name the end record has finds nothing, as in the game);
// -1 when absent.
int FindById(const std::vector<datalink::Record>& records, int64_t id);
int FindByName(const std::vector<datalink::Record>& records, const std::string& name,
               const datalink::Record* end = nullptr);
// Why an entry cannot be read, as the game's reader judges it: its stored bytes lie outside the
// image, or they cannot hold its raw size. Null when it can.
const char* EntryDamage(const std::vector<uint8_t>& image, const datalink::Record& record);
// The raw bytes of one entry; refused with a message when the entry is damaged.
bool ExtractEntry(const std::vector<uint8_t>& image, const datalink::Record& record, std::vector<uint8_t>& raw,
                  std::string& error);

// The command line: "pack MANIFEST OUTPUT", "list ARCHIVE", "extract ARCHIVE ID-or-NAME OUTPUT".
// Returns the exit code: 0 done, 1 failed, 2 wrong usage.
int RunTool(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace dpdpack
