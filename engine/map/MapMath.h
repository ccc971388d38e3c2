#pragma once
// Conversions of map coordinates taken from files and callers into indices: values are clamped
// before they are converted, so a huge or non-finite value lands outside every index range
// instead of overflowing.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mapmath {

constexpr float kLimit = 1.0e9f;

// Truncated towards zero; NaN gives a value outside every map range.
inline int32_t Truncate(float v) {
  if (std::isnan(v)) return -static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

inline int32_t ClampInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// base + value as an archive id, or 0 when it is no id at all.
inline int32_t ArchiveId(int32_t base, int32_t value) {
  int64_t id = int64_t{base} + value;
  return id >= 1 && id <= 0xFFFE ? static_cast<int32_t>(id) : 0;
}

inline float Distance2D(float ax, float az, float bx, float bz) {
  float dx = ax - bx, dz = az - bz;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace mapmath
