// A script step with one thread at its statement budget, hopping through 100 labels, against
// reading the same statements alone (copy and tokens, no dispatch, no label search). Prints the
// ratio and the step's time against the 5 ms a step may take. Also a label command over a full
// unit pool against a bare scan of the pool for the same units. Times are CPU times: on a
// shared machine the wall clock measures the other processes as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchTimes.h"
#include "battle/data/Mission.h"
#include "battle/script/Script.h"
#include "battle/script/ScriptReader.h"
#include "battle/world/BattlePart.h"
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

}  // namespace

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
  benchmark::Shutdown();
  return 0;
}
