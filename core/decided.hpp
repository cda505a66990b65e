#pragma once
// The operator's decisions laid over the gate's plan: a decided photo is filed where the operator
// put it, whatever the log said. Pure.
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "core/event.hpp"
#include "core/output.hpp"

namespace pexa_core::matching {

// The decision that stands for one photo.
struct DecidedRow {
  struct Group {
    std::string field;
    std::int64_t anchor = 0;
    friend bool operator==(const Group&, const Group&) = default;
  };
  std::string photo;
  // Nobody, one person, or a group (a group photo carries no code).
  std::variant<std::monostate, event::SubjectRef, Group> to;
  std::int64_t at_ms = 0;
  friend bool operator==(const DecidedRow&, const DecidedRow&) = default;
};

// Replaces the plan's filing of every decided photo the plan holds: a person becomes one delivery
// marked `ByDecision` in place of the photo's first row; a walk-up goes through the plan's
// bindings, and one no binding turned into an issued subject blocks the job like any unbound
// walk-up; nobody or a group leaves the photo undelivered. Decisions on photos the plan does not
// hold (hidden or held ones) change nothing. With `check_ceiling`, a photo whose rows still name
// more subjects than `ceiling` blocks.
output::GateOutcome apply_decisions(output::MatchPlan plan, std::span<const DecidedRow> rows, bool check_ceiling,
                                    std::uint32_t ceiling);

}  // namespace pexa_core::matching
