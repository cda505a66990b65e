#include "core/event.hpp"

#include <algorithm>
#include <limits>

#include "core/text.hpp"

namespace pexa_core::event {

std::string ProvisionalRef::text() const { return device + ":" + std::to_string(seq); }

std::optional<std::int64_t> SubjectRef::subject_id() const {
  if (const auto* i = std::get_if<Issued>(&arm)) return i->subject_id;
  return std::nullopt;
}

std::string SubjectSetError::text() const {
  switch (kind) {
    case Kind::NoSubject:
      return "a subject set names at least one subject";
    case Kind::WalkUpTwice:
      return "walk-up " + repeated.text() + " is named twice; two walk-ups need two references";
  }
  return {};
}

Result<SubjectSet, SubjectSetError> SubjectSet::from(std::vector<SubjectRef> refs) {
  std::sort(refs.begin(), refs.end());
  // Sorted, so a repeated walk-up sits next to its twin and the first one met is the smallest.
  for (std::size_t i = 1; i < refs.size(); ++i) {
    const auto* p = refs[i].provisional_ref();
    if (p && refs[i] == refs[i - 1]) {
      return err(SubjectSetError{SubjectSetError::Kind::WalkUpTwice, *p});
    }
  }
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  if (refs.empty()) return err(SubjectSetError{SubjectSetError::Kind::NoSubject, {}});
  SubjectSet set;
  set.refs_ = std::move(refs);
  return set;
}

bool SubjectSet::contains(const SubjectRef& r) const { return std::binary_search(refs_.begin(), refs_.end(), r); }

Result<DimensionField, std::string> DimensionField::from(std::string text) {
  if (text::is_blank(text)) return err(std::string(kBlankDimensionField));
  DimensionField f;
  f.text_ = std::move(text);
  return f;
}

std::string_view wire_name(FlagKind k) {
  switch (k) {
    case FlagKind::Absent:
      return "absent";
    case FlagKind::NeedsReview:
      return "needs_review";
    case FlagKind::EyesClosed:
      return "eyes_closed";
    case FlagKind::ReshootRequested:
      return "reshoot_requested";
  }
  return {};
}

std::string_view wire_name(FlagState s) {
  switch (s) {
    case FlagState::Cleared:
      return "cleared";
    case FlagState::Raised:
      return "raised";
  }
  return {};
}

std::string_view wire_name(CoverageState s) {
  switch (s) {
    case CoverageState::Settled:
      return "settled";
    case CoverageState::Owed:
      return "owed";
  }
  return {};
}

namespace {

// Wire tags of the kinds, in arm order.
constexpr std::string_view kKindTags[] = {"tap",         "group_tap", "clock_sync", "correction", "void",
                                          "subject_bound", "session_end", "resume", "coverage", "subject_flag"};
static_assert(std::size(kKindTags) == std::variant_size_v<LogEventKind::Arm>);

// Arm names for the reader's expectations ("struct variant LogEventKind::GroupTap").
constexpr std::string_view kKindArms[] = {"Tap",        "GroupTap",   "ClockSync", "Correction", "Void",
                                          "SubjectBound", "SessionEnd", "Resume",   "Coverage",   "SubjectFlag"};

}  // namespace

std::string_view LogEventKind::tag() const { return kKindTags[arm.index()]; }

std::int64_t effective_ms(std::int64_t wall_ms, std::optional<std::int64_t> after_ms) {
  if (!after_ms) return wall_ms;
  const std::int64_t next =
      *after_ms == std::numeric_limits<std::int64_t>::max() ? *after_ms : *after_ms + 1;
  return std::max(wall_ms, next);
}

// ---- Writing ----

json::Ordered write_event_id(const EventId& id) {
  json::Ordered o = json::Ordered::object();
  o["device"] = id.device;
  o["seq"] = id.seq;
  return o;
}

json::Ordered write_provisional_ref(const ProvisionalRef& r) {
  json::Ordered o = json::Ordered::object();
  o["device"] = r.device;
  o["seq"] = r.seq;
  return o;
}

json::Ordered write_subject_ref(const SubjectRef& r) {
  json::Ordered o = json::Ordered::object();
  if (const auto id = r.subject_id()) {
    o["type"] = "issued";
    o["subject_id"] = *id;
  } else {
    const auto* p = r.provisional_ref();
    o["type"] = "provisional";
    o["device"] = p->device;
    o["seq"] = p->seq;
  }
  return o;
}

json::Ordered write_subject_set(const SubjectSet& s) {
  json::Ordered a = json::Ordered::array();
  for (const auto& r : s) a.push_back(write_subject_ref(r));
  return a;
}

json::Ordered write_kind(const LogEventKind& k) {
  json::Ordered o = json::Ordered::object();
  o["type"] = std::string(k.tag());
  std::visit(
      [&o](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, LogEventKind::Tap>) {
          o["subjects"] = write_subject_set(a.subjects);
        } else if constexpr (std::is_same_v<A, LogEventKind::GroupTap>) {
          o["anchor"] = a.anchor;
          o["field"] = a.field.text();
        } else if constexpr (std::is_same_v<A, LogEventKind::ClockSync>) {
          o["delta_ms"] = a.delta_ms;
          o["wall_before_ms"] = a.wall_before_ms;
          o["wall_after_ms"] = a.wall_after_ms;
        } else if constexpr (std::is_same_v<A, LogEventKind::Correction>) {
          o["supersedes"] = write_event_id(a.supersedes);
          o["subjects"] = write_subject_set(a.subjects);
        } else if constexpr (std::is_same_v<A, LogEventKind::Void>) {
          o["supersedes"] = write_event_id(a.supersedes);
        } else if constexpr (std::is_same_v<A, LogEventKind::SubjectBound>) {
          o["provisional"] = write_provisional_ref(a.provisional);
          o["subject_id"] = a.subject_id;
        } else if constexpr (std::is_same_v<A, LogEventKind::SessionEnd>) {
          o["last_seq"] = a.last_seq;
        } else if constexpr (std::is_same_v<A, LogEventKind::Resume>) {
          o["recovered_through"] = a.recovered_through;
          o["discarded"] = a.discarded;
        } else if constexpr (std::is_same_v<A, LogEventKind::Coverage>) {
          o["subject"] = write_subject_ref(a.subject);
          o["state"] = std::string(wire_name(a.state));
        } else if constexpr (std::is_same_v<A, LogEventKind::SubjectFlag>) {
          o["subject"] = write_subject_ref(a.subject);
          o["flag"] = std::string(wire_name(a.flag));
          o["state"] = std::string(wire_name(a.state));
          // Always written: null when absent.
          if (a.after_ms) {
            o["after_ms"] = *a.after_ms;
          } else {
            o["after_ms"] = nullptr;
          }
        } else {
          static_assert(sizeof(A) == 0, "every arm is written");
        }
      },
      k.arm);
  return o;
}

