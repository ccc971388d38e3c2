/*
 * Gives tests a throwaway working folder, whole-file reads and writes, and the place of the real
 * sample files. ScopedTempDir moves the whole process, so relative paths given to the helpers
 * resolve inside it while it lives.
 */
#include "tests/common/TestUtil.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vketest {

ScopedTempDir::ScopedTempDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vketest-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // closing null.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScopedTempDir::~ScopedTempDir() {
  // Leave the folder before removing it, or the process would be left in a working folder that is
  // gone.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string TestDataDir() {
  const char* env = getenv("VKE_TESTDATA");
  if (env && *env) return env;
#ifdef VKE_TESTDATA_DIR
  return VKE_TESTDATA_DIR;
#else
  return "../shared/testdata";
#endif
}

bool HaveTestData() {
  struct stat st;
  return stat((TestDataDir() + "/x").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vketest
