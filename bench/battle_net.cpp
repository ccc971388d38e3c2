// Draining a full incoming queue (127 unit-state messages, 1270 records naming targets and
// parents) into a pool of 4096 busy units, with the id index against the plain scan of the
// pool for every lookup. Prints the ratio and the indexed drain's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "battle/world/NetworkRecords.h"
#include "engine/session/Session.h"

namespace {

constexpr int32_t kMessages = 127;
double g_indexedUs = 0, g_scanUs = 0;
std::vector<std::vector<uint8_t>> g_payloads;

uint32_t g_seed = 1;
uint32_t Next(uint32_t n) {
  g_seed = g_seed * 1103515245u + 12345u;
  return (g_seed >> 8) % n;
}

// Members 1 to 19 own the first 3800 slots, the own member the rest; every slot is busy.
int32_t IdOfSlot(int32_t slot) {
  if (slot >= 3800) return slot - 3800 + 1;
  return ((1 + slot % 19) << 16) | (slot / 19);
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  if (g_Session.Open(nullptr, 0, kSessionModeServer, 1, "Host", "Blue") != 1) std::abort();
  CBattlePart& b = g_BattlePart;
  b.networkGame = 1;
  g_UnitDefinitions[1].attributeBits = kUnitAttrAircraft;
  for (int32_t i = 0; i < kUnitPoolSize; ++i) {
    CUnit& u = b.units[i];
    u.CObject3D::Reset();
    u.Reset();
    u.SetMesh(&b.meshCacheA[1]);
    u.userId = i;
    u.definitionId = 1;
    u.networkId = IdOfSlot(i);
  }
  b.unitCount = kUnitPoolSize;
  // Each message from one member about its own units; targets anywhere, every fifth record
  // hanging on another unit of the same member.
  for (int32_t m = 0; m < kMessages; ++m) {
    const int32_t member = 1 + m % 19;
    std::vector<uint8_t> payload(kNetStateSize * kNetRecordsPerMessage);
    for (int32_t r = 0; r < kNetRecordsPerMessage; ++r) {
      NetUnitState s{};
      const int32_t slot = static_cast<int32_t>(Next(200)) * 19 + member - 1;
      s.id = IdOfSlot(slot);
      s.targetId = IdOfSlot(static_cast<int32_t>(Next(kUnitPoolSize)));
      s.parentId = r % 5 == 4 ? IdOfSlot(static_cast<int32_t>(Next(200)) * 19 + member - 1) : -1;
      if (s.parentId == s.id) s.parentId = -1;
      s.definition = 1;
      s.position = {static_cast<float>(Next(1000)), 100, static_cast<float>(Next(1000))};
      s.scale[0] = s.scale[1] = s.scale[2] = 100;
      s.direction[2] = 1000;
      s.speed = 500;
      std::snprintf(s.name, sizeof s.name, "Red");
      EncodeUnitState(s, payload.data() + r * kNetStateSize);
    }
    g_payloads.push_back(payload);
  }
}

void Fill() {
  for (int32_t m = 0; m < kMessages; ++m)
    g_Session.PostLocal(1 + m % 19, kNetUnitStates, kNetMask, g_payloads[m].data(),
                        static_cast<int>(g_payloads[m].size()));
}

void Drain(benchmark::State& state, bool indexed) {
  Prepare();
  g_NetworkIdIndex.SetEnabled(indexed);
  for (auto _ : state) {
    state.PauseTiming();
    Fill();
    state.ResumeTiming();
    g_BattlePart.ReceiveNetwork();
  }
  g_NetworkIdIndex.SetEnabled(true);
}

void BM_DrainIndexed(benchmark::State& state) { Drain(state, true); }
void BM_DrainScan(benchmark::State& state) { Drain(state, false); }

class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate) continue;
      std::string name = r.benchmark_name();
      if (name.rfind("BM_DrainIndexed", 0) == 0) g_indexedUs = r.GetAdjustedRealTime();
      if (name.rfind("BM_DrainScan", 0) == 0) g_scanUs = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_DrainIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrainScan)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_indexedUs > 0 && g_scanUs > 0)
    std::printf(
        "full-queue drain, scan / id index: %.1f (target at least 10); indexed drain %.3f ms (target under 1)\n",
        g_scanUs / g_indexedUs, g_indexedUs / 1e3);
  benchmark::Shutdown();
  g_Session.Close(-1);
  return 0;
}