void write_event_members(const LogEvent& e, json::Ordered& obj) {
  obj["job_id"] = e.job_id;
  obj["device_id"] = e.device_id;
  obj["seq"] = e.seq;
  obj["wall_ms"] = e.wall_ms;
  obj["wall_offset_minutes"] = e.wall_offset_minutes;
  obj["monotonic_ms"] = e.monotonic_ms;
  obj["boot_id"] = e.boot_id;
  obj["kind"] = write_kind(e.kind);
  obj["actor_id"] = e.actor_id;
}

std::string write_event(const LogEvent& e) {
  json::Ordered o = json::Ordered::object();
  write_event_members(e, o);
  return json::compact(o);
}

// ---- Reading ----

namespace {

using json::Error;
using json::Field;
using json::Value;

// A field whose value is read by `reader` into `out`.
template <class T, class F>
Field field(std::string_view name, T& out, F reader) {
  return Field{name, [&out, reader](const Value& v) -> std::optional<Error> {
                 auto r = reader(v);
                 if (!r) return std::move(r).error();
                 out = std::move(r).value();
                 return std::nullopt;
               }};
}

// Reads an enumeration by its exact wire name.
template <class E, std::size_t N>
json::Read<E> enum_from(const Value& v, const E (&arms)[N]) {
  std::vector<std::string> names;
  names.reserve(N);
  for (E a : arms) names.emplace_back(wire_name(a));
  if (!v.is_string()) return err(json::invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < N; ++i) {
    if (v.string == names[i]) return arms[i];
  }
  return err(json::unknown_variant(v.string, names, v));
}

constexpr FlagKind kFlagKinds[] = {FlagKind::Absent, FlagKind::NeedsReview, FlagKind::EyesClosed,
                                   FlagKind::ReshootRequested};
constexpr FlagState kFlagStates[] = {FlagState::Cleared, FlagState::Raised};
constexpr CoverageState kCoverageStates[] = {CoverageState::Settled, CoverageState::Owed};

json::Read<FlagKind> flag_kind_from(const Value& v) { return enum_from(v, kFlagKinds); }
json::Read<FlagState> flag_state_from(const Value& v) { return enum_from(v, kFlagStates); }
json::Read<CoverageState> coverage_state_from(const Value& v) { return enum_from(v, kCoverageStates); }

json::Read<std::string> text_from(const Value& v) { return json::as_string(v); }

template <class T>
json::Read<T> device_seq_from(const Value& v, std::string_view expecting) {
  std::string device;
  std::uint64_t seq = 0;
  if (auto e = json::read_fields(v, expecting, {json::req_string("device", device), json::req_u64("seq", seq)})) {
    return err(std::move(*e));
  }
  return T{std::move(device), seq};
}

template <class T>
Result<T, std::string> message_only(json::Read<T> r) {
  if (!r) return err(std::move(r).error().message);
  return std::move(r).value();
}

// Reads one arm's members (the tag is passed over) into `out`.
std::optional<Error> arm_fields(const Value& v, std::size_t arm, const std::vector<Field>& fields) {
  const std::string expecting = "struct variant LogEventKind::" + std::string(kKindArms[arm]);
  return json::read_fields(v, expecting, fields, json::ObjectRules{.skip = {"type"}});
}

}  // namespace

