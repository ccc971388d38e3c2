/*
 * Packs the files named in a text manifest into one archive, and lists or extracts the entries of
 * such an archive. An archive starts with fixed-size records closed by an end record, followed by
 * the entries' stored bytes. Packing goes through LoadManifest and BuildArchive, which work in
 * memory, before WriteArchive touches the output. Reading loads the whole image, lets
 * ReadDirectory decode the records, and has EntryDamage check a record before ExtractEntry uses
 * its offsets. The library functions report failure through a message, which the commands print
 * before returning 1.
 */
#include "tools/dpdtool/DpdPack.h"

#include <cstring>
#include <map>
#include <ostream>
#include <set>

#include "platform/system/Encoding.h"
#include "platform/system/File.h"

namespace dpdpack {
namespace {

using datalink::Record;

// The form under which the archive's name lookup sees a name: ASCII letters folded, double-byte
// characters kept whole.
std::string FoldKey(const std::string& name) {
  std::string key;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The second byte of a pair can have the value of an ASCII letter: 0x83 0x41 and 0x83 0x61 are
    // different characters, and folding would merge them. A lead byte at the very end has no
    // partner and takes the other branch.
    if (platform::IsSjisLead(c) && i + 1 < name.size()) {
      key += name[i];
      key += name[++i];
    } else {
      key += static_cast<char>(datalink::FoldAscii(c));
    }
  }
  return key;
}

// Steps over the name by whole characters. Only a lead byte in last place carries the index past
// the end: for the two bytes 0x41 0x83 it goes 0, 1, 3, and 3 is greater than 2.
bool EndsInsideCharacter(const std::string& name) {
  size_t i = 0;
  while (i < name.size()) i += platform::IsSjisLead(static_cast<unsigned char>(name[i])) ? 2 : 1;
  return i > name.size();
}

std::string Describe(size_t index, const Entry& e) {
  // The number counts entries from 1, not manifest lines, which also include blanks and remarks.
  // The name is turned into UTF-8 for the message.
  return "entry " + std::to_string(index + 1) + " (id " + std::to_string(e.id) + ", \"" +
         platform::Cp932ToUtf8(e.name) + "\")";
}

bool ParseNumber(const std::string& text, int64_t& value) {
  // Twelve characters at most keep the sum far inside 64 bits, so the loop needs no overflow test.
  // A plus sign, a lone minus and any blank are refused, and value is left unchanged on failure.
  if (text.empty() || text.size() > 12) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return true;
}

bool ReadHostFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  // Testing for a regular file first makes a directory fail with the same message as a missing
  // file.
  if (!platform::IsRegularFile(path) || !platform::ReadFileBytes(path, out)) {
    error = "cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

}  // namespace

// Checks all entries before encoding any, then builds the image in memory. out is assigned only at
// the end, so a failure leaves it as it was.
bool BuildArchive(const std::vector<Entry>& entries, std::vector<uint8_t>& out, std::string& error) {
  if (entries.size() > kMaxEntries) {
    error = "too many entries: " + std::to_string(entries.size()) + " (at most " + std::to_string(kMaxEntries) + ")";
    return false;
  }
  std::set<int64_t> ids;
  std::map<std::string, size_t> names;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // Id 0 is refused because ReadDirectory reports it as damage. The upper bound also makes the
    // later cast to 16 bits lossless.
    if (e.id < 1 || e.id > 65534) {
      error = Describe(i, e) + ": the id must lie between 1 and 65534";
      return false;
    }
    if (e.kind < 0 || e.kind > 65535) {
      error = Describe(i, e) + ": the kind must lie between 0 and 65535";
      return false;
    }
    // The copy into the record below adds no terminator, so the limit of 47 bytes leaves at least
    // one byte of the field after the name.
    if (e.name.size() >= datalink::kNameSize) {
      error = Describe(i, e) + ": the name must be shorter than 48 bytes";
      return false;
    }
    if (e.name.find('\0') != std::string::npos) {
      error = Describe(i, e) + ": the name holds a NUL byte";
      return false;
    }
    if (EndsInsideCharacter(e.name)) {
      // The name lookup reads a lead byte with the byte after it: no name could find this one.
      error = Describe(i, e) + ": the name ends with the first byte of a double-byte character";
      return false;
    }
    if (e.data.size() > datalink::kMaxRawSize) {
      error = Describe(i, e) + ": the data is larger than " + std::to_string(datalink::kMaxRawSize) + " bytes";
      return false;
    }
    if (!ids.insert(e.id).second) {
      error = Describe(i, e) + ": the id is used twice";
      return false;
    }
    // Nameless entries skip this test, so there may be several of them; they are reached by id.
    if (!e.name.empty()) {
      // Names are compared in folded form, so "A.dat" and "a.dat" clash. emplace keeps the first
      // index, which lets the message point at the earlier entry.
      auto [it, fresh] = names.emplace(FoldKey(e.name), i);
      if (!fresh) {
        error = Describe(i, e) + ": the name is already used by " + Describe(it->second, entries[it->second]);
        return false;
      }
    }
  }

