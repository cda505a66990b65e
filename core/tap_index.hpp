#pragma once
// Whom every tap and group tap of a job names now, once corrections, voids and walk-up
// bindings are taken into account, and when it was made. Rebuilt from the log on every call.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "core/event.hpp"
#include "core/event_log.hpp"

namespace pexa_core::event {

// Whom a tap names after resolution.
struct TapSubject : pexa_core::arms::Access<TapSubject> {
  // The people the tap (or its last correction) names, walk-ups bound to exactly one issued
  // subject replaced by that subject.
  struct Named {
    SubjectSet subjects;
    friend bool operator==(const Named&, const Named&) = default;
    friend std::strong_ordering operator<=>(const Named&, const Named&) = default;
  };
  // A group tap that nothing superseded.
  struct Group {
    std::int64_t anchor = 0;
    std::string field;
    friend bool operator==(const Group&, const Group&) = default;
    friend std::strong_ordering operator<=>(const Group&, const Group&) = default;
  };
  // Taken back by a void.
  struct Undone {
    friend bool operator==(const Undone&, const Undone&) = default;
    friend std::strong_ordering operator<=>(const Undone&, const Undone&) = default;
  };
  // The log disagrees with itself about this tap.
  struct Unsettled {
    friend bool operator==(const Unsettled&, const Unsettled&) = default;
    friend std::strong_ordering operator<=>(const Unsettled&, const Unsettled&) = default;
  };

  using Arm = std::variant<Named, Group, Undone, Unsettled>;
  Arm arm;

  TapSubject();
  template <pexa_core::arms::ArmValue<TapSubject, Arm> A>
  TapSubject(A&& a) : arm(std::forward<A>(a)) {}

  // The named set, or null for any other arm.
  const SubjectSet* named() const {
    const auto* n = get<Named>();
    return n ? &n->subjects : nullptr;
  }

  friend bool operator==(const TapSubject&, const TapSubject&) = default;
  friend std::strong_ordering operator<=>(const TapSubject&, const TapSubject&) = default;
};

inline TapSubject::TapSubject() : arm(Unsettled{}) {}

struct IndexedTap {
  // The wall reading of the last correction or void applied to the tap.
  std::optional<std::int64_t> superseded_at_ms;
  std::string device;
  std::string boot_id;
  EventId id;
  TapSubject subject;
  std::int64_t wall_ms = 0;
  std::uint64_t monotonic_ms = 0;
  // How many corrections and voids were followed from the tap.
  std::uint32_t supersessions = 0;

  // Copies the event's device, boot, id and clock readings; nothing superseded yet.
  static IndexedTap from_event(const LogEvent& e, TapSubject subject);

  friend bool operator==(const IndexedTap&, const IndexedTap&) = default;
};

// A walk-up bound to exactly one issued subject.
struct WalkUpBinding {
  ProvisionalRef provisional;
  std::int64_t subject_id = 0;
  friend bool operator==(const WalkUpBinding&, const WalkUpBinding&) = default;
  friend std::strong_ordering operator<=>(const WalkUpBinding&, const WalkUpBinding&) = default;
};

struct TapIndex {
  // Ascending by wall_ms, then id.
  std::vector<IndexedTap> taps;
  // Ascending by walk-up reference.
  std::vector<WalkUpBinding> bindings;
  std::int64_t job_id = 0;
  friend bool operator==(const TapIndex&, const TapIndex&) = default;
};

// A supersession chain is followed for at most this many links; one more makes the tap unsettled.
inline constexpr std::size_t kMaxSupersessions = 31;

// Builds the index of one job from a log's events (in log order); other jobs' events are ignored.
// The binder, when given, is the one the log was built with.
TapIndex tap_index(std::span<const LogEvent> events, std::int64_t job_id, const OwnBinder* binder = nullptr);

// The subjects each walk-up was bound to by its own device (or by the binder, as it counts).
using BindingsByWalkUp = std::map<ProvisionalRef, std::set<std::int64_t>>;
// One binding per walk-up whose set holds exactly one subject, in the table's order.
std::vector<WalkUpBinding> single_bindings(const BindingsByWalkUp& bindings);

}  // namespace pexa_core::event
