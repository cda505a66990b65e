#include "store/caches/roster_cache.hpp"

#include <array>

#include "core/json_list.hpp"
#include "core/overloaded.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
namespace issue = pexa_core::roster::issue;
using pexa_core::err;
using pexa_core::Overloaded;

namespace {

constexpr envelope::Words kWords{"roster cache", kRosterCacheFormat, "3", "roster"};

// ---- reading records: an object by member name, or an array of the values in written order ----

json::Error wrong_length(const json::Value& v, std::string_view expecting, std::size_t wanted) {
  return json::custom("invalid length " + std::to_string(v.items.size()) + ", expected " + std::string(expecting) +
                          " with " + std::to_string(wanted) + " elements",
                      v);
}

json::Field opt_line(std::optional<std::uint64_t>& out) { return json::opt_u64("line", out); }

json::Read<WireGroup> read_group(const json::Value& v) {
  WireGroup g;
  if (auto e = json::read_record(v, "struct WireGroup", {json::req_string("field", g.field), json::req_string("value", g.value)})) {
    return err(std::move(*e));
  }
  return g;
}

json::Read<std::string> read_text(const json::Value& v) { return json::as_string(v); }

json::Read<WireSubject> read_subject(const json::Value& v) {
  WireSubject s;
  if (auto e = json::read_record(v, "struct WireSubject",
                           {json::req_i64("id", s.id), json::req_string("given_name", s.given_name),
                            json::req_string("family_name", s.family_name), json::bind_list("groups", s.groups, read_group)})) {
    return err(std::move(*e));
  }
  return s;
}

json::Read<WireDimension> read_dimension(const json::Value& v) {
  WireDimension d;
  if (auto e = json::read_record(v, "struct WireDimension",
                           {json::req_string("field", d.field), json::opt_u64("column", d.column),
                            json::bind_list("values", d.values, read_text)})) {
    return err(std::move(*e));
  }
  return d;
}

json::Read<WireCapabilities> read_capabilities(const json::Value& v) {
  WireCapabilities c;
  // "edit_subject" may be left out (false), never null.
  json::Field edit{"edit_subject", [&c](const json::Value& m) -> std::optional<json::Error> {
                     if (m.is_null()) {
                       c.edit_subject = false;
                       return std::nullopt;
                     }
                     auto b = json::as_bool(m);
                     if (!b) return std::move(b).error();
                     c.edit_subject = *b;
                     return std::nullopt;
                   },
                   false};
  if (v.is_object()) {
    if (const json::Value* given = v.find("edit_subject"); given && given->is_null()) {
      return err(json::invalid_type(*given, "a boolean"));
    }
  } else if (v.is_array() && v.items.size() == 8 && v.items[5].is_null()) {
    return err(json::invalid_type(v.items[5], "a boolean"));
  }
  if (auto e = json::read_record(v, "struct WireCapabilities",
                           {json::req_bool("pull_roster", c.pull_roster),
                            json::req_bool("requires_column_mapping", c.requires_column_mapping),
                            json::req_bool("list_jobs", c.list_jobs), json::req_bool("create_subject", c.create_subject),
                            json::req_bool("creation_makes_findable", c.creation_makes_findable), edit,
                            json::req_bool("attest_actor", c.attest_actor),
                            json::opt_u32("max_subjects_per_image", c.max_subjects_per_image)})) {
    return err(std::move(*e));
  }
  return c;
}

constexpr std::array<std::string_view, 7> kIssueNames = {
    "short_row",           "extra_cells",   "unusable_subject_id", "repeated_subject_id", "subject_without_name",
    "dimension_without_values", "cell_holds_line_break"};
static_assert(kIssueNames.size() == std::variant_size_v<WireIssue>);

// The arm named by index `arm`, its fields read by `read` (object members or array elements).
template <class Read>
json::Read<WireIssue> build_issue(std::size_t arm, Read&& read) {
  switch (arm) {
    case 0: {
      issue::ShortRow a;
      auto r = read(std::vector<json::Field>{json::req_u64("line", a.line), json::req_u64("found", a.found),
                                             json::req_u64("expected", a.expected)});
      if (r) return err(std::move(*r));
      return WireIssue{a};
    }
    case 1: {
      issue::ExtraCells a;
      auto r = read(std::vector<json::Field>{json::req_u64("line", a.line), json::req_u64("found", a.found),
                                             json::req_u64("expected", a.expected)});
      if (r) return err(std::move(*r));
      return WireIssue{a};
    }
    case 2: {
      issue::UnusableSubjectId a;
      auto r = read(std::vector<json::Field>{opt_line(a.line)});
      if (r) return err(std::move(*r));
      return WireIssue{a};
    }
    case 3: {
      issue::RepeatedSubjectId a;
      auto r = read(std::vector<json::Field>{opt_line(a.line), json::req_i64("id", a.id)});
      if (r) return err(std::move(*r));
      return WireIssue{a};
    }
    case 4: {
      issue::SubjectWithoutName a;
      auto r = read(std::vector<json::Field>{opt_line(a.line), json::req_i64("id", a.id)});
      if (r) return err(std::move(*r));
      return WireIssue{a};
    }
    case 5: {
      issue::DimensionWithoutValues a;
      auto r = read(std::vector<json::Field>{json::req_string("field", a.field)});
      if (r) return err(std::move(*r));
      return WireIssue{std::move(a)};
    }
    default: {
      issue::CellHoldsLineBreak a;
      auto r = read(std::vector<json::Field>{json::req_u64("line", a.line)});
      if (r) return err(std::move(*r));
      return WireIssue{a};
    }
  }
}

json::Read<std::size_t> issue_arm(const json::Value& name) {
  if (!name.is_string()) return err(json::invalid_type(name, "a string"));
  for (std::size_t i = 0; i < kIssueNames.size(); ++i) {
    if (kIssueNames[i] == name.string) return i;
  }
  return err(json::unknown_variant(name.string,
                                   {kIssueNames[0], kIssueNames[1], kIssueNames[2], kIssueNames[3], kIssueNames[4],
                                    kIssueNames[5], kIssueNames[6]},
                                   name));
}

json::Read<WireIssue> read_issue(const json::Value& v) {
  if (v.is_array()) {
    if (v.items.empty()) return err(wrong_length(v, "enum WireIssue", 1));
    auto arm = issue_arm(v.items[0]);
    if (!arm) return err(std::move(arm).error());
    return build_issue(*arm, [&](const std::vector<json::Field>& fields) -> std::optional<json::Error> {
      if (v.items.size() != fields.size() + 1) return wrong_length(v, "an issue", fields.size() + 1);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (auto e = fields[i].read(v.items[i + 1])) return e;
      }
      return std::nullopt;
    });
  }
  if (!v.is_object()) return err(json::invalid_type(v, "enum WireIssue"));
  // The tag may stand anywhere; a bad or repeated tag refuses as soon as it is met.
  std::optional<std::size_t> arm;
  for (const auto& [name, member] : v.members) {
    if (name != "issue") continue;
    if (arm) return err(json::duplicate_field("issue", member));
    auto found = issue_arm(member);
    if (!found) return err(std::move(found).error());
    arm = *found;
  }
  if (!arm) return err(json::missing_field("issue", v));
  return build_issue(*arm, [&](const std::vector<json::Field>& fields) {
    return json::read_fields(v, "an issue", fields, json::ObjectRules{.skip = {"issue"}});
  });
}

