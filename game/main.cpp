// VKE: the flight-combat game.
#include "engine/archive/SingleInstance.h"
#include "game/startup/StartUp.h"

// The program's guard lives with its main, so the tests of the start-up take no lock.
CSingleInstance g_SingleInstance;

int main() { return WinMain(g_SingleInstance); }
