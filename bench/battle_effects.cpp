// One logic step of the battle's effect pool (10240 slots) with 0, 200 and 2000 busy effects,
// against a loop over only the busy ones and against a plain scan of every slot. Prints the
// step's cost relative to the busy-only loop (target: at most 2), and for a battle's mix of
// effects the pool's step against each effect's own step in slot order. Also the snow's step (256
// flakes, the camera flying) against every flake's whole step (fall, pose, wrap) as before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/effects/Effects.h"
#include "battle/world/BattlePart.h"

namespace {

std::map<std::string, double> g_seconds;
CTexture g_texture;

// n busy effects spread over the pool; glows without a parent only age, so the set stays.
std::vector<int32_t> Fill(int32_t n) {
  for (CEffect& e : g_BattlePart.effects) e.Reset();
  g_EffectOccupancy.Clear();
  std::vector<int32_t> busy;
  for (int32_t k = 0; k < n; ++k) {
    int32_t i = static_cast<int32_t>((static_cast<int64_t>(k) * 7919) % kEffectPoolSize);
    CEffect& e = g_BattlePart.effects[i];
    e.Init();
    e.SetSprite(&g_texture);
    e.effectType = 9;
    g_EffectOccupancy.Mark(i);
    busy.push_back(i);
  }
  return busy;
}

void BM_PoolStep(benchmark::State& state) {
  Fill(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    g_EffectOccupancy.StepPool(g_BattlePart.effects, 0);
    benchmark::ClobberMemory();
  }
}

void BM_BusyOnly(benchmark::State& state) {
  std::vector<int32_t> busy = Fill(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    for (int32_t i : busy) UpdateEffect(&g_BattlePart.effects[i]);
    benchmark::ClobberMemory();
  }
}

void BM_PlainScan(benchmark::State& state) {
  Fill(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    for (CEffect& e : g_BattlePart.effects) UpdateEffect(&e);
    benchmark::ClobberMemory();
  }
}

// A battle's mix of n effects (smoke puffs flying off at random, trails and vapour fading,
// debris, glows, rings) spread over the pool, stepped 60 times: through the pool's step and as
// each effect's own step in slot order.
constexpr int32_t kMixSteps = 60;

std::vector<int32_t> FillMix(int32_t n) {
  static const int32_t types[] = {3, 4, 3, 4, 0, 1, 5, 6, 9, 13};
  for (CEffect& e : g_BattlePart.effects) e.Reset();
  g_EffectOccupancy.Clear();
  std::vector<int32_t> busy;
  uint32_t seed = 1;
  auto next = [&seed]() {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>(seed >> 16 & 0x7FFF) / 32768.0f - 0.5f;
  };
  for (int32_t k = 0; k < n; ++k) {
    int32_t i = static_cast<int32_t>((static_cast<int64_t>(k) * 7919) % kEffectPoolSize);
    CEffect& e = g_BattlePart.effects[i];
    e.Init();
    e.SetSprite(&g_texture);
    e.effectType = types[k % 10];
    e.SetColor(64, 64, 64, 255);
    e.SetPosition(1000 * next(), 100 * next(), 1000 * next());
    e.SetDirection(next(), next(), next());
    e.SetSpeed(2 * next() + 1);
    g_EffectOccupancy.Mark(i);
    busy.push_back(i);
  }
  std::sort(busy.begin(), busy.end());
  return busy;
}

void BM_MixPoolStep(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FillMix(static_cast<int32_t>(state.range(0)));
    state.ResumeTiming();
    for (int32_t s = 0; s < kMixSteps; ++s) g_EffectOccupancy.StepPool(g_BattlePart.effects, 0);
    benchmark::ClobberMemory();
  }
}

void BM_MixOwnSteps(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int32_t> busy = FillMix(static_cast<int32_t>(state.range(0)));
    state.ResumeTiming();
    for (int32_t s = 0; s < kMixSteps; ++s)
      for (int32_t i : busy) UpdateEffect(&g_BattlePart.effects[i]);
    benchmark::ClobberMemory();
  }
}

