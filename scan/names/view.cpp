#include "scan/names/view.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "core/json_text.hpp"
#include "core/overloaded.hpp"
#include "core/roster/narrowing.hpp"
#include "core/text.hpp"
#include "provider/provider.hpp"

namespace pexa_scan::names {

namespace {

namespace roster = pexa_core::roster;
using pexa_core::domain::Group;
using roster::sections::SectionPair;

constexpr std::string_view kModule = "pexa_desktop_lib::subjects";
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate(std::size_t n) { return n > kMax32 ? kMax32 : static_cast<std::uint32_t>(n); }
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) { return b > kMax32 - a ? kMax32 : a + b; }

bool groupable(const std::vector<roster::GroupDimension>& dimensions, std::string_view name) {
  return std::any_of(dimensions.begin(), dimensions.end(),
                     [&](const roster::GroupDimension& d) { return d.field == name && d.is_groupable(); });
}

// The dimension sections are cut by, and the one that keeps their equal values apart.
struct Grouping {
  std::string dimension;
  std::optional<std::string> scope;
};

std::optional<Grouping> grouping_of(const std::vector<roster::GroupDimension>& dimensions,
                                    const std::optional<std::string>& asked, std::string_view scope_name) {
  if (!asked || !groupable(dimensions, *asked)) return std::nullopt;
  Grouping g{*asked, std::nullopt};
  if (scope_name != *asked && groupable(dimensions, scope_name)) g.scope = std::string(scope_name);
  return g;
}

// What the taps map and the flags map hold under one person's references.
struct Standing {
  std::uint32_t taps = 0;
  std::optional<std::int64_t> latest_ms;
  // The flag kinds found, one bit each by their order.
  std::uint32_t flags = 0;

