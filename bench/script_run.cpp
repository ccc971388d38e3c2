// A script step with one thread at its statement budget, hopping through 100 labels, against
// reading the same statements alone (copy and tokens, no dispatch, no label search). Prints the
// ratio and the step's time against the 5 ms a step may take. Also a label command over a full
// unit pool against a bare scan of the pool for the same units, and the hostile scripts: all 16
// threads looping without a wait on a statement that loads a file, makes units or scans a full
// pool, each step (script and world update) against the step of an empty battle whose script
// only waits. Times are CPU times: on a shared machine the wall clock measures the other
// processes as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTimes.h"
#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/script/Script.h"
#include "battle/script/ScriptReader.h"
#include "battle/world/BattlePart.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "platform/audio/AudioDevice.h"
#include "platform/system/File.h"

namespace {

std::string ScriptText() {
  std::string s;
  for (int i = 0; i < 100; ++i) {
    s += "#l" + std::to_string(i) + "\r\n";
    s += "set F0 += 1\r\n";
    s += "jump F0 >= 0 l" + std::to_string((i + 1) % 100) + "\r\n";
  }
  return s;
}

void BM_BudgetStep(benchmark::State& state) {
  // Script names are relative to the game folder.
  std::string path = "bench_script.txt";
  std::string text = ScriptText();
  int fd = platform::FileOpen(path, platform::OpenMode::CreateOrTruncate);
  platform::FileWrite(fd, text.data(), text.size());
  platform::FileClose(fd);
  g_BattlePart.missionIndex = 40;
  g_MissionSlots[40].logFile[0] = 0;
  CScript& script = g_BattlePart.script;
  script.Load(path.c_str());
  int32_t frame = 1;
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(frame++));
}

void BM_ReaderAlone(benchmark::State& state) {
  std::string text = ScriptText();
  // The offsets of the statements the budget step runs, in their order.
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size();) {
    starts.push_back(at);
    at = text.find("\r\n", at) + 2;
  }
  ScriptStatement st;
  for (auto _ : state) {
    ScriptCommentState comments;
    for (int n = 0; n < kScriptStatementBudget; ++n) {
      size_t at = starts[(n / 2) * 3 % starts.size() + 1 + n % 2];
      ReadScriptStatement(text.data(), text.size(), at, &comments, &st);
      benchmark::DoNotOptimize(st.tokens[0]);
    }
  }
}

// A full pool, one unit in 16 with label 5.
void FillPool() {
  CBattlePart& b = g_BattlePart;
  for (int i = 0; i < kUnitPoolSize; ++i) {
    CUnit& u = b.units[i];
    u.SetMesh(&b.meshCacheA[1023]);
    u.userId = i;
    u.label = i % 16 == 0 ? 5 : 7;
  }
  b.unitCount = kUnitPoolSize;
  b.eventMode = 0;
}

// One label command over the full pool per step, with the statements around it.
void BM_LabelCommand(benchmark::State& state) {
  FillPool();
  std::string text = "#a\r\nsetoriginalparam L5 3\r\nsystem\r\njump 0 == 0 a\r\n";
  int fd = platform::FileOpen("bench_label.txt", platform::OpenMode::CreateOrTruncate);
  platform::FileWrite(fd, text.data(), text.size());
  platform::FileClose(fd);
  CScript& script = g_BattlePart.script;
  script.Load("bench_label.txt");
  int32_t frame = 1;
  for (auto _ : state) benchmark::DoNotOptimize(script.Run(frame++));
}

// The same units found by a bare scan of the pool.
void BM_BareLabelScan(benchmark::State& state) {
  FillPool();
  CBattlePart& b = g_BattlePart;
  for (auto _ : state) {
    for (int i = 0; i < b.unitCount; ++i) {
      CUnit& u = b.units[i];
      if (u.label == 5 && (u.GetMesh() || u.GetSpriteTexture()) && !(u.flags & kUnitFlagEventLayer))
        u.originalParam = 3;
    }
    benchmark::ClobberMemory();
  }
}

void WriteBenchFile(const char* name, const std::string& bytes) {
  int fd = platform::FileOpen(name, platform::OpenMode::CreateOrTruncate);
  platform::FileWrite(fd, bytes.data(), bytes.size());
  platform::FileClose(fd);
}

