#pragma once
// Everything a job's journals say happened to one person, as values for the page to word: each
// sitting, correction, withdrawal, mark, coverage note, binding, and the camera moving on.
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/event.hpp"

namespace pexa_core::event {

struct SubjectEntryKind {
  // A tap that names the person.
  struct SatDown {
    // The tap names more than one reference.
    bool shared = false;
    // The tap added this person at a camera.
    bool added = false;
    friend bool operator==(const SatDown&, const SatDown&) = default;
  };
  // A correction that names the person.
  struct Corrected {
    friend bool operator==(const Corrected&, const Corrected&) = default;
  };
  // A void that withdraws a tap or correction that named the person.
  struct Retracted {
    friend bool operator==(const Retracted&, const Retracted&) = default;
  };
  struct Flag {
    FlagKind flag = FlagKind::Absent;
    FlagState state = FlagState::Raised;
    friend bool operator==(const Flag&, const Flag&) = default;
  };
  struct Coverage {
    CoverageState state = CoverageState::Settled;
    friend bool operator==(const Coverage&, const Coverage&) = default;
  };
  // A walk-up matched to the person's issued id.
  struct Bound {
    friend bool operator==(const Bound&, const Bound&) = default;
  };
  // The next tap on the same device after a tap that counts for the person.
  struct MovedOn {
    std::vector<SubjectRef> to;
    friend bool operator==(const MovedOn&, const MovedOn&) = default;
  };

  std::variant<SatDown, Corrected, Retracted, Flag, Coverage, Bound, MovedOn> arm;
  friend bool operator==(const SubjectEntryKind&, const SubjectEntryKind&) = default;
};

struct SubjectEntry {
  std::string actor_id;
  // The event the entry is drawn at.
  EventId id;
  SubjectEntryKind kind;
  // The drawing event's wall reading: shown, never used to order.
  std::int64_t at_ms = 0;
  // Drawn at an event of this machine's device.
  bool mine = false;
  // Taken back later (for MovedOn: the ending tap was withdrawn).
  bool undone = false;
  friend bool operator==(const SubjectEntry&, const SubjectEntry&) = default;
};

// What every person's timeline reads of one job's log, worked out once: the job's tables and
// its tap index. The events must stay alive and in place while the source is in use.
class TimelineSource {
 public:
  TimelineSource(std::span<const LogEvent> events, std::int64_t job_id);
  TimelineSource(const TimelineSource&) = delete;
  TimelineSource& operator=(const TimelineSource&) = delete;
  ~TimelineSource();

  struct Tables;

 private:
  friend std::vector<SubjectEntry> subject_timeline(const TimelineSource&, std::span<const SubjectRef>,
                                                    std::optional<std::string_view>);
  std::span<const LogEvent> events_;
  std::int64_t job_id_;
  std::unique_ptr<const Tables> tables_;
};

// The person's entries in a job's log. `refs` are the person's references in any order (an
// issued id, and for a walk-up its minted reference); `device_id` is this machine's device.
std::vector<SubjectEntry> subject_timeline(const TimelineSource& source, std::span<const SubjectRef> refs,
                                           std::optional<std::string_view> device_id);
std::vector<SubjectEntry> subject_timeline(std::span<const LogEvent> events, std::int64_t job_id,
                                           std::span<const SubjectRef> refs, std::optional<std::string_view> device_id);

}  // namespace pexa_core::event