// ---- writing ----

json::Ordered opt(const std::optional<std::uint64_t>& n) { return n ? json::Ordered(*n) : json::Ordered(nullptr); }

json::Ordered write_issue(const WireIssue& i) {
  json::Ordered o;
  o["issue"] = pexa_core::roster::issue_tag(i);
  std::visit(Overloaded{
                 [&](const issue::ShortRow& a) {
                   o["line"] = a.line;
                   o["found"] = a.found;
                   o["expected"] = a.expected;
                 },
                 [&](const issue::ExtraCells& a) {
                   o["line"] = a.line;
                   o["found"] = a.found;
                   o["expected"] = a.expected;
                 },
                 [&](const issue::UnusableSubjectId& a) { o["line"] = opt(a.line); },
                 [&](const issue::RepeatedSubjectId& a) {
                   o["line"] = opt(a.line);
                   o["id"] = a.id;
                 },
                 [&](const issue::SubjectWithoutName& a) {
                   o["line"] = opt(a.line);
                   o["id"] = a.id;
                 },
                 [&](const issue::DimensionWithoutValues& a) { o["field"] = a.field; },
                 [&](const issue::CellHoldsLineBreak& a) { o["line"] = a.line; },
             },
             i);
  return o;
}

// The version-3 preamble (unknown members refused) or another version's (skipped).
json::Read<RosterPreamble> read_preamble(const json::Value& v, bool deny_unknown) {
  RosterPreamble p;
  if (auto e = json::read_fields(v, "struct Preamble",
                                 {json::req_string("format", p.format), json::req_u32("version", p.version),
                                  json::req_string("account", p.account), json::req_i64("job", p.job),
                                  json::opt_i64("studio", p.studio), json::req_u32("subjects", p.subjects),
                                  json::req_i64("pulled_at_ms", p.pulled_at_ms), json::req_string("nonce", p.nonce)},
                                 json::ObjectRules{.deny_unknown = deny_unknown})) {
    return err(std::move(*e));
  }
  return p;
}

}  // namespace

WireRoster wire_roster_of(const pexa_core::roster::Roster& roster) {
  return WireRoster{roster.subjects, roster.dimensions, roster.capabilities, roster.issues};
}

