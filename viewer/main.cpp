// pelsik: the model viewer.
#include "engine/archive/SingleInstance.h"
#include "platform/system/CommandLine.h"
#include "viewer/Viewer.h"

// The program's guard lives with its main, so the tests of the viewer's code take no lock.
CSingleInstance g_SingleInstance;

int main(int argc, char** argv) {
  int refused = platform::CheckBareCommandLine(argc, argv, "pelsik",
                                               "usage: pelsik [--help]\n"
                                               "Shows .x meshes in a window, with the pictures of data.dpd in the "
                                               "current folder.\n"
                                               "Exit status 0 when the window was closed, 1 when the start failed.\n");
  if (refused >= 0) return refused;
  return ViewerMain(g_SingleInstance);
}
