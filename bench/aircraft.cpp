// A computer aircraft's behaviour step (its choice of goal, the obstacle scan over 16 LARGE
// units on its phase, steering, and the flight model) against the flight model alone with the
// same commands, averaged over the ten scan phases. Prints the ratio (at most 4).
#include <benchmark/benchmark.h>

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

constexpr int32_t kFighter = 10;
constexpr int32_t kBlock = 30;
constexpr int32_t kLarge = 16;
constexpr int32_t kSlot = 1;
CMesh g_Box;

void Prepare() {
  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  g_Graphics.InitDirect3D(0);
  const std::string block = BoxX(20);
  g_Box.LoadFromMemory(nullptr, block.data(), static_cast<int32_t>(block.size()), 0x20000);
  UnitDefinition& f = g_UnitDefinitions[kFighter];
  f.stability = 70;
  f.mobility = 80;
  f.power = 50;
  f.fcsAir = 70;
  f.typeCode = 11;
  f.attributeBits = kUnitAttrAircraft | kUnitAttrTargetable;
  f.wingPos = {0.55f, 0.0f, -0.4f};
  g_UnitDefinitions[kBlock].attributeBits = kUnitAttrGround | kUnitAttrLarge;
  vke::srand(1);
  for (int32_t i = 0; i <= kLarge + 1; ++i) {
    CUnit& u = g_BattlePart.units[i];
    u.CObject3D::Reset();
    u.Reset();
  }
  g_BattlePart.units[0].SetPosition(2500, 1500, -2500);  // the player, far off
  for (int32_t i = 0; i < kLarge; ++i) {
    CUnit& u = g_BattlePart.units[kSlot + 1 + i];
    u.userId = kSlot + 1 + i;
    u.definitionId = kBlock;
    u.definition = g_UnitDefinitions[kBlock];
    u.attributes = u.definition.attributeBits;
    u.SetMesh(&g_Box);
    u.UpdateBounds();
    // Around the flight path, some of them in the probes' way.
    u.SetPosition(static_cast<float>(vke::rand() % 600 - 300), 400 + static_cast<float>(vke::rand() % 200 - 100),
                  static_cast<float>(vke::rand() % 1200));
  }
  g_BattlePart.unitCount = kSlot + 1 + kLarge;
}

CUnit& Aircraft() {
  CUnit& u = g_BattlePart.units[kSlot];
  u.CObject3D::Reset();
  u.Reset();
  u.userId = kSlot;
  u.definitionId = kFighter;
  u.definition = g_UnitDefinitions[kFighter];
  u.attributes = u.definition.attributeBits;
  u.hp = u.maxHp = 1000;
  u.side = 2;
  u.level = 10;
  u.state = 5;
  u.work[0] = 1 << 30;  // one long attack: no manoeuvre ends within the run
  u.homePosition = {0, 400, 5000};
  std::strcpy(u.name, "_T_ENEMY");
  return u;
}

void Restart(CUnit& u) {
  u.SetPosition(0, 400, 0);
  u.SetRotation(0, 0, 0);
  u.SetDirection(0, 0, 1);
  u.SetUpVector(0, 1, 0);
  u.moveDirection = {0, 0, 1};
  u.SetSpeed(0.8f);
}

void BM_UpdateAircraft(benchmark::State& state) {
  CUnit& u = Aircraft();
  Restart(u);
  int64_t step = 0;
  for (auto _ : state) {
    u.UpdateAircraft();
    u.userCounter = static_cast<int32_t>(++step % 1000);  // every scan phase in turn
    if (step % 600 == 0) Restart(u);
  }
  benchmark::DoNotOptimize(u.GetPosition());
}

void BM_FlightModelAlone(benchmark::State& state) {
  CUnit& u = Aircraft();
  Restart(u);
  int32_t held[32] = {}, pressed[32] = {};
  int64_t step = 0;
  for (auto _ : state) {
    u.UpdateFlightModel(held, pressed, {0.1f, 0.05f, -0.5f}, {0, 0, 0});
    u.userCounter = static_cast<int32_t>(++step % 1000);
    if (step % 600 == 0) Restart(u);
  }
  benchmark::DoNotOptimize(u.GetPosition());
}

}  // namespace

BENCHMARK(BM_UpdateAircraft);
BENCHMARK(BM_FlightModelAlone);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Prepare();
  TimeRecorder times;
  benchmark::RunSpecifiedBenchmarks(&times);
  const double aircraft = times.Ns("BM_UpdateAircraft"), flight = times.Ns("BM_FlightModelAlone");
  if (flight > 0)
    std::printf("aircraft step / flight model alone, %d LARGE units: %.2f (at most 4)\n", kLarge, aircraft / flight);
  benchmark::Shutdown();
  return 0;
}