  // One record more than there are entries leaves room for the end record. With two entries the
  // data starts at three times kRecordSize.
  std::vector<uint8_t> image((entries.size() + 1) * datalink::kRecordSize);
  std::vector<uint8_t> stored;
  // The loop runs one turn past the last entry, and that turn writes the end record.
  for (size_t i = 0; i <= entries.size(); ++i) {
    Record r;
    // Taken before the entry's bytes are appended, so it is the position where they will start.
    r.offset = static_cast<uint32_t>(image.size());
    if (i == entries.size()) {
      r.id = datalink::kEndId;
    } else {
      const Entry& e = entries[i];
      stored.clear();
      if (e.kind == datalink::kStoredKind)
        stored = e.data;
      else
        datalink::ZeroRunEncode(e.data.data(), e.data.size(), stored);
      // Scrambling comes after encoding, and ExtractEntry undoes the two in reverse order. The
      // position restarts at 0 for each entry, which lets one be read without the others.
      datalink::ScrambleEntryBytes(stored.data(), 0, stored.size());
      // Offsets are 32-bit fields, so the total is tested before the append. Passing it also means
      // that the next record's offset fits.
      if (image.size() + stored.size() > 0xFFFFFFFFull) {
        error = Describe(i, e) + ": the archive would pass 4 GiB";
        return false;
      }
      r.id = static_cast<uint16_t>(e.id);
      r.kind = static_cast<uint16_t>(e.kind);
      r.rawSize = static_cast<uint32_t>(e.data.size());
      r.storedSize = static_cast<uint32_t>(stored.size());
      std::memcpy(r.name, e.name.data(), e.name.size());
      image.insert(image.end(), stored.begin(), stored.end());
    }
    // The address is taken anew on each turn because the insert above may have moved the image's
    // buffer.
    datalink::EncodeRecord(r, image.data() + i * datalink::kRecordSize);
  }
  out = std::move(image);
  return true;
}

bool WriteArchive(const std::string& hostPath, const std::vector<Entry>& entries, std::string& error) {
  std::vector<uint8_t> image;
  // An entry that breaks a rule stops here, before the output file is touched.
  if (!BuildArchive(entries, image, error)) return false;
  if (!platform::WriteFileReplacing(hostPath, image.data(), image.size())) {
    error = "cannot write \"" + hostPath + "\"";
    return false;
  }
  return true;
}

// Reads lines of id, kind, name and source, and loads each source's bytes at once. Ranges and
// duplicates are left to BuildArchive. entries is replaced only when every line succeeded.
bool LoadManifest(const std::string& hostPath, std::vector<Entry>& entries, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(hostPath, bytes, error)) return false;
  // Relative sources are looked up beside the manifest, so packing does not depend on the current
  // directory.
  std::string folder = platform::DirName(hostPath);
  std::string text(bytes.begin(), bytes.end());
  // Linux editors write UTF-8, the programs look names up in CP932: a manifest that is valid
  // UTF-8 has its names converted; any other is taken as CP932 already.
  const bool utf8 = platform::IsValidUtf8(text);
  std::vector<Entry> loaded;
  size_t lineNo = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then lands past the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Files with CRLF line ends would otherwise keep the carriage return on the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::vector<std::string> fields;
    size_t p = 0;
    while (fields.size() < 4) {
      while (p < line.size() && isBlank(line[p])) ++p;
      if (p == line.size()) break;
      size_t q = p;
      // The first three fields end at a blank, while the fourth takes the rest of the line without
      // its trailing blanks. So "12 0 a.bin my file.bin" gives the source "my file.bin": a source
      // may contain spaces, a name may not.
      if (fields.size() < 3) {
        while (q < line.size() && !isBlank(line[q])) ++q;
      } else {
        q = line.size();
        while (q > p && isBlank(line[q - 1])) --q;
      }
      fields.push_back(line.substr(p, q - p));
      p = q;
    }
    // A field is never an empty string, so its first character can be read. Only a leading # marks
    // a remark; further along it is part of a field.
    if (fields.empty() || fields[0][0] == '#') continue;
    std::string where = "\"" + hostPath + "\" line " + std::to_string(lineNo) + ": ";
    if (fields.size() < 4) {
      error = where + "expected ID KIND NAME SOURCE";
      return false;
    }
    Entry e;
    if (!ParseNumber(fields[0], e.id) || !ParseNumber(fields[1], e.kind)) {
      error = where + "the id and the kind must be numbers";
      return false;
    }
    e.name = fields[2];
    // The test covers the whole manifest, so a single invalid UTF-8 sequence anywhere makes all
    // its names count as CP932. A name CP932 cannot express fails here instead of being stored
    // altered.
    if (utf8 && !platform::Utf8ToCp932Exact(fields[2], &e.name)) {
      error = where + "the name \"" + fields[2] + "\" cannot be written in CP932";
      return false;
    }
    std::string source = fields[3];
    if (source[0] != '/' && !folder.empty()) source = folder + "/" + source;
    if (!ReadHostFile(source, e.data, error)) {
      error = where + error;
      return false;
    }
    loaded.push_back(std::move(e));
  }
  entries = std::move(loaded);
  return true;
}

