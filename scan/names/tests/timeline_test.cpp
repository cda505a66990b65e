// A subject's timeline as the page reads it, resolved against the roster, the operator and the
// member directory.
#include "scan/names/timeline.hpp"

#include <gtest/gtest.h>

namespace pexa_scan::names::dto {
namespace {

namespace core = pexa_core;

template <class T>
std::string text(const T& v) {
  return json::compact(Wire<T>::write(v));
}

// A small roster: two issued subjects and a walk-up with a minted reference.
std::vector<core::roster::listing::Listed> roster() {
  using core::roster::listing::Listed;
  Listed::WalkUp walk;
  walk.token = "w1";
  walk.given_name = " Kim ";
  walk.family_name = "";
  walk.provisional = core::event::ProvisionalRef{"phone-a", 7};
  return {Listed(core::roster::Subject{11, "Ada", "Lovelace", {}}),
          Listed(core::roster::Subject{12, "Alan", "Turing", {}}), Listed(walk)};
}

core::event::SubjectEntry entry(std::string actor, core::event::SubjectEntryKind kind, std::int64_t at,
                                bool mine = false, bool undone = false) {
  return core::event::SubjectEntry{std::move(actor), core::event::EventId{"phone-a", 1}, std::move(kind), at, mine, undone};
}

TEST(Timeline, EveryEntryConvertsInOrderWithEveryKeyWritten) {
  using K = core::event::SubjectEntryKind;
  using core::event::SubjectRef;
  std::vector<core::event::SubjectEntry> entries = {
      entry("me", K{K::SatDown{true, false}}, 1000, true),
      entry("amy", K{K::Corrected{}}, 1001),
      entry("bob", K{K::Retracted{}}, 1002, false, true),
      entry("old", K{K::Flag{core::event::FlagKind::EyesClosed, core::event::FlagState::Cleared}}, 1003),
      entry("me", K{K::Coverage{core::event::CoverageState::Owed}}, 1004),
      entry("me", K{K::Coverage{core::event::CoverageState::Settled}}, 1005),
      entry("x", K{K::Bound{}}, 1006),
      entry("me", K{K::MovedOn{{SubjectRef::issued(12), SubjectRef::issued(99), SubjectRef::provisional("phone-a", 7)}}},
            1007),
      entry("me", K{K::MovedOn{{SubjectRef::issued(99)}}}, 1008),
  };
  auto rows = roster();
  std::vector<DirectoryMember> members = {
      {"amy", "Amy Former", true}, {"amy", "Amy Pond", false}, {"old", "Old Hand", true}, {"old", "Old Twin", true}};
  TimelineContext context;
  context.rows = rows;
  context.order = SubjectOrderDto::FamilyName;
  context.me = OperatorIdentity{"me", "Me Myself"};
  context.members = &members;
  context.valid_until_ms = 5000;
  context.now_ms = 5000;

  auto converted = to_dto(entries, context);
  ASSERT_EQ(converted.size(), entries.size());
  const char* expected[] = {
      R"({"atMs":1000,"kind":{"entry":"sat-down","shared":true,"added":false},"mine":true,"actor":{"id":"me","name":"Me Myself"},"undone":false})",
      R"({"atMs":1001,"kind":{"entry":"corrected"},"mine":false,"actor":{"id":"amy","name":"Amy Pond"},"undone":false})",
      R"({"atMs":1002,"kind":{"entry":"retracted"},"mine":false,"actor":{"id":"bob","name":null},"undone":true})",
      R"({"atMs":1003,"kind":{"entry":"flag","flag":"eyes-closed","raised":false},"mine":false,"actor":{"id":"old","name":"Old Hand"},"undone":false})",
      R"({"atMs":1004,"kind":{"entry":"coverage","settled":false},"mine":false,"actor":{"id":"me","name":"Me Myself"},"undone":false})",
      R"({"atMs":1005,"kind":{"entry":"coverage","settled":true},"mine":false,"actor":{"id":"me","name":"Me Myself"},"undone":false})",
      R"({"atMs":1006,"kind":{"entry":"bound"},"mine":false,"actor":{"id":"x","name":null},"undone":false})",
      R"({"atMs":1007,"kind":{"entry":"moved-on","to":[{"key":"subject:12","name":"Turing, Alan"},{"key":"walk-up:w1","name":"Kim"}]},"mine":false,"actor":{"id":"me","name":"Me Myself"},"undone":false})",
      R"({"atMs":1008,"kind":{"entry":"moved-on","to":[]},"mine":false,"actor":{"id":"me","name":"Me Myself"},"undone":false})",
  };
  for (std::size_t i = 0; i < converted.size(); ++i) EXPECT_EQ(text(converted[i]), expected[i]) << i;

  // Given-name order draws the name the other way round.
  context.order = SubjectOrderDto::GivenName;
  auto given = to_dto(std::span(entries).subspan(7, 1), context);
  EXPECT_EQ(std::get<SubjectEntryKindDto::MovedOn>(given[0].kind.arm).to[0].name, "Alan Turing");

  // A snapshot that ran out names nobody but the operator.
  context.now_ms = 5001;
  auto expired = to_dto(std::span(entries).subspan(0, 2), context);
  EXPECT_EQ(expired[0].actor->name, "Me Myself");
  EXPECT_EQ(expired[1].actor, (ActorDto{"amy", std::nullopt}));

  // Without an operator identity no entry carries an actor.
  context.me.reset();
  for (const auto& e : to_dto(entries, context)) EXPECT_EQ(json::compact(SubjectEntryDto::write(e)).find("\"actor\":null") != std::string::npos, true);
}

}  // namespace
}  // namespace pexa_scan::names::dto
