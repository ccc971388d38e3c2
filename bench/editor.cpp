// One frame of the placement editor (logic and draw on the recording device) with all 6144
// placement records filled, against the same frame drawing the same records from scene nodes
// built once (no model lookup or temporary-object setup per record). The baseline is the frame
// less its record-model pass plus the pass over the pre-built nodes, each measured here. Run
// from the run folder (build/run). Prints the ratio.
#include "game/editor/Editor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchTimes.h"
#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/graphics/Graphics.h"
#include "game/frame/FrameStep.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr int kRecords = kPlacementGroups * kPlacementSlots;
CMission g_UserMission;
std::unique_ptr<CObject3D[]> g_Nodes;
bool g_Ready = false;

platform::RecordingDevice* Device() { return static_cast<platform::RecordingDevice*>(g_Graphics.GetDevice()); }

const float kFov = 2 * std::atan(0.5f);

bool Prepare() {
  if (g_Ready) return true;
  platform::SetGpuSystemFactory([] { return std::make_unique<platform::RecordingSystem>(); });
  platform::SetDialogBackend(platform::DialogBackend::Scripted);
  if (g_Graphics.InitDirect3D(0) != 1 || !g_DataLink.Open("vke3.dpd")) return false;
  g_PackageDefs.Reset();
  if (g_PackageDefs.ParseFile("sample.vkp", 0) != 0 || g_UserMission.Load("edit\\u01.vke") != 0) return false;
  g_Editor.mission = &g_UserMission;
  g_Editor.editFlag = 1;
  g_Editor.frameCount = 0;
  std::memset(&g_Mouse, 0, sizeof g_Mouse);
  g_Mouse.x = 320;
  g_Mouse.y = 240;
  if (g_Editor.Frame() != kPartEditor) return false;
  // The slanted view, which sees the most records; every record of the sample's placeable kinds
  // on a grid about the view point.
  g_Editor.viewMode = 1;
  static const int32_t kKinds[] = {30, 31, 32, 10, 1, 5};
  const platform::Vector3 c = g_Editor.viewPoint;
  for (int32_t g = 0; g < kPlacementGroups; ++g)
    for (int32_t s = 0; s < kPlacementSlots; ++s) {
      const int i = g * kPlacementSlots + s;
      PlacementRecord r{};
      r.unitId = kKinds[i % 6];
      r.position = {c.x - 1200 + 30.0f * static_cast<float>(i % 80), 20,
                    c.z - 1200 + 30.0f * static_cast<float>(i / 80)};
      r.rotation = {0, 0.01f * static_cast<float>(i), 0};
      r.flag = 1 << (i % 5);
      g_EnemyPlacement.SetRecord(g, s, r);
    }
  g_Nodes = std::make_unique<CObject3D[]>(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    const PlacementRecord& r = g_EnemyPlacement.Record(i / kPlacementSlots, i % kPlacementSlots);
    CObject3D& n = g_Nodes[i];
    n.Init();
    g_BattlePart.LoadUnitModel(&n, r.unitId, 0);
    const bool aircraft = (g_UnitDefinitions[r.unitId].attributeBits & kUnitAttrAircraft) != 0;
    n.SetPosition(r.position.x, r.position.y + (aircraft ? 0.5f : 0.0f), r.position.z);
    n.SetRotation(r.rotation.x, r.rotation.y, r.rotation.z);
    const platform::Vector3& sc = g_UnitDefinitions[r.unitId].scale;
    if (sc.x != 0 || sc.y != 0 || sc.z != 0) n.SetScale(sc.x, sc.y, sc.z);
  }
  g_Editor.Frame();
  Device()->ClearCalls();
  g_Ready = true;
  return true;
}

void BM_EditorFrame(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("run from the run folder with the sample data");
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_Editor.Frame());
    Device()->ClearCalls();
  }
}

// The frame's own pass over the records' models, with the camera the frame left.
void BM_RecordModels(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("run from the run folder with the sample data");
  platform::Matrix view;
  g_Graphics.GetViewMatrix(&view);
  for (auto _ : state) {
    g_Graphics.SetInScene(1);
    g_Editor.DrawRecordModels(view, kFov);
    g_Graphics.SetInScene(0);
    Device()->ClearCalls();
  }
}

void BM_PrebuiltNodes(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("run from the run folder with the sample data");
  platform::Matrix view;
  g_Graphics.GetViewMatrix(&view);
  for (auto _ : state) {
    g_Graphics.SetInScene(1);
    for (int i = 0; i < kRecords; ++i)
      if (g_Nodes[i].IsInView(&view, kFov, 1000)) g_Nodes[i].Draw();
    g_Graphics.SetInScene(0);
    Device()->ClearCalls();
  }
}

}  // namespace

BENCHMARK(BM_EditorFrame);
BENCHMARK(BM_RecordModels);
BENCHMARK(BM_PrebuiltNodes);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeRecorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double frameNs = reporter.Ns("BM_EditorFrame");
  const double modelsNs = reporter.Ns("BM_RecordModels");
  const double nodesNs = reporter.Ns("BM_PrebuiltNodes");
  const double baseline = frameNs - modelsNs + nodesNs;
  if (frameNs > 0 && baseline > 0)
    std::printf("editor frame with %d records / frame with pre-built nodes: %.2f (target at most 1.5)\n", kRecords,
                frameNs / baseline);
  g_Nodes.reset();
  benchmark::Shutdown();
  return 0;
}