  void add(const TapCount& count) {
    taps = add_saturating(taps, count.taps);
    latest_ms = std::max(latest_ms.value_or(count.latest_ms), count.latest_ms);
  }
  void add(const std::vector<FlagKind>& kinds) {
    for (FlagKind k : kinds) flags |= 1u << static_cast<unsigned>(k);
  }
};

constexpr FlagKind kFlagKinds[] = {FlagKind::Absent, FlagKind::NeedsReview, FlagKind::EyesClosed,
                                   FlagKind::ReshootRequested};
static_assert(static_cast<unsigned>(FlagKind::ReshootRequested) == 3, "every flag kind has its bit");

// The same order as the references' own (the maps' order), with the common case of two issued
// ids compared as numbers.
bool before(const SubjectRef& a, const SubjectRef& b) {
  if (a.is_issued() && b.is_issued())
    return std::get<SubjectRef::Issued>(a.arm).subject_id < std::get<SubjectRef::Issued>(b.arm).subject_id;
  return a < b;
}

// A person's references looked up one by one in the two maps.
Standing standing_of(const Opened& names, const Listed& person) {
  Standing standing;
  const auto count = [&](const SubjectRef& ref) {
    if (auto t = names.taps.find(ref); t != names.taps.end()) standing.add(t->second);
    if (auto f = names.flags.find(ref); f != names.flags.end()) standing.add(f->second);
  };
  // An issued subject stands under its id alone: most rows, not worth a list of one each.
  if (const auto* issued = std::get_if<Listed::Subject>(&person.arm)) count(SubjectRef::issued(issued->id));
  else
    for (const SubjectRef& ref : person.subject_refs()) count(ref);
  return standing;
}

// Every listed person's standing at once, by their place in the list, and the standing taps
// under references nobody listed answers to: the people's references put in the maps' order
// and walked beside both maps, instead of looking every person up in each map.
struct Standings {
  std::vector<Standing> people;
  std::uint32_t unnamed = 0;
};

Standings standings_of(const Opened& names) {
  Standings out;
  out.people.resize(names.listed.size());
  std::vector<std::pair<SubjectRef, std::size_t>> refs;
  refs.reserve(names.listed.size());
  for (std::size_t at = 0; at < names.listed.size(); ++at) {
    const Listed& person = names.listed[at];
    if (const auto* issued = std::get_if<Listed::Subject>(&person.arm)) refs.emplace_back(SubjectRef::issued(issued->id), at);
    else
      for (SubjectRef& ref : person.subject_refs()) refs.emplace_back(std::move(ref), at);
  }
  const auto by_ref = [](const auto& a, const auto& b) { return before(a.first, b.first); };
  if (!std::is_sorted(refs.begin(), refs.end(), by_ref)) std::stable_sort(refs.begin(), refs.end(), by_ref);
  // Calls `f(person)` for every listed person answering to `ref`, from `from` on; answers where
  // the next walk starts and whether anybody did.
  const auto answering = [&](std::size_t from, const SubjectRef& ref, auto&& f) {
    while (from < refs.size() && before(refs[from].first, ref)) ++from;
    bool any = false;
    for (std::size_t at = from; at < refs.size() && !before(ref, refs[at].first); ++at) {
      f(out.people[refs[at].second]);
      any = true;
    }
    return std::pair{from, any};
  };
  std::size_t next = 0;
  for (const auto& [ref, count] : names.taps) {
    const auto [from, any] = answering(next, ref, [&](Standing& s) { s.add(count); });
    next = from;
    if (!any) out.unnamed = add_saturating(out.unnamed, count.taps);
  }
  next = 0;
  for (const auto& [ref, kinds] : names.flags) next = answering(next, ref, [&](Standing& s) { s.add(kinds); }).first;
  return out;
}

SubjectRowDto row_of(roster::SubjectOrder order, const std::vector<std::string>& levels, const Listed& person,
                     const Standing& standing, std::optional<std::uint32_t> rank) {
  SubjectRowDto row;
  row.key = person.key();
  row.name = roster::display_name(person.given_name(), person.family_name(), order);
  // Given name first, the name drawn is the one sorted by.
  row.sort_key = order == roster::SubjectOrder::GivenName
                     ? row.name
                     : roster::display_name(person.family_name(), person.given_name(), " ");
  row.detail = roster::narrowing::group_values(person.groups(), levels);
  row.taps = standing.taps;
  row.latest_tap_at_ms = standing.latest_ms;
  for (FlagKind k : kFlagKinds)
    if (standing.flags & (1u << static_cast<unsigned>(k))) row.flags.push_back(dto::to_dto(k));
  row.rank = rank;
  return row;
}

// What the standing narrowing does to a group's card.
GroupNarrowed verdict_of(const std::vector<Group>& applied, const std::string& label, const std::string& value,
                         const SectionScope& scope) {
  GroupNarrowed verdict = GroupNarrowed::Kept;
  for (const Group& step : applied) {
    if (step.field == label) {
      if (step.value != value) return GroupNarrowed::Hidden;
    } else if (step.field == kScopeDimension) {
      switch (scope.kind) {
        case SectionScope::Kind::Job: verdict = GroupNarrowed::Other; break;
        case SectionScope::Kind::Unassigned: return GroupNarrowed::Hidden;
        case SectionScope::Kind::Named:
          if (step.value != scope.value) return GroupNarrowed::Hidden;
          break;
      }
    } else {
      verdict = GroupNarrowed::Other;
    }
  }
  return verdict;
}

using SectionPlace = std::pair<std::optional<std::string>, SectionScope>;

// The section a kept group's card is drawn first in, or none.
std::optional<SectionPlace> section_of(const Opened& names, const Grouping& grouping, const std::string& label,
                                       const std::string& value, const SectionScope& scope) {
  if (grouping.dimension == label) {
    std::optional<std::string> effective;
    if (kScopeDimension != label && groupable(names.dimensions, kScopeDimension)) effective = std::string(kScopeDimension);
    if (effective != grouping.scope) return std::nullopt;
    return SectionPlace{value, scope};
  }
  if (grouping.dimension == kScopeDimension) {
    switch (scope.kind) {
      case SectionScope::Kind::Named: return SectionPlace{scope.value, SectionScope::job()};
      case SectionScope::Kind::Unassigned: return SectionPlace{std::nullopt, SectionScope::job()};
      case SectionScope::Kind::Job: return std::nullopt;
    }
  }
  return std::nullopt;
}

const std::vector<std::pair<std::string, std::string>>& field_labels() {
  static const std::vector<std::pair<std::string, std::string>> labels = pexa_provider::GotPhoto().album_field_labels();
  return labels;
}

}  // namespace

