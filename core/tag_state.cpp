#include "core/tag_state.hpp"

#include "core/overloaded.hpp"

namespace pexa_core::photo {

json::Ordered to_json(const Against& a) {
  json::Ordered o = json::Ordered::object();
  o["codes"] = a.codes;
  o["roster"] = a.roster;
  if (a.codes_at_ms) o["codes_at_ms"] = *a.codes_at_ms;
  if (a.roster_at_ms) o["roster_at_ms"] = *a.roster_at_ms;
  return o;
}

json::Read<Against> against_from(const json::Value& v) {
  Against a;
  std::optional<std::uint64_t> codes;
  std::optional<std::uint64_t> roster;
  std::vector<json::Field> fields{json::opt_u64("codes", codes), json::opt_u64("roster", roster),
                                  json::opt_i64("codes_at_ms", a.codes_at_ms),
                                  json::opt_i64("roster_at_ms", a.roster_at_ms)};
  if (v.is_array()) {
    // Up to four values in field order; missing trailing ones take their defaults.
    if (v.items.size() > fields.size()) {
      return err(json::Error{"invalid length " + std::to_string(v.items.size()) + ", expected struct Against with 4 elements",
                             v.end});
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (auto e = fields[i].read(v.items[i])) return err(std::move(*e));
    }
  } else if (auto e = json::read_fields(v, "struct Against", fields)) {
    return err(std::move(*e));
  }
  a.codes = codes.value_or(0);
  a.roster = roster.value_or(0);
  return a;
}

json::Ordered to_json(const TagState& t) {
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const TagState::NotRead&) { o["is"] = "not-read"; },
                 [&](const TagState::Untagged&) { o["is"] = "untagged"; },
                 [&](const TagState::Subjects& s) {
                   o["is"] = "subjects";
                   o["subjects"] = s.subjects;
                   o["against"] = to_json(s.against);
                 },
                 [&](const TagState::Unknown& u) {
                   o["is"] = "unknown";
                   o["against"] = to_json(u.against);
                 },
                 [&](const TagState::Unresolved&) { o["is"] = "unresolved"; },
                 [&](const TagState::Unreadable&) { o["is"] = "unreadable"; },
             },
             t.arm);
  return o;
}

json::Read<TagState> tag_state_from(const json::Value& v) {
  TagState::Subjects subjects;
  TagState::Unknown unknown;
  auto fields_of = [&](std::size_t arm) -> std::vector<json::Field> {
    if (arm == 2) {
      return {json::bind_required("subjects", subjects.subjects,
                                  [](const json::Value& s) {
                                    return json::read_array<std::int64_t>(s, "a sequence", json::as_i64);
                                  }),
              json::bind_required("against", subjects.against, against_from)};
    }
    if (arm == 3) return {json::bind_required("against", unknown.against, against_from)};
    return {};
  };
  std::size_t arm = 0;
  if (auto e = json::read_arm(v, "is", "TagState",
                              {{"not-read", "NotRead"},
                               {"untagged", "Untagged"},
                               {"subjects", "Subjects"},
                               {"unknown", "Unknown"},
                               {"unresolved", "Unresolved"},
                               {"unreadable", "Unreadable"}},
                              fields_of, arm)) {
    return err(std::move(*e));
  }
  switch (arm) {
    case 1:
      return TagState(TagState::Untagged{});
    case 2:
      return TagState(std::move(subjects));
    case 3:
      return TagState(std::move(unknown));
    case 4:
      return TagState(TagState::Unresolved{});
    case 5:
      return TagState(TagState::Unreadable{});
    default:
      return TagState(TagState::NotRead{});
  }
}

}  // namespace pexa_core::photo
