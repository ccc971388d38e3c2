#pragma once
// The float functions the battle calls, giving the same bits on every machine, C library and
// compiler: a replay re-simulates its battle from input only, so a last bit that differs between
// two C libraries (or between the FMA and plain paths of one) sends it elsewhere. Each function
// works in double with +, -, *, / and sqrt only, in the order written (the build keeps
// -ffp-contract=off), and rounds to float once at the end; results are within about one float
// ULP. Drawing and sound may use the C library; what the world computes goes through here.
// Every NaN they return is kNaN: a NaN the processor makes has its sign by processor (x86-64
// sets it, ARM64 does not), and a NaN passed through keeps the caller's bits.
#include <bit>
#include <cstdint>
#include <limits>

namespace platform::det {

inline constexpr float kNaN = std::bit_cast<float>(uint32_t{0x7fc00000u});

namespace detail {

constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi / 2 in three parts: the first two have 33 bits, so their products with a quadrant count
// below 2^20 are exact.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// Adding and taking away 1.5 x 2^52 rounds a double below 2^51 to the nearest integer.
constexpr double kRoundShift = 0x1.8p52;

inline double Abs(double v) { return std::bit_cast<double>(std::bit_cast<uint64_t>(v) & ~(uint64_t{1} << 63)); }
inline bool SignBit(float v) { return (std::bit_cast<uint32_t>(v) >> 31) != 0; }
inline bool NotFinite(float v) { return (std::bit_cast<uint32_t>(v) & 0x7f800000u) == 0x7f800000u; }

// An angle as quadrant q plus r, |r| <= pi / 4 (a little more for large arguments).
struct Reduced {
  double r;
  int32_t q;
};

// Finite angles of 2^20 and more: reduced with 2 / pi to 200 bits.
Reduced ReduceLarge(float x);

// x finite.
inline Reduced Reduce(float x) {
  const double d = x;
  if (!(Abs(d) < 0x1p20)) return ReduceLarge(x);
  const double k = (d * kTwoOverPi + kRoundShift) - kRoundShift;
  const double r = ((d - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
  return {r, static_cast<int32_t>(k)};
}

// Taylor series on |r| <= pi / 4; the first left-out term is below 2^-40 of the result.
inline double SinPoly(double r) {
  const double z = r * r;
  const double p =
      -1.0 / 6 +
      z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 + z * (1.0 / 6227020800)))));
  return r * (1.0 + z * p);  // Keeps the sign of a zero.
}
inline double CosPoly(double r) {
  const double z = r * r;
  const double p =
      -1.0 / 2 +
      z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 +
                                             z * (-1.0 / 3628800 + z * (1.0 / 479001600 + z * (-1.0 / 87178291200))))));
  return 1.0 + z * p;
}

// atan on [0, 1]: atan(t) = atan(c) + atan(u), c the nearest quarter, u = (t - c) / (1 + t c),
// |u| <= 1/8, where the series needs six terms.
inline double AtanUnit(double t) {
  static constexpr double kAtanQuarters[5] = {0.0, 0x1.f5b75f92c80ddp-3, 0x1.dac670561bb4fp-2, 0x1.4978fa3269ee1p-1,
                                              0x1.921fb54442d18p-1};
  const int32_t i = static_cast<int32_t>(t * 4.0 + 0.5);
  const double c = i * 0.25;
  const double u = (t - c) / (1.0 + t * c);
  const double z = u * u;
  const double p = -1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11))));
  return kAtanQuarters[i] + (u + u * z * p);
}

// atan2 of non-NaN y, x with the signs taken apart; the C library's special values.
inline double Atan2Core(double ay, bool yNegative, double ax, bool xNegative) {
  double a;
  if (ay == ax) {
    a = ay == 0.0 ? 0.0 : kPi / 4;  // Both zero, both infinite or equal.
  } else if (ay > ax) {
    a = kHalfPi - AtanUnit(ax / ay);
  } else {
    a = AtanUnit(ay / ax);
  }
  if (xNegative) a = kPi - a;
  return yNegative ? -a : a;
}

}  // namespace detail

