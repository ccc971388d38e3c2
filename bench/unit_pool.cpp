// Launching a weapon unit of a definition near the end of the table and releasing it again,
// with warm caches and 30 live units, against the bare reset of one slot (the scene node and
// the unit fields). Prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchTimes.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"

namespace {

constexpr int32_t kWeapon = 1000;

void Prepare() {
  CBattlePart& b = g_BattlePart;
  for (CUnit& u : b.units) {
    u.CObject3D::Reset();
    u.Reset();
  }
  b.unitCount = 0;
  b.ForgetUnitModels();
  // Every definition names a picture of its own, so a per-shot sharing search would compare
  // a thousand names.
  for (int32_t d = 1; d < kUnitDefinitionCount; ++d) {
    std::snprintf(g_UnitDefinitionFiles[d].textureSmall, sizeof g_UnitDefinitionFiles[d].textureSmall,
                  "tex\\unit%04d.bmp", d);
    g_UnitDefinitions[d].attributeBits = kUnitAttrGround;
  }
  g_UnitDefinitions[kWeapon].attributeBits = kUnitAttrWeapon | kUnitAttrProjectile;
  g_UnitDefinitions[kWeapon].scale = {0.5f, 0.5f, 0.5f};
  for (int32_t i = 0; i < 30; ++i) {
    UnitSpawnParams p{};
    p.kind = 2;
    p.definition = 100 + i;
    b.CreateUnit(p);
  }
  // Warm the caches: the first launch reads (or fails to read) the model once.
  LaunchRecord r{{0, 0, 0}, {0, 0, 1}, &b.units[1], kWeapon};
  b.LaunchObject(r)->CObject3D::Reset();
}

void BM_LaunchAndRelease(benchmark::State& state) {
  Prepare();
  CBattlePart& b = g_BattlePart;
  LaunchRecord r{{1, 2, 3}, {0, 0.5f, 1}, &b.units[1], kWeapon};
  for (auto _ : state) {
    CUnit* u = b.LaunchObject(r);
    benchmark::DoNotOptimize(u);
    u->CObject3D::Reset();
  }
}

void BM_ResetSlot(benchmark::State& state) {
  Prepare();
  CUnit& u = g_BattlePart.units[40];
  for (auto _ : state) {
    u.CObject3D::Reset();
    u.Reset();
    benchmark::DoNotOptimize(&u);
  }
}

}  // namespace

BENCHMARK(BM_LaunchAndRelease);
BENCHMARK(BM_ResetSlot);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeRecorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double launchNs = reporter.Ns("BM_LaunchAndRelease");
  const double resetNs = reporter.Ns("BM_ResetSlot");
  if (launchNs > 0 && resetNs > 0)
    std::printf("launch and release / reset of one slot: %.2f (target at most 4)\n", launchNs / resetNs);
  benchmark::Shutdown();
  return 0;
}
