#pragma once
// What a job's journals come to for one device's journal: every subject's standing taps split
// by who wrote them, this device's group taps, the newest tap it can still take back, whether its
// journal was ended, and beside these the finding counts, walk-up bindings and flag resolutions.
//
// Every instant is a wall reading on the writing device's own clock: the largest of several is a
// value to show, never to decide by.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/event.hpp"
#include "core/event_log.hpp"
#include "core/tap_index.hpp"

namespace pexa_core::tally {

using event::EventId;
using event::FlagResolutions;
using event::Finding;
using event::MergedLog;
using event::SubjectRef;
using event::SubjectSet;
using event::TapSubject;
using event::WalkUpBinding;

// The journal a reading is made for.
struct TallyKey {
  std::string device_id;
  std::int64_t job_id = 0;
};

// Taps by other writers: how many, and the largest wall reading among them.
struct PeerTaps {
  std::int64_t at_ms = 0;
  std::uint32_t taps = 0;
  friend bool operator==(const PeerTaps&, const PeerTaps&) = default;
};

// The taps this device has the last word on for one subject.
struct OwnTaps {
  // The record with the last word on the latest of these taps: the tap, or its correction.
  EventId last;
  // Everyone that latest tap names now.
  SubjectSet subjects;
  SubjectRef subject;
  std::int64_t at_ms = 0;
  std::uint32_t taps = 0;
  friend bool operator==(const OwnTaps&, const OwnTaps&) = default;
};

// One subject's standing taps.
struct SubjectMark {
  std::optional<PeerTaps> same_operator;
  std::optional<PeerTaps> others;
  SubjectRef subject;
  std::optional<OwnTaps> own;

  // Every part's taps together, held at the largest 32-bit count.
  std::uint32_t taps() const;
  // The largest wall reading of the parts present.
  std::optional<std::int64_t> latest_at_ms() const;

  friend bool operator==(const SubjectMark&, const SubjectMark&) = default;
};

struct OwnGroupTap {
  std::string field;
  std::int64_t anchor = 0;
  EventId id;
  std::int64_t at_ms = 0;
  friend bool operator==(const OwnGroupTap&, const OwnGroupTap&) = default;
};

// The newest tap of this device that can still be taken back.
struct LastOwnTap {
  EventId id;
  // Always Named or Group.
  TapSubject subject;
  std::int64_t at_ms = 0;
  // A subject of the tap is named by two or more of the reader's own taps.
  bool retapped = false;
  friend bool operator==(const LastOwnTap&, const LastOwnTap&) = default;
};

// Whether this device's journal of the job was ended, and by which record.
struct SessionEndReading {
  struct NotEnded {
    friend bool operator==(const NotEnded&, const NotEnded&) = default;
  };
  struct Ended {
    EventId id;
    friend bool operator==(const Ended&, const Ended&) = default;
  };
  struct Uncertain {
    // The standing ones, then the uncertain ones, each in seq order.
    std::vector<EventId> ids;
    friend bool operator==(const Uncertain&, const Uncertain&) = default;
  };
  std::variant<NotEnded, Ended, Uncertain> arm;
  friend bool operator==(const SessionEndReading&, const SessionEndReading&) = default;
};

using FindingCounts = std::vector<std::pair<Finding::Kind, std::uint32_t>>;

struct JobTally {
  std::string device_id;
  std::int64_t job_id = 0;
  // Ascending by subject.
  std::vector<SubjectMark> marks;
  // One pair per kind of finding present, in kind order.
  FindingCounts finding_counts;
  std::vector<WalkUpBinding> bindings;
  FlagResolutions flags;
  // In event-id order.
  std::vector<OwnGroupTap> own_group_taps;
  std::optional<LastOwnTap> last_own_tap;
  SessionEndReading session_end;
  friend bool operator==(const JobTally&, const JobTally&) = default;
};

// The tally as the journal open reads it: own parts only, no bindings.
struct OpenTally {
  std::string device_id;
  std::int64_t job_id = 0;
  std::vector<OwnTaps> own_marks;
  FindingCounts finding_counts;
  FlagResolutions flags;
  std::vector<OwnGroupTap> own_group_taps;
  std::optional<LastOwnTap> last_own_tap;
  SessionEndReading session_end;
  friend bool operator==(const OpenTally&, const OpenTally&) = default;
};

// `actor_id` is the operator the reading is made for, when known.
JobTally tally(const MergedLog& log, const TallyKey& key, std::optional<std::string_view> actor_id);
OpenTally tally_for_open(const MergedLog& log, const TallyKey& key, std::optional<std::string_view> actor_id);

}  // namespace pexa_core::tally
