// VKE: the flight-combat game.
#include <cstdio>

#include "engine/archive/SingleInstance.h"
#include "game/frame/FrameStep.h"

CSingleInstance g_SingleInstance;

int main() {
  std::printf(
      "VKE: the engine's log, records, file utilities and frame step are in place.\n"
      "Not yet: the window, the launcher, the screens and the battle, so no mission can be flown yet.\n");
  return 0;
}
