// The main of every test program: the headless defaults for SDL and the project's folders are
// put in the environment first, unless the caller has set them.
#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
  setenv("VKE_TESTDATA", VKE_TESTDATA_DIR, 0);
  setenv("VKE_SOURCE_DIR", VKE_SOURCE_DIR, 0);
  setenv("VKE_BINARY_DIR", VKE_BINARY_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
