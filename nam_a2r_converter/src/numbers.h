// Exact number conversions the converter's steps share.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace nam_a2r {

// The nearest float32 (ties to even), as a double; beyond the float32 range, an infinity.
inline double toFloat32(double x) { return double(static_cast<float>(x)); }

// A whole double as a 64-bit integer, saturating beyond the range; NaN gives the lowest value,
// which every width check refuses.
inline std::int64_t saturatingInt64(double whole) {
  if (std::isnan(whole)) return std::numeric_limits<std::int64_t>::min();
  if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

inline std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double fromBits64(std::uint64_t bits) { return std::bit_cast<double>(bits); }

inline bool fitsInt32(std::int64_t v) { return v >= -2147483648LL && v <= 2147483647LL; }
inline bool fitsInt16(std::int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace nam_a2r
