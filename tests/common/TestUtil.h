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
// The folder of the real files written by other programs: $VKE_TESTDATA, else the testdata
// folder of the project's ../shared.
std::string TestDataDir();
// Whether that folder is there. Tests over its files skip without it (VKE_SKIP_WITHOUT_TESTDATA).
bool HaveTestData();

}  // namespace vketest

// Skips the test, naming the folder, when the real files written by other programs are not
// there (a clone with nothing beside it); with them it runs as any other test.
#define VKE_SKIP_WITHOUT_TESTDATA()                                                              \
  do {                                                                                           \
    if (!vketest::HaveTestData())                                                                \
      GTEST_SKIP() << "needs the real .x files of other exporters in " << vketest::TestDataDir() \
                   << "/x (set VKE_TESTDATA to their folder)";                                   \
  } while (0)
