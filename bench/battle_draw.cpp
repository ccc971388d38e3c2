// A drawn frame of the battle against its logic step, headless through the harness on the
// recording device at 60 frames per second (one step a frame): the same stress mission run
// logic only and drawn, each timed over the same steps after the same warm-up, so the frame's
// own CPU work (culling, the sprites' layout, flames, HUD, effects and the recording) is the
// difference. The stress missions of 250, 1000 and 2000 placed units; the 2000 frame should
// stay within 8 ms. Each figure is the better of two runs, taken in turn.
// Run in the run folder: bench_battle_draw [STEPS].
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/battlerun/BattleRun.h"

namespace {

// Seconds per step of the timed steps, negative when the run failed.
double PerStep(BattleRunOptions o, int64_t warmup, int64_t steps) {
  BattleRunTiming timing;
  timing.fromStep = warmup;
  o.steps = warmup + steps;
  o.timing = &timing;
  FILE* sink = std::fopen("/dev/null", "w");
  int rc = RunBattle(o, sink, stderr);
  std::fclose(sink);
  if (rc != 0 || timing.steps <= 0) return -1;
  return timing.seconds / static_cast<double>(timing.steps);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t steps = argc > 1 ? std::atoll(argv[1]) : 300;
  const int64_t warmup = 300;
  double frame2000 = -1;
  for (int units : {250, 1000, 2000}) {
    char mission[64];
    std::snprintf(mission, sizeof mission, "bench\\stress%04d.vke", units);
    BattleRunOptions o;
    o.mission = mission;
    o.soundOff = true;
    double step = 1e9, frame = 1e9;
    for (int run = 0; run < 2; ++run) {
      o.logicOnly = true;
      const double s = PerStep(o, warmup, steps);
      o.logicOnly = false;
      const double f = PerStep(o, warmup, steps);
      step = s > 0 ? std::min(step, s) : -1;
      frame = f > 0 ? std::min(frame, f) : -1;
      if (step <= 0 || frame <= 0) break;
    }
    if (step <= 0 || frame <= 0) {
      std::printf("%4d units: not timed (the run failed or ended early)\n", units);
      return 1;
    }
    std::printf(
        "%4d units: logic step %.3f ms, drawn frame %.3f ms (the frame's own work %.3f ms): frame / step %.2f\n",
        units, step * 1e3, frame * 1e3, (frame - step) * 1e3, frame / step);
    if (units == 2000) frame2000 = frame;
  }
  std::printf("2000 units: drawn frame %.3f ms (target at most 8 ms, %.2f of it)\n", frame2000 * 1e3,
              frame2000 * 1e3 / 8.0);
  return 0;
}
