#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include "core/event_log.hpp"
#include "core/tap_index.hpp"
#include "core/tests/event_fixture.hpp"

namespace pexa_core::event {
namespace {

using namespace fixture;
using F = Finding;

std::string show(const std::vector<Finding>& fs) {
  std::string out;
  for (const auto& f : fs) out += std::string(name(f.kind())) + " ";
  return out;
}

TEST(BuildLog, EachFindingFromItsCase) {
  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    std::vector<Finding> expected;
  };
  const std::vector<Case> cases = {
      {"gap before the first position",
       events({{"a", 3, tap({I(1)})}, {"a", 4, tap({I(1)})}, {"a", 5, tap({I(1)})}, {"a", 6, end(6)}}),
       {F::SeqGap{1, "a", 1, 2}}},
      {"no session end", events({{"a", 1, tap({I(1)})}}), {F::MissingSessionEnd{1, "a"}}},
      {"terminus promising more",
       events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(1)})}, {"a", 3, tap({I(1)})}, {"a", 4, tap({I(1)})},
               {"a", 5, tap({I(1)})}, {"a", 6, tap({I(1)})}, {"a", 7, tap({I(1)})}, {"a", 8, end(10)}}),
       {F::TruncatedSession{1, "a", 9, 10}}},
      {"tap after the terminus",
       events({{"a", 1, tap({I(1)})}, {"a", 2, end(2)}, {"a", 3, tap({I(1)})}}),
       {F::EventsAfterSessionEnd{1, "a", 2, 3}}},
      {"two session ends",
       events({{"a", 1, tap({I(1)})}, {"a", 2, end(2)}, {"a", 3, tap({I(2)})}, {"a", 4, end(4)}}),
       {F::EventsAfterSessionEnd{1, "a", 2, 4}, F::RepeatedSessionEnd{1, "a", {2, 4}}}},
      {"terminus below its own seq",
       events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(1)})}, {"a", 3, tap({I(1)})}, {"a", 4, tap({I(1)})},
               {"a", 5, end(3)}}),
       {F::InconsistentSessionEnd{1, "a", 5, 3}}},
      {"one position two ways", events({{"a", 1, tap({I(1)})}, {"a", 1, tap({I(2)})}, {"a", 2, end(2)}}),
       {F::ContestedSeq{1, "a", 1, 2}}},
      {"correction of nothing",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 9, {I(2)})}, {"a", 3, end(3)}}),
       {F::DanglingSupersession{1, "a", EventId{"a", 2}, EventId{"a", 9}}}},
      {"two voids of one tap",
       events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}, {"a", 3, void_of("a", 1)}, {"a", 4, end(4)}}),
       {F::BranchedSupersession{1, EventId{"a", 1}, {EventId{"a", 2}, EventId{"a", 3}}}}},
      {"void of a clock sync",
       events({{"a", 1, clock()}, {"a", 2, tap({I(1)})}, {"a", 3, void_of("a", 1)}, {"a", 4, end(4)}}),
       {F::MisdirectedSupersession{1, "a", EventId{"a", 3}, EventId{"a", 1}}}},
      {"correction by another actor",
       events({{"a", 1, tap({I(1)}), std::nullopt, "x"},
               {"a", 2, correction("a", 1, {I(2)}), std::nullopt, "y"},
               {"a", 3, end(3), std::nullopt, "x"}}),
       {F::SupersessionAcrossActors{1, "a", EventId{"a", 2}, EventId{"a", 1}, "y", "x"}}},
      {"walk-up bound to two subjects",
       events({{"a", 1, tap({P("a", 1)})}, {"a", 2, bound("a", 1, 42)}, {"a", 3, bound("a", 1, 7)}, {"a", 4, end(4)}}),
       {F::ContestedBinding{1, ProvisionalRef{"a", 1}, {7, 42}}}},
      {"binding by another device",
       events({{"a", 1, tap({P("a", 1)})}, {"a", 2, end(2)}, {"b", 1, bound("a", 1, 5)}, {"b", 2, end(2)}}),
       {F::ForeignBinding{1, "b", ProvisionalRef{"a", 1}}}},
  };
  std::vector<bool> seen(kFindingKinds, false);
  for (const auto& c : cases) {
    const MergedLog log = build_log(c.events);
    EXPECT_EQ(log.findings, c.expected) << c.what << ": " << show(log.findings);
    for (const auto& f : log.findings) seen[static_cast<std::size_t>(f.kind())] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(kFindingKinds));
}

