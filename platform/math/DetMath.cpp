#include "platform/math/DetMath.h"

namespace platform::det::detail {

namespace {

// The bits of 2 / pi after the point, 32 to a word, after one word of the zero integer part.
constexpr uint32_t kTwoOverPiBits[9] = {0x00000000u, 0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u, 0xF534DDC0u,
                                        0xDB629599u, 0x3C439041u, 0xFE5163ABu, 0xDEBBC561u};

}  // namespace

// x = m 2^e with m an integer of 24 bits. Bit i of 2 / pi (weight 2^-i) adds m 2^(e - i) to
// x 2 / pi, a multiple of 4 for i <= e - 2, so only bits from e - 1 on count; 96 of them, W,
// give x 2 / pi = m W 2^-94 modulo 4 with an error below 2^-70: the quadrant is bits 94 and 95
// of m W, the fraction the bits below.
Reduced ReduceLarge(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t biased = static_cast<int32_t>((bits >> 23) & 0xff);
  const uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int32_t e = biased - 150;    // At least -3, as |x| >= 2^20.
  const int32_t first = e - 1 + 31;  // Bit position in kTwoOverPiBits of 2 / pi's bit e - 1.
  const int32_t word = first / 32, shift = first % 32;
  unsigned __int128 window = 0;
  for (int32_t j = 0; j < 4; ++j) window = (window << 32) | kTwoOverPiBits[word + j];
  window <<= shift;                          // Bit 127 is bit e - 1.
  const unsigned __int128 w = window >> 32;  // Its first 96 bits.
  const unsigned __int128 product = w * m;
  int32_t q = static_cast<int32_t>(static_cast<uint32_t>(product >> 94) & 3u);
  // The fraction's top 64 bits as a signed number rounds the quadrant to the nearest.
  const int64_t fraction = static_cast<int64_t>(static_cast<uint64_t>(product >> 30));
  if (fraction < 0) ++q;
  double r = static_cast<double>(fraction) * 0x1p-64 * kHalfPi;
  if (SignBit(x)) {
    r = -r;
    q = -q;
  }
  return {r, q};
}

}  // namespace platform::det::detail