json::Read<EventId> event_id_from(const Value& v) { return device_seq_from<EventId>(v, "struct EventId with 2 elements"); }

json::Read<ProvisionalRef> provisional_ref_from(const Value& v) {
  return device_seq_from<ProvisionalRef>(v, "struct ProvisionalRef with 2 elements");
}

json::Read<SubjectRef> subject_ref_from(const Value& v) {
  auto tag = json::read_tag(v, "type", "internally tagged enum WireSubjectRef");
  if (!tag) return err(std::move(tag).error());
  const json::ObjectRules rules{.skip = {"type"}};
  if (*tag == "issued") {
    std::int64_t id = 0;
    if (auto e = json::read_fields(v, "struct variant WireSubjectRef::Issued with 1 element",
                                   {json::req_i64("subject_id", id)}, rules)) {
      return err(std::move(*e));
    }
    return SubjectRef::issued(id);
  }
  if (*tag == "provisional") {
    std::string device;
    std::uint64_t seq = 0;
    if (auto e = json::read_fields(v, "struct variant WireSubjectRef::Provisional with 2 elements",
                                   {json::req_string("device", device), json::req_u64("seq", seq)}, rules)) {
      return err(std::move(*e));
    }
    return SubjectRef::provisional(std::move(device), seq);
  }
  return err(json::unknown_variant(*tag, {"issued", "provisional"}, v));
}

json::Read<SubjectSet> subject_set_from(const Value& v) {
  auto refs = json::read_array<SubjectRef>(v, "a sequence", subject_ref_from);
  if (!refs) return err(std::move(refs).error());
  auto set = SubjectSet::from(std::move(refs).value());
  if (!set) return err(json::custom(set.error().text(), v));
  return std::move(set).value();
}

json::Read<DimensionField> dimension_field_from(const Value& v) {
  if (!v.is_string()) return err(json::invalid_type(v, "a string"));
  auto f = DimensionField::from(v.string);
  if (!f) return err(json::custom(std::move(f).error(), v));
  return std::move(f).value();
}

