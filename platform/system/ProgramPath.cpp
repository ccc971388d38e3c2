/*
 * Takes the folder part of the target of Linux's /proc/self/exe link.
 */
#include "platform/system/ProgramPath.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
