#include <gtest/gtest.h>

#include "core/roster/group_photo.hpp"
#include "core/roster/narrowing.hpp"
#include "core/roster/sections.hpp"

namespace pexa_core::roster {
namespace {

using domain::Group;
using listing::Listed;
using sections::Section;
using sections::SectionEntry;
using sections::SectionPair;
using sections::SectionScope;

Listed row(std::int64_t id, std::vector<Group> groups) { return Listed(Subject{id, "G", "F", std::move(groups)}); }

Listed walk_up(std::string token, WireProviderState provider, std::vector<Group> groups) {
  return Listed(Listed::WalkUp{std::move(token), "W", "U", std::move(groups), std::nullopt, std::move(provider)});
}

TEST(CutSections, ByValueThenScope) {
  const std::vector<Listed> rows = {
      row(1, {{"Group", "3a"}, {"Institution", "North"}}),
      row(2, {{"Group", "3a"}}),
      row(3, {{"Teacher", "X"}}),
      row(4, {{"Group", "3a"}, {"Institution", "East"}}),
      row(5, {{"Group", ""}}),
      row(6, {{"Group", "3"}}),
      row(7, {{"Group", "3a"}, {"Institution", "North"}, {"Group", "4"}}),
  };
  const std::vector<Section> scoped = sections::cut_sections(rows, "Group", "Institution");
  EXPECT_EQ(scoped, (std::vector<Section>{
                        {"", SectionScope::unassigned(), {4}},
                        {"3", SectionScope::unassigned(), {5}},
                        {"3a", SectionScope::named("East"), {3}},
                        {"3a", SectionScope::named("North"), {0, 6}},
                        {"3a", SectionScope::unassigned(), {1}},
                        {std::nullopt, SectionScope::job(), {2}},
                    }));
  const std::vector<Section> plain = sections::cut_sections(rows, "Group", std::nullopt);
  EXPECT_EQ(plain, (std::vector<Section>{
                       {"", SectionScope::job(), {4}},
                       {"3", SectionScope::job(), {5}},
                       {"3a", SectionScope::job(), {0, 1, 3, 6}},
                       {std::nullopt, SectionScope::job(), {2}},
                   }));
  EXPECT_TRUE(sections::cut_sections({}, "Group", std::nullopt).empty());
}

const std::vector<GroupDimension> kDimensions = {
    {std::nullopt, "Institution", {"East", "North"}},
    {std::nullopt, "Group", {"4a", "4b"}},
    {std::nullopt, "Teacher", {"Vo"}},
};
const std::vector<SectionPair> kPairs = {{"group", "Group"}, {"teacher", "Teacher"}};

TEST(SectionEntry, ValueAndScope) {
  const std::vector<Listed> rows;
  group_photo::GroupRoster ctx{rows, kDimensions, kPairs, 9, "Institution"};
  const Listed north = row(1, {{"Group", " 4a"}, {"Institution", "North "}, {"Teacher", "Vo"}});
  EXPECT_EQ(sections::section_entry(ctx, north, kPairs[0]),
            (SectionEntry{"group", " 4a", SectionScope::named("North "), 9}));
  EXPECT_EQ(sections::section_entry(ctx, row(2, {{"Group", "4a"}}), kPairs[0]),
            (SectionEntry{"group", "4a", SectionScope::unassigned(), 9}));
  EXPECT_EQ(sections::section_entry(ctx, row(3, {{"Group", " \u00a0"}}), kPairs[0]), std::nullopt);
  EXPECT_EQ(sections::section_entry(ctx, row(3, {{"Institution", "North"}}), kPairs[0]), std::nullopt);

  // A scope on the pair's own dimension, or a scope level with one value, keeps nothing apart.
  group_photo::GroupRoster same{rows, kDimensions, kPairs, 9, "Group"};
  EXPECT_EQ(sections::section_entry(same, north, kPairs[0])->scope, SectionScope::job());
  group_photo::GroupRoster single{rows, kDimensions, kPairs, 9, "Teacher"};
  EXPECT_EQ(sections::section_entry(single, north, kPairs[0])->scope, SectionScope::job());
  group_photo::GroupRoster none{rows, kDimensions, kPairs, 9, std::nullopt};
  EXPECT_EQ(sections::section_entry(none, north, kPairs[0])->scope, SectionScope::job());
}

TEST(GroupRoster, Resolve) {
  const std::vector<Listed> rows = {
      row(12, {{"Group", "4a"}, {"Teacher", "  "}}),
      walk_up("w1", {WireProviderState::Sent{1, std::nullopt}}, {{"Group", "4b"}}),
      walk_up("w2", {WireProviderState::Created{77}}, {{"Group", "4b"}}),
  };
  group_photo::GroupRoster ctx{rows, kDimensions, kPairs, 0, std::nullopt};
  auto ok = ctx.resolve({"group", 12});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (SectionEntry{"group", "4a", SectionScope::job(), 0}));
  EXPECT_EQ(ctx.resolve({"room", 12}).error(), group_photo::Unresolved::FieldNotOffered);
  EXPECT_EQ(ctx.resolve({"Group", 12}).error(), group_photo::Unresolved::FieldNotOffered);
  EXPECT_EQ(ctx.resolve({"group", 13}).error(), group_photo::Unresolved::AnchorAbsent);
  EXPECT_EQ(ctx.resolve({"teacher", 12}).error(), group_photo::Unresolved::NoValue);
  EXPECT_EQ(ctx.resolve({"group", 77})->value, "4b");
  EXPECT_EQ(group_photo::unresolved_tag(group_photo::Unresolved::AnchorAbsent), "anchor-absent");
  EXPECT_EQ(group_photo::group_lookup(ctx, {"group", 77})->value, "4b");
  EXPECT_EQ(group_photo::group_lookup(ctx, {"group", 1}), std::nullopt);
}

TEST(GroupRoster, DestinationsTakeTheLowestAnchor) {
  std::vector<Listed> rows = {
      row(12, {{"Group", "4a"}, {"Teacher", "Vo"}, {"Institution", "North"}}),
      row(5, {{"Group", "4a"}, {"Institution", "North"}}),
      row(9, {{"Group", "4a"}, {"Institution", "North"}}),
      row(3, {{"Group", "4a"}, {"Institution", "East"}}),
      row(-4, {{"Group", "4a"}}),
      walk_up("w", {WireProviderState::Sent{1, std::nullopt}}, {{"Group", "4b"}, {"Institution", "East"}}),
  };
  group_photo::GroupRoster ctx{rows, kDimensions, kPairs, 2, "Institution"};
  using D = std::vector<group_photo::GroupDestination>;
  EXPECT_EQ(ctx.destinations(), (D{
                                    {{"group", "4a", SectionScope::named("East"), 2}, 3},
                                    {{"group", "4a", SectionScope::named("North"), 2}, 5},
                                    {{"group", "4a", SectionScope::unassigned(), 2}, -4},
                                    {{"teacher", "Vo", SectionScope::named("North"), 2}, 12},
                                }));
  // Once the platform made the walk-up, its class is a destination.
  rows[5] = walk_up("w", {WireProviderState::Created{77}}, {{"Group", "4b"}, {"Institution", "East"}});
  const D made = ctx.destinations();
  ASSERT_EQ(made.size(), 5u);
  EXPECT_EQ(made[1], (group_photo::GroupDestination{{"group", "4b", SectionScope::named("East"), 2}, 77}));

  // A class whose rows stand apart, another class between them, still takes its lowest anchor.
  const std::vector<Listed> apart = {
      row(12, {{"Group", "4a"}, {"Institution", "North"}}),
      row(3, {{"Group", "4a"}, {"Institution", "East"}}),
      row(5, {{"Group", "4a"}, {"Institution", "North"}}),
  };
  const group_photo::GroupRoster split{apart, kDimensions, kPairs, 2, "Institution"};
  EXPECT_EQ(split.destinations(), (D{
                                      {{"group", "4a", SectionScope::named("East"), 2}, 3},
                                      {{"group", "4a", SectionScope::named("North"), 2}, 5},
                                  }));
}

std::vector<std::vector<Group>> paths(const FilterMenu& menu) {
  std::vector<std::vector<Group>> out;
  for (const auto& o : menu.options) out.push_back(o.path);
  return out;
}

TEST(FilterMenu, BranchesWhereSomebodyIs) {
  const std::vector<Listed> rows = {
      row(1, {{"Group", "4a"}, {"Institution", "North"}}),
      row(2, {{"Institution", "South"}, {"Group", "4a"}, {"Group", "4b"}}),
      row(3, {{"Institution", "North"}, {"Group", "B"}}),
      row(4, {{"Institution", "North"}}),
      row(5, {{"Group", "4c"}}),
  };
  const std::vector<std::string> levels = {"Institution", "Group"};
  const FilterMenu menu = filter_menu(rows, levels);
  using P = std::vector<std::vector<Group>>;
  EXPECT_EQ(paths(menu), (P{
                             {{"Institution", "North"}},
                             {{"Institution", "North"}, {"Group", "4a"}},
                             {{"Institution", "North"}, {"Group", "B"}},
                             {{"Institution", "South"}},
                             {{"Institution", "South"}, {"Group", "4a"}},
                         }));
  EXPECT_EQ(menu.roots, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(menu.options[0].deeper, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(menu.options[3].deeper, (std::vector<std::size_t>{4}));
  EXPECT_TRUE(menu.options[1].deeper.empty());
  // The rows each branch selects: a row's first value of a field is its value.
  std::vector<std::size_t> counts;
  for (const auto& o : menu.options) counts.push_back(o.rows);
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 1, 1, 1, 1}));

