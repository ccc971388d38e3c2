// Mixing 64 playing voices for 10 seconds of output, against a bare loop that only sums the same
// 64 sources at the mix rate. Prints how many times faster than real time the mixer runs and
// its cost relative to the bare sum.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioMixer.h"

namespace {

constexpr int kVoices = 64;
constexpr uint32_t kFrames = 10 * platform::kMixRate;
constexpr uint32_t kChunk = 1024;  // what the audio callback asks for

double g_mixSeconds = 0, g_sumSeconds = 0, g_mixRateSeconds = 0;

// The voices an effect-heavy battle has: mostly 22050 Hz mono effects at assorted volumes, pans
// and pitch changes, some at the mix rate, some 8-bit and stereo, a few looping engines.
struct Voices {
  platform::AudioMixer mixer;
  std::vector<std::unique_ptr<platform::SoundBuffer>> buffers;
  std::vector<std::vector<int16_t>> sources;  // the same data at 44100 Hz stereo, for the bare sum
  explicit Voices(bool mixRateOnly = false) {
    for (int v = 0; v < kVoices; ++v) {
      platform::PcmFormat f;
      f.channels = v % 8 == 0 ? 2 : 1;
      f.bits = v % 16 == 5 ? 8 : 16;
      f.rate = v % 4 == 0 || mixRateOnly ? 44100 : 22050;
      uint32_t frames = f.rate * 3;
      auto b = mixer.CreateBuffer(f, frames * f.BlockAlign());
      void *p1, *p2;
      uint32_t n1, n2;
      b->Lock(0, b->Size(), &p1, &n1, &p2, &n2);
      auto* bytes = static_cast<uint8_t*>(p1);
      for (uint32_t i = 0; i < n1; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + v);
      b->Unlock();
      b->SetVolume(-(v * 37) % 3000);
      b->SetPan((v * 613) % 8000 - 4000);
      if (v % 5 == 1 && !mixRateOnly) b->SetFrequency(f.rate + 3000);
      b->Play(true);
      buffers.push_back(std::move(b));
      sources.emplace_back(2 * 3 * 44100, static_cast<int16_t>(v));
    }
  }
};

void BM_Mixer(benchmark::State& state) {
  Voices voices(state.range(0) != 0);
  std::vector<int16_t> out(2 * kChunk);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kFrames; done += kChunk) {
      voices.mixer.Mix(out.data(), kChunk);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

void BM_BareSum(benchmark::State& state) {
  Voices voices;
  std::vector<int32_t> acc(2 * kChunk);
  std::vector<int16_t> out(2 * kChunk);
  for (auto _ : state) {
    size_t pos = 0;
    for (uint32_t done = 0; done < kFrames; done += kChunk) {
      std::fill(acc.begin(), acc.end(), 0);
      for (const auto& s : voices.sources) {
        size_t p = pos % (s.size() - 2 * kChunk);
        for (uint32_t i = 0; i < 2 * kChunk; ++i) acc[i] += s[p + i];
      }
      for (uint32_t i = 0; i < 2 * kChunk; ++i) out[i] = static_cast<int16_t>(acc[i] >> 6);
      benchmark::DoNotOptimize(out.data());
      pos += 2 * kChunk;
    }
  }
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Single runs, or the means of repeated ones.
      std::string name = r.benchmark_name();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "mean") continue;
        name = r.run_name.str();
      } else if (r.repetitions > 1) {
        continue;
      }
      double seconds = r.GetAdjustedRealTime() / 1000.0;  // reported in milliseconds
      if (name == "BM_Mixer/0") g_mixSeconds = seconds;
      if (name == "BM_Mixer/1") g_mixRateSeconds = seconds;
      if (name == "BM_BareSum") g_sumSeconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

// 0: the battle's mix of rates; 1: every voice at the mix rate, so nothing is resampled.
BENCHMARK(BM_Mixer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSum)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_mixSeconds > 0 && g_sumSeconds > 0) {
    std::printf("mixer: %d voices, 10 s of audio in %.2f ms: %.0f times faster than real time (target 200)\n", kVoices,
                g_mixSeconds * 1000, 10.0 / g_mixSeconds);
    std::printf("mixer / bare sum of the same voices: %.2f\n", g_mixSeconds / g_sumSeconds);
    if (g_mixRateSeconds > 0)
      std::printf("with every voice at the mix rate: %.0f times faster than real time\n", 10.0 / g_mixRateSeconds);
  }
  benchmark::Shutdown();
  return 0;
}