TEST(BuildLog, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    std::vector<Finding> expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"gap in the middle",
       events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(1)})}, {"a", 5, tap({I(1)})}, {"a", 6, end(6)}}),
       {F::SeqGap{1, "a", 3, 4}}},
      {"positions from zero", events({{"a", 0, tap({I(1)})}, {"a", 1, tap({I(1)})}, {"a", 2, end(2)}}), {}},
      {"terminus at its own seq", events({{"a", 1, tap({I(1)})}, {"a", 2, end(2)}}), {}},
      {"bookkeeping after the terminus",
       events({{"a", 1, tap({I(1)})}, {"a", 2, end(2)}, {"a", 3, clock()}, {"a", 4, coverage(I(1), CoverageState::Owed)},
               {"a", 5, flag(I(1), FlagKind::Absent, FlagState::Raised)}}),
       {}},
      {"only clock syncs", events({{"a", 1, clock()}, {"a", 2, clock()}}), {}},
      {"only resumes that discarded nothing", events({{"a", 1, resume(0)}}), {F::MissingSessionEnd{1, "a"}}},
      {"a resume that discarded records is work", events({{"a", 1, resume(2)}, {"a", 2, clock()}}),
       {F::MissingSessionEnd{1, "a"}}},
      {"session end retracted by its own device",
       events({{"a", 1, tap({I(1)})}, {"a", 2, end(5)}, {"a", 3, void_of("a", 2)}}),
       {F::MissingSessionEnd{1, "a"}, F::TruncatedSession{1, "a", 4, 5}}},
      {"retraction at a contested position leaves the session end uncertain",
       events({{"a", 1, tap({I(1)})},
               {"a", 2, end(1)},
               {"a", 3, void_of("a", 2)},
               {"a", 3, clock()},
               {"a", 4, tap({I(1)})}}),
       {F::EventsAfterSessionEnd{1, "a", 2, 4}, F::InconsistentSessionEnd{1, "a", 2, 1}, F::ContestedSeq{1, "a", 3, 2}}},
      {"void of a void and void of one's own session end",
       events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}, {"a", 3, void_of("a", 2)}, {"a", 4, end(4)},
               {"a", 5, void_of("a", 4)}, {"a", 6, end(6)}}),
       {}},
      {"void of another device's session end",
       events({{"a", 1, tap({I(1)})}, {"a", 2, end(2)}, {"b", 1, void_of("a", 2)}, {"b", 2, end(2)}}),
       {F::MisdirectedSupersession{1, "b", EventId{"b", 1}, EventId{"a", 2}}}},
      {"correction of a void",
       events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}, {"a", 3, correction("a", 2, {I(1)})}, {"a", 4, end(4)}}),
       {F::MisdirectedSupersession{1, "a", EventId{"a", 3}, EventId{"a", 2}}}},
      {"no actor finding across a contested position",
       events({{"a", 1, tap({I(1)}), std::nullopt, "x"},
               {"a", 1, tap({I(3)}), std::nullopt, "x"},
               {"a", 2, correction("a", 1, {I(2)}), std::nullopt, "y"},
               {"a", 3, end(3), std::nullopt, "x"}}),
       {F::ContestedSeq{1, "a", 1, 2}}},
      {"one walk-up bound twice to one subject",
       events({{"a", 1, tap({P("a", 1)})}, {"a", 2, bound("a", 1, 7)}, {"a", 3, bound("a", 1, 7)}, {"a", 4, end(4)}}),
       {}},
      {"two jobs",
       events({{"a", 2, tap({I(1)}), std::nullopt, "op", 5}, {"a", 1, tap({I(1)}), std::nullopt, "op", 9}}),
       {F::SeqGap{5, "a", 1, 1}, F::MissingSessionEnd{5, "a"}, F::MissingSessionEnd{9, "a"}}},
      {"largest positions",
       events({{"a", std::numeric_limits<std::uint64_t>::max() - 1, tap({I(1)})},
               {"a", std::numeric_limits<std::uint64_t>::max(), end(std::numeric_limits<std::uint64_t>::max())}}),
       {F::SeqGap{1, "a", 1, std::numeric_limits<std::uint64_t>::max() - 2}}},
      {"a resume that discarded nothing still lands after the terminus",
       events({{"a", 1, tap({I(1)})}, {"a", 2, end(2)}, {"a", 3, resume(0)}}),
       {F::EventsAfterSessionEnd{1, "a", 2, 3}}},
      {"two variants of one superseder count once and are not held to the tap's author",
       events({{"a", 1, tap({I(1)}), std::nullopt, "x"}, {"b", 1, void_of("a", 1), std::nullopt, "y"},
               {"b", 1, correction("a", 1, {I(2)}), std::nullopt, "y"}, {"a", 2, end(2)}, {"b", 2, end(2)}}),
       {F::ContestedSeq{1, "b", 1, 2}}},
  };
  for (const auto& c : cases) {
    const MergedLog log = build_log(c.events);
    EXPECT_EQ(log.findings, c.expected) << c.what << ": " << show(log.findings);
    EXPECT_TRUE(std::is_sorted(log.events.begin(), log.events.end())) << c.what;
  }
}

