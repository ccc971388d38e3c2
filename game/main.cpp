// VKE: the flight-combat game.
#include "engine/archive/SingleInstance.h"
#include "game/startup/StartUp.h"
#include "platform/system/CommandLine.h"

// The program's guard lives with its main, so the tests of the start-up take no lock.
CSingleInstance g_SingleInstance;

int main(int argc, char** argv) {
  int refused = platform::CheckBareCommandLine(argc, argv, "VKE",
                                               "usage: VKE [--help]\n"
                                               "Runs the game in the current folder, which holds vke3.dpd and the "
                                               "packages (*.vkp): the launcher, then the title.\n"
                                               "Exit status 0 when the player quit, 1 when the start failed.\n");
  if (refused >= 0) return refused;
  return WinMain(g_SingleInstance);
}
