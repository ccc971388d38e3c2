#pragma once
// Reading a package file and the files it includes, and the package hash built from them.
// The game's package reader and the dedicated server both go through PackageWalk, so the two
// always open the same files in the same order and can never disagree on the hash.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kPackageLineSize = 1024;   // a logical line holds at most 1023 bytes and its NUL
constexpr int kPackageIncludeDepth = 8;  // included files below the package file, at most

// Buffered byte-at-a-time reading of a data text, from a file or from memory.
class CTextStream {
 public:
  CTextStream() = default;
  CTextStream(const void* data, size_t size) { SetMemory(data, size); }
  ~CTextStream() { Close(); }
  CTextStream(const CTextStream&) = delete;
  CTextStream& operator=(const CTextStream&) = delete;

  // A data name (mapped through MapPath); only regular files open. False when it cannot be read.
  bool Open(const char* name);
  void SetMemory(const void* data, size_t size);
  void Close();
  // The next byte (0..255), or -1 at the end.
  int Get() {
    if (pos_ < end_) return data_[pos_++];
    return Refill() ? data_[pos_++] : -1;
  }

 private:
  bool Refill();

  int fd_ = -1;
  const uint8_t* data_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  std::vector<uint8_t> buffer_;
};

// Splits package text into logical lines: CR LF ends a line, ';' and "//" start a comment to
// the end of the line, "/*" to "*/" one that ends with the line at the latest, double quotes
// group blanks and are dropped, blanks and tabs outside quotes fold to one, "\\" and "\""
// escape, and a line longer than 1023 bytes goes on as the next line.
class CPackageLineReader {
 public:
  explicit CPackageLineReader(CTextStream* stream) : stream_(stream) {}
  // The next line into line (kPackageLineSize bytes, NUL-terminated). False at the end.
  bool Next(char* line);

 private:
  CTextStream* stream_;
};

// What a walk reports; every callback may be null.
struct PackageWalkHandler {
  void* context = nullptr;
  // A file was opened (its CRC is already in the hash); depth 0 is the file the walk began at.
  void (*fileBegin)(void* context, const char* path, int depth) = nullptr;
  // A non-empty logical line other than an include line.
  void (*line)(void* context, const char* text, int depth) = nullptr;
  // The file's last line was handled and the file is closed.
  void (*fileEnd)(void* context, const char* path, int depth) = nullptr;
};

// Reads the file at path and, at each "#include " line, the file it names: each file read XORs
// its CRC into *hash, so a file included twice cancels itself out. An include is skipped when
// it names the including file itself; refused with a log line when it is absolute, has a ".."
// component, would nest deeper than kPackageIncludeDepth or re-enter a file being read further
// up; skipped silently when it cannot be opened. 0 after reading, -1 when path cannot be opened.
int32_t PackageWalk(const char* path, uint32_t* hash, const PackageWalkHandler* handler = nullptr);

// XORs the package hash of the package file at path (its CRC and that of every file it
// includes) into *accumulator. Nothing happens when the file cannot be opened.
void PackageHashFile(const char* path, uint32_t* accumulator);
