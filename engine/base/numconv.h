// Converting script and drawing numbers to integers without undefined
// behaviour: truncation toward zero, NaN as 0, out-of-range values clamped.
#pragma once

#include <cstdint>
#include <limits>

inline int32_t TruncToInt(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}