TEST(BuildLog, KeepsEveryDistinctEventOnceInOrder) {
  auto input = events({{"b", 2, end(2)}, {"a", 1, tap({I(1)})}, {"b", 1, tap({I(2)})}, {"a", 1, tap({I(1)})},
                       {"a", 1, tap({I(1)}), 99}, {"a", 2, end(2)}});
  std::mt19937 rng(7);
  std::shuffle(input.begin(), input.end(), rng);
  const MergedLog log = build_log(input);
  ASSERT_EQ(log.events.size(), 5u);
  EXPECT_EQ(log.events[0].wall_ms, 99);  // two variants of a:1, adjacent, in natural order
  EXPECT_EQ(log.events[1].wall_ms, 1000);
  EXPECT_EQ(log.events[4].device_id, "b");
  EXPECT_EQ(log.findings, (std::vector<Finding>{F::ContestedSeq{1, "a", 1, 2}}));

  const auto contested = contested_positions(log.events);
  ASSERT_EQ(contested.size(), 1u);
  EXPECT_EQ(contested.begin()->first, (Position{1, "a", 1}));
  EXPECT_EQ(contested.begin()->second, 2u);
}

TEST(BuildLog, NaturalOrderAcrossDeviceTextsAndJobs) {
  const std::vector<std::string> devices = {"cam-10", "cam-2", "cam", "\xc3\xa9", "Z", ""};
  std::mt19937 rng(11);
  std::vector<LogEvent> input;
  for (int i = 0; i < 400; ++i) {
    const std::string& d = devices[rng() % devices.size()];
    const std::uint64_t seq = rng() % 6;
    const auto kind = rng() % 3 == 0 ? void_of(devices[rng() % devices.size()], rng() % 6) : tap({I(rng() % 3)});
    input.push_back(Ev{d, seq, kind, static_cast<std::int64_t>(rng() % 2), "op", static_cast<std::int64_t>(rng() % 3) - 1});
  }
  std::vector<LogEvent> expected = input;
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(build_log(input).events, expected);

  for (std::int64_t job : {-1, 0, 1}) {
    const TapIndex index = tap_index(expected, job);
    EXPECT_TRUE(std::is_sorted(index.taps.begin(), index.taps.end(), [](const IndexedTap& a, const IndexedTap& b) {
      return std::tie(a.wall_ms, a.id) < std::tie(b.wall_ms, b.id);
    }));
    std::set<EventId> ids;
    for (const auto& t : index.taps) EXPECT_TRUE(ids.insert(t.id).second);
  }
}

TEST(SessionEnds, SortsByStanding) {
  const MergedLog log =
      build_log(events({{"a", 1, end(1)}, {"a", 2, end(2)}, {"a", 3, void_of("a", 1)}, {"a", 4, end(4)},
                        {"a", 4, end(5)}, {"b", 1, end(1)}, {"b", 2, void_of("b", 1)}, {"b", 2, clock()},
                        {"b", 3, void_of("b", 1)}}));
  const auto ends = session_ends(log.events, contested_positions(log.events));
  ASSERT_EQ(ends.size(), 2u);
  const SessionEnds& a = ends.at(DeviceKey{1, "a"});
  EXPECT_EQ(a.standing, (std::vector<SessionEndPair>{{2, 2}}));
  EXPECT_EQ(a.uncertain, (std::vector<SessionEndPair>{{4, 4}, {4, 5}}));
  EXPECT_EQ(a.retracted, (std::vector<SessionEndPair>{{1, 1}}));
  // Marked both by an uncertain and a certain retraction: retracted.
  const SessionEnds& b = ends.at(DeviceKey{1, "b"});
  EXPECT_TRUE(b.standing.empty());
  EXPECT_TRUE(b.uncertain.empty());
  EXPECT_EQ(b.retracted, (std::vector<SessionEndPair>{{1, 1}}));
}

