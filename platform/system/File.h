#pragma once
// Plain files on host paths (UTF-8). Names written in the system's own data go through
// MapPath (Path.h) first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class OpenMode {
  ReadExisting,         // read only; the file must exist
  ReadWriteExisting,    // read and write; the file must exist
  TruncateExisting,     // write only; the file must exist and is emptied
  CreateNew,            // write only; the file must not exist
  CreateOrTruncate,     // write only; created, or emptied when it exists
  OpenOrCreate,         // read and write; created when missing, kept otherwise
};

// File descriptors; -1 means no file.
int FileOpen(const std::string& hostPath, OpenMode mode);
void FileClose(int fd);
// Both loop over short transfers; the result is the bytes moved, or -1 on an error.
int64_t FileRead(int fd, void* buf, size_t size);
int64_t FileWrite(int fd, const void* buf, size_t size);
int64_t FileSize(int fd);
int64_t FileSeek(int fd, int64_t offset, int whence);  // whence: 0 set, 1 current, 2 end
bool FileSync(int fd);

bool PathExists(const std::string& hostPath);
bool IsRegularFile(const std::string& hostPath);
bool IsDirectory(const std::string& hostPath);
// Whether two host paths name the same existing file, however each is spelled.
bool SameFile(const std::string& a, const std::string& b);
bool RemoveFile(const std::string& hostPath);
bool RenameFile(const std::string& from, const std::string& to);
bool MakeDirectory(const std::string& hostPath);

// Whole-file helpers on host paths.
bool ReadFileBytes(const std::string& hostPath, std::vector<uint8_t>& out);
// Writes to a temporary file in the same folder and renames it over the target, so the old
// contents survive a failed or interrupted write. False on any failure (nothing replaced).
bool WriteFileReplacing(const std::string& hostPath, const void* data, size_t size);

// The folder part of a host path ("" for a bare name) and the name part.
std::string DirName(const std::string& hostPath);
std::string BaseName(const std::string& hostPath);

// The program's private temporary folder, made on first use and removed with its files at exit.
const std::string& TempFolder();

}  // namespace platform