// On success records holds the entries without the end record, which goes to end if the caller
// wants it. On failure records and end keep their old contents.
bool ReadDirectory(const std::vector<uint8_t>& image, std::vector<Record>& records, std::string& error, Record* end) {
  // The game's reader decides: its slots and its rules.
  std::vector<Record> slots(datalink::kGameRecords);
  int count = 0;
  switch (datalink::DecodeDirectory(image.data(), image.size(), datalink::kGameRecords, true, slots.data(), &count)) {
    case datalink::DirectoryEnd::kComplete: break;
    case datalink::DirectoryEnd::kEndOfFile: error = "the directory ends without its end record"; return false;
    case datalink::DirectoryEnd::kIdZero:
      error = "record " + std::to_string(count + 1) + " has id 0: the archive is damaged";
      return false;
    case datalink::DirectoryEnd::kTooLong:
      error = "the directory holds more than " + std::to_string(kMaxEntries) + " entries, more than the game reads";
      return false;
  }
  // The end record sits in the slot just after the last entry, so it must be copied before the
  // resize cuts it off.
  if (end) *end = slots[count];
  slots.resize(count);
  records = std::move(slots);
  return true;
}

int FindById(const std::vector<Record>& records, int64_t id) {
  // Searching from the back makes the last record win when an archive repeats an id. The decrement
  // happens inside the test, so an empty list ends at once although i is unsigned.
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].id == id) return static_cast<int>(i);
  return -1;
}

int FindByName(const std::vector<Record>& records, const std::string& name, const Record* end) {
  int i = datalink::FindName(records.data(), static_cast<int>(records.size()), end, name);
  // The end record's name finds the end record, which holds no entry.
  return i == static_cast<int>(records.size()) ? -1 : i;
}

// EntryDamage spells this number out in its message; a changed constant stops the build until the
// text is changed too.
static_assert(datalink::kMaxRawSize == 1073741823);

// Returns null for a sound entry, otherwise a fixed phrase that callers put after "is damaged: ".
const char* EntryDamage(const std::vector<uint8_t>& image, const Record& r) {
  switch (datalink::CheckEntry(r, image.size())) {
    case datalink::EntryFault::kNone: return nullptr;
    case datalink::EntryFault::kOutside: return "it lies outside the archive";
    case datalink::EntryFault::kTooLarge: return "its raw size is larger than 1073741823 bytes";
    case datalink::EntryFault::kStoredSizeDiffers: return "its raw size differs from its stored size";
    case datalink::EntryFault::kBeyondDecoding: return "its raw size is more than its stored bytes can decode to";
  }
  return nullptr;
}

bool ExtractEntry(const std::vector<uint8_t>& image, const Record& r, std::vector<uint8_t>& raw, std::string& error) {
  // Must come before the slice below, which takes offset and stored size as they stand; a record
  // pointing outside the image would run past its end.
  if (const char* damage = EntryDamage(image, r)) {
    error = "entry " + std::to_string(r.id) + " is damaged: " + damage;
    return false;
  }
  std::vector<uint8_t> stored(image.begin() + r.offset, image.begin() + r.offset + r.storedSize);
  // Works on a copy, so the image stays as loaded and other entries can still be extracted from
  // it.
  datalink::ScrambleEntryBytes(stored.data(), 0, stored.size());
  std::vector<uint8_t> out(r.rawSize);
  // An empty entry has no bytes to copy, and no buffer either.
  size_t copied = std::min<size_t>(stored.size(), out.size());
  if (r.kind == datalink::kStoredKind) {
    if (copied > 0) std::memcpy(out.data(), stored.data(), copied);
  } else {
    // The buffer already has the full raw size, so decoding fills it in place and never has to
    // grow it.
    datalink::ZeroRunDecode(out.data(), out.size(), stored.data(), stored.size(), nullptr);
  }
  raw = std::move(out);
  return true;
}

