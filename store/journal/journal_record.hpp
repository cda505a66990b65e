#pragma once
// The records of a device journal: one per line, the header first. Each record is one compact
// JSON object whose member "record" names its kind and whose other members are the payload's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/arms.hpp"
#include "core/clock/samples.hpp"
#include "core/event.hpp"
#include "core/json.hpp"
#include "core/roster.hpp"

namespace pexa_store {

using pexa_core::event::EventId;
using pexa_core::event::LogEvent;
using pexa_core::event::LogEventKind;
using pexa_core::roster::RosterDigest;

// The framing name every readable header carries, and the framing versions.
inline constexpr std::string_view kJournalFormat = "pexa.device-journal";
inline constexpr std::uint32_t kJournalVersion = 5;
// Versions read; 3 and 4 are brought forward to 5 before anything is appended.
inline constexpr std::uint32_t kReadableVersions[] = {3, 4, 5};
bool is_readable_framing(std::string_view format, std::uint32_t version);

struct Header {
  std::string format;
  std::uint32_t version = 0;
  std::int64_t job_id = 0;
  std::int64_t studio_id = 0;
  std::string device_id;
  std::string actor_id;
  friend bool operator==(const Header&, const Header&) = default;
};

// A clock reading of the device.
using ClockSample = pexa_core::clock::ClockSample;

// The clock part of a calibration mark; its members stand flat in the mark's line.
using MarkClock = pexa_core::clock::ClockReading;

// An instant another device marked for calibration.
struct CalibrationMark {
  std::string device_id;
  std::int64_t at_ms = 0;
  std::optional<MarkClock> clock;
  friend bool operator==(const CalibrationMark&, const CalibrationMark&) = default;
};

// Another device loaded a roster.
struct RosterLoad {
  std::string device_id;
  std::int64_t at_ms = 0;
  RosterDigest digest;
  friend bool operator==(const RosterLoad&, const RosterLoad&) = default;
};

// Another device settled which studio the job belongs to.
struct StudioResolution {
  std::string device_id;
  std::int64_t at_ms = 0;
  std::int64_t studio_id = 0;
  friend bool operator==(const StudioResolution&, const StudioResolution&) = default;
};

// One journal line's record. The arms in declaration order; the wire names are
// "header", "event", "clock_sample", "calibration_mark", "roster_load", "studio_resolution".
struct Record : pexa_core::arms::Access<Record> {
  using Arm = std::variant<Header, LogEvent, ClockSample, CalibrationMark, RosterLoad, StudioResolution>;
  Arm arm;

  Record() = default;
  template <pexa_core::arms::ArmValue<Record, Arm> A>
  Record(A&& a) : arm(std::forward<A>(a)) {}

  // The kind's wire name.
  std::string_view name() const;

  friend bool operator==(const Record&, const Record&) = default;
};

// The record's compact JSON text (no framing, no line feed), or the JSON writer's error
// ("{message} at line {line} column {column}" when it names a position).
pexa_core::Result<std::string, std::string> record_json(const Record& r);

// Reads a record from one line's JSON text; nothing when the text is not a record.
std::optional<Record> read_record(std::string_view json_text);

}  // namespace pexa_store
