// A drawn frame of the 2000-unit stress mission: the harness at 60 frames per second on the
// recording device, one logic step per frame, so a frame is the world step plus the frame's
// own CPU work (culling, sprite layout, flames, HUD, effects, the recorded device calls). The
// same mission's logic steps alone, in the same run, are the baseline. The frames after the
// first 300 are timed; each figure is the better of two runs, taken in turn.
// Run in the run folder: bench_battle_frame [FRAMES].
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/battlerun/BattleRun.h"

namespace {

// Seconds per timed step.
double PerStep(bool drawn, int64_t steps) {
  BattleRunOptions o;
  o.mission = "bench\\stress2000.vke";
  o.logicOnly = !drawn;
  o.soundOff = true;
  o.steps = 300 + steps;
  BattleRunTiming timing;
  timing.fromStep = 300;
  o.timing = &timing;
  FILE* sink = std::fopen("/dev/null", "w");
  const int rc = RunBattle(o, sink, stderr);
  std::fclose(sink);
  if (rc != 0 || timing.steps <= 0) std::exit(1);
  return timing.seconds / static_cast<double>(timing.steps);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t frames = argc > 1 ? std::atoll(argv[1]) : 300;
  double logic = 1e9, frame = 1e9;
  for (int run = 0; run < 2; ++run) {
    logic = std::min(logic, PerStep(false, frames));
    frame = std::min(frame, PerStep(true, frames));
  }
  std::printf("2000 units: logic step %.3f ms, drawn frame %.3f ms (x%.2f the step; drawing %.3f ms)\n", logic * 1e3,
              frame * 1e3, frame / logic, (frame - logic) * 1e3);
  std::printf("2000 units: drawn frame %.3f ms (target at most 8 ms, %.0f frames per second)\n", frame * 1e3,
              1.0 / frame);
  return 0;
}
