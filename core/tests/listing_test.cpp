#include "core/roster/listing.hpp"

#include <gtest/gtest.h>

namespace pexa_core::roster::listing {
namespace {

using domain::Group;

Listed subject(std::int64_t id, std::string given, std::string family, std::vector<Group> groups = {}) {
  return Listed(Subject{id, std::move(given), std::move(family), std::move(groups)});
}

Listed walk_up(std::string token, std::optional<event::ProvisionalRef> provisional, WireProviderState provider,
               std::vector<Group> groups = {}) {
  WireWalkUp row;
  row.key = std::move(token);
  row.given_name = "Wal";
  row.family_name = "Kup";
  row.groups = std::move(groups);
  row.provisional = std::move(provisional);
  row.provider = std::move(provider);
  return Listed::walk_up(row);
}

TEST(Listed, KeysAndReferences) {
  const event::ProvisionalRef minted{"cam-2", 41};
  const Listed s = subject(1234, "A", "B");
  const Listed created = walk_up("tok/1", minted, {WireProviderState::Created{77}});
  const Listed awaiting = walk_up("t2", minted, {WireProviderState::AwaitingCredential{78, 5, std::nullopt}});
  const Listed sent = walk_up("t3", minted, {WireProviderState::Sent{5, std::nullopt}});
  const Listed bare = walk_up("t4", std::nullopt, {WireProviderState::Refused{}});
  const Listed made_untapped = walk_up("t5", std::nullopt, {WireProviderState::Created{79}});

  EXPECT_EQ(s.key(), "subject:1234");
  EXPECT_EQ(subject(-5, "", "").key(), "subject:-5");
  EXPECT_EQ(created.key(), "walk-up:tok/1");

  using R = std::vector<event::SubjectRef>;
  EXPECT_EQ(s.subject_refs(), R{event::SubjectRef::issued(1234)});
  EXPECT_EQ(created.subject_refs(), (R{event::SubjectRef::provisional(minted), event::SubjectRef::issued(77)}));
  EXPECT_EQ(awaiting.subject_refs(), (R{event::SubjectRef::provisional(minted), event::SubjectRef::issued(78)}));
  EXPECT_EQ(sent.subject_refs(), R{event::SubjectRef::provisional(minted)});
  EXPECT_EQ(bare.subject_refs(), R{});
  EXPECT_EQ(made_untapped.subject_refs(), R{event::SubjectRef::issued(79)});

  const std::vector<Listed> rows = {s, created, bare, sent};
  const auto keyed = keyed_refs(rows);
  ASSERT_EQ(keyed.size(), 4u);
  EXPECT_EQ(keyed[0], std::make_pair(event::SubjectRef::issued(1234), std::string("subject:1234")));
  EXPECT_EQ(keyed[1], std::make_pair(event::SubjectRef::provisional(minted), std::string("walk-up:tok/1")));
  EXPECT_EQ(keyed[2], std::make_pair(event::SubjectRef::issued(77), std::string("walk-up:tok/1")));
  EXPECT_EQ(keyed[3], std::make_pair(event::SubjectRef::provisional(minted), std::string("walk-up:t3")));
}

TEST(WireProviderState, TagsIdsAndAnswers) {
  struct Case {
    WireProviderState state;
    std::string_view tag;
    std::optional<std::int64_t> id;
    bool answered;
  } cases[] = {
      {{WireProviderState::Unsent{}}, "unsent", std::nullopt, false},
      {{WireProviderState::Sent{1, WireRefusalRun{RefusalClass::NoReply, 3}}}, "sent", std::nullopt, false},
      {{WireProviderState::AwaitingCredential{-8, 1, std::nullopt}}, "awaiting_credential", -8, false},
      {{WireProviderState::Created{42}}, "created", 42, true},
      {{WireProviderState::Refused{}}, "refused", std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.state.tag(), c.tag);
    EXPECT_EQ(c.state.subject_id(), c.id) << c.tag;
    EXPECT_EQ(c.state.answered(), c.answered) << c.tag;
  }
  EXPECT_EQ(refusal_class_name(RefusalClass::RateLimited), "rate_limited");

  // A walk-up row keeps the annex row's values as they stand.
  WireWalkUp row{"k", " Ana ", "", {{"Group", " 3a "}}, 5, event::ProvisionalRef{"d", 1}, {WireProviderState::Created{9}}};
  const Listed listed = Listed::walk_up(row);
  EXPECT_EQ(listed.given_name(), " Ana ");
  EXPECT_EQ(listed.groups(), row.groups);
  EXPECT_EQ(listed.subject_id(), 9);
}

struct Found {
  std::string key;
  int rank;
  friend bool operator==(const Found&, const Found&) = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.key << "/" << f.rank; }

std::vector<Found> found(const std::vector<Hit>& hits) {
  std::vector<Found> out;
  for (const Hit& h : hits) out.push_back({h.row.key(), h.rank});
  return out;
}

TEST(Search, Ranks) {
  const std::vector<Listed> rows = {
      subject(1, "Anna-Maria", "Vestberg"),
      subject(2, "Anna", "Andreas"),
      subject(3, "Ruru", "Berg"),
      subject(4, "\u03a3\u039f\u03a6\u0399\u0391", "\u00c5ngstr\u00f6m"),
  };
  using F = std::vector<Found>;
  struct Case {
    const char* query;
    SubjectOrder order;
    F within;
  } cases[] = {
      {"an", SubjectOrder::GivenName, {{"subject:1", 0}, {"subject:2", 0}}},
      {"vest", SubjectOrder::GivenName, {{"subject:1", 1}}},
      {"vest", SubjectOrder::FamilyName, {{"subject:1", 0}}},
      {"maria", SubjectOrder::GivenName, {{"subject:1", 1}}},
      {"ANNA-M", SubjectOrder::GivenName, {{"subject:1", 0}}},
      {" anna-maria \t vestberg ", SubjectOrder::GivenName, {{"subject:1", 0}}},
      {"anna-maria vestberg", SubjectOrder::FamilyName, {{"subject:1", 1}}},
      // Longest first: anna takes anna, then an takes andreas. Typed order would fail.
      {"an anna", SubjectOrder::GivenName, {{"subject:1", 1}, {"subject:2", 1}}},
      {"berg", SubjectOrder::GivenName, {{"subject:3", 1}}},
      {"berg berg", SubjectOrder::GivenName, {}},
      {"ruru ruru", SubjectOrder::GivenName, {}},
      // Each rank in row order, rank 0 first.
      {"an", SubjectOrder::FamilyName, {{"subject:2", 0}, {"subject:1", 1}}},
      {"a", SubjectOrder::GivenName, {{"subject:1", 0}, {"subject:2", 0}}},
      {"\u03c3\u03bf\u03c6", SubjectOrder::GivenName, {{"subject:4", 0}}},
      {"\u00e5ng", SubjectOrder::FamilyName, {{"subject:4", 0}}},
      {"\u00c5NG \u03a3", SubjectOrder::GivenName, {{"subject:4", 1}}},
  };
  for (const auto& c : cases) {
    const SearchHits hits = search(rows, c.order, {}, c.query);
    EXPECT_EQ(found(hits.within), c.within) << c.query;
    EXPECT_TRUE(hits.elsewhere.empty()) << c.query;
  }
  EXPECT_EQ(search(rows, SubjectOrder::GivenName, {}, " \t\u3000"), SearchHits{});
  EXPECT_EQ(search(rows, SubjectOrder::GivenName, {}, "an").within[0].row, rows[0]);
}

TEST(Search, NarrowingSplitsHits) {
  const std::vector<Listed> rows = {
      subject(1, "Ana", "A", {{"Group", "3a"}}),
      subject(2, "Ana", "B", {{"Group", "3b"}}),
      subject(3, "Ana", "C", {}),
      subject(4, "Ana", "D", {{"Group", "3b"}, {"Group", "3a"}}),
      subject(5, "Bo", "Ana", {{"Group", "3a"}}),
  };
  const std::vector<Group> narrowing = {{"Group", "3a"}};
  const SearchHits hits = search(rows, SubjectOrder::GivenName, narrowing, "ana");
  EXPECT_EQ(found(hits.within), (std::vector<Found>{{"subject:1", 0}, {"subject:5", 1}}));
  EXPECT_EQ(found(hits.elsewhere), (std::vector<Found>{{"subject:2", 0}, {"subject:3", 0}, {"subject:4", 0}}));
}

}  // namespace
}  // namespace pexa_core::roster::listing
