#include "scan/readiness.hpp"

#include <gtest/gtest.h>

#include "scan/tests/placement_fixture.hpp"

namespace pexa_scan {
namespace {

using namespace pexa_scan::testing;
using pexa_core::photo::Against;
using pexa_core::photo::TagState;
using C = CodeStateClass;

const Against kNow{0, 0, 500, 600};
const Against kBefore{0, 0, 400, 600};
const Against kNothing{};

RosterState held(bool owed) {
  RosterState r;
  r.held = RosterState::Held{500, 600, 11, 12, {1, 2, 3}, {1, 2}};
  r.re_reading_owed = owed;
  return r;
}

PhotoRow tagged(TagState t) {
  auto r = row("p", "B", kDay);
  r.tag = std::move(t);
  return r;
}

TEST(Readiness, OneRowPerClass) {
  RosterState absent, no_key;
  no_key.key_unreachable = true;
  RosterState by_fingerprint;
  by_fingerprint.held = RosterState::Held{std::nullopt, std::nullopt, 7, 8, {1}, {1}};
  RosterState roster_only;
  roster_only.held = RosterState::Held{std::nullopt, 600, 0, 0, {1}, {1}};
  struct Case {
    const char* name;
    TagState tag;
    RosterState roster;
    C want;
  } cases[] = {
      {"not read", TagState::NotRead{}, absent, C::NotRead},
      {"untagged", TagState::Untagged{}, absent, C::Untagged},
      {"unreadable", TagState::Unreadable{}, held(false), C::Unreadable},
      {"no names here", TagState::Subjects{{1}, kNow}, absent, C::NotOnThisMachine},
      {"names here, key not", TagState::Unknown{kNow}, no_key, C::NoKey},
      {"current", TagState::Subjects{{1}, kNow}, held(false), C::Current},
      {"current unknown", TagState::Unknown{kNow}, held(true), C::Current},
      {"stale, re-read owed", TagState::Subjects{{1}, kBefore}, held(true), C::Checking},
      {"stale", TagState::Subjects{{1}, kBefore}, held(false), C::Stale},
      {"a subject lost its code", TagState::Subjects{{1, 3}, kBefore}, held(true), C::NoLongerMatches},
      {"a subject left the roster", TagState::Subjects{{9}, kBefore}, held(false), C::NoLongerMatches},
      {"names nobody passes the subject test", TagState::Subjects{{}, kBefore}, held(true), C::Checking},
      {"against nothing, even while owed", TagState::Subjects{{1}, kNothing}, held(true), C::Stale},
      {"unknown against nothing", TagState::Unknown{kNothing}, held(true), C::Stale},
      {"unresolved with names held", TagState::Unresolved{}, held(true), C::Checking},
      {"unresolved, nothing owed", TagState::Unresolved{}, held(false), C::Stale},
      {"fingerprints match", TagState::Unknown{Against{7, 8, std::nullopt, std::nullopt}}, by_fingerprint, C::Current},
      {"fingerprints differ", TagState::Unknown{Against{7, 9, std::nullopt, std::nullopt}}, by_fingerprint, C::Stale},
      {"roster instant alone", TagState::Unknown{Against{0, 0, std::nullopt, 600}}, roster_only, C::Current},
      {"roster instant, codes held since", TagState::Unknown{Against{1, 0, std::nullopt, 600}}, held(false), C::Stale},
      {"codes instant, roster instant differs", TagState::Unknown{Against{0, 0, 500, 601}}, held(false), C::Stale},
  };
  for (const auto& c : cases) EXPECT_EQ(code_state_class(tagged(c.tag), c.roster), c.want) << c.name;
}

TEST(Readiness, CountsListsAndReadingsSkipUnreadableRows) {
  PhotoIndex rows;
  auto put = [&](std::string id, TagState t) {
    auto r = row(id, "B", kDay);
    r.tag = std::move(t);
    add(rows, std::move(r));
  };
  put("a", TagState::NotRead{});
  put("b", TagState::Subjects{{1}, kBefore});
  put("c", TagState::Subjects{{2}, kNow});
  put("d", TagState::Unknown{kNow});
  put("e", TagState::Unreadable{});
  put("f", TagState::Untagged{});
  put("g", TagState::Subjects{{9}, kBefore});
  auto dead = unreadable("z");
  dead.tag = TagState::NotRead{};
  add(rows, std::move(dead));

  const auto roster = held(true);
  // Counted over every row, the unreadable one among them: only those whose metadata reads count.
  std::vector<const PhotoRow*> all;
  for (const auto& [id, row] : rows) all.push_back(&row);
  EXPECT_EQ(code_readiness(all, roster), (CodeReadiness{1, 0, 2, 1}));
  EXPECT_TRUE(code_readiness(all, roster).blocks());
  EXPECT_EQ(code_readiness(all, RosterState{}), (CodeReadiness{1, 4, 0, 1}));
  EXPECT_EQ(readiness_of(rows, roster, C::Checking), std::set<std::string>{"b"});

  using pexa_core::event::SubjectRef;
  const auto by_row = readiness_by_row(rows, roster);
  ASSERT_EQ(by_row.size(), 6u);
  EXPECT_EQ(by_row[0], (std::pair<std::string, std::optional<SubjectRefs>>{"a", std::nullopt}));
  EXPECT_EQ(by_row[1].second, SubjectRefs{SubjectRef::issued(1)});
  EXPECT_EQ(by_row[2].second, SubjectRefs{SubjectRef::issued(2)});
  EXPECT_EQ(by_row[3].second, std::nullopt) << "names nobody";
  EXPECT_EQ(by_row[5].first, "g");
  EXPECT_EQ(readiness_by_job(rows, roster, {"a", "b", "g", "z"}), 2u);
  EXPECT_EQ(readiness_by_job(rows, roster, {}), 0u);
}

TEST(Readiness, CountsStopAtTheTop) {
  std::uint32_t n = UINT32_MAX - 1;
  bump(n);
  bump(n);
  EXPECT_EQ(n, UINT32_MAX);
}

}  // namespace
}  // namespace pexa_scan
