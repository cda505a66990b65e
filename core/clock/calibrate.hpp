#pragma once
// The clock evidence of a job (photographed phone clock screens and the phones' own clock
// records) and the camera bodies' clock calibration worked out from it: for every body, the phone
// it was calibrated against and the offsets in force over time. Pure functions: no file, no clock.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/clock/samples.hpp"
#include "core/result.hpp"

namespace pexa_core::clock {

// Every reading window stands for this wide an interval of offsets.
inline constexpr std::uint32_t kTickMs = 1000;
// A phone's wall clock drifting against its monotonic clock by less than this between two
// samples is steady; smaller drifts are summed until they reach it.
inline constexpr std::int64_t kClockMoveMs = 70;

// One decoded or typed clock-screen photo of a phone of the job: the body's offset lies in
// [screen_at_ms - shot_at_ms, that + tick_ms).
struct ReadingWindow {
  std::string photo;
  std::string body;
  std::string device;
  std::int64_t shot_at_ms = 0;    // the camera's clock, carried as UTC
  std::int64_t screen_at_ms = 0;  // the phone's clock, UTC
  std::uint32_t tick_ms = kTickMs;
  friend bool operator==(const ReadingWindow&, const ReadingWindow&) = default;
};

// A calibration pass a phone marked, at `at_ms` (UTC, the phone's clock).
struct PassMark {
  std::string device;
  std::optional<ClockReading> clock;
  std::int64_t at_ms = 0;
  friend bool operator==(const PassMark&, const PassMark&) = default;
};

// Everything the job's screen photos and phones say about the cameras' clocks. A photo id is in at
// most one of `windows`, `designated` and `foreign`.
struct ClockEvidence {
  std::vector<ReadingWindow> windows;  // one per photo, in photo id order
  std::vector<PassMark> passes;        // the journals' passes, in their order
  std::vector<ClockSample> clock_samples;
  std::vector<std::string> designated;         // screen photos that hold no reading, in id order
  std::map<std::string, std::string> foreign;  // photo id → session of a phone not tied to the job
  std::set<std::string> typed;                 // photos whose window was read by eye
  friend bool operator==(const ClockEvidence&, const ClockEvidence&) = default;
};

struct OffsetSource {
  enum class Kind : std::uint8_t { Found, Contradicted, PhoneClockMoved, PhoneRestarted };
  Kind kind = Kind::Found;
  std::int64_t moved_ms = 0;  // PhoneClockMoved only: how far the phone's wall clock moved
  friend bool operator==(const OffsetSource&, const OffsetSource&) = default;
};

struct OffsetEntry {
  // Added to a shutter instant of the body to put it on the phone's clock; absent for a
  // contradicted pass and after a phone restart.
  std::optional<std::int64_t> offset_ms;
  // The width of the interval the offset was chosen from.
  std::optional<std::int64_t> window_ms;
  OffsetSource source;
  std::vector<std::string> photos;  // the pass's screen photos, ascending, repeats kept
  std::int64_t from_ms = 0;         // in force from this shutter instant (camera clock)
  friend bool operator==(const OffsetEntry&, const OffsetEntry&) = default;
};

struct OffsetRecord {
  std::string body;
  std::string phone;
  std::vector<OffsetEntry> entries;
  friend bool operator==(const OffsetRecord&, const OffsetRecord&) = default;
};

struct Calibration {
  std::vector<OffsetRecord> records;  // ascending by body key
  std::vector<std::string> photos;    // every screen photo, ascending, once each
  friend bool operator==(const Calibration&, const Calibration&) = default;
};

// One body photographed the screens of two or more phones: the whole calibration is refused.
struct ClockError {
  std::string body;
  std::vector<std::string> phones;  // ascending
  friend bool operator==(const ClockError&, const ClockError&) = default;
};

struct PassResolution {
  std::optional<std::int64_t> offset_ms;  // both present when the readings agree
  std::optional<std::int64_t> window_ms;
  std::vector<std::string> photos;  // sorted
  std::int64_t earliest_ms = 0;     // the group's earliest shutter instant
  bool found() const { return offset_ms.has_value(); }
  friend bool operator==(const PassResolution&, const PassResolution&) = default;
};

// The offset one pass's windows agree on (at least one window).
PassResolution resolve_pass(std::span<const ReadingWindow* const> windows);

Result<Calibration, ClockError> calibrate(const ClockEvidence& evidence);

// The instant a window stands for: its screen instant plus half its tick; the shutter instant
// where the span overflows.
std::int64_t window_midpoint_ms(const ReadingWindow& w);

}  // namespace pexa_core::clock