// ---- Keys ----

std::string section_key(const std::optional<std::string>& value, const SectionScope& scope) {
  using namespace std::string_literals;
  if (!value) return "none";
  std::string key = "value\0"s + *value;
  switch (scope.kind) {
    case SectionScope::Kind::Job: break;
    case SectionScope::Kind::Named: key += "\0within\0"s + scope.value; break;
    case SectionScope::Kind::Unassigned: key += "\0unassigned"s; break;
  }
  return key;
}

std::string group_key(const std::string& field, const std::string& value, const SectionScope& scope) {
  using namespace std::string_literals;
  std::string key = "\0group\0"s + field + '\0' + value + '\0';
  switch (scope.kind) {
    case SectionScope::Kind::Job: key += "job"; break;
    case SectionScope::Kind::Named: key += "within\0"s + scope.value; break;
    case SectionScope::Kind::Unassigned: key += "unassigned"; break;
  }
  return key;
}

// ---- Lookups ----

std::vector<std::string> groupable_fields(const std::vector<roster::GroupDimension>& dimensions) {
  std::vector<std::string> levels;
  for (const auto& d : dimensions)
    if (d.is_groupable()) levels.push_back(d.field);
  return levels;
}

std::unique_ptr<HeldGroupRoster> group_roster(const Opened& names) {
  auto held = std::make_unique<HeldGroupRoster>();
  for (const auto& [field, label] : field_labels()) held->pairs.push_back(SectionPair{field, label});
  held->roster.rows = names.listed;
  held->roster.dimensions = names.dimensions;
  held->roster.pairs = held->pairs;
  held->roster.number = names.job;
  held->roster.scope_field = std::string(kScopeDimension);
  return held;
}

std::optional<SubjectRef> reference_of(const Opened& names, std::string_view key) {
  for (const Listed& person : names.listed) {
    if (person.key() != key) continue;
    if (const auto* s = std::get_if<Listed::Subject>(&person.arm)) return SubjectRef::issued(s->id);
    const auto& w = std::get<Listed::WalkUp>(person.arm);
    if (w.provisional) return SubjectRef::provisional(*w.provisional);
    return std::nullopt;
  }
  return std::nullopt;
}

std::map<SubjectRef, std::string> row_keys_by_reference(const Opened& names) {
  std::map<SubjectRef, std::string> keys;
  for (auto& [ref, key] : roster::listing::keyed_refs(names.listed)) keys[ref] = std::move(key);
  return keys;
}

// ---- The view ----

std::optional<std::string> marks_not_here(const std::optional<std::string>& device_id,
                                          const std::optional<std::int64_t>& studio, bool directory_held,
                                          const std::optional<OperatorIdentity>& me) {
  if (!device_id) return "Marks can't be made on this computer until it has a device key, which signing in again makes.";
  if (!studio)
    return "Marks can't be made on this job because its names do not say which studio it is for; download it again.";
  if (!directory_held)
    return "Marks can't be made on this computer until the studio's member list has reached it, which it asks for "
           "while connected.";
  if (!me)
    return "Marks can't be made on this computer because the studio's member list does not name the person signed "
           "in.";
  return std::nullopt;
}

SubjectsView empty_opened(std::int64_t job, const Asked& asked, SubjectsRefusal refusal) {
  SubjectsView v;
  v.job = job;
  v.query = asked.query;
  v.order = asked.order;
  for (FlagKind k : pexa_core::event::OFFERED_FLAGS) v.offered_flags.push_back(dto::to_dto(k));
  v.flags_offer.not_offered = std::string(kMarksNotHere);
  v.refusal = refusal;
  return v;
}

