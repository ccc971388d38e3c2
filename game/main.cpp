// VKE: the flight-combat game.
#include <cstdio>

#include "engine/archive/SingleInstance.h"
#include "game/frame/FrameStep.h"

CSingleInstance g_SingleInstance;

int main() {
  std::printf(
      "VKE: the engine services are in place (archive, graphics, meshes, terrain, input, sound,\n"
      "network sessions, message windows) and the sample campaign is laid out in build/run.\n"
      "Not yet: the launcher, the screens and the battle, so no mission can be flown yet.\n");
  return 0;
}
