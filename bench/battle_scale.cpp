// The battle's logic steps headless on the stress missions of 250, 1000 and 2000 placed units:
// steps per second against real time (60 steps per second) at each size, and how the cost of
// a step grows with the count. The steps after the first 300 (loading and the opening spawns)
// are timed; each figure is the better of two runs.
// Run in the run folder: bench_battle_scale [STEPS].
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/battlerun/BattleRun.h"

int main(int argc, char** argv) {
  const int64_t steps = argc > 1 ? std::atoll(argv[1]) : 300;
  const int sizes[] = {250, 1000, 2000};
  double perStep[3] = {};
  for (int i = 0; i < 3; ++i) {
    char mission[64];
    std::snprintf(mission, sizeof mission, "bench\\stress%04d.vke", sizes[i]);
    BattleRunOptions o;
    o.mission = mission;
    o.logicOnly = true;
    o.soundOff = true;
    o.steps = 300 + steps;
    BattleRunTiming best;
    for (int run = 0; run < 2; ++run) {
      BattleRunTiming timing;
      timing.fromStep = 300;
      o.timing = &timing;
      FILE* sink = std::fopen("/dev/null", "w");
      const int rc = RunBattle(o, sink, stderr);
      std::fclose(sink);
      if (rc != 0 || timing.steps <= 0) return 1;
      if (run == 0 || timing.seconds < best.seconds) best = timing;
    }
    perStep[i] = best.seconds / static_cast<double>(best.steps);
    std::printf("%4d units: %lld steps in %.3f s: %.1f us per step, %.2f x real time\n", sizes[i],
                static_cast<long long>(best.steps), best.seconds, perStep[i] * 1e6, 1.0 / perStep[i] / 60.0);
  }
  // The exponent k of cost ~ count^k between neighbouring sizes: 1 linear, 2 all pairs.
  for (int i = 1; i < 3; ++i)
    std::printf("cost growth %d -> %d units: x%.2f, exponent %.2f%s\n", sizes[i - 1], sizes[i],
                perStep[i] / perStep[i - 1],
                std::log(perStep[i] / perStep[i - 1]) / std::log(static_cast<double>(sizes[i]) / sizes[i - 1]),
                i == 2 ? " (target at most 1.05)" : "");
  std::printf("2000 units: %.2f x real time (target at least 15)\n", 1.0 / perStep[2] / 60.0);
  return 0;
}