SubjectsView build_view(const Opened& names, const Asked& asked) {
  SubjectsView v;
  const roster::SubjectOrder order = dto::from_dto(asked.order);
  const std::vector<std::string> levels = groupable_fields(names.dimensions);
  v.arrangement = levels;

  std::vector<Group> asked_steps;
  for (const auto& g : asked.within) asked_steps.push_back(dto::from_dto(g));
  const std::vector<Group> applied = roster::narrowing::apply_narrowing(names.listed, levels, asked_steps);
  for (const Group& g : applied) v.within.push_back(dto::to_dto(g));
  v.within_label = roster::narrowing::narrowing_heading(applied);

  const roster::FilterMenu menu = roster::filter_menu(names.listed, levels);
  for (const auto& option : menu.options) {
    FilterOptionDto o;
    for (const Group& g : option.path) o.path.push_back(dto::to_dto(g));
    for (std::size_t d : option.deeper) o.deeper.push_back(saturate(d));
    // The menu's walk has already counted the people under each branch.
    o.subjects = saturate(option.rows);
    v.menu.push_back(std::move(o));
  }
  for (std::size_t r : menu.roots) v.roots.push_back(saturate(r));

  const std::optional<Grouping> grouping = grouping_of(names.dimensions, asked.group_by, kScopeDimension);

  // The people the rows are made of, for the section cut: copied only where sections are cut and
  // the rows are not simply everyone in roster order.
  std::vector<Listed> row_people;
  bool rows_are_everyone = false;
  // Everyone's card; the list's own cards, when nothing is searched, are copies of theirs.
  const Standings standings = standings_of(names);
  v.destinations.reserve(names.listed.size());
  for (std::size_t at = 0; at < names.listed.size(); ++at)
    v.destinations.push_back(row_of(order, levels, names.listed[at], standings.people[at], std::nullopt));
  const bool searched = !pexa_core::text::is_blank(asked.query);
  roster::listing::SearchHits hits;
  if (searched) hits = roster::listing::search(names.listed, order, applied, asked.query);
  if (searched && (!hits.within.empty() || !hits.elsewhere.empty())) {
    for (const auto& hit : hits.within) {
      v.rows.push_back(row_of(order, levels, hit.row, standing_of(names, hit.row), hit.rank));
      if (grouping) row_people.push_back(hit.row);
    }
    for (const auto& hit : hits.elsewhere)
      v.elsewhere.push_back(row_of(order, levels, hit.row, standing_of(names, hit.row), hit.rank));
  } else if (!searched) {
    std::vector<const Listed*> kept_people;
    for (std::size_t at = 0; at < names.listed.size(); ++at) {
      if (!roster::listing::satisfies(names.listed[at].groups(), applied)) continue;
      v.rows.push_back(v.destinations[at]);
      kept_people.push_back(&names.listed[at]);
    }
    rows_are_everyone = kept_people.size() == names.listed.size();
    if (grouping && !rows_are_everyone)
      for (const Listed* person : kept_people) row_people.push_back(*person);
  }
  v.everyone = saturate(names.listed.size());

  if (grouping) {
    v.group_by = grouping->dimension;
    v.group_scope = grouping->scope;
  }

  const auto held = group_roster(names);
  std::map<SectionPlace, std::vector<std::string>> kept;
  for (const auto& destination : held->roster.destinations()) {
    const auto& entry = destination.entry;
    const auto label = std::find_if(field_labels().begin(), field_labels().end(),
                                     [&](const auto& p) { return p.first == entry.field; });
    if (label == field_labels().end()) continue;
    GroupDestinationDto d;
    d.group.key = group_key(entry.field, entry.value, entry.scope);
    d.group.field = entry.field;
    d.group.dimension = label->second;
    d.group.value = entry.value;
    d.group.scope = SectionScopeDto{entry.scope};
    if (entry.scope.kind != SectionScope::Kind::Job) d.group.scope_field = std::string(kScopeDimension);
    d.narrowed = verdict_of(applied, label->second, entry.value, entry.scope);
    if (d.narrowed == GroupNarrowed::Kept && grouping) {
      if (auto place = section_of(names, *grouping, label->second, entry.value, entry.scope))
        kept[*place].push_back(d.group.key);
    }
    v.groups.push_back(std::move(d));
  }

  if (grouping) {
    const std::optional<std::string_view> scope =
        grouping->scope ? std::optional<std::string_view>(*grouping->scope) : std::nullopt;
    const std::span<const Listed> cut = rows_are_everyone ? std::span<const Listed>(names.listed) : row_people;
    for (const auto& section : roster::sections::cut_sections(cut, grouping->dimension, scope)) {
      SectionDto s;
      s.key = section_key(section.value, section.scope);
      s.value = section.value;
      s.scope = SectionScopeDto{section.scope};
      for (std::size_t at : section.rows) s.rows.push_back(v.rows[at].key);
      if (auto it = kept.find(SectionPlace{section.value, section.scope}); it != kept.end()) {
        s.groups = std::move(it->second);
        kept.erase(it);
      }
      v.sections.push_back(std::move(s));
    }
    for (auto& [place, keys] : kept) {
      v.sections.push_back(SectionDto{section_key(place.first, place.second), place.first,
                                      SectionScopeDto{place.second}, {}, std::move(keys)});
    }
  }

  v.journals = names.journals;
  if (names.journals.state == JournalsRead::State::Read) v.journals.unnamed = standings.unnamed;

  v.job = names.job;
  v.query = asked.query;
  v.order = asked.order;
  for (FlagKind k : pexa_core::event::OFFERED_FLAGS) v.offered_flags.push_back(dto::to_dto(k));
  v.flags_offer.not_offered = marks_not_here(names.device_id, names.studio, names.directory_held, names.me);
  v.pulled_at_ms = names.pulled_at_ms;
  return v;
}

