#include "store/walkup/walkup_records.hpp"

#include <span>

#include "core/text.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using json::Error;
using json::Field;
using json::Read;
using json::Value;
using pexa_core::err;
using pexa_core::domain::Group;
using pexa_core::event::ProvisionalRef;

namespace {

// A required member read by `reader`, or a required member that is null for none.
template <class T, class F>
Field member(std::string_view name, T& out, F reader) {
  return json::bind_required(name, out, reader);
}
template <class T, class F>
Field nullable(std::string_view name, std::optional<T>& out, F reader) {
  return json::bind_optional(name, out, reader, true);
}

// Where a tagged record's arm fields stand: beside the tag in an object, or after it in an array.
struct Tagged {
  std::size_t arm = 0;
  std::span<const Value> rest;  // array form only
};

// Finds the tag of a record tagged by `tag`, in either form, and the arm it names.
Read<Tagged> read_tagged(const Value& v, std::string_view tag, std::string_view expecting,
                         std::initializer_list<std::string_view> arms) {
  std::string name;
  std::span<const Value> rest;
  const Value* at = &v;
  if (v.is_array()) {
    if (v.items.empty()) return err(json::missing_field(tag, v));
    const Value& first = v.items.front();
    if (!first.is_string()) return err(json::invalid_type(first, "a string"));
    name = first.string;
    at = &first;
    rest = std::span<const Value>(v.items).subspan(1);
  } else {
    auto t = json::read_tag(v, tag, expecting);
    if (!t) return err(std::move(t).error());
    name = std::move(t).value();
    for (const auto& [k, m] : v.members) {
      if (k == tag) at = &m;
    }
  }
  std::size_t i = 0;
  for (auto a : arms) {
    if (a == name) return Tagged{i, rest};
    ++i;
  }
  return err(json::unknown_variant(name, arms, *at));
}

// Reads the chosen arm's fields: the other members of the object (the tag skipped), or exactly
// as many array elements after the tag as the arm has fields.
std::optional<Error> read_arm(const Value& v, const Tagged& t, std::string_view tag, std::string_view expecting,
                              const std::vector<Field>& fields) {
  if (!v.is_array()) return json::read_fields(v, expecting, fields, json::ObjectRules{.skip = {tag}});
  if (t.rest.size() != fields.size()) {
    return json::custom("invalid length " + std::to_string(v.items.size()) + ", expected " + std::string(expecting) +
                            " with " + std::to_string(fields.size() + 1) + " elements",
                        v);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (auto e = fields[i].read(t.rest[i])) return e;
  }
  return std::nullopt;
}

template <class T, class F>
auto list_of(F each) {
  return [each](const Value& v) { return json::read_array<T>(v, "a sequence", each); };
}

Read<WireGroupChange> read_group_change(const Value& v) {
  WireGroupChange c;
  if (auto e = json::read_record(v, "struct WireGroupChange",
                                 {json::req_string("field", c.field), json::null_or_string("value", c.value)})) {
    return err(std::move(*e));
  }
  return c;
}

Read<WireAmendment> read_amendment(const Value& v) {
  WireAmendment a;
  if (auto e = json::read_record(v, "struct WireAmendment",
                                 {json::null_or_string("given_name", a.given_name),
                                  json::null_or_string("family_name", a.family_name),
                                  member("groups", a.groups, list_of<WireGroupChange>(read_group_change))})) {
    return err(std::move(*e));
  }
  return a;
}

Read<WireEditTarget> read_edit_target(const Value& v) {
  constexpr std::string_view what = "struct WireEditTarget";
  auto t = read_tagged(v, "kind", what, {"subject", "walk_up"});
  if (!t) return err(std::move(t).error());
  WireEditTarget target;
  if (t->arm == 0) {
    WireEditTarget::Subject s;
    if (auto e = read_arm(v, *t, "kind", what, {json::req_i64("subject_id", s.subject_id)})) return err(std::move(*e));
    target.arm = s;
  } else {
    WireEditTarget::WalkUp w;
    if (auto e = read_arm(v, *t, "kind", what, {json::req_string("key", w.key)})) return err(std::move(*e));
    target.arm = std::move(w);
  }
  return target;
}

Read<WireEditState> read_edit_state(const Value& v) {
  constexpr std::string_view what = "struct WireEditState";
  auto t = read_tagged(v, "state", what, {"pending", "refused"});
  if (!t) return err(std::move(t).error());
  WireEditState state;
  if (t->arm == 0) {
    WireEditState::Pending p;
    if (auto e = read_arm(v, *t, "state", what,
                          {json::null_or_i64("attempted_at_ms", p.attempted_at_ms),
                           nullable("refused", p.refused, read_refusal_run),
                           json::null_or_i64("refused_token_expires_at_ms", p.refused_token_expires_at_ms)})) {
      return err(std::move(*e));
    }
    state.arm = p;
  } else {
    if (auto e = read_arm(v, *t, "state", what, {})) return err(std::move(*e));
    state.arm = WireEditState::Refused{};
  }
  return state;
}

Read<WireAnswered> read_answered(const Value& v) {
  WireAnswered a;
  if (auto e = json::read_record(v, "struct WireAnswered",
                                 {member("amendment", a.amendment, read_amendment), json::req_u64("saved", a.saved),
                                  json::req_i64("at_ms", a.at_ms)})) {
    return err(std::move(*e));
  }
  return a;
}

Read<WirePending> read_pending(const Value& v) {
  WirePending p;
  if (auto e = json::read_record(v, "struct WirePending",
                                 {member("amendment", p.amendment, read_amendment), json::req_u64("saved", p.saved),
                                  json::req_i64("made_at_ms", p.made_at_ms),
                                  member("state", p.state, read_edit_state)})) {
    return err(std::move(*e));
  }
  return p;
}

std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string(pexa_core::text::trim_white_space(*s));
}

}  // namespace

