// The battle's own float functions (platform::det) against the C library's, per call, over
// arguments of the ranges the battle uses; with SLEEF's deterministic scalar functions beside
// them where the package is installed. Prints each function's time as a ratio to the C library's.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "platform/math/DetMath.h"
#if VKE_HAVE_SLEEF
#include <sleef.h>
#endif

namespace {

namespace det = platform::det;

// One benchmark iteration is one pass over this many arguments. Two indexes its vectors by it and
// both templates report it as items, so Arguments must fill each vector to exactly this length.
constexpr int kCount = 4096;

struct Arguments {
  std::vector<float> angle, unit, exponent, y, x;
  Arguments() {
    uint32_t s = 7;
    auto next = [&] {
      // The fixed seed and the unsigned wrap modulo 2^32 give the same arguments in each run. From
      // seed 7 the first state is 1025555898, whose top 24 bits are 4006077, so next() returns
      // about 0.2388 and the first angle is about -5.22.
      s = s * 1664525u + 1013904223u;
      // 24 bits fit a float exactly, so the result stays in [0, 1) and never rounds up to 1, which
      // keeps unit within the domain of asin and acos.
      return static_cast<float>(s >> 8) * 0x1p-24f;
    };
    for (int i = 0; i < kCount; ++i) {
      angle.push_back(next() * 20.0f - 10.0f);
      unit.push_back(next() * 2.0f - 1.0f);
      exponent.push_back(next() * -8.0f);
      y.push_back(next() * 2000.0f - 1000.0f);
      x.push_back(next() * 2000.0f - 1000.0f);
    }
  }
};
// Built on the first call and shared after that. The benchmarks ask for it before their timed
// loop, so generating the numbers isn't counted.
const Arguments& Args() {
  static const Arguments a;
  return a;
}

template <typename F>
void One(benchmark::State& state, const std::vector<float>& in, F f) {
  for (auto _ : state) {
    float sum = 0;
    for (float v : in) sum += f(v);
    // Without a use of the sum the compiler could drop the calls.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
template <typename F>
void Two(benchmark::State& state, F f) {
  const Arguments& a = Args();
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kCount; ++i) sum += f(a.y[i], a.x[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Adding the two results makes both count as used; the det and SLEEF versions pay for the same
// addition.
float LibSinCos(float v) {
  float s, c;
  sincosf(v, &s, &c);
  return s + c;
}
float DetSinCos(float v) {
  const det::SinCosResult r = det::SinCos(v);
  return r.s + r.c;
}

// Functions by name: the C library's, ours, and SLEEF's two accuracies.
#define VKE_ONE(name, input, lib, ours)                                               \
  BENCHMARK_CAPTURE(One, name##_glibc, Args().input, [](float v) { return lib(v); }); \
  BENCHMARK_CAPTURE(One, name##_det, Args().input, [](float v) { return ours(v); });
// The name is pasted into the benchmark's own, so sin registers One/sin_glibc and One/sin_det.
// main builds the same strings to look the times up, so a new function must go into its list too.
VKE_ONE(sin, angle, sinf, det::Sin)
VKE_ONE(cos, angle, cosf, det::Cos)
VKE_ONE(sincos, angle, LibSinCos, DetSinCos)
VKE_ONE(tan, angle, tanf, det::Tan)
VKE_ONE(asin, unit, asinf, det::Asin)
VKE_ONE(acos, unit, acosf, det::Acos)
VKE_ONE(exp, exponent, expf, det::Exp)
BENCHMARK_CAPTURE(Two, atan2_glibc, [](float y, float x) { return atan2f(y, x); });
BENCHMARK_CAPTURE(Two, atan2_det, [](float y, float x) { return det::Atan2(y, x); });

#if VKE_HAVE_SLEEF
float SleefSinCos(float v) {
  const Sleef_float_2 r = Sleef_cinz_sincosf1_u10purec(v);
  return r.x + r.y;
}
#define VKE_SLEEF(name, input, f10, f35)                                                \
  BENCHMARK_CAPTURE(One, name##_sleef10, Args().input, [](float v) { return f10(v); }); \
  BENCHMARK_CAPTURE(One, name##_sleef35, Args().input, [](float v) { return f35(v); });
// u10 and u35 are error bounds of 1.0 and 3.5 units in the last place.
VKE_SLEEF(sin, angle, Sleef_cinz_sinf1_u10purec, Sleef_cinz_sinf1_u35purec)
VKE_SLEEF(cos, angle, Sleef_cinz_cosf1_u10purec, Sleef_cinz_cosf1_u35purec)
BENCHMARK_CAPTURE(One, sincos_sleef10, Args().angle, SleefSinCos);
VKE_SLEEF(tan, angle, Sleef_cinz_tanf1_u10purec, Sleef_cinz_tanf1_u35purec)
VKE_SLEEF(asin, unit, Sleef_cinz_asinf1_u10purec, Sleef_cinz_asinf1_u35purec)
VKE_SLEEF(acos, unit, Sleef_cinz_acosf1_u10purec, Sleef_cinz_acosf1_u35purec)
BENCHMARK_CAPTURE(One, exp_sleef10, Args().exponent, [](float v) { return Sleef_cinz_expf1_u10purec(v); });
BENCHMARK_CAPTURE(Two, atan2_sleef10, [](float y, float x) { return Sleef_cinz_atan2f1_u10purec(y, x); });
BENCHMARK_CAPTURE(Two, atan2_sleef35, [](float y, float x) { return Sleef_cinz_atan2f1_u35purec(y, x); });
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  std::printf("\nper call against the C library (below 1 is faster):\n");
  for (const char* f : {"sin", "cos", "sincos", "tan", "asin", "acos", "exp", "atan2"}) {
    const std::string kind = std::string(f) == "atan2" ? "Two/" : "One/";
    const double lib = recorder.Ns(kind + f + "_glibc");
    if (lib <= 0) continue;
    std::printf("%-7s det %.2f", f, recorder.Ns(kind + f + "_det") / lib);
    // sincos and exp are registered with sleef10 only; the test on t prints just the columns that
    // have a time.
    for (const char* s : {"sleef10", "sleef35"})
      if (double t = recorder.Ns(kind + f + "_" + s); t > 0) std::printf("  %s %.2f", s, t / lib);
    std::printf("\n");
  }
  return 0;
}