// ---- Records ----

TypeRef JournalsRead::describe(TypeCollection& types) {
  return describe_named(types, kModule, "JournalsRead", "What the journals beside the roster came to.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "state";
                          t.variants.emplace_back("nothing-here",
                                                  "No colleague's journal with anything in it is on this machine.");
                          t.variants.emplace_back(
                              "read", "The journals were read.",
                              std::vector<FieldDesc>{pexa_core::wire::field<std::uint32_t>(
                                  types, "unnamed", "Standing taps naming somebody the list draws no row for.")});
                          t.variants.emplace_back("could-not-be-read", "A journal would not read.");
                        });
}

TypeRef Asked::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Asked", "The names screen's question.", [&](NamedType& t) {
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "query", "What was typed into the search field."));
    t.fields.push_back(pexa_core::wire::field<std::vector<dto::GroupDto>>(types, "within", "The narrowing, broadest level first."));
    t.fields.push_back(pexa_core::wire::field<dto::SubjectOrderDto>(types, "order", "Which half of a name leads."));
    t.fields.push_back(pexa_core::wire::field<std::optional<std::string>>(types, "groupBy", "The dimension to cut sections by."));
  });
}

json::Read<Asked> Asked::read(const json::Value& v) {
  Asked a;
  if (auto e = json::read_fields(v, "struct Asked",
                                 {json::req_string("query", a.query),
                                  json::bind_required("within", a.within, Wire<std::vector<dto::GroupDto>>::read),
                                  json::bind_required("order", a.order, Wire<dto::SubjectOrderDto>::read),
                                  json::opt_string("groupBy", a.group_by)}))
    return pexa_core::err(std::move(*e));
  return a;
}

TypeRef SubjectRowDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SubjectRowDto", "One person as a card draws them.", [&](NamedType& t) {
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "key", "The row key: opaque, compared byte by byte."));
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "name", "The name to draw, in the view's order."));
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "sortKey", "What to compare when sorting."));
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "detail", "The person's values on the levels, joined with \" · \"."));
    t.fields.push_back(pexa_core::wire::field<std::uint32_t>(types, "taps", "Standing taps naming this person."));
    t.fields.push_back(pexa_core::wire::field<std::optional<std::int64_t>>(types, "latestTapAtMs", "The latest of them; display only."));
    t.fields.push_back(pexa_core::wire::field<std::vector<dto::FlagKindDto>>(types, "flags", "The flags that stand, by kind."));
    t.fields.push_back(pexa_core::wire::field<std::optional<std::uint32_t>>(types, "rank", "How well the row answers the query; 0 best."));
  });
}

