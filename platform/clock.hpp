#pragma once
// Clock readings: the wall clock, the local offset from UTC, a monotonic clock that counts since
// the machine started (sleep included), and the id of the boot that monotonic count belongs to.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_platform {

struct ClockReading {
  // The process's boot id (below).
  std::string boot_id;
  // Milliseconds since 1970-01-01T00:00:00Z.
  std::int64_t wall_ms = 0;
  // Milliseconds since the machine started, counting time asleep.
  std::uint64_t monotonic_ms = 0;
  // Local time minus UTC at `wall_ms`, in whole minutes, positive east of Greenwich.
  std::int32_t wall_offset_minutes = 0;

  friend bool operator==(const ClockReading&, const ClockReading&) = default;
};

// A reading of all four at once; nothing when there is no boot id, the wall clock stands before
// 1970 or the local offset cannot be worked out.
std::optional<ClockReading> clock_reading();

// The wall clock in milliseconds since 1970, rounded down; nothing before 1970.
std::optional<std::int64_t> wall_clock_ms();

// Milliseconds since the machine started, counting time asleep.
std::optional<std::uint64_t> boot_clock_ms();

// Local time minus UTC at the instant, in whole minutes rounded half away from zero (an offset of
// -30 seconds gives -1, one of +29 seconds gives 0), under the time zone in force now.
std::optional<std::int32_t> local_offset_minutes(std::int64_t wall_ms);

// The process's boot id: the same text for every process of one boot of the machine, a new one
// after a restart. Worked out once per process, on first use; afterwards fixed. It is the kernel's
// boot UUID in upper case ("C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8"), or, when that cannot be read,
// a per-launch id ("launch-" and 32 upper-case hexadecimal digits). Nothing when the random
// source fails.
const std::optional<std::string>& boot_id();

// 16 bytes as a UUID text: upper-case hexadecimal, "-" before bytes 4, 6, 8 and 10.
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);

// 16 random bytes as a per-launch id: "launch-" and 32 upper-case hexadecimal digits.
std::string launch_id_text(const std::array<std::uint8_t, 16>& bytes);

// The boot id made from a candidate text: the candidate, trimmed of white space and upper-cased,
// when it is five groups of 8, 4, 4, 4 and 12 hexadecimal digits (either case) joined by "-";
// the per-launch id otherwise.
std::string boot_id_text(std::string_view candidate, const std::string& launch_id);

}  // namespace pexa_platform
