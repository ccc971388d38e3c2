#pragma once
// The headless battle harness: runs a mission without a window on the recording device, with
// scripted input and hand-pulled or absent audio, and prints the world hash as it goes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/battlerun/BattleRunNet.h"

// The time the steps after a given one took, for the benchmarks.
struct BattleRunTiming {
  int64_t fromStep = -1;  // -1 for none
  int64_t steps = 0;
  double seconds = 0;
};

struct BattleRunOptions {
  std::string package = "sample.vkp";
  std::string mission;  // a package mission index or a mission file
  int64_t steps = -1;   // logic steps to run; -1 without a limit
  bool toResult = false;
  int64_t hashEvery = 0;
  int32_t rate = 60;  // drawn frames per second: 60, 30, 20 or 15
  int32_t speed = 1;  // replay playback speed held: 1, 2, 5 or 10
  int32_t view = -1;  // view mode forced in play; -1 leaves the game's
  std::string record;
  std::string replay;
  std::string keys;  // a file of keys the player holds (lines FROM TO PERIOD HOLD DIK)
  bool soundOff = false;
  bool soundSdl = false;  // the SDL device (SDL_AUDIODRIVER=dummy headless) in place of the pulled mixer
  int64_t dumpStep = -1;
  bool logicOnly = false;
  // The player's aircraft and weapons as a screen hands them over; -1 takes the saved or the
  // first default aircraft and its second weapon.
  int32_t aircraft = -1;
  int32_t weapons[3] = {0, 0, 0};
  BattleRunNetOptions net;  // a network game when it names a server

  int32_t difficulty = -1;  // 0 easy, 1 normal, 2 hard; -1 keeps the save file's
  bool pilot = false;       // the scripted pilot flies the player (never in a replay)
  bool help = false;        // --help: the usage is all that is asked for
  BattleRunTiming* timing = nullptr;
  // Called after the harness's own work of every logic step, with the step's number (benchmarks).
  void (*onStep)(int64_t step) = nullptr;
};

extern const char kBattleRunUsage[];

// 1 when the arguments make a run (or ask for the usage), else 0 with the reason in error.
int ParseBattleRunArgs(int argc, const char* const* argv, BattleRunOptions& out, std::string& error);

// The exit code: 0 the battle ran, 1 the package, mission or replay failed to load (the reason
// on err).
int RunBattle(const BattleRunOptions& options, FILE* out, FILE* err);