TypeRef FilterOptionDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "FilterOptionDto", "One branch of the narrowing menu.", [&](NamedType& t) {
    t.fields.push_back(pexa_core::wire::field<std::vector<dto::GroupDto>>(types, "path", "The steps selecting it, broadest first."));
    t.fields.push_back(pexa_core::wire::field<std::vector<std::uint32_t>>(types, "deeper", "The branches one level below, as indices."));
    t.fields.push_back(pexa_core::wire::field<std::uint32_t>(types, "subjects", "How many people it selects."));
  });
}

TypeRef SectionScopeDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SectionScopeDto", "The scope a value is held within.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "kind";
    t.variants.emplace_back("job", "No scope applies.");
    t.variants.emplace_back("named", "Within this value of the scope dimension.",
                            std::vector<FieldDesc>{pexa_core::wire::field<std::string>(types, "value", "The scope's value.")});
    t.variants.emplace_back("unassigned", "Within nobody's value of the scope dimension.");
  });
}

json::Ordered SectionScopeDto::write(const SectionScopeDto& s) {
  json::Ordered j = json::Ordered::object();
  switch (s.scope.kind) {
    case SectionScope::Kind::Job: j["kind"] = "job"; break;
    case SectionScope::Kind::Named:
      j["kind"] = "named";
      j["value"] = s.scope.value;
      break;
    case SectionScope::Kind::Unassigned: j["kind"] = "unassigned"; break;
  }
  return j;
}

TypeRef SectionDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SectionDto", "One section of the rows.", [&](NamedType& t) {
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "key", "The section's identity beside the view's groupBy."));
    t.fields.push_back(pexa_core::wire::field<std::optional<std::string>>(types, "value", "The value; null for those holding none."));
    t.fields.push_back(pexa_core::wire::field<SectionScopeDto>(types, "scope", "The scope the value is held within."));
    t.fields.push_back(pexa_core::wire::field<std::vector<std::string>>(types, "rows", "The members' row keys."));
    t.fields.push_back(pexa_core::wire::field<std::vector<std::string>>(types, "groups", "The group keys drawn first in it."));
  });
}

TypeRef GroupReadingDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "GroupReadingDto", "A group as a photo filed under it reads.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Tagged;
                          t.tag = "reading";
                          t.variants.emplace_back(
                              "resolved", "The group on the names held now.",
                              std::vector<FieldDesc>{
                                  pexa_core::wire::field<std::string>(types, "key", "The group key."),
                                  pexa_core::wire::field<std::string>(types, "field", "The dimension's identifier."),
                                  pexa_core::wire::field<std::string>(types, "dimension", "The dimension's label."),
                                  pexa_core::wire::field<std::string>(types, "value", "The value."),
                                  pexa_core::wire::field<SectionScopeDto>(types, "scope", "The scope."),
                                  pexa_core::wire::field<std::optional<std::string>>(types, "scopeField", "The scope dimension.")});
                        });
}

TypeRef GroupDestinationDto::describe(TypeCollection& types) {
  return describe_named(types, kModule, "GroupDestinationDto", "One group a photo may be filed under.",
                        [&](NamedType& t) {
                          t.fields.push_back(pexa_core::wire::field<GroupReadingDto>(types, "group", "The group."));
                          t.fields.push_back(pexa_core::wire::field<GroupNarrowed>(types, "narrowed", "What the narrowing does to it."));
                        });
}

TypeRef describe_why(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::flag", "WhyNoMark", "Why no mark can be made here.", [&](NamedType& d) {
    d.fields.push_back(pexa_core::wire::field<std::string>(types, "why", "One sentence for the reader."));
  });
}

