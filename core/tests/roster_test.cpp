#include "core/roster.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pexa_core::roster {
namespace {

using domain::Group;

const std::vector<std::string> kLabels = {"Institution", "Group", "Teacher"};

Subject person(std::int64_t id, std::vector<Group> groups, std::string given = "Ana", std::string family = "Ruvo") {
  return Subject{id, std::move(given), std::move(family), std::move(groups)};
}

Roster build(std::vector<Subject> subjects, const std::vector<std::string>& labels = kLabels) {
  auto r = Roster::from_pull(std::move(subjects), labels, ProviderCapabilities{});
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : Roster{};
}

const GroupDimension& dimension(const Roster& r, std::string_view field) {
  for (const auto& d : r.dimensions) {
    if (d.field == field) return d;
  }
  static GroupDimension none;
  ADD_FAILURE() << "no dimension " << field;
  return none;
}

TEST(RosterFromPull, Refusals) {
  auto empty = Roster::from_pull({}, kLabels, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), RosterError::no_subjects());

  // A bad label wins over an empty pull and over subjects.
  auto twice = Roster::from_pull({person(1, {})}, {"Group", "Group"}, {});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), RosterError::bad_dimension_label("Group"));
  auto blank = Roster::from_pull({}, {"Group", ""}, {});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), RosterError::bad_dimension_label(""));
  // Labels compare bytewise: case differs, so both stand.
  EXPECT_TRUE(Roster::from_pull({person(1, {})}, {"group", "Group"}, {}).ok());
}

TEST(RosterFromPull, MostUsedWrittenFormWins) {
  struct Case {
    std::vector<std::string> pulled;
    std::string chosen;
  } cases[] = {
      {{"3a", "3a", "3A"}, "3a"},
      {{"3A", "3a"}, "3A"},        // a tie: the first user wins
      {{"3a", "3A", "3A"}, "3A"},
      {{"  3 \t a ", "3 a"}, "3 a"},  // normalised forms count together
  };
  for (const auto& c : cases) {
    std::vector<Subject> subjects;
    for (std::size_t i = 0; i < c.pulled.size(); ++i) {
      subjects.push_back(person(static_cast<std::int64_t>(i + 1), {{"Group", c.pulled[i]}}));
    }
    const Roster r = build(std::move(subjects));
    EXPECT_EQ(dimension(r, "Group").values, std::vector<std::string>{c.chosen}) << c.pulled[0];
    for (const auto& s : r.subjects) EXPECT_EQ(s.groups.at(0).value, c.chosen);
  }
}

TEST(RosterFromPull, OneSubjectCarryingBothFormsTakesTheOneSortingLast) {
  const Roster r = build({person(1, {{"Group", "3A"}, {"Group", "3a"}})});
  EXPECT_EQ(dimension(r, "Group").values, std::vector<std::string>{"3a"});
  EXPECT_EQ(r.subjects[0].groups, (std::vector<Group>{{"Group", "3a"}, {"Group", "3a"}}));
  // Two uses by one subject outweigh one earlier use.
  const Roster twice = build({person(1, {{"Group", "X"}}), person(2, {{"Group", "x"}, {"Group", "x"}})});
  EXPECT_EQ(dimension(twice, "Group").values, std::vector<std::string>{"x"});
}

TEST(RosterFromPull, WhiteSpaceIsCollapsed) {
  const Roster r = build({person(1, {{"Group", "\u00a0 Blue\t\tRoom  \u3000"}})});
  EXPECT_EQ(r.subjects[0].groups[0].value, "Blue Room");
  EXPECT_EQ(dimension(r, "Group").values, std::vector<std::string>{"Blue Room"});
}

TEST(RosterFromPull, BlankValuesDisappear) {
  const Roster r = build({person(1, {{"Teacher", " \t "}, {"Group", "4b"}}), person(2, {{"Teacher", ""}})});
  EXPECT_EQ(r.subjects[0].groups, (std::vector<Group>{{"Group", "4b"}}));
  EXPECT_TRUE(r.subjects[1].groups.empty());
  EXPECT_TRUE(dimension(r, "Teacher").values.empty());
  EXPECT_EQ(r.issues, (std::vector<RosterIssue>{issue::DimensionWithoutValues{"Institution"},
                                                issue::DimensionWithoutValues{"Teacher"}}));
}

TEST(RosterFromPull, RepeatedIdIsLeftOutAndNotCounted) {
  // Counted, the repeat would make 3a the majority form.
  const Roster r = build({person(1, {{"Group", "3A"}}), person(1, {{"Group", "3a"}, {"Teacher", "Vo"}}),
                          person(2, {{"Group", "3a"}}), person(1, {})});
  ASSERT_EQ(r.subjects.size(), 2u);
  EXPECT_EQ(r.subjects[0].id, 1);
  EXPECT_EQ(r.subjects[1].id, 2);
  EXPECT_EQ(dimension(r, "Group").values, std::vector<std::string>{"3A"});
  EXPECT_TRUE(dimension(r, "Teacher").values.empty());
  EXPECT_EQ(r.issues, (std::vector<RosterIssue>{
                          issue::RepeatedSubjectId{std::nullopt, 1},
                          issue::RepeatedSubjectId{std::nullopt, 1},
                          issue::DimensionWithoutValues{"Institution"},
                          issue::DimensionWithoutValues{"Teacher"},
                      }));
}

