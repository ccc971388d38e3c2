#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "engine/archive/SingleInstance.h"
#include "tests/common/TestUtil.h"

namespace {

// Runs a fresh guard in a child process and returns what it saw at its start.
int ChildSees() {
  pid_t pid = fork();
  if (pid == 0) {
    CSingleInstance guard;
    _exit(guard.IsRunning());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SingleInstance, SecondStartSeesTheFirst) {
  vketest::ScopedTempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(ChildSees(), 0);
  auto first = std::make_unique<CSingleInstance>();
  EXPECT_EQ(first->IsRunning(), 0);
  EXPECT_EQ(first->IsRunning("KOVANT"), 1);  // its own mutex exists
  EXPECT_EQ(first->IsRunning("OTHER"), 0);
  EXPECT_EQ(ChildSees(), 1);
  first.reset();
  EXPECT_EQ(ChildSees(), 0);
}
