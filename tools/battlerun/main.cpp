// battlerun: a battle without a window, for determinism checks and benchmarks.
#include <cstdio>
#include <string>

#include "tools/battlerun/BattleRun.h"

int main(int argc, char** argv) {
  BattleRunOptions options;
  std::string error;
  if (!ParseBattleRunArgs(argc, argv, options, error)) {
    std::fprintf(stderr,
                 "battlerun: %s\n"
                 "usage: battlerun [--package FILE.vkp] --mission INDEX|FILE.vke [--steps N] [--to-result]\n"
                 "       [--hash-every K] [--rate 60|30|20|15] [--speed 1|2|5|10] [--view MODE]\n"
                 "       [--record FILE | --replay FILE] [--sound dummy|sdl|off] [--dump STEP] [--logic-only]\n"
                 "       [--pilot on|off | --keys FILE] [--aircraft ID --weapons A,B,C] [--difficulty 0|1|2]\n"
                 "       battlerun --connect HOST:PORT [--name NAME] [--team TEAM] [--net-every K] [--hit-at STEP]\n"
                 "       [--steps N] [--hash-every K] ...\n",
                 error.c_str());
    return 2;
  }
  return RunBattle(options, stdout, stderr);
}
