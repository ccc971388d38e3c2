// battlerun: a battle without a window, for determinism checks and benchmarks.
#include <cstdio>
#include <string>

#include "tools/battlerun/BattleRun.h"

int main(int argc, char** argv) {
  BattleRunOptions options;
  std::string error;
  if (!ParseBattleRunArgs(argc, argv, options, error)) {
    std::fprintf(stderr, "battlerun: %s\n%s", error.c_str(), kBattleRunUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kBattleRunUsage, stdout);
    return 0;
  }
  return RunBattle(options, stdout, stderr);
}