namespace {

int Pack(const std::string& manifest, const std::string& output, std::ostream& out, std::ostream& err) {
  std::vector<Entry> entries;
  std::string error;
  // The second call runs only when the manifest loaded, so error holds the message of the step
  // that failed.
  if (!LoadManifest(manifest, entries, error) || !WriteArchive(output, entries, error)) {
    err << "dpdtool: " << error << ", nothing written\n";
    return 1;
  }
  out << "packed " << entries.size() << " entries into " << output << "\n";
  return 0;
}

// image and records belong together: the records' offsets point into this very image.
bool LoadArchive(const std::string& path, std::vector<uint8_t>& image, std::vector<Record>& records, Record* end,
                 std::ostream& err) {
  std::string error;
  if (!ReadHostFile(path, image, error) || !ReadDirectory(image, records, error, end)) {
    err << "dpdtool: " << path << ": " << error << "\n";
    return false;
  }
  return true;
}

int List(const std::string& archive, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> image;
  std::vector<Record> records;
  if (!LoadArchive(archive, image, records, nullptr, err)) return 1;
  out << "id\tkind\toffset\traw\tstored\tname\n";
  int damaged = 0;
  for (const Record& r : records) {
    // Names come from the archive: shown escaped, each entry stays on its line.
    out << r.id << '\t' << r.kind << '\t' << r.offset << '\t' << r.rawSize << '\t' << r.storedSize << '\t'
        << platform::Cp932ToUtf8(platform::EscapeControlBytes(r.name)) << '\n';
    // A damaged entry is still listed and the loop goes on, so one run reports all faults; any of
    // them makes the exit code 1.
    if (const char* damage = EntryDamage(image, r)) {
      err << "dpdtool: " << archive << ": entry " << r.id << " is damaged: " << damage << "\n";
      ++damaged;
    }
  }
  return damaged ? 1 : 0;
}

int Extract(const std::string& archive, const std::string& which, const std::string& output, std::ostream& out,
            std::ostream& err) {
  std::vector<uint8_t> image;
  std::vector<Record> records;
  Record end;
  if (!LoadArchive(archive, image, records, &end, err)) return 1;
  // A number names an id when such an entry exists; anything else is an entry name.
  int64_t id = 0;
  // With an entry of id 7 present, "7" means that id. Without one, the search falls through to an
  // entry named "7".
  int index = ParseNumber(which, id) ? FindById(records, id) : -1;
  // Names in the archive are CP932, so the argument is converted before the comparison.
  if (index < 0) index = FindByName(records, platform::Utf8ToCp932(which), &end);
  if (index < 0) {
    err << "dpdtool: " << archive << " has no entry \"" << which << "\"\n";
    return 1;
  }
  std::vector<uint8_t> raw;
  std::string error;
  // Decoding finishes before the output is opened, so a damaged entry leaves no partial file.
  if (!ExtractEntry(image, records[index], raw, error)) {
    err << "dpdtool: " << archive << ": " << error << "\n";
    return 1;
  }
  if (!platform::WriteFileReplacing(output, raw.data(), raw.size())) {
    err << "dpdtool: cannot write \"" << output << "\"\n";
    return 1;
  }
  out << "extracted entry " << records[index].id << " (" << raw.size() << " bytes) into " << output << "\n";
  return 0;
}

}  // namespace

// A command must come with its exact number of arguments; anything else prints the usage and
// returns 2, which sets it apart from the 1 of a failed command.
int RunTool(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "pack") return Pack(args[1], args[2], out, err);
  if (args.size() == 2 && args[0] == "list") return List(args[1], out, err);
  if (args.size() == 4 && args[0] == "extract") return Extract(args[1], args[2], args[3], out, err);
  err << "usage: dpdtool pack MANIFEST OUTPUT\n"
         "       dpdtool list ARCHIVE\n"
         "       dpdtool extract ARCHIVE ID-or-NAME OUTPUT\n";
  return 2;
}

}  // namespace dpdpack
