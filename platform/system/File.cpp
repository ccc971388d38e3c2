/*
 * Wraps the POSIX file calls so that failure comes back as -1 or false, and builds whole-file
 * reads, replacing writes and a temporary folder on top of them. A descriptor from FileOpen
 * belongs to the caller until FileClose. Opening, reading and writing start again when a signal
 * interrupts them. The temporary folder is made once per process, and its removal is registered at
 * that moment.
 */
#include "platform/system/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

int FileOpen(const std::string& hostPath, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::ReadExisting: flags |= O_RDONLY; break;
    case OpenMode::ReadWriteExisting: flags |= O_RDWR; break;
    case OpenMode::TruncateExisting: flags |= O_WRONLY | O_TRUNC; break;
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // create the file.
    case OpenMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::CreateOrTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(hostPath.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  // Opening a folder read-only succeeds on Linux and would fail later at the first read, so it is
  // refused here. The modes that write are refused by open itself.
  if (fd >= 0 && mode == OpenMode::ReadExisting) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return -1;
    }
  }
  return fd < 0 ? -1 : fd;
}

void FileClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int64_t FileRead(int fd, void* buf, size_t size) {
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, static_cast<char*>(buf) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes have moved reports those bytes, so a caller must compare the
      // result with the size it asked for and not just test for -1.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    // End of file: the count is short, or 0 when nothing was left.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t FileWrite(int fd, const void* buf, size_t size) {
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(buf) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t FileSize(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int64_t FileSeek(int fd, int64_t offset, int whence) {
  if (fd < 0) return -1;
  // A whence other than 1 or 2 counts from the start. The result is the new position, or -1.
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  return ::lseek(fd, offset, w);
}

bool FileSync(int fd) { return fd >= 0 && ::fsync(fd) == 0; }

bool PathExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode together identify a file. stat follows symbolic links, so a link and its
  // target count as the same, as do two hard links.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& hostPath) { return ::unlink(hostPath.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool MakeDirectory(const std::string& hostPath) {
  // A folder that is already there counts as success, a file of that name does not. Missing parent
  // folders are not created.
  return ::mkdir(hostPath.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(hostPath));
}

bool ReadFileBytes(const std::string& hostPath, std::vector<uint8_t>& out) {
  int fd = FileOpen(hostPath, OpenMode::ReadExisting);
  if (fd < 0) return false;
  int64_t size = FileSize(fd);
  bool ok = size >= 0;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    // A file that shrinks after its size was taken gives a short read and so false; out has been
    // resized by then.
    ok = FileRead(fd, out.data(), out.size()) == size;
  }
  FileClose(fd);
  return ok;
}

bool WriteFileReplacing(const std::string& hostPath, const void* data, size_t size) {
  std::string dir = DirName(hostPath);
  // The temporary file sits beside its target because rename cannot cross file systems:
  // "save/a.dat" is written as "save/.a.dat." plus six characters that mkstemp fills in.
  std::string tmpl = (dir.empty() ? std::string() : dir + "/") + "." + BaseName(hostPath) + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // A record file is read back by every later start, so an existing file's permissions are kept.
  struct stat st;
  ::fchmod(fd, ::stat(hostPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  // The data must reach the disk before the rename. Otherwise a system crash could leave the
  // target's name on an incomplete file.
  bool ok = FileWrite(fd, data, size) == static_cast<int64_t>(size) && FileSync(fd);
  // close stands first so that it runs even after a failed write; its own result counts too, since
  // it can report a late write error.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = RenameFile(name.data(), hostPath);
  if (!ok) ::unlink(name.data());
  return ok;
}

std::string DirName(const std::string& hostPath) {
  size_t p = hostPath.rfind('/');
  if (p == std::string::npos) return std::string();
  // "/a" has the root as its folder; an empty string would mean a bare name.
  if (p == 0) return "/";
  return hostPath.substr(0, p);
}

std::string BaseName(const std::string& hostPath) {
  size_t p = hostPath.rfind('/');
  return p == std::string::npos ? hostPath : hostPath.substr(p + 1);
}

namespace {

std::string g_tempFolder;
std::once_flag g_tempOnce;

void RemoveTree(const std::string& path) {
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string child = path + "/" + e->d_name;
      struct stat st;
      // lstat looks at the entry itself, so a symbolic link to a folder is unlinked and the folder
      // behind it is left alone.
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(child);
      else
        ::unlink(child.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(path.c_str());
}

void RemoveTempFolder() {
  if (!g_tempFolder.empty()) RemoveTree(g_tempFolder);
}

}  // namespace

const std::string& TempFolder() {
  // A failed mkdtemp is not tried again: the once flag is spent, and later calls also get the
  // empty string.
  std::call_once(g_tempOnce, [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vke-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    if (::mkdtemp(name.data())) {
      g_tempFolder = name.data();
      std::atexit(RemoveTempFolder);
    }
  });
  return g_tempFolder;
}

}  // namespace platform