// Flakes spread round a camera that flies 1.5 a step along a slow curve, as in a battle.
struct SnowRig {
  CObject3D flakes[CWeather::kParticles];
  CameraRecord camera{};
  int32_t n = 0;
  SnowRig() {
    for (int32_t i = 0; i < CWeather::kParticles; ++i) {
      flakes[i].Init();
      flakes[i].SetSprite(&g_texture);
      flakes[i].SetPosition(static_cast<float>(i % 7), static_cast<float>(i % 5), static_cast<float>(i % 3));
    }
    camera.viewAngle = 0.61f;
  }
  const CameraRecord* Fly() {
    float a = 0.01f * static_cast<float>(n++ % 600);
    camera.direction = {std::sin(a), 0, std::cos(a)};
    camera.motion = {1.5f * camera.direction.x, 0, 1.5f * camera.direction.z};
    camera.position = {camera.position.x + camera.motion.x, 0, camera.position.z + camera.motion.z};
    return &camera;
  }
};

void BM_SnowStep(benchmark::State& state) {
  auto rig = std::make_unique<SnowRig>();
  g_Weather.Clear();
  for (auto _ : state) {
    g_Weather.Step(4, rig->flakes, rig->Fly());
    benchmark::ClobberMemory();
  }
}

void BM_SnowWholeStep(benchmark::State& state) {
  auto rig = std::make_unique<SnowRig>();
  for (auto _ : state) {
    const CameraRecord* c = rig->Fly();
    for (CObject3D& f : rig->flakes) UpdateSnow(&f, c);
    benchmark::ClobberMemory();
  }
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type != Run::RT_Aggregate) g_seconds[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e-9;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_PoolStep)->Arg(0)->Arg(200)->Arg(2000);
BENCHMARK(BM_BusyOnly)->Arg(0)->Arg(200)->Arg(2000);
BENCHMARK(BM_PlainScan)->Arg(0)->Arg(200)->Arg(2000);
BENCHMARK(BM_MixPoolStep)->Arg(700)->Arg(3000);
BENCHMARK(BM_MixOwnSteps)->Arg(700)->Arg(3000);
BENCHMARK(BM_SnowStep);
BENCHMARK(BM_SnowWholeStep);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int32_t n : {0, 200, 2000}) {
    std::string arg = "/" + std::to_string(n);
    double step = g_seconds["BM_PoolStep" + arg], busy = g_seconds["BM_BusyOnly" + arg],
           scan = g_seconds["BM_PlainScan" + arg];
    if (step <= 0) continue;
    std::printf("%4d busy: pool step %.2f us, busy-only loop %.2f us, plain scan %.2f us", n, step * 1e6, busy * 1e6,
                scan * 1e6);
    // With nothing busy the busy-only loop costs nothing; the bitmap's fixed walk is then
    // measured against the scan it replaces.
    if (n > 0)
      std::printf("; step / busy-only %.2f (target 2)\n", step / busy);
    else
      std::printf("; step / plain scan %.3f\n", scan > 0 ? step / scan : 0.0);
  }
  for (int32_t n : {700, 3000}) {
    std::string arg = "/" + std::to_string(n);
    double pool = g_seconds["BM_MixPoolStep" + arg], own = g_seconds["BM_MixOwnSteps" + arg];
    if (pool > 0)
      std::printf("%4d mixed: pool step %.2f us, each effect's own step %.2f us; own / pool %.2f\n", n,
                  pool / kMixSteps * 1e6, own / kMixSteps * 1e6, own / pool);
  }
  double snow = g_seconds["BM_SnowStep"], whole = g_seconds["BM_SnowWholeStep"];
  if (snow > 0)
    std::printf("snow: step %.2f us, every flake's whole step %.2f us; whole / step %.1f\n", snow * 1e6, whole * 1e6,
                whole / snow);
  benchmark::Shutdown();
  return 0;
}
