// A group photo's anchor read against the open names: the group it names now, with the dimension
// the page labels it by and the scope that keeps equal classes of two schools apart, or why it
// names none.
#include "scan/names/group_reading.hpp"

#include <gtest/gtest.h>

namespace pexa_scan::names {
namespace {

using assign::GroupAnchor;
using assign::GroupReadingDto;
using assign::GroupUnresolvedDto;
using pexa_core::domain::Group;
using pexa_core::roster::GroupDimension;
using SectionScope = pexa_core::roster::sections::SectionScope;

Listed person(std::int64_t id, std::vector<Group> groups) {
  return Listed(pexa_core::roster::Subject{id, "Given" + std::to_string(id), "Family", std::move(groups)});
}

// Two schools each with a class 4A, a pupil of no class, a teacher, and a walk-up the platform
// has made subject 8; `one_school` leaves the second school out.
Opened open_names(bool one_school) {
  Opened o;
  o.job = 7;
  o.listed = {person(1, {{"Institution", "South"}, {"Group", "4A"}, {"Teacher", "Ms X"}}),
              person(2, {{"Institution", "North"}, {"Group", "4A"}}),
              person(3, {{"Institution", "North"}})};
  Listed::WalkUp w;
  w.token = "w1";
  w.given_name = "Wal";
  w.groups = {{"Institution", "South"}, {"Group", "5B"}};
  w.provider = pexa_core::WireProviderState{pexa_core::WireProviderState::Created{8}};
  o.listed.emplace_back(std::move(w));
  if (one_school) {
    o.listed.erase(o.listed.begin() + 1, o.listed.begin() + 3);
    o.dimensions = {GroupDimension{std::nullopt, "Institution", {"South"}},
                    GroupDimension{std::nullopt, "Group", {"4A", "5B"}},
                    GroupDimension{std::nullopt, "Teacher", {"Ms X"}}};
  } else {
    o.dimensions = {GroupDimension{std::nullopt, "Institution", {"North", "South"}},
                    GroupDimension{std::nullopt, "Group", {"4A", "5B"}},
                    GroupDimension{std::nullopt, "Teacher", {"Ms X"}}};
  }
  return o;
}

GroupReadingDto resolved(std::string field, std::string dimension, std::string value, SectionScope scope) {
  GroupReadingDto::Resolved r;
  r.key = group_key(field, value, scope);
  r.field = std::move(field);
  r.dimension = std::move(dimension);
  r.value = std::move(value);
  r.scope = SectionScopeDto::write({scope});
  if (scope.kind != SectionScope::Kind::Job) r.scope_field = "Institution";
  return {std::move(r)};
}

}  // namespace
}  // namespace pexa_scan::names

namespace pexa_scan::assign {
// Failures name the reading, not its bytes.
void PrintTo(const GroupReadingDto& g, std::ostream* os) {
  if (const auto* r = std::get_if<GroupReadingDto::Resolved>(&g.arm))
    *os << "resolved " << r->field << "/" << r->dimension << "=" << r->value << " in " << r->scope.dump() << " by "
        << r->scope_field.value_or("(none)");
  else if (const auto* u = std::get_if<GroupReadingDto::Unresolved>(&g.arm))
    *os << "unresolved " << static_cast<int>(u->why);
  else
    *os << "not read";
}
}  // namespace pexa_scan::assign

namespace pexa_scan::names {
namespace {

GroupReadingDto unresolved(GroupUnresolvedDto why) { return {GroupReadingDto::Unresolved{why}}; }

TEST(GroupReading, AnAnchorReadsAsTheGroupItNamesNowOrWhyItNamesNone) {
  struct Case {
    const char* what;
    bool one_school;
    GroupAnchor anchor;
    GroupReadingDto reading;
  } cases[] = {
      {"a class of one of two schools", false, {1, "group"}, resolved("group", "Group", "4A", SectionScope::named("South"))},
      {"the same class at the other school", false, {2, "group"},
       resolved("group", "Group", "4A", SectionScope::named("North"))},
      {"a teacher's group", false, {1, "teacher"}, resolved("teacher", "Teacher", "Ms X", SectionScope::named("South"))},
      {"a walk-up the platform made", false, {8, "group"}, resolved("group", "Group", "5B", SectionScope::named("South"))},
      {"a class of the one school", true, {1, "group"}, resolved("group", "Group", "4A", SectionScope::job())},
      {"an anchor no longer on the names", false, {42, "group"}, unresolved(GroupUnresolvedDto::AnchorAbsent)},
      {"a field the names are not grouped by", false, {1, "Institution"},
       unresolved(GroupUnresolvedDto::FieldNotOffered)},
      {"an anchor in no class", false, {3, "group"}, unresolved(GroupUnresolvedDto::NoValue)},
  };
  for (const auto& c : cases) {
    const Opened open = open_names(c.one_school);
    const auto held = group_roster(open);
    EXPECT_EQ(reading_of(*held, c.anchor), c.reading) << c.what;
  }
}

}  // namespace
}  // namespace pexa_scan::names
