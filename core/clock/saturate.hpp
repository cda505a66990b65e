#pragma once
// Instant and offset arithmetic on signed 64-bit milliseconds that stops at the bounds instead of
// wrapping.
#include <cstdint>
#include <limits>

namespace pexa_core::clock {

inline constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMinMs = std::numeric_limits<std::int64_t>::min();

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxMs : kMinMs;
  return r;
}

inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMaxMs : kMinMs;
  return r;
}

inline std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMinMs : kMaxMs;
  return r;
}

// |a| without overflow: the smallest value counts as the largest.
inline std::int64_t sat_abs(std::int64_t a) { return a == kMinMs ? kMaxMs : (a < 0 ? -a : a); }

// `later - earlier` of two unsigned counters as a signed difference, saturating.
inline std::int64_t signed_diff(std::uint64_t later, std::uint64_t earlier) {
  if (later >= earlier) {
    const std::uint64_t d = later - earlier;
    return d > static_cast<std::uint64_t>(kMaxMs) ? kMaxMs : static_cast<std::int64_t>(d);
  }
  const std::uint64_t d = earlier - later;
  return d > static_cast<std::uint64_t>(kMaxMs) ? kMinMs : -static_cast<std::int64_t>(d);
}

// A zone's minutes east of UTC as milliseconds; none adds nothing.
inline std::int64_t zone_ms(std::int64_t minutes) { return sat_mul(minutes, 60'000); }

}  // namespace pexa_core::clock