TEST(RosterFromPull, SubjectWithoutNameStays) {
  const Roster r = build({person(5, {}, "", ""), person(6, {}, " ", "")});
  ASSERT_EQ(r.subjects.size(), 2u);
  ASSERT_GE(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0], RosterIssue(issue::SubjectWithoutName{std::nullopt, 5}));
  EXPECT_EQ(issue_tag(r.issues[0]), "subject_without_name");
  EXPECT_EQ(std::count_if(r.issues.begin(), r.issues.end(),
                          [](const RosterIssue& i) { return std::holds_alternative<issue::SubjectWithoutName>(i); }),
            1);
}

TEST(RosterFromPull, DimensionsSortBytewiseAndKeepLabelOrder) {
  const Roster r = build({person(1, {{"Group", "a"}, {"Room", " 12 "}}), person(2, {{"Group", "Z"}}),
                          person(3, {{"Group", "\u00c4"}}), person(4, {{"Group", "z"}})},
                         {"Teacher", "Group"});
  ASSERT_EQ(r.dimensions.size(), 2u);
  EXPECT_EQ(r.dimensions[0].field, "Teacher");
  EXPECT_FALSE(r.dimensions[0].column.has_value());
  // Z and z are one value (Z, first used earlier on a tie); A with diaeresis sorts after.
  EXPECT_EQ(r.dimensions[1].values, (std::vector<std::string>{"Z", "a", "\u00c4"}));
  EXPECT_TRUE(r.dimensions[1].is_groupable());
  EXPECT_FALSE(r.dimensions[0].is_groupable());
  // A field that is no label keeps its normalised value on the subject.
  EXPECT_EQ(r.subjects[0].groups[1], (Group{"Room", "12"}));
  EXPECT_EQ(r.subjects[3].groups[0].value, "Z");
}

TEST(RosterFromPull, FieldsAreCaseSensitiveAndCapabilitiesKept) {
  ProviderCapabilities caps;
  caps.list_jobs = true;
  caps.max_subjects_per_image = 50;
  auto r = Roster::from_pull({person(1, {{"group", "A"}}), person(2, {{"Group", "a"}})}, {"Group"}, caps);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->capabilities, caps);
  EXPECT_EQ(r->dimensions[0].values, std::vector<std::string>{"a"});
  EXPECT_EQ(r->subjects[0].groups[0].value, "A");
}

TEST(RosterValueKey, FullLowerCasingWithFinalSigma) {
  EXPECT_EQ(value_key("  \u039f\u0394\u039f\u03a3  "), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
  EXPECT_EQ(value_key("\u03a3\u039f"), "\u03c3\u03bf");
  EXPECT_EQ(value_key("\u0130stanbul"), "i\u0307stanbul");
  EXPECT_EQ(value_key("A  B"), "a b");
  // Written forms differing only so are one value.
  const Roster r = build({person(1, {{"Group", "\u039f\u0394\u039f\u03a3"}}), person(2, {{"Group", "\u03bf\u03b4\u03bf\u03c2"}}),
                          person(3, {{"Group", "\u03bf\u03b4\u03bf\u03c2"}})});
  EXPECT_EQ(dimension(r, "Group").values, std::vector<std::string>{"\u03bf\u03b4\u03bf\u03c2"});
  // Malformed bytes survive.
  EXPECT_EQ(value_key("A\xff" "B"), "a\xff" "b");
}

TEST(RosterJoinWords, SplitsAtWhiteSpace) {
  EXPECT_EQ(join_words(""), "");
  EXPECT_EQ(join_words(" \t\u2028 "), "");
  EXPECT_EQ(join_words("  a\u00a0\u00a0b  c "), "a b c");
  // Zero-width space is not White_Space.
  EXPECT_EQ(join_words("a\u200bb"), "a\u200bb");
}

TEST(RosterDigest, CountsAndChecksumsSortedDistinctIds) {
  struct Case {
    std::vector<std::int64_t> ids;
    RosterDigest digest;
  } cases[] = {
      {{}, {0, 0}},
      {{2, 1}, {2, 1776384097}},
      {{1, 1}, {1, 1733426259}},
      {{7, -5}, {2, 1170462919}},
      // The extremes are written in full: "-9223372036854775808\n9223372036854775807\n".
      {{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}, {2, 3681484364u}},
      {{0}, {1, 2118831378u}},
  };
  for (const auto& c : cases) {
    Roster r;
    for (auto id : c.ids) r.subjects.push_back(person(id, {}));
    EXPECT_EQ(r.digest(), c.digest) << c.ids.size();
  }
  // Names and order do not enter it.
  Roster a = build({person(1, {}, "A"), person(2, {})});
  Roster b = build({person(2, {{"Group", "x"}}), person(1, {}, "B")});
  EXPECT_EQ(a.digest(), b.digest());
}

}  // namespace
}  // namespace pexa_core::roster