TEST(FlagResolutions, FollowTheEffectiveInstantAcrossDevices) {
  const auto who = I(5);
  const MergedLog log = build_log(events({
      {"a", 1, flag(who, FlagKind::Absent, FlagState::Raised), 100},
      {"b", 1, flag(who, FlagKind::Absent, FlagState::Cleared, 100), 50},
      {"b", 2, flag(P("b", 9), FlagKind::NeedsReview, FlagState::Raised), 10},
      {"a", 2, flag(who, FlagKind::EyesClosed, FlagState::Raised), 7},
      {"a", 3, flag(who, FlagKind::EyesClosed, FlagState::Raised), 7, "op", 2},
  }));
  const FlagResolutions r = flag_resolutions(log.events, "a", 1);
  EXPECT_EQ(r.job_id, 1);
  ASSERT_EQ(r.resolutions.size(), 3u);
  EXPECT_EQ(r.resolutions[0], (FlagResolution{who, 50, 101, FlagState::Cleared, false, FlagKind::Absent}));
  EXPECT_EQ(r.resolutions[1], (FlagResolution{who, 7, 7, FlagState::Raised, true, FlagKind::EyesClosed}));
  EXPECT_EQ(r.resolutions[2].subject, P("b", 9));

  // Equal effective instants: the larger device id decides, then the seq, then raised over cleared.
  const MergedLog tie = build_log(events({
      {"a", 1, flag(who, FlagKind::Absent, FlagState::Raised), 100},
      {"b", 1, flag(who, FlagKind::Absent, FlagState::Cleared), 100},
      {"b", 2, flag(who, FlagKind::NeedsReview, FlagState::Raised), 100},
      {"b", 2, flag(who, FlagKind::NeedsReview, FlagState::Cleared), 100},
  }));
  const auto t = flag_resolutions(tie.events, "b", 1).resolutions;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].state, FlagState::Cleared);
  EXPECT_TRUE(t[0].by_this_device);
  EXPECT_EQ(t[1].state, FlagState::Raised);

  // Equal ranks (one position held twice, both counting from after_ms): the first in natural
  // order decides, also when the events are given in another order.
  const MergedLog same = build_log(events({
      {"a", 1, flag(who, FlagKind::Absent, FlagState::Raised, 100), 20},
      {"a", 1, flag(who, FlagKind::Absent, FlagState::Raised, 100), 10},
  }));
  const std::vector<LogEvent> reversed(same.events.rbegin(), same.events.rend());
  for (const auto* given : {&same.events, &reversed}) {
    const auto r = flag_resolutions(*given, "a", 1).resolutions;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (FlagResolution{who, 10, 101, FlagState::Raised, true, FlagKind::Absent}));
  }

  const auto far = flag_resolutions(
      build_log(events({{"a", 1, flag(who, FlagKind::Absent, FlagState::Raised, std::numeric_limits<std::int64_t>::max())}}))
          .events,
      "a", 1);
  EXPECT_EQ(far.resolutions.at(0).effective_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(JournalRecordsWork, BookkeepingAloneIsNoWork) {
  struct Case {
    std::vector<LogEvent> events;
    bool work;
  } cases[] = {
      {{}, true},
      {events({{"a", 1, clock()}}), false},
      {events({{"a", 1, clock()}, {"a", 2, coverage(I(1), CoverageState::Owed)}}), false},
      {events({{"a", 1, clock()}, {"a", 2, tap({I(1)})}}), true},
      {events({{"a", 1, resume(0)}}), true},
      {events({{"a", 1, resume(0)}, {"a", 2, clock()}}), false},
      {events({{"a", 1, resume(1)}, {"a", 2, clock()}}), true},
      {events({{"b", 1, clock()}, {"a", 1, clock(), std::nullopt, "op", 2}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(journal_records_work(c.events, "a", 1), c.work);
}

}  // namespace
}  // namespace pexa_core::event
