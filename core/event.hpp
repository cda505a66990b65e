#pragma once
// The events a device appends to a job's journal, the references they name people and records
// by, and their JSON form inside a journal line.
//
// Every type here is a plain value. Equality and order are member-wise in declaration order:
// enumerations and variants by arm, texts bytewise, ids and instants signed, sequence numbers
// unsigned, an absent optional before a present one.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pexa_core::event {

// ---- References ----

// The reference minted by the tap that added a walk-up: that tap's device and sequence number.
struct ProvisionalRef {
  std::string device;
  std::uint64_t seq = 0;

  // "device:seq", as messages show it.
  std::string text() const;
  friend bool operator==(const ProvisionalRef&, const ProvisionalRef&) = default;
  friend std::strong_ordering operator<=>(const ProvisionalRef&, const ProvisionalRef&) = default;
};

// Names one event of one device's journal.
struct EventId {
  std::string device;
  std::uint64_t seq = 0;

  friend bool operator==(const EventId&, const EventId&) = default;
  friend std::strong_ordering operator<=>(const EventId&, const EventId&) = default;
};

// Who a record is about: an issued subject, or a walk-up named by the tap that added them.
// Every issued reference orders before every walk-up.
struct SubjectRef {
  struct Issued {
    std::int64_t subject_id = 0;
    friend bool operator==(const Issued&, const Issued&) = default;
    friend std::strong_ordering operator<=>(const Issued&, const Issued&) = default;
  };
  using Provisional = ProvisionalRef;

  std::variant<Issued, ProvisionalRef> arm;

  SubjectRef();
  SubjectRef(Issued i);
  SubjectRef(ProvisionalRef p);

  static SubjectRef issued(std::int64_t subject_id) { return SubjectRef(Issued{subject_id}); }
  static SubjectRef provisional(ProvisionalRef ref) { return SubjectRef(std::move(ref)); }
  static SubjectRef provisional(std::string device, std::uint64_t seq) {
    return SubjectRef(ProvisionalRef{std::move(device), seq});
  }

  bool is_issued() const { return arm.index() == 0; }
  bool is_provisional() const { return arm.index() == 1; }
  // The issued id, or none for a walk-up.
  std::optional<std::int64_t> subject_id() const;
  // The walk-up reference, or null for an issued subject.
  const ProvisionalRef* provisional_ref() const { return std::get_if<ProvisionalRef>(&arm); }

  friend bool operator==(const SubjectRef&, const SubjectRef&) = default;
  friend std::strong_ordering operator<=>(const SubjectRef&, const SubjectRef&) = default;
};

inline SubjectRef::SubjectRef() : arm(Issued{}) {}
inline SubjectRef::SubjectRef(Issued i) : arm(i) {}
inline SubjectRef::SubjectRef(ProvisionalRef p) : arm(std::move(p)) {}

// Why a list of references is not a subject set.
struct SubjectSetError {
  enum class Kind { NoSubject, WalkUpTwice };
  Kind kind = Kind::NoSubject;
  // The smallest walk-up reference that occurs twice (WalkUpTwice only).
  ProvisionalRef repeated;

  std::string text() const;
  friend bool operator==(const SubjectSetError&, const SubjectSetError&) = default;
};

// The people a tap or a correction names: at least one reference, ascending, none twice.
class SubjectSet {
 public:
  // Empty; only as a placeholder to be assigned. Every set a reader or `from` gives is non-empty.
  SubjectSet() = default;

  // Sorts the list and drops repeated issued references; refuses an empty list and a walk-up
  // named twice.
  static Result<SubjectSet, SubjectSetError> from(std::vector<SubjectRef> refs);
  static Result<SubjectSet, SubjectSetError> from(std::initializer_list<SubjectRef> refs) {
    return from(std::vector<SubjectRef>(refs));
  }

