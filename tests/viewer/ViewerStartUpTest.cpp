// The viewer's start-up: a second instance is refused before any window opens.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/archive/SingleInstance.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"
#include "platform/system/MessageBox.h"
#include "tests/common/TestUtil.h"
#include "viewer/Viewer.h"

namespace {

TEST(ViewerStartUp, SecondInstanceIsRefusedWithABox) {
  vketest::ScopedTempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  CSingleInstance first;
  CSingleInstance second;
  ASSERT_EQ(second.IsRunning(), 1);
  std::string text, caption;
  unsigned flags = 0;
  platform::SetMessageBoxHook([&](const char* t, const char* c, unsigned f) {
    text = t;
    caption = c;
    flags = f;
    return platform::kIdOk;
  });
  platform::Window* before = g_Graphics.GetWindow();
  EXPECT_EQ(ViewerMain(second), kViewerStartFailed);
  platform::SetMessageBoxHook(nullptr);
  EXPECT_EQ(text, "このアプリケーションは同時に２つ以上起動できません。");
  EXPECT_EQ(caption, "Lumivost");
  EXPECT_EQ(flags, platform::kMbIconError);
  EXPECT_EQ(g_Graphics.GetWindow(), before);         // no window made
  EXPECT_FALSE(vketest::FileExists("default.log"));  // the running instance's log is not touched
}

// The terminal shows UTF-8; narrow literals here are CP932.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The program as a user starts it. Each run has its own lock folder, so the guard of a viewer
// or game running elsewhere on the machine does not interfere.
std::string Pelsik(const std::string& folder, const std::string& arguments = "") {
  const char* bin = std::getenv("VKE_BINARY_DIR");
  return "cd " + folder + " && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + folder +
         " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 3 " + (bin ? bin : ".") + "/bin/pelsik " +
         arguments + " </dev/null >out.txt 2>err.txt";
}

TEST(ViewerProgram, ARefusedSecondInstanceLeavesTheFirstOnesLogAlone) {
  vketest::ScopedTempDir dir;
  const std::string log(504, 'L');
  vketest::WriteFile("default.log", log);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  CSingleInstance first;
  int status = std::system(Pelsik(dir.path()).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kViewerStartFailed);
  EXPECT_EQ(vketest::ReadFile("default.log"), log);
  EXPECT_NE(vketest::ReadFile("err.txt").find(U8(u8"このアプリケーションは同時に２つ以上起動できません。")),
            std::string::npos);
}

TEST(ViewerProgram, SaysOnTheTerminalThatItsArchiveCannotBeOpened) {
  vketest::ScopedTempDir dir;
  int status = std::system(Pelsik(dir.path()).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 124) << "the viewer runs on without its archive until it is stopped";
  EXPECT_NE(vketest::ReadFile("err.txt").find(U8(u8"pelsik: \"data.dpd\"がオープンできません。")), std::string::npos)
      << vketest::ReadFile("err.txt");
}

// The usage is printed before anything opens: no window, no log, no wait.
TEST(ViewerProgram, UsageOpensNothing) {
  struct Case {
    const char* arguments;
    int status;
    const char* file;  // where the usage goes
  } cases[] = {{"--help", 0, "out.txt"}, {"-h", 0, "out.txt"}, {"--mesh a.x", 2, "err.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    vketest::ScopedTempDir dir;
    int status = std::system(Pelsik(dir.path(), c.arguments).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_NE(vketest::ReadFile(c.file).find("usage: pelsik"), std::string::npos);
    EXPECT_FALSE(vketest::FileExists("default.log"));
  }
}

}  // namespace
