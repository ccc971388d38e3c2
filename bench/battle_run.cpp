// The battle's logic steps headless (battlerun --logic-only) on the heaviest sample mission:
// steps per second against real time (60 steps per second). A short run of the same mission
// in the same process is the baseline that takes the loading out of the figure.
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

// Run in the run folder: bench_battle_run [MISSION [STEPS]].
int main(int argc, char** argv) {
  BattleRunOptions o;
  o.mission = argc > 1 ? argv[1] : "2";
  o.logicOnly = true;
  int64_t steps = argc > 2 ? std::atoll(argv[2]) : 60000;
  o.steps = 600;
  double base = Seconds(o);
  o.steps = 600 + steps;
  double full = Seconds(o);
  double perStep = (full - base) / static_cast<double>(steps);
  double ratio = perStep > 0 ? 1.0 / perStep / 60.0 : 0;
  std::printf("mission %s: %lld logic steps in %.3f s beyond the baseline run (%.3f s)\n", o.mission.c_str(),
              static_cast<long long>(steps), full - base, base);
  std::printf("%.2f us per step; steps per second / 60 = %.0f (target at least 1000)\n", perStep * 1e6, ratio);
  return 0;
}
