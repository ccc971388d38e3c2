/*
 * Holds the deterministic math functions to two promises: results close to the exact value, and
 * the same bits on every machine. Accuracy is measured in float steps against the double C library
 * over generated arguments. Special values, pinned results, NaN patterns and a digest of whole
 * sweeps are then compared bit for bit. The argument generators use fixed seeds, so each run sees
 * the same inputs in the same order, which the digest depends on.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/math/DetMath.h"

namespace det = platform::det;

namespace {

// Distance in float steps, across zero too.
int64_t Ulps(float a, double exact) {
  // The exact value is rounded to float first, so a result of 0 means the correctly rounded float.
  const float b = static_cast<float>(exact);
  // Two NaNs agree whatever their bits. One NaN against a number gives a distance no bound
  // accepts.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT32_MAX;
  // Maps float bits to integers in numeric order. Negative floats have the sign bit set and grow
  // downwards, so they become minus their magnitude: 0x80000001 gives -1. Both zeros give 0, and
  // the smallest floats on either side of zero are two steps apart.
  auto key = [](float v) {
    const int32_t i = std::bit_cast<int32_t>(v);
    return i < 0 ? int64_t{INT32_MIN} - i : int64_t{i};
  };
  return std::llabs(key(a) - key(b));
}

// Arguments spread over every exponent from 2^-20 to the top of the float range, both signs,
// plus a dense sweep of the angles the battle uses.
template <typename F>
void ForArguments(float lo, float hi, F f) {
  uint32_t s = 12345;
  for (int i = 0; i < 400000; ++i) {
    s = s * 1664525u + 1013904223u;
    float x;
    if (i & 1) {
      // The top 24 bits of the state become a fraction in [0, 1) that is stretched over the range.
      // With -1 and 1, a fraction of 0.5 gives x = 0.
      x = lo + (hi - lo) * static_cast<float>(s >> 8) * 0x1p-24f;
    } else {
      // The mask keeps the sign and mantissa, and a fresh exponent field from 107 to 253 is put
      // in. Less the bias of 127 that is -20 to 126, so the value is never an infinity or NaN.
      x = std::bit_cast<float>((s & 0x807fffffu) | ((s % 147u + 107u) << 23));  // |x| in [2^-20, 2^127).
      // Values outside the range are dropped, not clamped, so a narrow range gets fewer calls.
      if (!(x >= lo && x <= hi)) continue;
    }
    f(x);
  }
}

constexpr float kBig = std::numeric_limits<float>::max();

}  // namespace

// The bound the battle relies on: within two float steps of the exact value (the double C
// library stands for exact, which it is to far below a float step).
TEST(DetMath, WithinTwoStepsOfTheExactValue) {
  // One slot per function, in the order of the names array below.
  int64_t worst[8] = {};
  ForArguments(-kBig, kBig, [&](float x) {
    // The combined function is measured separately, with both halves in slot 2, so an error in it
    // can't hide behind Sin and Cos.
    const det::SinCosResult sc = det::SinCos(x);
    worst[0] = std::max(worst[0], Ulps(det::Sin(x), std::sin(double{x})));
    worst[1] = std::max(worst[1], Ulps(det::Cos(x), std::cos(double{x})));
    worst[2] = std::max({worst[2], Ulps(sc.s, std::sin(double{x})), Ulps(sc.c, std::cos(double{x}))});
    worst[3] = std::max(worst[3], Ulps(det::Tan(x), std::tan(double{x})));
  });
  ForArguments(-1.0f, 1.0f, [&](float x) {
    worst[4] = std::max(worst[4], Ulps(det::Asin(x), std::asin(double{x})));
    worst[5] = std::max(worst[5], Ulps(det::Acos(x), std::acos(double{x})));
  });
  // The range runs past both ends of what float can hold: exp(100) overflows to infinity and
  // exp(-110) rounds to 0.
  ForArguments(-110.0f, 100.0f,
               [&](float x) { worst[6] = std::max(worst[6], Ulps(det::Exp(x), std::exp(double{x}))); });
  uint32_t s = 99;
  for (int i = 0; i < 400000; ++i) {
    s = s * 1664525u + 1013904223u;
    // The exponent field runs from 97 to 156, so magnitudes lie in [2^-30, 2^30). The two
    // arguments are drawn separately, which makes their ratio range from tiny to huge.
    const float y = std::bit_cast<float>((s & 0x807fffffu) | ((s % 60u + 97u) << 23));
    s = s * 1664525u + 1013904223u;
    const float x = std::bit_cast<float>((s & 0x807fffffu) | ((s % 60u + 97u) << 23));
    worst[7] = std::max(worst[7], Ulps(det::Atan2(y, x), std::atan2(double{y}, double{x})));
  }
  const char* names[8] = {"Sin", "Cos", "SinCos", "Tan", "Asin", "Acos", "Exp", "Atan2"};
  for (int i = 0; i < 8; ++i) EXPECT_LE(worst[i], 2) << names[i];
}

TEST(DetMath, SpecialValuesAsTheCLibraryGivesThem) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float got, want;
  };
  const float pi = static_cast<float>(M_PI), half = static_cast<float>(M_PI / 2),
              quarter = static_cast<float>(M_PI / 4);
  // The signs of zero matter here: for atan2 they choose between 0, pi and -pi. The exp arguments
  // sit just past the limits, as 89 exceeds the largest finite result at about 88.7.
  const Case cases[] = {
      {"sin -0", det::Sin(-0.0f), -0.0f},
      {"sin 0", det::Sin(0.0f), 0.0f},
      {"cos -0", det::Cos(-0.0f), 1.0f},
      {"tan -0", det::Tan(-0.0f), -0.0f},
      {"sin inf", det::Sin(inf), nan},
      {"cos -inf", det::Cos(-inf), nan},
      {"sin nan", det::Sin(nan), nan},
      {"sincos -0 s", det::SinCos(-0.0f).s, -0.0f},
      {"sincos inf c", det::SinCos(inf).c, nan},
      {"atan2 +0 +0", det::Atan2(0.0f, 0.0f), 0.0f},
      {"atan2 -0 +0", det::Atan2(-0.0f, 0.0f), -0.0f},
      {"atan2 +0 -0", det::Atan2(0.0f, -0.0f), pi},
      {"atan2 -0 -0", det::Atan2(-0.0f, -0.0f), -pi},
      {"atan2 +0 -1", det::Atan2(0.0f, -1.0f), pi},
      {"atan2 -0 -1", det::Atan2(-0.0f, -1.0f), -pi},
      {"atan2 1 0", det::Atan2(1.0f, 0.0f), half},
      {"atan2 -1 -0", det::Atan2(-1.0f, -0.0f), -half},
      {"atan2 inf inf", det::Atan2(inf, inf), quarter},
      {"atan2 -inf -inf", det::Atan2(-inf, -inf), -3 * quarter},
      {"atan2 1 inf", det::Atan2(1.0f, inf), 0.0f},
      {"atan2 1 -inf", det::Atan2(1.0f, -inf), pi},
      {"atan2 nan 1", det::Atan2(nan, 1.0f), nan},
      {"atan2 1 nan", det::Atan2(1.0f, nan), nan},
      {"asin 1", det::Asin(1.0f), half},
      {"asin -0", det::Asin(-0.0f), -0.0f},
      {"asin just above 1", det::Asin(std::nextafter(1.0f, 2.0f)), nan},
      {"acos 1", det::Acos(1.0f), 0.0f},
      {"acos -1", det::Acos(-1.0f), pi},
      {"acos 0", det::Acos(0.0f), half},
      {"acos just below -1", det::Acos(std::nextafter(-1.0f, -2.0f)), nan},
      {"exp 0", det::Exp(0.0f), 1.0f},
      {"exp -0", det::Exp(-0.0f), 1.0f},
      {"exp 89", det::Exp(89.0f), inf},
      {"exp inf", det::Exp(inf), inf},
      {"exp -inf", det::Exp(-inf), 0.0f},
      {"exp -104", det::Exp(-104.0f), std::exp(-104.0f)},
      {"exp nan", det::Exp(nan), nan},
  };
  for (const Case& c : cases) {
    // NaN compares unequal to itself, so it needs its own check. The rest are compared by bits,
    // because == would accept -0 for 0.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(c.got)) << c.what << " gave " << c.got;
    } else {
      EXPECT_EQ(std::bit_cast<uint32_t>(c.got), std::bit_cast<uint32_t>(c.want)) << c.what << " gave " << c.got;
    }
  }
}

// The bits themselves, for arguments of every range (small, the quarter turn the attitude code
// uses, large, and past the short reduction): any change to the functions moves the battle, so
// it shows here first.
TEST(DetMath, PinnedBits) {
  struct Case {
    const char* what;
    float got;
    uint32_t bits;
  };
  // The float 1.5707964 lies slightly above half of pi, so its sine rounds to exactly 1 while its
  // cosine is a tiny negative number, which shows in the set sign bit of 0xb33bbd2e.
  const Case cases[] = {
      {"sin 0.5", det::Sin(0.5f), 0x3ef57744u},
      {"cos 0.5", det::Cos(0.5f), 0x3f60a940u},
      {"sin 1.5707964", det::Sin(1.5707964f), 0x3f800000u},
      {"cos 1.5707964", det::Cos(1.5707964f), 0xb33bbd2eu},
      {"sin -100", det::Sin(-100.0f), 0x3f01a12eu},
      {"cos 3e6", det::Cos(3.0e6f), 0x3ef49d0bu},
      {"sin 1e30", det::Sin(1.0e30f), 0xbf4a89b0u},
      {"tan 1.2", det::Tan(1.2f), 0x40249e23u},
      {"atan2 1 3", det::Atan2(1.0f, 3.0f), 0x3ea4bc7du},
      {"atan2 -2 -0.3", det::Atan2(-2.0f, -0.3f), 0xbfdc1eaeu},
      {"asin 0.3", det::Asin(0.3f), 0x3e9c00adu},
      {"acos -0.7", det::Acos(-0.7f), 0x4016280au},
      {"exp -2.5", det::Exp(-2.5f), 0x3da81c2eu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::bit_cast<uint32_t>(c.got), c.bits)
        << c.what << " gave bits " << std::hex << std::bit_cast<uint32_t>(c.got);
}

// Every NaN the module returns has the same bits on every processor: NaN arguments of either
// sign, with payloads, quiet or signalling; infinite angles; asin and acos outside [-1, 1].
TEST(DetMath, EveryNaNIsTheOneQuietNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  // A NaN has all exponent bits set and a nonzero mantissa, whose top bit marks it as quiet.
  // 0x7f800001 is therefore a signalling NaN, and 0x7fc12345 a quiet one with a payload.
  const uint32_t nanBits[] = {0x7fc00000u, 0xffc00000u, 0x7fc12345u, 0xffd55555u, 0x7fffffffu,
                              0xffffffffu, 0x7f800001u, 0xff800001u, 0x7fa00000u};
  std::vector<float> nans, angles, outsideUnit = {inf, -inf, 2.0f, -2.0f, kBig, -kBig};
  for (uint32_t b : nanBits) nans.push_back(std::bit_cast<float>(b));
  angles = nans;
  // An infinite angle has no sine, so infinities join the NaNs here. Exp gets the NaN list alone,
  // since it has real answers for both infinities.
  angles.insert(angles.end(), {inf, -inf});
  outsideUnit.push_back(std::nextafter(1.0f, 2.0f));
  outsideUnit.push_back(std::nextafter(-1.0f, -2.0f));
  outsideUnit.insert(outsideUnit.end(), nans.begin(), nans.end());
  struct Function {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    float (*f)(float);
    const std::vector<float>* arguments;
  };
  const Function functions[] = {
      {"Sin", det::Sin, &angles},
      {"Cos", det::Cos, &angles},
      {"Tan", det::Tan, &angles},
      {"SinCos s", [](float x) { return det::SinCos(x).s; }, &angles},
      {"SinCos c", [](float x) { return det::SinCos(x).c; }, &angles},
      {"Asin", det::Asin, &outsideUnit},
      {"Acos", det::Acos, &outsideUnit},
      {"Exp", det::Exp, &nans},
  };
  auto expectNaN = [](float got, const char* what, float x, float y) {
    EXPECT_EQ(std::bit_cast<uint32_t>(got), 0x7fc00000u)
        << what << " of " << std::hex << std::bit_cast<uint32_t>(x) << ", " << std::bit_cast<uint32_t>(y)
        << " gave bits " << std::bit_cast<uint32_t>(got);
  };
  for (const Function& f : functions)
    for (float x : *f.arguments) expectNaN(f.f(x), f.name, x, 0.0f);
  // The NaN goes in each position in turn, against ordinary numbers, infinities and other NaNs.
  // The result may not inherit the bits of either argument.
  std::vector<float> others = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf};
  others.insert(others.end(), nans.begin(), nans.end());
  for (float nan : nans)
    for (float other : others) {
      expectNaN(det::Atan2(nan, other), "Atan2", nan, other);
      expectNaN(det::Atan2(other, nan), "Atan2", other, nan);
    }
}

// One digest of every result over the sweeps above (the widest reaches the infinities), the same
// on every processor and compiler: tests/determinism/detmath_arm64.sh runs this on ARM64.
TEST(DetMath, SweepDigest) {
  uint64_t digest = 14695981039346656037ull;
  // Works on the bits, so the sign of a zero or the payload of a NaN would change the digest. Each
  // step also depends on the one before, so the number and order of the calls are part of the
  // expected value.
  auto add = [&](float v) {
    digest ^= std::bit_cast<uint32_t>(v);
    digest *= 1099511628211ull;
  };
  ForArguments(-kBig, kBig, [&](float x) {
    const det::SinCosResult sc = det::SinCos(x);
    add(det::Sin(x));
    add(det::Cos(x));
    add(sc.s);
    add(sc.c);
    add(det::Tan(x));
  });
  ForArguments(-1.0f, 1.0f, [&](float x) {
    add(det::Asin(x));
    add(det::Acos(x));
    // The second argument crosses zero at x = 0.25 and is negative above it, so the sweep enters
    // three quadrants.
    add(det::Atan2(x, 0.25f - x));
  });
  ForArguments(-110.0f, 100.0f, [&](float x) { add(det::Exp(x)); });
  EXPECT_EQ(digest, 0x5c5ffe2784a9b145u) << std::hex << digest;
}