  const std::vector<SubjectRef>& refs() const { return refs_; }
  std::size_t size() const { return refs_.size(); }
  auto begin() const { return refs_.begin(); }
  auto end() const { return refs_.end(); }
  // True when the set holds a reference equal to `r`.
  bool contains(const SubjectRef& r) const;

  friend bool operator==(const SubjectSet&, const SubjectSet&) = default;
  friend std::strong_ordering operator<=>(const SubjectSet&, const SubjectSet&) = default;

 private:
  std::vector<SubjectRef> refs_;
};

inline constexpr std::string_view kBlankDimensionField = "a dimension field names a dimension";

// The field of a group tap: the name of a roster dimension, kept exactly as written.
class DimensionField {
 public:
  DimensionField() = default;
  // Refuses a text that is empty or holds only white space, with kBlankDimensionField.
  static Result<DimensionField, std::string> from(std::string text);

  const std::string& text() const { return text_; }

  friend bool operator==(const DimensionField&, const DimensionField&) = default;
  friend std::strong_ordering operator<=>(const DimensionField&, const DimensionField&) = default;

 private:
  std::string text_;
};

// ---- Enumerations nested in the kinds ----

enum class FlagKind { Absent, NeedsReview, EyesClosed, ReshootRequested };
enum class FlagState { Cleared, Raised };
enum class CoverageState { Settled, Owed };

// The marks an operator may raise, in the order a control draws them.
inline constexpr FlagKind OFFERED_FLAGS[] = {FlagKind::Absent, FlagKind::NeedsReview, FlagKind::ReshootRequested};

std::string_view wire_name(FlagKind k);
std::string_view wire_name(FlagState s);
std::string_view wire_name(CoverageState s);

// ---- Journal events ----

// What happened. Ten arms; values order by arm in this order, then member-wise.
struct LogEventKind : pexa_core::arms::Access<LogEventKind> {
  struct Tap {
    SubjectSet subjects;
    friend bool operator==(const Tap&, const Tap&) = default;
    friend std::strong_ordering operator<=>(const Tap&, const Tap&) = default;
  };
  struct GroupTap {
    std::int64_t anchor = 0;
    DimensionField field;
    friend bool operator==(const GroupTap&, const GroupTap&) = default;
    friend std::strong_ordering operator<=>(const GroupTap&, const GroupTap&) = default;
  };
  struct ClockSync {
    std::int64_t delta_ms = 0;
    std::int64_t wall_before_ms = 0;
    std::int64_t wall_after_ms = 0;
    friend bool operator==(const ClockSync&, const ClockSync&) = default;
    friend std::strong_ordering operator<=>(const ClockSync&, const ClockSync&) = default;
  };
  struct Correction {
    EventId supersedes;
    SubjectSet subjects;
    friend bool operator==(const Correction&, const Correction&) = default;
    friend std::strong_ordering operator<=>(const Correction&, const Correction&) = default;
  };
  struct Void {
    EventId supersedes;
    friend bool operator==(const Void&, const Void&) = default;
    friend std::strong_ordering operator<=>(const Void&, const Void&) = default;
  };
  struct SubjectBound {
    ProvisionalRef provisional;
    std::int64_t subject_id = 0;
    friend bool operator==(const SubjectBound&, const SubjectBound&) = default;
    friend std::strong_ordering operator<=>(const SubjectBound&, const SubjectBound&) = default;
  };
  struct SessionEnd {
    std::uint64_t last_seq = 0;
    friend bool operator==(const SessionEnd&, const SessionEnd&) = default;
    friend std::strong_ordering operator<=>(const SessionEnd&, const SessionEnd&) = default;
  };
  struct Resume {
    std::uint64_t recovered_through = 0;
    std::uint32_t discarded = 0;
    friend bool operator==(const Resume&, const Resume&) = default;
    friend std::strong_ordering operator<=>(const Resume&, const Resume&) = default;
  };
  struct Coverage {
    SubjectRef subject;
    CoverageState state = CoverageState::Settled;
    friend bool operator==(const Coverage&, const Coverage&) = default;
    friend std::strong_ordering operator<=>(const Coverage&, const Coverage&) = default;
  };
  struct SubjectFlag {
    SubjectRef subject;
    FlagKind flag = FlagKind::Absent;
    FlagState state = FlagState::Raised;
    std::optional<std::int64_t> after_ms;
    friend bool operator==(const SubjectFlag&, const SubjectFlag&) = default;
    friend std::strong_ordering operator<=>(const SubjectFlag&, const SubjectFlag&) = default;
  };

