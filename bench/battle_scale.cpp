// The battle's logic steps headless on the stress missions of 250, 1000 and 2000 placed units:
// steps per second against real time (60 steps per second) at each size, and how the cost of
// a step grows with the count. A short run of the same mission in the same process is the
// baseline that takes the loading out of each figure.
// Run in the run folder: bench_battle_scale [STEPS].
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/Clock.h"
#include "tools/battlerun/BattleRun.h"

namespace {

double Seconds(const BattleRunOptions& o) {
  FILE* sink = std::fopen("/dev/null", "w");
  uint64_t t0 = platform::PerformanceCounter();
  int rc = RunBattle(o, sink, stderr);
  uint64_t t1 = platform::PerformanceCounter();
  std::fclose(sink);
  if (rc != 0) std::exit(1);
  return static_cast<double>(t1 - t0) / static_cast<double>(platform::PerformanceFrequency());
}

}  // namespace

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
    o.steps = 300;
    double base = Seconds(o);
    o.steps = 300 + steps;
    double full = Seconds(o);
    perStep[i] = (full - base) / static_cast<double>(steps);
    std::printf(
        "%4d units: %lld steps in %.3f s beyond the baseline run (%.3f s): %.1f us per step, %.2f x real time\n",
        sizes[i], static_cast<long long>(steps), full - base, base, perStep[i] * 1e6, 1.0 / perStep[i] / 60.0);
  }
  // The exponent k of cost ~ count^k between neighbouring sizes: 1 linear, 2 all pairs.
  for (int i = 1; i < 3; ++i)
    std::printf("cost growth %d -> %d units: x%.2f, exponent %.2f\n", sizes[i - 1], sizes[i],
                perStep[i] / perStep[i - 1],
                std::log(perStep[i] / perStep[i - 1]) / std::log(static_cast<double>(sizes[i]) / sizes[i - 1]));
  std::printf("2000 units: %.2f x real time (target at least 60)\n", 1.0 / perStep[2] / 60.0);
  return 0;
}
