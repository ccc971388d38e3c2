// A shell's flight step through a field of units, none of which it hits, against a bare loop
// over the same units measuring their distance from the shell's next position: the hit search
// must reject far units as cheaply as that before any precise test. Prints the ratio per unit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchTimes.h"
#include "BoxMesh.h"
#include "battle/data/PackageDefs.h"
#include "battle/units/Unit.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Mesh.h"
#include "platform/gpu/RecordingDevice.h"

namespace {

constexpr int32_t kUnits = 256;
constexpr int32_t kShell = 20;
constexpr int32_t kTarget = 11;
constexpr int32_t kShellSlot = kUnits + 1;
CMesh g_Box;

CUnit& Place(int32_t slot, int32_t definition) {
  CUnit& u = g_BattlePart.units[slot];
  u.CObject3D::Reset();
  u.Reset();
  u.userId = slot;
  u.definitionId = definition;
  u.definition = g_UnitDefinitions[definition];
  u.attributes = u.definition.attributeBits;
  u.SetMesh(&g_Box);
  u.UpdateBounds();
  return u;
}

void Prepare() {
  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  g_Graphics.InitDirect3D(0);
  const std::string box = BoxX(2);
  g_Box.LoadFromMemory(nullptr, box.data(), static_cast<int32_t>(box.size()), 0x20000);
  g_UnitDefinitions[kTarget].attributeBits = kUnitAttrAircraft | kUnitAttrTargetable;
  g_UnitDefinitions[kShell].attributeBits = kUnitAttrWeapon | kUnitAttrProjectile;
  g_UnitDefinitions[kShell].typeCode = 50;
  g_UnitDefinitions[kShell].strAir = 10;
  vke::srand(1);
  for (int32_t i = 0; i <= kUnits; ++i) {
    CUnit& u = Place(i, kTarget);
    u.hp = u.maxHp = 1000;
    u.side = i == 0 ? 1 : 2;
    // Scattered over a square kilometre, clear of the shell's line.
    u.SetPosition(static_cast<float>(vke::rand() % 1000 - 500), 300 + static_cast<float>(vke::rand() % 200),
                  static_cast<float>(vke::rand() % 1000 - 500));
  }
  g_BattlePart.units[0].SetPosition(0, -1000, 0);
  g_BattlePart.unitCount = kShellSlot + 1;
}

CUnit& Shell() {
  CUnit& s = Place(kShellSlot, kShell);
  s.side = 1;
  s.parent = &g_BattlePart.units[0];
  return s;
}

void Aim(CUnit& s) {
  s.SetPosition(0, 2000, 0);
  s.SetDirection(0, 0, 1);
  s.SetSpeed(2.5f);
  s.SetScale(0.1f, 0.1f, 1);
  s.userCounter = 10;
}

void BM_ShellStep(benchmark::State& state) {
  CUnit& s = Shell();
  for (auto _ : state) {
    Aim(s);
    s.UpdateShell();
    if (!s.GetMesh()) state.SkipWithError("the shell hit something");
  }
}

// The same units' distances from the shell's next point, with the same radius test.
void BM_DistanceLoop(benchmark::State& state) {
  CUnit& s = Shell();
  for (auto _ : state) {
    Aim(s);
    const platform::Vector3 p = s.GetWorldPosition(), d = s.GetDirection();
    const float speed = s.GetSpeed();
    const platform::Vector3 next{p.x + d.x * speed, p.y + d.y * speed, p.z + d.z * speed};
    int32_t near = 0;
    for (int32_t i = g_BattlePart.unitCount - 1; i >= 0; --i) {
      CUnit& u = g_BattlePart.units[i];
      if (&u == &s || !u.GetMesh()) continue;
      const platform::Vector3 q = u.GetWorldPosition();
      const platform::Vector3 v{q.x - next.x, q.y - next.y, q.z - next.z};
      near += u.GetRadius() > std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - speed * 1.5f;
    }
    benchmark::DoNotOptimize(near);
  }
}

}  // namespace

BENCHMARK(BM_ShellStep);
BENCHMARK(BM_DistanceLoop);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Prepare();
  TimeRecorder times;
  benchmark::RunSpecifiedBenchmarks(&times);
  const double shell = times.Ns("BM_ShellStep"), loop = times.Ns("BM_DistanceLoop");
  if (loop > 0) {
    std::printf("shell step / distance loop over %d units: %.2f (at most 4)\n", kUnits, shell / loop);
    std::printf("per unit: shell search %.2f ns, distance loop %.2f ns\n", shell / kUnits, loop / kUnits);
  }
  benchmark::Shutdown();
  return 0;
}
