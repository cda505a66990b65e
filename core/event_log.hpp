#pragma once
// A job's journals merged into one ordered log, with the places where they cannot be trusted
// (findings), and the small readings over the same events that the tally and the journal share:
// contested positions, session ends, the last word on every flag, and whether a journal holds work.
//
// Everything here is a pure function of its arguments; nothing refuses input.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "core/event.hpp"

namespace pexa_core::event {

// The place of one record: job, device, sequence number.
struct Position {
  std::int64_t job_id = 0;
  std::string device_id;
  std::uint64_t seq = 0;
  friend bool operator==(const Position&, const Position&) = default;
  friend std::strong_ordering operator<=>(const Position&, const Position&) = default;
};

// A position that borrows its device id; compares with `Position` so sorted maps can be searched
// without copying the id.
struct PositionView {
  std::int64_t job_id = 0;
  std::string_view device_id;
  std::uint64_t seq = 0;
  friend bool operator==(const PositionView&, const PositionView&) = default;
  friend std::strong_ordering operator<=>(const PositionView&, const PositionView&) = default;
};
inline std::strong_ordering operator<=>(const Position& a, const PositionView& b) {
  return PositionView{a.job_id, a.device_id, a.seq} <=> b;
}
inline bool operator==(const Position& a, const PositionView& b) { return (a <=> b) == 0; }

// One device's journal of one job.
struct DeviceKey {
  std::int64_t job_id = 0;
  std::string device_id;
  friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
  friend std::strong_ordering operator<=>(const DeviceKey&, const DeviceKey&) = default;
};
struct DeviceKeyView {
  std::int64_t job_id = 0;
  std::string_view device_id;
  friend bool operator==(const DeviceKeyView&, const DeviceKeyView&) = default;
  friend std::strong_ordering operator<=>(const DeviceKeyView&, const DeviceKeyView&) = default;
};
inline std::strong_ordering operator<=>(const DeviceKey& a, const DeviceKeyView& b) {
  return DeviceKeyView{a.job_id, a.device_id} <=> b;
}
inline bool operator==(const DeviceKey& a, const DeviceKeyView& b) { return (a <=> b) == 0; }

// One problem of one job's merged journals. Findings order by arm, then member-wise.
struct Finding : pexa_core::arms::Access<Finding> {
  // "A run of positions never arrived."
  struct SeqGap {
    std::int64_t job = 0;
    std::string device;
    std::uint64_t missing_from = 0;
    std::uint64_t missing_through = 0;
    friend bool operator==(const SeqGap&, const SeqGap&) = default;
    friend std::strong_ordering operator<=>(const SeqGap&, const SeqGap&) = default;
  };
  // "The session never declared itself done."
  struct MissingSessionEnd {
    std::int64_t job = 0;
    std::string device;
    friend bool operator==(const MissingSessionEnd&, const MissingSessionEnd&) = default;
    friend std::strong_ordering operator<=>(const MissingSessionEnd&, const MissingSessionEnd&) = default;
  };
  // "The terminus promised positions that never arrived."
  struct TruncatedSession {
    std::int64_t job = 0;
    std::string device;
    std::uint64_t missing_from = 0;
    std::uint64_t missing_through = 0;
    friend bool operator==(const TruncatedSession&, const TruncatedSession&) = default;
    friend std::strong_ordering operator<=>(const TruncatedSession&, const TruncatedSession&) = default;
  };
  // "Events landed after the terminus."
  struct EventsAfterSessionEnd {
    std::int64_t job = 0;
    std::string device;
    std::uint64_t end_seq = 0;
    std::uint64_t last_seq = 0;
    friend bool operator==(const EventsAfterSessionEnd&, const EventsAfterSessionEnd&) = default;
    friend std::strong_ordering operator<=>(const EventsAfterSessionEnd&, const EventsAfterSessionEnd&) = default;
  };
  // "The session declared itself done more than once."
  struct RepeatedSessionEnd {
    std::int64_t job = 0;
    std::string device;
    std::vector<std::uint64_t> at;
    friend bool operator==(const RepeatedSessionEnd&, const RepeatedSessionEnd&) = default;
    friend std::strong_ordering operator<=>(const RepeatedSessionEnd&, const RepeatedSessionEnd&) = default;
  };
  // "The terminus cannot count its own run."
  struct InconsistentSessionEnd {
    std::int64_t job = 0;
    std::string device;
    std::uint64_t end_seq = 0;
    std::uint64_t last_seq = 0;
    friend bool operator==(const InconsistentSessionEnd&, const InconsistentSessionEnd&) = default;
    friend std::strong_ordering operator<=>(const InconsistentSessionEnd&, const InconsistentSessionEnd&) = default;
  };
  // "One position answered more than one way."
  struct ContestedSeq {
    std::int64_t job = 0;
    std::string device;
    std::uint64_t seq = 0;
    std::uint32_t variants = 0;
    friend bool operator==(const ContestedSeq&, const ContestedSeq&) = default;
    friend std::strong_ordering operator<=>(const ContestedSeq&, const ContestedSeq&) = default;
  };
  // "A retraction of an event that never arrived."
  struct DanglingSupersession {
    std::int64_t job = 0;
    std::string device;
    EventId event;
    EventId target;
    friend bool operator==(const DanglingSupersession&, const DanglingSupersession&) = default;
    friend std::strong_ordering operator<=>(const DanglingSupersession&, const DanglingSupersession&) = default;
  };
  // "One tap corrected two ways."
  struct BranchedSupersession {
    std::int64_t job = 0;
    EventId target;
    std::vector<EventId> superseders;
    friend bool operator==(const BranchedSupersession&, const BranchedSupersession&) = default;
    friend std::strong_ordering operator<=>(const BranchedSupersession&, const BranchedSupersession&) = default;
  };
  // "A retraction aimed at something that is not a tap."
  struct MisdirectedSupersession {
    std::int64_t job = 0;
    std::string device;
    EventId event;
    EventId target;
    friend bool operator==(const MisdirectedSupersession&, const MisdirectedSupersession&) = default;
    friend std::strong_ordering operator<=>(const MisdirectedSupersession&, const MisdirectedSupersession&) = default;
  };
  // "A correction by somebody other than the tap's author."
  struct SupersessionAcrossActors {
    std::int64_t job = 0;
    std::string device;
    EventId event;
    EventId target;
    std::string actor;
    std::string target_actor;
    friend bool operator==(const SupersessionAcrossActors&, const SupersessionAcrossActors&) = default;
    friend std::strong_ordering operator<=>(const SupersessionAcrossActors&,
                                            const SupersessionAcrossActors&) = default;
  };
  // "A walk-up bound to two subjects."
  struct ContestedBinding {
    std::int64_t job = 0;
    ProvisionalRef provisional;
    std::vector<std::int64_t> subjects;
    friend bool operator==(const ContestedBinding&, const ContestedBinding&) = default;
    friend std::strong_ordering operator<=>(const ContestedBinding&, const ContestedBinding&) = default;
  };
  // A binding written by a device other than the one that minted the reference.
  struct ForeignBinding {
    std::int64_t job = 0;
    std::string binder;
    ProvisionalRef provisional;
    friend bool operator==(const ForeignBinding&, const ForeignBinding&) = default;
    friend std::strong_ordering operator<=>(const ForeignBinding&, const ForeignBinding&) = default;
  };

