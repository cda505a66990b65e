#pragma once
// A phone's own clock as its journal records it: the clock reading a calibration mark carries and
// the clock samples taken beside the events.
#include <cstdint>
#include <optional>
#include <string>

namespace pexa_core::clock {

// The clock part of a calibration mark.
struct ClockReading {
  std::int32_t wall_offset_minutes = 0;
  std::uint64_t monotonic_ms = 0;
  std::string boot_id;
  friend bool operator==(const ClockReading&, const ClockReading&) = default;
};

// One sample of a phone's wall and monotonic clocks.
struct ClockSample {
  std::string device_id;
  std::int64_t at_ms = 0;
  std::optional<std::int32_t> wall_offset_minutes;
  std::uint64_t monotonic_ms = 0;
  std::string boot_id;
  friend bool operator==(const ClockSample&, const ClockSample&) = default;
};

}  // namespace pexa_core::clock
