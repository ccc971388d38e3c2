// pelsik: the model viewer.
#include "engine/archive/SingleInstance.h"
#include "viewer/Viewer.h"

// The program's guard lives with its main, so the tests of the viewer's code take no lock.
CSingleInstance g_SingleInstance;

int main() { return ViewerMain(g_SingleInstance); }
