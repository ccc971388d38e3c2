// The HUD's share of the battle's logic step, headless through the harness (logic only, the
// pilot flying): after every step in play UpdateHud runs once more, timed, and what it changes
// of the world (the clock, the jamming draw, the radar counters, the alarm repeats) is put
// back, so the battle runs on as it would; then, timed apart, the sprites' layout that a drawn
// frame adds. The step's own time is the harness's timing less those extra calls. Each sample
// mission, and the stress mission of 2000 placed units for a pool full of busy slots. The HUD
// must stay within a quarter of the step.
// Run in the run folder: bench_battle_hud [STEPS].
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "tools/battlerun/BattleRun.h"

namespace {

struct HudClock {
  int64_t fromStep = 0;
  double seconds = 0;        // the wall clock: the battle's own clock is the harness's manual one
  double layoutSeconds = 0;  // the sprites' layout, which runs before a draw only
  int64_t calls = 0;
  int32_t mostSlots = 0;
};
HudClock g_Clock;

double WallSeconds() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void TimeHud(int64_t step) {
  CBattlePart& b = g_BattlePart;
  if (step <= g_Clock.fromStep || b.step != 10 || b.paused) return;
  const int32_t timeLimit = b.timeLimit, range = b.radarRange, mode = b.radarMode;
  const uint32_t draws = vke::GetRandState();
  const int32_t focus = b.focusUnit >= 0 && b.focusUnit < kUnitPoolSize ? b.focusUnit : 0;
  const int32_t alarm0 = b.units[0].flightState[kFlightAlarm];
  const int32_t alarmFocus = b.units[focus].flightState[kFlightAlarm];
  const double t0 = WallSeconds();
  b.UpdateHud();
  const double t1 = WallSeconds();
  b.LayoutHud();
  g_Clock.seconds += t1 - t0;
  g_Clock.layoutSeconds += WallSeconds() - t1;
  ++g_Clock.calls;
  if (b.unitCount > g_Clock.mostSlots) g_Clock.mostSlots = b.unitCount;
  b.timeLimit = timeLimit;
  b.radarRange = range;
  b.radarMode = mode;
  vke::srand(draws);
  b.units[focus].flightState[kFlightAlarm] = alarmFocus;
  b.units[0].flightState[kFlightAlarm] = alarm0;
}

struct Figure {
  double share = -1;  // negative when the run failed or was too short
  double step = 0;    // seconds
};

Figure Share(BattleRunOptions o, const char* label, int64_t warmup, int64_t steps) {
  g_Clock = HudClock();
  g_Clock.fromStep = warmup;
  BattleRunTiming timing;
  timing.fromStep = warmup;
  o.steps = warmup + steps;
  o.timing = &timing;
  o.onStep = TimeHud;
  FILE* sink = std::fopen("/dev/null", "w");
  int rc = RunBattle(o, sink, stderr);
  std::fclose(sink);
  if (rc != 0 || timing.steps <= 0 || g_Clock.calls == 0) {
    std::printf("%s: not timed (the run failed or ended early)\n", label);
    return {};
  }
  const double hud = g_Clock.seconds + g_Clock.layoutSeconds;
  const double layoutPerStep = g_Clock.layoutSeconds / static_cast<double>(g_Clock.calls);
  const double hudPerStep = g_Clock.seconds / static_cast<double>(g_Clock.calls);
  const double stepTime = (timing.seconds - hud) / static_cast<double>(timing.steps);
  const double share = hudPerStep / stepTime;
  std::printf(
      "%s: %lld steps, up to %d busy slots: step %.2f us, UpdateHud %.2f us = %.1f%% of the step; "
      "the sprites' layout before a draw %.2f us\n",
      label, static_cast<long long>(timing.steps), g_Clock.mostSlots, stepTime * 1e6, hudPerStep * 1e6, share * 100,
      layoutPerStep * 1e6);
  return {share, stepTime};
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t steps = argc > 1 ? std::atoll(argv[1]) : 3000;
  Figure heaviest;
  for (const char* m : {"0", "1", "2", "3"}) {
    BattleRunOptions o;
    o.mission = m;
    o.logicOnly = true;
    o.pilot = true;
    o.toResult = true;
    std::string label = std::string("mission ") + m;
    Figure f = Share(o, label.c_str(), 600, steps);
    if (f.share > 0 && f.step > heaviest.step) heaviest = f;
  }
  BattleRunOptions stress;
  stress.mission = "bench\\stress2000.vke";
  stress.logicOnly = true;
  stress.soundOff = true;
  Figure busy = Share(stress, "stress 2000", 300, steps / 10 > 0 ? steps / 10 : 1);
  if (heaviest.share <= 0) return 1;
  std::printf("UpdateHud / logic step: %.3f on the heaviest sample mission (at most 0.25)", heaviest.share);
  if (busy.share > 0) std::printf(", %.3f with the stress mission's slots", busy.share);
  std::printf("\n");
  return 0;
}