  using Arm = std::variant<Tap, GroupTap, ClockSync, Correction, Void, SubjectBound, SessionEnd, Resume, Coverage,
                           SubjectFlag>;
  Arm arm;

  LogEventKind();
  template <pexa_core::arms::ArmValue<LogEventKind, Arm> A>
  LogEventKind(A&& a) : arm(std::forward<A>(a)) {}

  // The arm's wire tag ("tap", "group_tap", …).
  std::string_view tag() const;

  friend bool operator==(const LogEventKind&, const LogEventKind&) = default;
  friend std::strong_ordering operator<=>(const LogEventKind&, const LogEventKind&) = default;
};

inline LogEventKind::LogEventKind() : arm(Tap{}) {}

// One event line of a journal. Members in declaration order, which is also their order on the wire.
struct LogEvent {
  std::int64_t job_id = 0;
  std::string device_id;
  std::uint64_t seq = 0;
  std::int64_t wall_ms = 0;
  std::int32_t wall_offset_minutes = 0;
  std::uint64_t monotonic_ms = 0;
  std::string boot_id;
  LogEventKind kind;
  std::string actor_id;

  EventId id() const { return EventId{device_id, seq}; }

  friend bool operator==(const LogEvent&, const LogEvent&) = default;
  friend std::strong_ordering operator<=>(const LogEvent&, const LogEvent&) = default;
};

// The instant a subject flag counts from: its wall reading, raised to `after_ms` + 1 (held at
// the largest signed value) when that is later.
std::int64_t effective_ms(std::int64_t wall_ms, std::optional<std::int64_t> after_ms);

// ---- Wire form ----

// The JSON form of the pieces, as they stand inside an event line.
json::Ordered write_subject_ref(const SubjectRef& r);
json::Ordered write_event_id(const EventId& id);
json::Ordered write_provisional_ref(const ProvisionalRef& r);
json::Ordered write_subject_set(const SubjectSet& s);
json::Ordered write_kind(const LogEventKind& k);

// Appends the nine members of an event, in their fixed order, to an enclosing object (the
// journal line writer puts its own "record" member first).
void write_event_members(const LogEvent& e, json::Ordered& obj);
// The event alone as a compact JSON object.
std::string write_event(const LogEvent& e);

// Strict readers. A refusal is the message text; nothing partial is returned.
Result<SubjectRef, std::string> read_subject_ref(const json::Value& v);
Result<EventId, std::string> read_event_id(const json::Value& v);
Result<ProvisionalRef, std::string> read_provisional_ref(const json::Value& v);
Result<LogEventKind, std::string> read_kind(const json::Value& v);
// Reads an event from a parsed line: the nine members in any order; other members (the line's
// own "record" tag among them) are skipped.
Result<LogEvent, std::string> read_event(const json::Value& line);

// The same readers in the JSON layer's error form, for readers that nest these values.
json::Read<SubjectRef> subject_ref_from(const json::Value& v);
json::Read<EventId> event_id_from(const json::Value& v);
json::Read<ProvisionalRef> provisional_ref_from(const json::Value& v);
json::Read<SubjectSet> subject_set_from(const json::Value& v);
json::Read<DimensionField> dimension_field_from(const json::Value& v);
json::Read<LogEventKind> kind_from(const json::Value& v);
json::Read<LogEvent> event_from(const json::Value& v);

}  // namespace pexa_core::event