json::Read<LogEventKind> kind_from(const Value& v) {
  auto tag = json::read_tag(v, "type", "internally tagged enum LogEventKind");
  if (!tag) return err(std::move(tag).error());
  std::size_t arm = std::size(kKindTags);
  for (std::size_t i = 0; i < std::size(kKindTags); ++i) {
    if (*tag == kKindTags[i]) arm = i;
  }
  if (arm == std::size(kKindTags)) {
    return err(json::unknown_variant(*tag, std::vector<std::string>(std::begin(kKindTags), std::end(kKindTags)), v));
  }

  std::optional<Error> e;
  LogEventKind out;
  switch (arm) {
    case 0: {
      LogEventKind::Tap a;
      e = arm_fields(v, arm, {field("subjects", a.subjects, subject_set_from)});
      out = std::move(a);
      break;
    }
    case 1: {
      LogEventKind::GroupTap a;
      e = arm_fields(v, arm, {json::req_i64("anchor", a.anchor), field("field", a.field, dimension_field_from)});
      out = std::move(a);
      break;
    }
    case 2: {
      LogEventKind::ClockSync a;
      e = arm_fields(v, arm,
                     {json::req_i64("delta_ms", a.delta_ms), json::req_i64("wall_before_ms", a.wall_before_ms),
                      json::req_i64("wall_after_ms", a.wall_after_ms)});
      out = a;
      break;
    }
    case 3: {
      LogEventKind::Correction a;
      e = arm_fields(v, arm,
                     {field("supersedes", a.supersedes, event_id_from), field("subjects", a.subjects, subject_set_from)});
      out = std::move(a);
      break;
    }
    case 4: {
      LogEventKind::Void a;
      e = arm_fields(v, arm, {field("supersedes", a.supersedes, event_id_from)});
      out = std::move(a);
      break;
    }
    case 5: {
      LogEventKind::SubjectBound a;
      e = arm_fields(v, arm,
                     {field("provisional", a.provisional, provisional_ref_from), json::req_i64("subject_id", a.subject_id)});
      out = std::move(a);
      break;
    }
    case 6: {
      LogEventKind::SessionEnd a;
      e = arm_fields(v, arm, {json::req_u64("last_seq", a.last_seq)});
      out = a;
      break;
    }
    case 7: {
      LogEventKind::Resume a;
      e = arm_fields(v, arm, {json::req_u64("recovered_through", a.recovered_through), json::req_u32("discarded", a.discarded)});
      out = a;
      break;
    }
    case 8: {
      LogEventKind::Coverage a;
      e = arm_fields(v, arm, {field("subject", a.subject, subject_ref_from), field("state", a.state, coverage_state_from)});
      out = std::move(a);
      break;
    }
    case 9: {
      LogEventKind::SubjectFlag a;
      e = arm_fields(v, arm,
                     {field("subject", a.subject, subject_ref_from), field("flag", a.flag, flag_kind_from),
                      field("state", a.state, flag_state_from), json::opt_i64("after_ms", a.after_ms)});
      out = std::move(a);
      break;
    }
    default:
      break;
  }
  if (e) return err(std::move(*e));
  return out;
}

json::Read<LogEvent> event_from(const Value& v) {
  LogEvent ev;
  auto e = json::read_fields(v, "struct LogEvent",
                             {
                                 json::req_i64("job_id", ev.job_id),
                                 field("device_id", ev.device_id, text_from),
                                 json::req_u64("seq", ev.seq),
                                 json::req_i64("wall_ms", ev.wall_ms),
                                 json::req_i32("wall_offset_minutes", ev.wall_offset_minutes),
                                 json::req_u64("monotonic_ms", ev.monotonic_ms),
                                 field("boot_id", ev.boot_id, text_from),
                                 field("kind", ev.kind, kind_from),
                                 field("actor_id", ev.actor_id, text_from),
                             });
  if (e) return err(std::move(*e));
  return ev;
}

Result<SubjectRef, std::string> read_subject_ref(const Value& v) { return message_only(subject_ref_from(v)); }
Result<EventId, std::string> read_event_id(const Value& v) { return message_only(event_id_from(v)); }
Result<ProvisionalRef, std::string> read_provisional_ref(const Value& v) {
  return message_only(provisional_ref_from(v));
}
Result<LogEventKind, std::string> read_kind(const Value& v) { return message_only(kind_from(v)); }
Result<LogEvent, std::string> read_event(const Value& line) { return message_only(event_from(line)); }

}  // namespace pexa_core::event
