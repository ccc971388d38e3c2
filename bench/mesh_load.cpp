// Loading the three largest real .x files from memory: our reader against the Open Asset
// Import Library (triangulating, as ours does) in the same run. Prints the time ratio per file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mesh/XFileReader.h"

#ifdef VKE_HAVE_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace {

const char* const kFiles[] = {"Testwuson.X", "anim_test.x", "BCN_Epileptic.X"};

// A file that cannot be opened gives an empty string, which main takes as unreadable. Binary mode
// keeps the bytes as they are on disk.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string DataDir() {
  const char* env = std::getenv("VKE_TESTDATA");
  return env && *env ? env : VKE_TESTDATA_DIR;
}

// The bytes arrive by value, already read, so no disk access falls into the timing.
void OurReader(benchmark::State& state, std::string bytes) {
  uint32_t faces = 0;
  for (auto _ : state) {
    // A new mesh for each pass, so building and freeing it is timed, as the baseline does with its
    // importer.
    platform::Mesh mesh;
    if (!platform::LoadMeshFromX(bytes.data(), bytes.size(), 0, &mesh)) state.SkipWithError("load failed");
    faces = mesh.GetNumFaces();
    benchmark::DoNotOptimize(mesh.Vertices());
  }
  state.counters["faces"] = faces;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

#ifdef VKE_HAVE_ASSIMP
void Baseline(benchmark::State& state, std::string bytes) {
  uint32_t faces = 0;
  for (auto _ : state) {
    // The importer owns the scene it returns, so the scene is freed within the same pass.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_Triangulate, "x");
    if (!scene) {
      state.SkipWithError("baseline load failed");
      break;
    }
    // Cleared on each pass, because the sum below adds the faces of all the scene's meshes;
    // otherwise the counter would grow with the number of passes.
    faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
    benchmark::DoNotOptimize(scene);
  }
  state.counters["faces"] = faces;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
#endif

// Console output as usual, plus the per-iteration times kept for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregates and failed runs are left out of the times. With repetitions a later run overwrites
  // an earlier one of the same name, so the last one counts.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> loaded;
  for (const char* file : kFiles) {
    std::string bytes = ReadAll(DataDir() + "/x/" + file);
    if (bytes.empty()) {
      std::fprintf(stderr, "cannot read %s/x/%s\n", DataDir().c_str(), file);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("ours/") + file).c_str(), OurReader, bytes)
        ->Unit(benchmark::kMillisecond);
#ifdef VKE_HAVE_ASSIMP
    benchmark::RegisterBenchmark((std::string("assimp/") + file).c_str(), Baseline, bytes)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
#ifdef VKE_HAVE_ASSIMP
  for (const char* file : kFiles) {
    // A run can be absent, for instance when a benchmark filter left it out, so both are looked up
    // first. Both times are in milliseconds and the unit cancels: 30 for the baseline and 10 for
    // ours print 3.00.
    auto ours = reporter.times.find(std::string("ours/") + file);
    auto base = reporter.times.find(std::string("assimp/") + file);
    if (ours != reporter.times.end() && base != reporter.times.end() && ours->second > 0)
      std::printf("ratio %-16s baseline/ours = %.2f (above 1: ours is faster)\n", file, base->second / ours->second);
  }
#else
  std::printf("no baseline: the Open Asset Import Library was not found\n");
#endif
  return 0;
}
