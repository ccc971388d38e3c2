#pragma once
// Helpers for the test programs.
#include <cstdint>
#include <string>
#include <vector>

namespace vketest {

// Makes a fresh folder, makes it the working folder for the test, and removes it afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The folder of the real files written by other programs (../shared/testdata of the project).
std::string TestDataDir();

}  // namespace vketest