struct SinCosResult {
  float s, c;
};

inline SinCosResult SinCos(float x) {
  if (detail::NotFinite(x)) return {kNaN, kNaN};
  const detail::Reduced red = detail::Reduce(x);
  const double s = detail::SinPoly(red.r), c = detail::CosPoly(red.r);
  switch (red.q & 3) {
    case 0: return {static_cast<float>(s), static_cast<float>(c)};
    case 1: return {static_cast<float>(c), static_cast<float>(-s)};
    case 2: return {static_cast<float>(-s), static_cast<float>(-c)};
    default: return {static_cast<float>(-c), static_cast<float>(s)};
  }
}

inline float Sin(float x) {
  if (detail::NotFinite(x)) return kNaN;
  const detail::Reduced red = detail::Reduce(x);
  const double v = (red.q & 1) ? detail::CosPoly(red.r) : detail::SinPoly(red.r);
  return static_cast<float>((red.q & 2) ? -v : v);
}

inline float Cos(float x) {
  if (detail::NotFinite(x)) return kNaN;
  const detail::Reduced red = detail::Reduce(x);
  const double v = (red.q & 1) ? detail::SinPoly(red.r) : detail::CosPoly(red.r);
  return static_cast<float>(((red.q + 1) & 2) ? -v : v);
}

inline float Tan(float x) {
  if (detail::NotFinite(x)) return kNaN;
  const detail::Reduced red = detail::Reduce(x);
  const double s = detail::SinPoly(red.r), c = detail::CosPoly(red.r);
  return static_cast<float>((red.q & 1) ? -c / s : s / c);
}

inline float Atan2(float y, float x) {
  if (y != y || x != x) return kNaN;
  return static_cast<float>(detail::Atan2Core(detail::Abs(y), detail::SignBit(y), detail::Abs(x), detail::SignBit(x)));
}

// Outside [-1, 1] both give NaN, as the C library does; callers clamp.
inline float Asin(float x) {
  const double d = x;
  if (!(detail::Abs(d) <= 1.0)) return kNaN;
  const double c = __builtin_sqrt((1.0 - d) * (1.0 + d));
  return static_cast<float>(detail::Atan2Core(detail::Abs(d), detail::SignBit(x), c, false));
}

inline float Acos(float x) {
  const double d = x;
  if (!(detail::Abs(d) <= 1.0)) return kNaN;
  const double s = __builtin_sqrt((1.0 - d) * (1.0 + d));
  return static_cast<float>(detail::Atan2Core(s, false, detail::Abs(d), detail::SignBit(x)));
}

inline float Exp(float x) {
  if (x != x) return kNaN;
  if (x > 100.0f) return std::numeric_limits<float>::infinity();
  if (x < -110.0f) return 0.0f;
  // x = k ln 2 + r, |r| <= ln 2 / 2; the first part of ln 2 has 40 bits, so k times it is exact.
  constexpr double kLn2Hi = 0x1.62e42fefa2p-1, kLn2Lo = 0x1.9ef35793c7673p-41, kInvLn2 = 0x1.71547652b82fep+0;
  const double d = x;
  const double k = (d * kInvLn2 + detail::kRoundShift) - detail::kRoundShift;
  const double r = (d - k * kLn2Hi) - k * kLn2Lo;
  const double p =
      1.0 +
      r * (1.0 +
           r * (1.0 / 2 +
                r * (1.0 / 6 +
                     r * (1.0 / 24 +
                          r * (1.0 / 120 +
                               r * (1.0 / 720 + r * (1.0 / 5040 + r * (1.0 / 40320 +
                                                                       r * (1.0 / 362880 + r * (1.0 / 3628800))))))))));
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52);
  return static_cast<float>(p * scale);
}

}  // namespace platform::det