// A short mono 16-bit wave.
std::string Wave() {
  std::string wave = "RIFF";
  auto put = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(wave, 36 + 200, 4);
  wave += "WAVEfmt ";
  put(wave, 16, 4), put(wave, 1, 2), put(wave, 1, 2), put(wave, 8000, 4), put(wave, 16000, 4), put(wave, 2, 2);
  put(wave, 16, 2);
  wave += "data";
  put(wave, 200, 4);
  return wave + std::string(200, '\x10');
}

void EmptyPool() {
  CBattlePart& b = g_BattlePart;
  for (CUnit& u : b.units) {
    u.CObject3D::Reset();
    u.Reset();
  }
  b.unitCount = 0;
  b.eventMode = 0;
}

struct HostileForm {
  const char* statement;
  bool fullPool;  // every slot holds a unit with label 3
};
const HostileForm kHostile[] = {
    {"waitframe -1", false},   {"playwave VOICE w.wav", false}, {"createsprite L1 20 0 0 8 8", false},
    {"putgroup 2", false},     {"loadse 20 w.wav", false},      {"setpos L3 100 0 100", true},
    {"getlength L3 L3", true}, {"setparent L3 L3", true}};
constexpr int kHostileForms = sizeof kHostile / sizeof kHostile[0];

// A battle step of the form's script: every thread loops on the statement without a wait (form
// 0, the baseline, only waits).
void BM_HostileStep(benchmark::State& state) {
  const HostileForm& form = kHostile[state.range(0)];
  static bool ready = false;
  if (!ready) {
    ready = true;
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    g_Sound.Create(nullptr);
    WriteBenchFile("w.wav", Wave());
    g_UnitDefinitions[20].attributeBits = kUnitAttrGround;
    g_UnitDefinitions[20].defense = 100;
    g_EnemyPlacement.LoadFromMemory("#EnemyPlace\r\n", 13, "bench", 0, 0);
    for (int slot = 0; slot < kPlacementSlots; ++slot) {
      PlacementRecord r{};
      r.unitId = 20;
      r.label = 3;
      g_Map.GetCentre(&r.position);
      g_EnemyPlacement.SetRecord(2, slot, r);
    }
  }
  EmptyPool();
  if (form.fullPool) {
    UnitSpawnParams p{};
    p.kind = 2;
    p.definition = 20;
    p.label = 3;
    while (g_BattlePart.CreateUnit(p)) {
    }
  }
  std::string text;
  for (int t = 1; t < kScriptThreads; ++t) text += "createthread " + std::to_string(t) + " loop\r\n";
  text += std::string("#loop\r\n") + form.statement + "\r\njump 0 == 0 loop\r\n";
  WriteBenchFile("bench_hostile.txt", text);
  g_BattlePart.missionIndex = 40;
  g_MissionSlots[40].logFile[0] = 0;
  CScript& script = g_BattlePart.script;
  script.Load("bench_hostile.txt");
  int32_t frame = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(script.Run(frame++));
    g_BattlePart.UpdateWorld();
  }
  EmptyPool();
}

}  // namespace

BENCHMARK(BM_HostileStep)->DenseRange(0, kHostileForms - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BudgetStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLabelScan)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeRecorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double stepUs = reporter.Ns("BM_BudgetStep");
  const double readerUs = reporter.Ns("BM_ReaderAlone");
  const double commandUs = reporter.Ns("BM_LabelCommand");
  const double scanUs = reporter.Ns("BM_BareLabelScan");
  if (readerUs > 0) {
    std::printf("budget step / reader alone: %.2f\n", stepUs / readerUs);
    std::printf("budget step (%d statements, 100 labels): %.2f ms of the 5 ms allowed (ratio %.2f)\n",
                kScriptStatementBudget, stepUs / 1000.0, stepUs / 1000.0 / 5.0);
  }
  if (scanUs > 0)
    std::printf("label command over a full pool / bare label scan: %.2f (2 allowed)\n", commandUs / scanUs);
  const double emptyUs = reporter.Ns("BM_HostileStep/0");
  double worstUs = 0;
  const char* worst = "";
  for (int i = 1; i < kHostileForms; ++i) {
    const double us = reporter.Ns("BM_HostileStep/" + std::to_string(i));
    if (us > worstUs) {
      worstUs = us;
      worst = kHostile[i].statement;
    }
  }
  if (emptyUs > 0 && worstUs > 0)
    std::printf(
        "worst hostile script (16 threads looping on \"%s\"): %.2f ms per step, %.1f x an empty battle's step "
        "(%.1f us)\n",
        worst, worstUs / 1000.0, worstUs / emptyUs, emptyUs);
  benchmark::Shutdown();
  return 0;
}
