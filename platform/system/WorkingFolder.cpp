/*
 * Reads and changes the process-wide working folder, and pairs both in a scope guard that puts the
 * old folder back.
 */
#include "platform/system/WorkingFolder.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string GetWorkingFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool SetWorkingFolder(const std::string& hostPath) { return !hostPath.empty() && ::chdir(hostPath.c_str()) == 0; }

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& hostPath) : previous_(GetWorkingFolder()) {
  // Without a known folder to return to, nothing is entered.
  entered_ = !previous_.empty() && SetWorkingFolder(hostPath);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  if (entered_) SetWorkingFolder(previous_);
}

}  // namespace platform