json::Ordered write_wire_roster(const WireRoster& body) {
  json::Ordered subjects = json::Ordered::array();
  for (const WireSubject& s : body.subjects) {
    json::Ordered groups = json::Ordered::array();
    for (const WireGroup& g : s.groups) {
      json::Ordered o;
      o["field"] = g.field;
      o["value"] = g.value;
      groups.push_back(std::move(o));
    }
    json::Ordered o;
    o["id"] = s.id;
    o["given_name"] = s.given_name;
    o["family_name"] = s.family_name;
    o["groups"] = std::move(groups);
    subjects.push_back(std::move(o));
  }
  json::Ordered dimensions = json::Ordered::array();
  for (const WireDimension& d : body.dimensions) {
    json::Ordered o;
    o["field"] = d.field;
    o["column"] = opt(d.column);
    o["values"] = d.values;
    dimensions.push_back(std::move(o));
  }
  const WireCapabilities& c = body.capabilities;
  json::Ordered caps;
  caps["pull_roster"] = c.pull_roster;
  caps["requires_column_mapping"] = c.requires_column_mapping;
  caps["list_jobs"] = c.list_jobs;
  caps["create_subject"] = c.create_subject;
  caps["creation_makes_findable"] = c.creation_makes_findable;
  if (c.edit_subject) caps["edit_subject"] = true;
  caps["attest_actor"] = c.attest_actor;
  caps["max_subjects_per_image"] =
      c.max_subjects_per_image ? json::Ordered(*c.max_subjects_per_image) : json::Ordered(nullptr);
  json::Ordered issues = json::Ordered::array();
  for (const WireIssue& i : body.issues) issues.push_back(write_issue(i));

  json::Ordered out;
  out["subjects"] = std::move(subjects);
  out["dimensions"] = std::move(dimensions);
  out["capabilities"] = std::move(caps);
  out["issues"] = std::move(issues);
  return out;
}

json::Read<WireRoster> read_wire_roster(const json::Value& v) {
  WireRoster r;
  json::Field caps{"capabilities", [&r](const json::Value& m) -> std::optional<json::Error> {
                     auto c = read_capabilities(m);
                     if (!c) return std::move(c).error();
                     r.capabilities = *c;
                     return std::nullopt;
                   }};
  if (auto e = json::read_record(v, "struct WireRoster",
                           {json::bind_list("subjects", r.subjects, read_subject),
                            json::bind_list("dimensions", r.dimensions, read_dimension), caps,
                            json::bind_list("issues", r.issues, read_issue)})) {
    return err(std::move(*e));
  }
  return r;
}

std::string RosterOpenFault::sentence() const { return envelope::sentence(arm, kWords); }

pexa_core::Result<std::string, SealFault> seal_roster_cache(const RosterKey& key, const Nonce& nonce,
                                                            const CachedRoster& record) {
  json::Ordered preamble;
  preamble["format"] = kRosterCacheFormat;
  preamble["version"] = kRosterCacheVersion;
  preamble["account"] = record.account;
  preamble["job"] = record.job;
  preamble["studio"] = record.studio ? json::Ordered(*record.studio) : json::Ordered(nullptr);
  preamble["subjects"] = record.roster.digest().subjects;
  preamble["pulled_at_ms"] = record.pulled_at_ms;
  return envelope::seal(key, nonce, std::move(preamble), write_wire_roster(wire_roster_of(record.roster)));
}

pexa_core::Result<CachedRoster, RosterOpenFault> open_roster_cache(const RosterKey& key, std::string_view account,
                                                                   std::int64_t job, std::string_view document) {
  RosterPreamble preamble;
  WireRoster body;
  envelope::Kind kind;
  kind.format = kRosterCacheFormat;
  kind.reads_version = [](std::uint32_t v) { return v == kRosterCacheVersion; };
  kind.empty_body_is_no_preamble = false;
  kind.preamble = [&preamble](const json::Value& v, std::uint32_t) -> json::Read<envelope::PreambleIds> {
    auto p = read_preamble(v, true);
    if (!p) return err(std::move(p).error());
    preamble = std::move(*p);
    return envelope::PreambleIds{preamble.account, preamble.job, preamble.nonce};
  };
  kind.body = [&body](const json::Value& v) -> std::optional<json::Error> {
    auto r = read_wire_roster(v);
    if (!r) return std::move(r).error();
    body = std::move(*r);
    return std::nullopt;
  };
  auto opened = envelope::open(key, account, job, document, kind);
  if (!opened) return err(RosterOpenFault{opened.error()});
  CachedRoster out;
  out.account = std::string(account);
  out.job = job;
  out.studio = preamble.studio;
  out.pulled_at_ms = preamble.pulled_at_ms;
  out.roster.subjects = std::move(body.subjects);
  out.roster.dimensions = std::move(body.dimensions);
  out.roster.issues = std::move(body.issues);
  out.roster.capabilities = body.capabilities;
  return out;
}

std::optional<RosterPreamble> read_roster_preamble(std::string_view document) {
  const std::size_t lf = document.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  const std::string_view line = document.substr(0, lf);
  auto probed = envelope::probe(line);
  if (!probed || probed->format != kRosterCacheFormat) return std::nullopt;
  auto value = json::parse(line);
  if (!value) return std::nullopt;
  auto p = read_preamble(*value, probed->version == kRosterCacheVersion);
  if (!p) return std::nullopt;
  return std::move(*p);
}

}  // namespace pexa_store
