// Numbers read from a score. A score may hold anything where a number
// belongs (1e300, -400000000, "nan", "4 beats"); every number the reader
// uses goes through these two conversions, so that none reaches integer
// arithmetic or a narrower type out of range.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace tessaro::musicxml {

// The number `text` holds (white space around it aside), or `fallback` when
// it holds no number, more than one, or one that is not finite.
double ReadNumber(std::string_view text, double fallback);

// `value` rounded to the nearest whole number within [lo, hi]; out-of-range
// values (and NaN) are held at the nearest end.
inline int32_t Bounded(double value, int32_t lo, int32_t hi) {
    if (!(value >= lo)) return lo;
    if (value > hi) return hi;
    return static_cast<int32_t>(std::lround(value));
}

// Both at once: the number `text` holds, or `fallback`, within [lo, hi].
inline int32_t ReadBounded(std::string_view text, double fallback, int32_t lo, int32_t hi) {
    return Bounded(ReadNumber(text, fallback), lo, hi);
}

}  // namespace tessaro::musicxml