Amendment opened_amendment(const WireAmendment& wire) {
  Amendment a;
  a.given_name = trimmed(wire.given_name);
  a.family_name = trimmed(wire.family_name);
  for (const auto& change : wire.groups) {
    std::optional<std::string> value = trimmed(change.value);
    if (value && value->empty()) value.reset();
    a.groups.insert_or_assign(change.field, std::move(value));
  }
  return a;
}

Edit opened_edit(const WireEdit& wire) {
  Edit e;
  e.target = wire.target;
  e.answered.reserve(wire.answered.size());
  for (const auto& a : wire.answered) e.answered.push_back(AnsweredAmendment{opened_amendment(a.amendment), a.saved, a.at_ms});
  if (wire.pending) {
    const auto& p = *wire.pending;
    e.pending = PendingAmendment{opened_amendment(p.amendment), p.saved, p.made_at_ms, p.state};
  }
  return e;
}

bool same_person(const WireEditTarget& a, const WireEditTarget& b) { return a == b; }

Read<RefusalClass> read_refusal_class(const Value& v) {
  if (!v.is_string()) return err(json::invalid_type(v, "a string"));
  static constexpr RefusalClass classes[] = {RefusalClass::RateLimited, RefusalClass::Unavailable,
                                             RefusalClass::NoReply, RefusalClass::Declined};
  for (RefusalClass c : classes) {
    if (pexa_core::refusal_class_name(c) == v.string) return c;
  }
  return err(json::unknown_variant(v.string, {"rate_limited", "unavailable", "no_reply", "declined"}, v));
}

Read<WireRefusalRun> read_refusal_run(const Value& v) {
  WireRefusalRun run;
  std::uint32_t consecutive = 0;
  const Value* consecutive_at = &v;
  auto read_consecutive = Field{"consecutive", [&](const Value& c) -> std::optional<Error> {
                                  auto n = json::as_u32(c);
                                  if (!n) return std::move(n).error();
                                  consecutive = *n;
                                  consecutive_at = &c;
                                  return std::nullopt;
                                }};
  if (auto e = json::read_record(v, "struct WireRefusalRun",
                                 {member("class", run.refusal_class, read_refusal_class), read_consecutive})) {
    return err(std::move(*e));
  }
  if (consecutive == 0) return err(json::invalid_value(*consecutive_at, "a nonzero u32"));
  run.consecutive = consecutive;
  return run;
}

