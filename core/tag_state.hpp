#pragma once
// What reading a photo's header for an access code came to, as a photo index row keeps it (member
// "tag", left out for not-read):
//   {"is":"untagged"} | {"is":"unresolved"} | {"is":"unreadable"}
//   | {"is":"subjects","subjects":[id,…],"against":<against>} | {"is":"unknown","against":<against>}
//   against: {"codes":u64,"roster":u64,"codes_at_ms":…,"roster_at_ms":…} (instants only when
//   present; every member may be missing on reading, and the array form may stop early)
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "core/json.hpp"

namespace pexa_core::photo {

// The codes and names a header reading was resolved against: their fingerprints, and when each
// was pulled where the reading says.
struct Against {
  std::uint64_t codes = 0;
  std::uint64_t roster = 0;
  std::optional<std::int64_t> codes_at_ms;
  std::optional<std::int64_t> roster_at_ms;
  friend bool operator==(const Against&, const Against&) = default;
};

struct TagState : arms::Access<TagState> {
  struct NotRead {
    friend bool operator==(const NotRead&, const NotRead&) = default;
  };
  struct Untagged {
    friend bool operator==(const Untagged&, const Untagged&) = default;
  };
  // The header's codes name exactly these people (platform subject ids, ascending).
  struct Subjects {
    std::vector<std::int64_t> subjects;
    Against against;
    friend bool operator==(const Subjects&, const Subjects&) = default;
  };
  // The header carries a code that names no one person.
  struct Unknown {
    Against against;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  // The header carries a code, but nothing was held to resolve it against.
  struct Unresolved {
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
  };
  struct Unreadable {
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  using Arm = std::variant<NotRead, Untagged, Subjects, Unknown, Unresolved, Unreadable>;
  Arm arm;

  TagState() = default;
  template <arms::ArmValue<TagState, Arm> A>
  TagState(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const TagState&, const TagState&) = default;
};

json::Ordered to_json(const Against& a);
json::Read<Against> against_from(const json::Value& v);
json::Ordered to_json(const TagState& t);
json::Read<TagState> tag_state_from(const json::Value& v);

}  // namespace pexa_core::photo
