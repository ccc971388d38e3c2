// One step of the flight model, for a computer aircraft and for the player with its seven
// collision probes, against the attitude integration alone, which every step contains.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTimes.h"
#include "battle/data/PackageDefs.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"

namespace {

CUnit& Aircraft(int32_t index) {
  UnitDefinition& d = g_UnitDefinitions[10];
  d.stability = 70;
  d.mobility = 80;
  d.power = 900;
  d.vector = 20;
  d.fcsAir = 70;
  d.wingPos = {0.55f, 0.0f, -0.4f};
  CUnit& u = g_BattlePart.units[index];
  u.CObject3D::Reset();
  u.Reset();
  u.userId = index;
  u.definitionId = 10;
  u.definition = d;
  u.hp = u.maxHp = 1000;
  u.side = 1;
  u.level = 5;
  u.SetPosition(0.0f, 400.0f, 0.0f);
  u.SetSpeed(0.8f);
  u.moveDirection = {0.0f, 0.0f, 1.0f};
  if (g_BattlePart.unitCount <= index) g_BattlePart.unitCount = index + 1;
  return u;
}

// A gentle weave, so the inputs move every step and the aircraft stays in the air.
platform::Vector3 Command(int64_t step) {
  float phase = static_cast<float>(step % 240) / 240.0f;
  return {phase < 0.5f ? 0.3f : -0.3f, phase < 0.25f || phase > 0.75f ? 0.2f : -0.2f, -0.5f};
}

void BM_Integrate(benchmark::State& state) {
  CUnit& u = Aircraft(1);
  int64_t step = 0;
  for (auto _ : state) {
    platform::Vector3 c = Command(step++);
    u.IntegrateFlight(c.y * 0.0035f, c.x * -0.02f, 0.0f, 0.0f);
    if (step % 4096 == 0) u.SetPosition(0.0f, 400.0f, 0.0f);
  }
  benchmark::DoNotOptimize(u.GetPosition());
}

void BM_FlightModel(benchmark::State& state) {
  const int32_t index = static_cast<int32_t>(state.range(0));
  CUnit& u = Aircraft(index);
  int32_t held[32] = {}, pressed[32] = {};
  int64_t step = 0;
  for (auto _ : state) {
    u.UpdateFlightModel(held, pressed, Command(step++), {0.0f, 0.0f, 0.0f});
    if (step % 4096 == 0) {
      u.SetPosition(0.0f, 400.0f, 0.0f);
      u.SetSpeed(0.8f);
    }
  }
  benchmark::DoNotOptimize(u.GetPosition());
}

}  // namespace

BENCHMARK(BM_Integrate);
// 1: a computer aircraft; 0: the player's unit, which also probes the ground and the units.
BENCHMARK(BM_FlightModel)->Arg(1)->Arg(0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vke::srand(0);
  TimeRecorder times;
  benchmark::RunSpecifiedBenchmarks(&times);
  const double integrate = times.Ns("BM_Integrate"), computer = times.Ns("BM_FlightModel/1"),
               player = times.Ns("BM_FlightModel/0");
  if (integrate > 0) {
    std::printf("flight model step / integration alone: computer %.2f, player with probes %.2f\n", computer / integrate,
                player / integrate);
    std::printf("flight model step: computer %.0f ns, player %.0f ns\n", computer, player);
  }
  benchmark::Shutdown();
  return 0;
}