Read<WireProviderState> read_provider_state(const Value& v) {
  constexpr std::string_view what = "struct WireProviderState";
  auto t = read_tagged(v, "state", what, {"unsent", "sent", "awaiting_credential", "created", "refused"});
  if (!t) return err(std::move(t).error());
  WireProviderState state;
  std::optional<Error> e;
  switch (t->arm) {
    case 0:
      e = read_arm(v, *t, "state", what, {});
      state.arm = WireProviderState::Unsent{};
      break;
    case 1: {
      WireProviderState::Sent s;
      e = read_arm(v, *t, "state", what,
                   {json::req_i64("at_ms", s.at_ms), nullable("refused", s.refused, read_refusal_run)});
      state.arm = s;
      break;
    }
    case 2: {
      WireProviderState::AwaitingCredential a;
      e = read_arm(v, *t, "state", what,
                   {json::req_i64("subject_id", a.subject_id), json::req_i64("at_ms", a.at_ms),
                    nullable("refused", a.refused, read_refusal_run)});
      state.arm = a;
      break;
    }
    case 3: {
      WireProviderState::Created c;
      e = read_arm(v, *t, "state", what, {json::req_i64("subject_id", c.subject_id)});
      state.arm = c;
      break;
    }
    default:
      e = read_arm(v, *t, "state", what, {});
      state.arm = WireProviderState::Refused{};
      break;
  }
  if (e) return err(std::move(*e));
  return state;
}

Read<std::optional<ProvisionalRef>> read_provisional(const Value& v) {
  if (v.is_null()) return std::optional<ProvisionalRef>{};
  ProvisionalRef ref;
  if (auto e = json::read_record(v, "struct WireProvisional",
                                 {json::req_string("device", ref.device), json::req_u64("seq", ref.seq)})) {
    return err(std::move(*e));
  }
  return std::optional<ProvisionalRef>(std::move(ref));
}

Read<std::vector<Group>> read_groups(const Value& v) {
  return json::read_array<Group>(v, "a sequence", [](const Value& item) -> Read<Group> {
    Group g;
    if (auto e = json::read_record(item, "struct WireGroup",
                                   {json::req_string("field", g.field), json::req_string("value", g.value)})) {
      return err(std::move(*e));
    }
    return g;
  });
}

Read<WireWalkUp> read_walk_up(const Value& v) {
  WireWalkUp row;
  if (auto e = json::read_record(v, "struct WireWalkUp",
                                 {json::req_string("key", row.key), json::req_string("given_name", row.given_name),
                                  json::req_string("family_name", row.family_name),
                                  member("groups", row.groups, read_groups),
                                  json::req_i64("created_at_ms", row.created_at_ms),
                                  member("provisional", row.provisional, read_provisional),
                                  member("provider", row.provider, read_provider_state)})) {
    return err(std::move(*e));
  }
  return row;
}

Read<std::vector<WireWalkUp>> read_walk_ups(const Value& v) {
  return json::read_array<WireWalkUp>(v, "a sequence", read_walk_up);
}

Read<WireEdit> read_edit(const Value& v) {
  WireEdit edit;
  if (auto e = json::read_record(v, "struct WireEdit",
                                 {member("target", edit.target, read_edit_target),
                                  member("answered", edit.answered, list_of<WireAnswered>(read_answered)),
                                  nullable("pending", edit.pending, read_pending)})) {
    return err(std::move(*e));
  }
  return edit;
}

Read<std::vector<WireEdit>> read_edits(const Value& v) {
  return json::read_array<WireEdit>(v, "a sequence", read_edit);
}

}  // namespace pexa_store