  EXPECT_EQ(filter_menu(rows, {}), FilterMenu{});
  // Bytewise: capital B before small a.
  const std::vector<std::string> group_only = {"Group"};
  const std::vector<Listed> two = {row(1, {{"Group", "a"}}), row(2, {{"Group", "B"}})};
  EXPECT_EQ(paths(filter_menu(two, group_only)), (P{{{"Group", "B"}}, {{"Group", "a"}}}));
}

TEST(Narrowing, TrimsToWhatStillSelects) {
  const std::vector<Listed> rows = {
      row(1, {{"Institution", "North"}, {"Group", "4b"}}),
      row(2, {{"Institution", "South"}, {"Group", "4a"}}),
  };
  const std::vector<std::string> levels = {"Institution", "Group"};
  using G = std::vector<Group>;
  struct Case {
    G asked;
    G applied;
  } cases[] = {
      {{{"Institution", "North"}, {"Group", "4a"}}, {{"Institution", "North"}}},
      {{{"Institution", "North"}, {"Group", "4b"}}, {{"Institution", "North"}, {"Group", "4b"}}},
      {{{"Group", "4a"}}, {}},
      {{{"Institution", "West"}, {"Group", "4a"}}, {}},
      {{{"Institution", "South"}, {"Group", "4a"}, {"Teacher", "Vo"}}, {{"Institution", "South"}, {"Group", "4a"}}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(narrowing::apply_narrowing(rows, levels, c.asked), c.applied);
  EXPECT_EQ(narrowing::apply_narrowing(rows, {}, cases[1].asked), G{});
}

TEST(Narrowing, Labels) {
  const std::vector<std::string> levels = {"Institution", "Group", "Teacher"};
  EXPECT_EQ(narrowing::group_values({{"Teacher", "Vo"}, {"Institution", "North"}, {"Teacher", "Ze"}}, levels),
            "North \u00b7 Vo");
  EXPECT_EQ(narrowing::group_values({{"Room", "1"}}, levels), "");
  // A level that holds an empty value is not skipped: its dot stays.
  EXPECT_EQ(narrowing::group_values({{"Institution", ""}, {"Teacher", "Smith"}}, levels), " \u00b7 Smith");
  EXPECT_EQ(narrowing::group_values({{"Institution", "North"}, {"Group", ""}}, levels), "North \u00b7 ");
  EXPECT_EQ(narrowing::narrowing_heading({}), "");
  const std::vector<Group> one = {{"Group", "4a"}};
  EXPECT_EQ(narrowing::narrowing_heading(one), "4a");
  const std::vector<Group> two = {{"Institution", "North"}, {"Group", "4a"}};
  EXPECT_EQ(narrowing::narrowing_heading(two), "North \u00b7 4a");
}

}  // namespace
}  // namespace pexa_core::roster
