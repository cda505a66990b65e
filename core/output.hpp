#pragma once
// What the commit's gate answers: every reason a job cannot be committed, or the plan of which
// photo goes to which subject, which photos are group photos and which go to nobody.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/event.hpp"
#include "core/event_log.hpp"
#include "core/tap_index.hpp"
#include "core/matching.hpp"

namespace pexa_core::output {

// A walk-up a tap still names that no binding turned into an issued subject.
struct UnboundWalkUp {
  std::string device;
  std::uint64_t seq = 0;
  friend auto operator<=>(const UnboundWalkUp&, const UnboundWalkUp&) = default;
};

// A photo filed under more subjects than the upload files one photo under.
struct OverSubjectCeiling {
  std::string frame;
  std::uint64_t named = 0;
  std::uint32_t ceiling = 0;
  friend auto operator<=>(const OverSubjectCeiling&, const OverSubjectCeiling&) = default;
};

// The merged log cannot be trusted here.
struct Integrity {
  event::Finding finding;
  friend bool operator==(const Integrity&, const Integrity&) = default;
  friend bool operator<(const Integrity& a, const Integrity& b) { return a.finding < b.finding; }
};

// Arms in sort order.
using Blocker = std::variant<UnboundWalkUp, OverSubjectCeiling, Integrity>;

// The photo was filed by this tap.
struct ByTap {
  event::EventId tap;
  friend bool operator==(const ByTap&, const ByTap&) = default;
};
// The photo was filed by its own code.
struct ByCode {
  friend bool operator==(const ByCode&, const ByCode&) = default;
};
// The operator filed the photo.
struct ByDecision {
  friend bool operator==(const ByDecision&, const ByDecision&) = default;
};
using Via = std::variant<ByTap, ByCode, ByDecision>;

// One photo delivered to one issued subject.
struct Delivery {
  std::optional<std::int64_t> corrected_ms;
  std::string photo;
  std::string body;
  Via via;
  std::int64_t shot_at_ms = 0;
  std::int64_t subject_id = 0;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

// A photo the plan delivers to nobody, with the status the matcher left it in.
struct UndeliveredFrame {
  std::optional<std::int64_t> corrected_ms;
  std::string photo;
  std::string body;
  std::int64_t shot_at_ms = 0;
  matching::FrameStatus status = matching::FrameStatus::Uncalibrated;
  friend bool operator==(const UndeliveredFrame&, const UndeliveredFrame&) = default;
};

// A photo filed under a group by a tap; the commit weighs its status.
struct GroupFrame {
  std::optional<std::int64_t> corrected_ms;
  std::string photo;
  std::string body;
  std::string field;
  std::int64_t anchor = 0;
  event::EventId tap;
  std::int64_t shot_at_ms = 0;
  matching::FrameStatus status = matching::FrameStatus::Uncalibrated;
  friend bool operator==(const GroupFrame&, const GroupFrame&) = default;
};

struct MatchPlan {
  std::vector<Delivery> deliveries;
  std::vector<UndeliveredFrame> undelivered;
  std::vector<GroupFrame> group_frames;
  std::vector<event::Finding> findings;  // informational, sorted, without repeats
  std::vector<event::WalkUpBinding> bindings;
  std::int64_t job_id = 0;
  friend bool operator==(const MatchPlan&, const MatchPlan&) = default;
};

struct Blocked {
  std::vector<Blocker> blockers;         // sorted, without repeats, never empty
  std::vector<event::Finding> findings;  // informational, sorted, without repeats
  std::int64_t job_id = 0;
  friend bool operator==(const Blocked&, const Blocked&) = default;
};

struct GateOutcome {
  std::variant<MatchPlan, Blocked> arm;
  const MatchPlan* plan() const { return std::get_if<MatchPlan>(&arm); }
  const Blocked* blocked() const { return std::get_if<Blocked>(&arm); }
  friend bool operator==(const GateOutcome&, const GateOutcome&) = default;
};

}  // namespace pexa_core::output
