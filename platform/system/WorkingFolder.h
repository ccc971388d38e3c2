#pragma once
// The process's working folder, for callers that must resolve names relative to another
// folder for a while (the viewer finds a mesh's textures beside the mesh file).
#include <string>

namespace platform {

// The working folder as a host path; "" when it cannot be read.
std::string GetWorkingFolder();
// False when the folder cannot be entered (the working folder is then unchanged).
bool SetWorkingFolder(const std::string& hostPath);

// Enters a folder for the object's lifetime and returns to the previous one after.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& hostPath);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  bool Entered() const { return entered_; }

 private:
  std::string previous_;
  bool entered_ = false;
};

}  // namespace platform
