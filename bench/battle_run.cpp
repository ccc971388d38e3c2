// The battle's logic steps headless (battlerun --logic-only, the harness's pilot flying) on each
// sample mission: the time of the steps after the first 600 (loading and the opening out of
// the figure), up to the result menu or 12000 steps, against real time (60 steps per second).
// The heaviest mission's ratio is the figure that must reach 1000. Each mission's figure is the
// better of two runs, against the noise of a shared machine.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/battlerun/BattleRun.h"

// Run in the run folder: bench_battle_run [MISSION...] [--steps N].
int main(int argc, char** argv) {
  std::string missions[16];
  int count = 0;
  int64_t steps = 12000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--steps" && i + 1 < argc)
      steps = std::atoll(argv[++i]);
    else if (count < 16)
      missions[count++] = a;
  }
  if (count == 0)
    for (const char* m : {"0", "1", "2", "3"}) missions[count++] = m;
  double worst = 0;
  std::string heaviest;
  for (int k = 0; k < count; ++k) {
    BattleRunOptions o;
    o.mission = missions[k];
    o.logicOnly = true;
    o.pilot = true;
    o.toResult = true;
    o.steps = 600 + steps;
    BattleRunTiming timing;
    for (int run = 0; run < 2; ++run) {
      BattleRunTiming t;
      t.fromStep = 600;
      o.timing = &t;
      FILE* sink = std::fopen("/dev/null", "w");
      int rc = RunBattle(o, sink, stderr);
      std::fclose(sink);
      if (rc != 0) return 1;
      if (run == 0 || (t.steps == timing.steps && t.seconds < timing.seconds)) timing = t;
    }
    if (timing.steps < 600) {
      std::printf("mission %s: ends before 1200 steps, not timed\n", o.mission.c_str());
      continue;
    }
    double perStep = timing.seconds / static_cast<double>(timing.steps);
    std::printf("mission %s: %lld steps, %.2f us per step, %.0f x real time\n", o.mission.c_str(),
                static_cast<long long>(timing.steps), perStep * 1e6, 1.0 / perStep / 60.0);
    if (perStep > worst) {
      worst = perStep;
      heaviest = o.mission;
    }
  }
  if (worst <= 0) return 1;
  std::printf("heaviest mission %s: steps per second / 60 = %.0f (target at least 1000)\n", heaviest.c_str(),
              1.0 / worst / 60.0);
  return 0;
}