  using Arm = std::variant<SeqGap, MissingSessionEnd, TruncatedSession, EventsAfterSessionEnd, RepeatedSessionEnd,
                           InconsistentSessionEnd, ContestedSeq, DanglingSupersession, BranchedSupersession,
                           MisdirectedSupersession, SupersessionAcrossActors, ContestedBinding, ForeignBinding>;
  // The arms by number, in order.
  enum class Kind : std::uint8_t {
    SeqGap,
    MissingSessionEnd,
    TruncatedSession,
    EventsAfterSessionEnd,
    RepeatedSessionEnd,
    InconsistentSessionEnd,
    ContestedSeq,
    DanglingSupersession,
    BranchedSupersession,
    MisdirectedSupersession,
    SupersessionAcrossActors,
    ContestedBinding,
    ForeignBinding,
  };

  Arm arm;

  Finding();
  template <pexa_core::arms::ArmValue<Finding, Arm> A>
  Finding(A&& a) : arm(std::forward<A>(a)) {}

  Kind kind() const { return static_cast<Kind>(arm.index()); }
  // The job the finding belongs to.
  std::int64_t job() const;

  friend bool operator==(const Finding&, const Finding&) = default;
  friend std::strong_ordering operator<=>(const Finding&, const Finding&) = default;
};

inline Finding::Finding() : arm(SeqGap{}) {}

inline constexpr std::size_t kFindingKinds = std::variant_size_v<Finding::Arm>;

// The one-line meaning of each kind of finding.
std::string_view meaning(Finding::Kind k);
// The kind's name as written in code ("SeqGap", …).
std::string_view name(Finding::Kind k);

// Every distinct event of a job's journals once, in natural order, with what the checks found.
struct MergedLog {
  std::vector<LogEvent> events;
  std::vector<Finding> findings;
  friend bool operator==(const MergedLog&, const MergedLog&) = default;
};

// This machine as a binder of walk-ups. A walk-up is bound by the device that minted it; a
// binding by any other device is foreign and binds nothing. The one exception is this machine: once
// the photo platform has made a subject for a walk-up (the walk-up annex held here has it as
// created), this machine writes the binding into its own journal, and that binding counts like the
// minter's. Bindings of this machine for walk-ups the annex does not hold as created stay foreign,
// as do every other non-minter's; two subjects for one walk-up still contest it. Without the roster
// key the annex does not open and no binder is given.
//
// The placement log takes this machine's journal only for these bindings, so its device gets no
// sequence or session checks there.
struct OwnBinder {
  std::string device_id;
  std::set<ProvisionalRef> created;
  friend bool operator==(const OwnBinder&, const OwnBinder&) = default;
};

// Whether the binding `e` writes for `walk_up` counts: written by the walk-up's minter, or by the
// binder for a walk-up it holds as created.
bool binding_counts(const LogEvent& e, const ProvisionalRef& walk_up, const OwnBinder* binder);

// Merges any events of any devices and jobs, in any order. Never fails. With a binder, its
// device's bindings count as `binding_counts` says and its device is not checked for gaps or ends.
MergedLog build_log(std::span<const LogEvent> events, const OwnBinder* binder = nullptr);

// Every position held by two or more distinct events, with how many.
using ContestedPositions = std::map<Position, std::uint32_t, std::less<>>;
// `events` in natural order.
ContestedPositions contested_positions(std::span<const LogEvent> events);

// One session end: its own seq and the last position it claims.
struct SessionEndPair {
  std::uint64_t seq = 0;
  std::uint64_t last_seq = 0;
  friend bool operator==(const SessionEndPair&, const SessionEndPair&) = default;
  friend std::strong_ordering operator<=>(const SessionEndPair&, const SessionEndPair&) = default;
};

// A device's session ends by whether they still stand, in log order.
struct SessionEnds {
  std::vector<SessionEndPair> standing;
  // At a contested position, or taken back by a retraction whose own position is contested.
  std::vector<SessionEndPair> uncertain;
  // Taken back by a void of the same device whose own position is not contested.
  std::vector<SessionEndPair> retracted;
  friend bool operator==(const SessionEnds&, const SessionEnds&) = default;
};

using SessionEndsByDevice = std::map<DeviceKey, SessionEnds, std::less<>>;
// One entry per device that wrote at least one session end; `events` in natural order.
SessionEndsByDevice session_ends(std::span<const LogEvent> events, const ContestedPositions& contested);

// The last word on one subject's one flag within a job.
struct FlagResolution {
  SubjectRef subject;
  std::int64_t wall_ms = 0;
  std::int64_t effective_ms = 0;
  FlagState state = FlagState::Raised;
  bool by_this_device = false;
  FlagKind flag = FlagKind::Absent;
  friend bool operator==(const FlagResolution&, const FlagResolution&) = default;
};

struct FlagResolutions {
  std::int64_t job_id = 0;
  // Ascending by (subject, flag); cleared marks included.
  std::vector<FlagResolution> resolutions;
  friend bool operator==(const FlagResolutions&, const FlagResolutions&) = default;
};

// `events` in natural order; `device_id` is the device the resolutions are asked for.
FlagResolutions flag_resolutions(std::span<const LogEvent> events, std::string_view device_id, std::int64_t job_id);

// False exactly when the device's events of the job hold bookkeeping (clock syncs, coverage
// notes, flags) and nothing that counts as work.
bool journal_records_work(std::span<const LogEvent> events, std::string_view device_id, std::int64_t job_id);

}  // namespace pexa_core::event