json::Ordered write_why(const std::string& why) {
  json::Ordered j = json::Ordered::object();
  j["why"] = why;
  return j;
}

TypeRef FlagsOffer::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::flag", "FlagsOffer", "Whether marks can be made here.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "offer";
                          t.content = "detail";
                          t.variants.emplace_back("offered", "Marks can be raised and cleared here.");
                          VariantDesc no("not-offered", "They cannot; `why` says so in one sentence.");
                          no.content = std::make_unique<TypeRef>(describe_why(types));
                          t.variants.push_back(std::move(no));
                        });
}

TypeRef SubjectsView::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SubjectsView", "The names screen's whole answer.", [&](NamedType& t) {
    t.fields.push_back(pexa_core::wire::field<dto::JobKey>(types, "job"));
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "query"));
    t.fields.push_back(pexa_core::wire::field<std::vector<dto::GroupDto>>(types, "within"));
    t.fields.push_back(pexa_core::wire::field<std::string>(types, "withinLabel"));
    t.fields.push_back(pexa_core::wire::field<dto::SubjectOrderDto>(types, "order"));
    t.fields.push_back(pexa_core::wire::field<std::vector<std::string>>(types, "arrangement"));
    t.fields.push_back(pexa_core::wire::field<std::vector<dto::FlagKindDto>>(types, "offeredFlags"));
    t.fields.push_back(pexa_core::wire::field<FlagsOffer>(types, "flagsOffer"));
    t.fields.push_back(pexa_core::wire::field<std::vector<FilterOptionDto>>(types, "menu"));
    t.fields.push_back(pexa_core::wire::field<std::vector<std::uint32_t>>(types, "roots"));
    t.fields.push_back(pexa_core::wire::field<std::vector<SubjectRowDto>>(types, "rows"));
    t.fields.push_back(pexa_core::wire::field<std::optional<std::string>>(types, "groupBy"));
    t.fields.push_back(pexa_core::wire::field<std::optional<std::string>>(types, "groupScope"));
    t.fields.push_back(pexa_core::wire::field<std::vector<GroupDestinationDto>>(types, "groups"));
    t.fields.push_back(pexa_core::wire::field<std::vector<SectionDto>>(types, "sections"));
    t.fields.push_back(pexa_core::wire::field<std::vector<SubjectRowDto>>(types, "elsewhere"));
    t.fields.push_back(pexa_core::wire::field<std::vector<SubjectRowDto>>(types, "destinations"));
    t.fields.push_back(pexa_core::wire::field<std::uint32_t>(types, "everyone"));
    t.fields.push_back(pexa_core::wire::field<std::int64_t>(types, "pulledAtMs"));
    t.fields.push_back(pexa_core::wire::field<JournalsRead>(types, "journals"));
    t.fields.push_back(pexa_core::wire::field<std::optional<SubjectsRefusal>>(types, "refusal"));
  });
}

