// The viewer's start-up: a second instance is refused before any window opens.
#include <gtest/gtest.h>
#include <stdlib.h>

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
  EXPECT_EQ(ViewerMain(second), 0);
  platform::SetMessageBoxHook(nullptr);
  EXPECT_EQ(text, "このアプリケーションは同時に２つ以上起動できません。");
  EXPECT_EQ(caption, "Lumivost");
  EXPECT_EQ(flags, platform::kMbIconError);
  EXPECT_EQ(g_Graphics.GetWindow(), before);  // no window made
  g_Log.Close();
  EXPECT_NE(vketest::ReadFile("default.log").find("default.log:"), std::string::npos);  // the log opened first
}

}  // namespace
