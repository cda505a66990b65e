#include "store/scan/decisions.hpp"

#include "core/overloaded.hpp"

namespace pexa_store::scan {

namespace json = pexa_core::json;
using pexa_core::Overloaded;

namespace {

json::Ordered group_json(const GroupAnchor& g) {
  json::Ordered o = json::Ordered::object();
  o["type"] = "group";
  o["anchor"] = g.anchor;
  o["field"] = g.field.text();
  return o;
}

// A person: the tagged object, or an array of the type's name and then its fields.
json::Read<SubjectRef> person_from(const json::Value& v) {
  if (!v.is_array()) return pexa_core::event::subject_ref_from(v);
  if (v.items.empty()) return pexa_core::err(json::Error{"invalid length 0, expected internally tagged enum WireSubjectRef", v.end});
  auto type = json::as_string(v.items[0]);
  if (!type) return pexa_core::err(std::move(type).error());
  json::Value rest;
  rest.kind = json::Value::Kind::Array;
  rest.items.assign(v.items.begin() + 1, v.items.end());
  rest.end = v.end;
  if (*type == "issued") {
    std::int64_t id = 0;
    if (auto e = json::read_record(rest, "struct variant WireSubjectRef::Issued", {json::req_i64("subject_id", id)})) {
      return pexa_core::err(std::move(*e));
    }
    return SubjectRef::issued(id);
  }
  if (*type == "provisional") {
    std::string device;
    std::uint64_t seq = 0;
    if (auto e = json::read_record(rest, "struct variant WireSubjectRef::Provisional",
                                   {json::req_string("device", device), json::req_u64("seq", seq)})) {
      return pexa_core::err(std::move(*e));
    }
    return SubjectRef::provisional(std::move(device), seq);
  }
  return pexa_core::err(json::unknown_variant(*type, {"issued", "provisional"}, v.items[0]));
}

// A group anchor, object or two-element array; "type" and other keys are not looked at.
json::Read<GroupAnchor> group_from(const json::Value& v) {
  GroupAnchor g;
  if (auto e = json::read_record(v, "struct WireGroup",
                                 {json::req_i64("anchor", g.anchor),
                                  json::bind_required("field", g.field, pexa_core::event::dimension_field_from)})) {
    return pexa_core::err(std::move(*e));
  }
  return g;
}

json::Read<Decision::To> to_from(const json::Value& v) {
  if (v.is_null()) return Decision::To{};
  if (auto person = person_from(v)) return Decision::To{std::move(person).value()};
  if (auto group = group_from(v)) return Decision::To{std::move(group).value()};
  return pexa_core::err(json::custom(std::string(kNoSuchMovedTo), v));
}

}  // namespace

bool Decision::decides() const {
  if (mark == Mark::Confirmed) return true;
  if (const auto* person = std::get_if<SubjectRef>(&to)) {
    return !(from.size() == 1 && from[0] == *person && !from_group);
  }
  if (const auto* group = std::get_if<GroupAnchor>(&to)) {
    return !(from.empty() && from_group && *from_group == *group);
  }
  return true;
}

std::string decision_line(const Decision& d) {
  json::Ordered o = json::Ordered::object();
  o["photo"] = d.photo;
  o["to"] = std::visit(Overloaded{
                           [](const std::monostate&) { return json::Ordered(nullptr); },
                           [](const SubjectRef& r) { return pexa_core::event::write_subject_ref(r); },
                           [](const GroupAnchor& g) { return group_json(g); },
                       },
                       d.to);
  json::Ordered from = json::Ordered::array();
  for (const auto& r : d.from) from.push_back(pexa_core::event::write_subject_ref(r));
  o["from"] = std::move(from);
  if (d.from_group) o["from_group"] = group_json(*d.from_group);
  o["at_ms"] = d.at_ms;
  if (d.mark == Decision::Mark::Confirmed) o["confirmed"] = true;
  if (d.mark == Decision::Mark::Withdrawn) o["withdrawn"] = true;
  std::string text = json::compact(o);
  text.push_back('\n');
  return text;
}

json::Read<Decision> decision_from(const json::Value& v) {
  if (!v.is_object()) return pexa_core::err(json::invalid_type(v, "struct Decision"));
  Decision d;
  json::Field to{"to",
                 [&d](const json::Value& m) -> std::optional<json::Error> {
                   auto r = to_from(m);
                   if (!r) return std::move(r).error();
                   d.to = std::move(r).value();
                   return std::nullopt;
                 },
                 false};
  json::Field from{"from", [&d](const json::Value& m) -> std::optional<json::Error> {
                     auto r = json::read_array<SubjectRef>(m, "a sequence", person_from);
                     if (!r) return std::move(r).error();
                     d.from = std::move(r).value();
                     return std::nullopt;
                   }};
  if (auto e = json::read_fields(v, "struct Decision",
                                 {json::req_string("photo", d.photo), to, from,
                                  json::bind_optional("from_group", d.from_group, group_from),
                                  json::req_i64("at_ms", d.at_ms)})) {
    return pexa_core::err(std::move(*e));
  }
  // The marks are looked at once the line's own members have read.
  std::optional<bool> confirmed;
  std::optional<bool> withdrawn;
  for (const auto& [name, member] : v.members) {
    std::optional<bool>* mark = name == "confirmed" ? &confirmed : name == "withdrawn" ? &withdrawn : nullptr;
    if (!mark) continue;
    if (*mark) return pexa_core::err(json::duplicate_field(name, member));
    auto b = json::as_bool(member);
    if (!b) return pexa_core::err(std::move(b).error());
    *mark = *b;
  }
  if (confirmed.value_or(false) && withdrawn.value_or(false)) {
    return pexa_core::err(json::custom(std::string(kBothMarks), v));
  }
  d.mark = confirmed.value_or(false)   ? Decision::Mark::Confirmed
           : withdrawn.value_or(false) ? Decision::Mark::Withdrawn
                                       : Decision::Mark::None;
  return d;
}
pexa_platform::IoStatus append_decisions(const std::filesystem::path& scan_dir, const std::vector<Decision>& lines) {
  if (lines.empty()) return pexa_platform::io_ok();
  std::string text;
  for (const auto& line : lines) text += decision_line(line);
  return append_journal(scan_dir, kDecisionsFile, text);
}

pexa_platform::IoStatus append_decision(const std::filesystem::path& scan_dir, const Decision& line) {
  return append_journal(scan_dir, kDecisionsFile, decision_line(line));
}

JournalRead<Decision> read_decisions(const std::filesystem::path& scan_dir) {
  return read_journal<Decision>(scan_dir, kDecisionsFile, decision_from);
}

std::map<std::string, Decision> standing_decisions(const std::vector<Decision>& lines) {
  std::map<std::string, const Decision*> last;
  for (const auto& line : lines) last[line.photo] = &line;
  std::map<std::string, Decision> out;
  for (const auto& [photo, line] : last) {
    if (line->decides()) out.emplace_hint(out.end(), photo, *line);
  }
  return out;
}

}  // namespace pexa_store::scan