namespace {

namespace text = pexa_core::json_text;

// The view's records written as text.
struct Records {
  template <class E>
    requires std::is_enum_v<E>
  void operator()(std::string& out, E e) const {
    out += '"';
    out += Wire<E>::tag(e);
    out += '"';
  }
  void operator()(std::string& out, const dto::GroupDto& g) const {
    text::object(out, *this, "field", g.field, "value", g.value);
  }
  void operator()(std::string& out, const FilterOptionDto& o) const {
    text::object(out, *this, "path", o.path, "deeper", o.deeper, "subjects", o.subjects);
  }
  void operator()(std::string& out, const SubjectRowDto& r) const {
    text::object(out, *this, "key", r.key, "name", r.name, "sortKey", r.sort_key, "detail", r.detail, "taps", r.taps,
                 "latestTapAtMs", r.latest_tap_at_ms, "flags", r.flags, "rank", r.rank);
  }
  void operator()(std::string& out, const SectionScopeDto& s) const {
    switch (s.scope.kind) {
      case SectionScope::Kind::Job: out += R"({"kind":"job"})"; break;
      case SectionScope::Kind::Named:
        text::open_tagged(out, "kind", "named");
        text::members(out, *this, "value", s.scope.value);
        out += '}';
        break;
      case SectionScope::Kind::Unassigned: out += R"({"kind":"unassigned"})"; break;
    }
  }
  void operator()(std::string& out, const SectionDto& s) const {
    text::object(out, *this, "key", s.key, "value", s.value, "scope", s.scope, "rows", s.rows, "groups", s.groups);
  }
  void operator()(std::string& out, const GroupReadingDto& g) const {
    text::open_tagged(out, "reading", "resolved");
    text::members(out, *this, "key", g.key, "field", g.field, "dimension", g.dimension, "value", g.value, "scope",
                  g.scope, "scopeField", g.scope_field);
    out += '}';
  }
  void operator()(std::string& out, const GroupDestinationDto& g) const {
    text::object(out, *this, "group", g.group, "narrowed", g.narrowed);
  }
  void operator()(std::string& out, const FlagsOffer& o) const {
    if (!o.not_offered) {
      out += R"({"offer":"offered"})";
      return;
    }
    text::open_tagged(out, "offer", "not-offered");
    text::key(out, "detail");
    text::object(out, *this, "why", *o.not_offered);
    out += '}';
  }
  void operator()(std::string& out, const JournalsRead& j) const {
    switch (j.state) {
      case JournalsRead::State::NothingHere: out += R"({"state":"nothing-here"})"; break;
      case JournalsRead::State::Read:
        text::open_tagged(out, "state", "read");
        text::members(out, *this, "unnamed", j.unnamed);
        out += '}';
        break;
      case JournalsRead::State::CouldNotBeRead: out += R"({"state":"could-not-be-read"})"; break;
    }
  }
};

// About what a person's card takes as text, and a section's mention of them.
constexpr std::size_t kRowBytes = 192;
constexpr std::size_t kMemberBytes = 24;

}  // namespace

void SubjectsView::write_text(std::string& out, const SubjectsView& v) {
  std::size_t members = 0;
  for (const auto& s : v.sections) members += s.rows.size();
  out.reserve(out.size() + 4'096 + (v.rows.size() + v.elsewhere.size() + v.destinations.size()) * kRowBytes +
              members * kMemberBytes);
  text::object(out, Records{}, "job", v.job, "query", v.query, "within", v.within, "withinLabel", v.within_label,
               "order", v.order, "arrangement", v.arrangement, "offeredFlags", v.offered_flags, "flagsOffer",
               v.flags_offer, "menu", v.menu, "roots", v.roots, "rows", v.rows, "groupBy", v.group_by, "groupScope",
               v.group_scope, "groups", v.groups, "sections", v.sections, "elsewhere", v.elsewhere, "destinations",
               v.destinations, "everyone", v.everyone, "pulledAtMs", v.pulled_at_ms, "journals", v.journals,
               "refusal", v.refusal);
}

// ---- A person's log ----

std::vector<dto::SubjectEntryDto> timeline_of(const Opened& names, std::string_view subject, dto::SubjectOrderDto order,
                                              std::int64_t now_ms) {
  std::vector<dto::SubjectEntryDto> out;
  if (!names.log) return out;
  const auto person = std::find_if(names.listed.begin(), names.listed.end(),
                                   [&](const Listed& l) { return l.key() == subject; });
  if (person == names.listed.end()) return out;
  const std::vector<SubjectRef> refs = person->subject_refs();
  std::optional<std::string_view> device;
  if (names.device_id) device = *names.device_id;
  const auto entries = pexa_core::event::subject_timeline(names.log->timeline, refs, device);
  dto::TimelineContext context;
  context.rows = names.listed;
  context.order = order;
  context.me = names.me;
  if (names.members) {
    context.members = &names.members->members;
    context.valid_until_ms = names.members->valid_until_ms;
  }
  context.now_ms = now_ms;
  return dto::to_dto(entries, context);
}

}  // namespace pexa_scan::names
