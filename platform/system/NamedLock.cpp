/*
 * Represents a held name by a shared flock on a file, and tests it by trying for an exclusive one.
 * The kernel drops a lock when its last descriptor closes, even after a crash, so a leftover file
 * does not count as held.
 */
#include "platform/system/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

std::string LockPath(const char* name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = dir && *dir ? dir : "/tmp";
  std::string safe;
  // Separators become '_' so that the name stays a single file in the folder.
  for (const char* p = name; *p; ++p) safe += (*p == '/' || *p == '\\') ? '_' : *p;
  return base + "/" + safe + ".lock";
}

}  // namespace

int NamedLockCreate(const char* name) {
  if (!name) return -1;
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the name
  // on.
  int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

void NamedLockClose(int handle) {
  if (handle >= 0) ::close(handle);
}

bool NamedLockExists(const char* name) {
  if (!name) return false;
  // Without O_CREAT, asking about a name leaves no file behind. This separate open also conflicts
  // with a lock held by the same process.
  int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // An exclusive lock is refused while any holder keeps its shared lock.
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace platform
