#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/tally.hpp"
#include "core/tests/event_fixture.hpp"

namespace pexa_core::tally {
namespace {

using namespace event::fixture;
using event::FlagKind;
using event::FlagState;
using event::LogEvent;
using event::LogEventKind;
using S = SessionEndReading;

const TallyKey kMe{"me", 1};

JobTally tally_of(std::vector<LogEvent> evs, std::optional<std::string_view> actor = std::nullopt) {
  return tally(event::build_log(evs), kMe, actor);
}

const SubjectMark* mark_of(const JobTally& t, const SubjectRef& s) {
  for (const auto& m : t.marks) {
    if (m.subject == s) return &m;
  }
  return nullptr;
}

TEST(Tally, EmptyLog) {
  const JobTally t = tally_of({});
  EXPECT_EQ(t.device_id, "me");
  EXPECT_EQ(t.job_id, 1);
  EXPECT_TRUE(t.marks.empty());
  EXPECT_TRUE(t.finding_counts.empty());
  EXPECT_TRUE(t.bindings.empty());
  EXPECT_TRUE(t.own_group_taps.empty());
  EXPECT_FALSE(t.last_own_tap.has_value());
  EXPECT_EQ(t.session_end, S{S::NotEnded{}});
  EXPECT_EQ(t.flags.job_id, 1);
}

TEST(Tally, FilesTapsByAuthor) {
  const auto log = events({
      {"me", 1, tap({I(1), I(2), I(3)}), 500},
      {"me", 2, tap({I(1)}), 400},
      {"b", 1, tap({I(2)}), 900, "op"},
      {"b", 2, tap({I(2)}), 100, "op"},
      {"c", 1, tap({I(4)}), 10, "other"},
      {"me", 3, correction("c", 1, {I(5)}), 20},
      {"me", 4, tap({I(6)}), 30},
      {"c", 2, correction("me", 4, {I(7)}), 40, "other"},
      {"c", 3, tap({I(8)}), 50},
      {"c", 3, tap({I(9)}), 50},
      {"me", 5, tap({I(10)}), 60},
      {"me", 6, void_of("me", 5), 70},
  });
  const JobTally t = tally_of(log);
  std::vector<SubjectRef> subjects;
  for (const auto& m : t.marks) subjects.push_back(m.subject);
  EXPECT_EQ(subjects, (std::vector<SubjectRef>{I(1), I(2), I(3), I(5), I(7)}));

  const SubjectMark* one = mark_of(t, I(1));
  ASSERT_TRUE(one && one->own);
  EXPECT_EQ(one->own->taps, 2u);
  EXPECT_EQ(one->own->last, (EventId{"me", 2}));
  EXPECT_EQ(one->own->subjects, set({I(1)}));
  EXPECT_EQ(one->own->at_ms, 400);
  EXPECT_EQ(one->latest_at_ms(), 400);

  // Without an actor the same operator's taps on another device are others'.
  const SubjectMark* two = mark_of(t, I(2));
  ASSERT_TRUE(two && two->others && two->own);
  EXPECT_FALSE(two->same_operator.has_value());
  EXPECT_EQ(*two->others, (PeerTaps{900, 2}));
  EXPECT_EQ(two->taps(), 3u);
  EXPECT_EQ(two->latest_at_ms(), 900);

  // Another device's tap corrected here is ours, with the correction's subjects.
  const SubjectMark* five = mark_of(t, I(5));
  ASSERT_TRUE(five && five->own);
  EXPECT_EQ(five->own->last, (EventId{"me", 3}));
  EXPECT_EQ(five->own->at_ms, 10);
  // Our tap corrected elsewhere is not.
  const SubjectMark* seven = mark_of(t, I(7));
  ASSERT_TRUE(seven);
  EXPECT_FALSE(seven->own.has_value());
  EXPECT_EQ(seven->others, (PeerTaps{30, 1}));

  const JobTally with_actor = tally_of(log, "op");
  const SubjectMark* two_op = mark_of(with_actor, I(2));
  ASSERT_TRUE(two_op);
  EXPECT_EQ(two_op->same_operator, (PeerTaps{900, 2}));
  EXPECT_FALSE(two_op->others.has_value());
  // Corrected by somebody else: not the same operator's.
  EXPECT_EQ(mark_of(with_actor, I(7))->others, (PeerTaps{30, 1}));

  EXPECT_EQ(t.finding_counts, (FindingCounts{{Finding::Kind::MissingSessionEnd, 3},
                                             {Finding::Kind::ContestedSeq, 1},
                                             {Finding::Kind::SupersessionAcrossActors, 2}}));
}

TEST(Tally, GroupTapsAndLastOwnTap) {
  const JobTally t = tally_of(events({
      {"me", 1, group(7, "Class"), 100},
      {"b", 1, group(8, "Class"), 110},
      {"me", 2, group(9, "Class"), 120},
      {"me", 3, correction("me", 2, {I(1)}), 130},
      {"me", 4, group(10, "Team"), 140},
  }));
  EXPECT_EQ(t.own_group_taps, (std::vector<OwnGroupTap>{{"Class", 7, EventId{"me", 1}, 100}, {"Team", 10, EventId{"me", 4}, 140}}));
  ASSERT_TRUE(t.last_own_tap.has_value());
  EXPECT_EQ(t.last_own_tap->id, (EventId{"me", 4}));
  EXPECT_EQ(t.last_own_tap->subject, TapSubject(TapSubject::Group{10, "Team"}));
  EXPECT_FALSE(t.last_own_tap->retapped);
  EXPECT_TRUE(t.marks.size() == 1 && t.marks[0].own && t.marks[0].own->last == (EventId{"me", 3}));

  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    std::optional<std::string_view> actor;
    std::optional<LastOwnTap> expected;
  };
  const std::vector<Case> cases = {
      {"one tap is not a retap", events({{"me", 1, tap({I(1)}), 5}}), std::nullopt,
       LastOwnTap{EventId{"me", 1}, TapSubject::Named{set({I(1)})}, 5, false}},
      {"two own taps on one subject", events({{"me", 1, tap({I(1)}), 5}, {"me", 2, tap({I(2), I(1)}), 6}}),
       std::nullopt, LastOwnTap{EventId{"me", 2}, TapSubject::Named{set({I(1), I(2)})}, 6, true}},
      {"the reader's taps on another device count as own", events({{"b", 1, tap({I(1)}), 5, "op"}, {"me", 1, tap({I(1)}), 6, "op"}}),
       "op", LastOwnTap{EventId{"me", 1}, TapSubject::Named{set({I(1)})}, 6, true}},
      {"with an actor, this device's tap under another actor is not the reader's",
       events({{"me", 1, tap({I(1)}), 5, "other"}, {"me", 2, tap({I(1)}), 6, "op"}}), "op",
       LastOwnTap{EventId{"me", 2}, TapSubject::Named{set({I(1)})}, 6, false}},
      {"a newer position held by two records that are not taps is no tap",
       events({{"me", 1, tap({I(1)}), 5}, {"me", 2, event::fixture::clock()}, {"me", 2, coverage(I(1), event::CoverageState::Owed)}}), std::nullopt,
       LastOwnTap{EventId{"me", 1}, TapSubject::Named{set({I(1)})}, 5, false}},
      {"a newer tap whose position another record holds too",
       events({{"me", 1, tap({I(1)}), 5}, {"me", 2, tap({I(2)})}, {"me", 2, event::fixture::clock()}}), std::nullopt, std::nullopt},
      {"newest voided", events({{"me", 1, tap({I(1)})}, {"me", 2, tap({I(2)})}, {"me", 3, void_of("me", 2)}}),
       std::nullopt, std::nullopt},
      {"ended after the tap", events({{"me", 1, tap({I(1)})}, {"me", 2, end(2)}}), std::nullopt, std::nullopt},
      {"retracted end after the tap still counts",
       events({{"me", 1, tap({I(1)})}, {"me", 2, end(2)}, {"me", 3, void_of("me", 2)}}), std::nullopt, std::nullopt},
      {"corrected on another device", events({{"me", 1, tap({I(1)})}, {"b", 1, correction("me", 1, {I(2)})}}),
       std::nullopt, std::nullopt},
      {"corrected here", events({{"me", 1, tap({I(1)}), 5}, {"me", 2, correction("me", 1, {I(2)}), 9}}), std::nullopt,
       LastOwnTap{EventId{"me", 2}, TapSubject::Named{set({I(2)})}, 5, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(tally_of(c.events, c.actor).last_own_tap, c.expected) << c.what;
}

TEST(Tally, SessionEndReading) {
  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    SessionEndReading expected;
  };
  const std::vector<Case> cases = {
      {"none", events({{"me", 1, tap({I(1)})}, {"b", 1, end(1)}}), S{S::NotEnded{}}},
      {"one standing", events({{"me", 1, tap({I(1)})}, {"me", 2, end(2)}}), S{S::Ended{EventId{"me", 2}}}},
      {"two standing", events({{"me", 1, end(1)}, {"me", 2, end(2)}}),
       S{S::Uncertain{{EventId{"me", 1}, EventId{"me", 2}}}}},
      {"contested", events({{"me", 1, end(1)}, {"me", 1, end(2)}}), S{S::Uncertain{{EventId{"me", 1}}}}},
      {"retracted", events({{"me", 1, end(1)}, {"me", 2, void_of("me", 1)}}), S{S::NotEnded{}}},
      {"standing before uncertain, whatever their seqs",
       events({{"me", 1, end(1)}, {"me", 1, end(2)}, {"me", 3, end(3)}}),
       S{S::Uncertain{{EventId{"me", 3}, EventId{"me", 1}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tally_of(c.events).session_end, c.expected) << c.what;
}

TEST(Tally, ForOpenKeepsOwnParts) {
  const auto log = event::build_log(events({{"b", 1, tap({I(1)})}, {"b", 2, tap({P("b", 2)})}, {"b", 3, bound("b", 2, 5)},
                                            {"me", 1, tap({I(3)})}, {"me", 2, end(2)}}));
  const JobTally full = tally(log, kMe, std::nullopt);
  EXPECT_EQ(full.bindings, (std::vector<WalkUpBinding>{{event::ProvisionalRef{"b", 2}, 5}}));
  const OpenTally open = tally_for_open(log, kMe, std::nullopt);
  ASSERT_EQ(open.own_marks.size(), 1u);
  EXPECT_EQ(open.own_marks[0].subject, I(3));
  EXPECT_EQ(open.session_end, (S{S::Ended{EventId{"me", 2}}}));
  EXPECT_EQ(open.finding_counts, full.finding_counts);

  const OpenTally others_only = tally_for_open(event::build_log(events({{"b", 1, tap({I(1)})}})), kMe, std::nullopt);
  EXPECT_TRUE(others_only.own_marks.empty());
  EXPECT_EQ(others_only.session_end, S{S::NotEnded{}});
}

TEST(Tally, CountsSaturate) {
  SubjectMark m;
  m.own = OwnTaps{EventId{"me", 1}, set({I(1)}), I(1), 5, 4294967295u};
  m.others = PeerTaps{7, 1};
  EXPECT_EQ(m.taps(), 4294967295u);
  EXPECT_EQ(m.latest_at_ms(), 7);
  EXPECT_EQ(SubjectMark{}.latest_at_ms(), std::nullopt);
}

// The tally reads its job through its own tables; on random logs it must agree with the index
// and with the log's readers over the whole log.
TEST(Tally, AgreesWithTheIndexAndTheLogReaders) {
  const std::vector<std::string> devices = {"me", "b", "c"};
  std::mt19937_64 rng(9);
  for (int round = 0; round < 300; ++round) {
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto who = [&]() { return pick(5) == 0 ? P(devices[pick(3)], 1 + pick(6)) : I(static_cast<std::int64_t>(pick(6))); };
    std::vector<LogEvent> input;
    for (std::size_t i = 0, n = pick(60); i < n; ++i) {
      const std::string& d = devices[pick(3)];
      const std::uint64_t seq = 1 + pick(8);
      LogEventKind kind;
      switch (pick(9)) {
        case 0:
          kind = correction(devices[pick(3)], 1 + pick(8), {who()});
          break;
        case 1:
          kind = void_of(pick(2) ? d : devices[pick(3)], 1 + pick(8));
          break;
        case 2:
          kind = bound(d, 1 + pick(6), static_cast<std::int64_t>(pick(6)));
          break;
        case 3:
          kind = end(seq + pick(2));
          break;
        case 4:
          kind = flag(who(), FlagKind::Absent, pick(2) ? FlagState::Raised : FlagState::Cleared,
                      pick(3) ? std::nullopt : std::optional<std::int64_t>(pick(9000)));
          break;
        case 5:
          kind = group(static_cast<std::int64_t>(pick(3)), "Class");
          break;
        default:
          kind = pick(3) ? tap({who()}) : tap({who(), I(static_cast<std::int64_t>(pick(6)))});
      }
      input.push_back(Ev{d, seq, kind, static_cast<std::int64_t>(pick(9000)), pick(2) ? "op" : "x", pick(8) ? 1 : 2});
    }
    const auto log = event::build_log(input);
    const auto index = event::tap_index(log.events, 1);

    // Every subject the index names, with how many taps name it.
    std::map<SubjectRef, std::uint32_t> named;
    for (const auto& t : index.taps) {
      if (const SubjectSet* s = t.subject.named()) {
        for (const auto& r : *s) ++named[r];
      }
    }
    const auto ends = event::session_ends(log.events, event::contested_positions(log.events));
    SessionEndReading expected_end{S::NotEnded{}};
    if (const auto it = ends.find(event::DeviceKey{1, "me"}); it != ends.end()) {
      const auto& s = it->second;
      if (s.standing.size() == 1 && s.uncertain.empty()) {
        expected_end.arm = S::Ended{EventId{"me", s.standing.front().seq}};
      } else if (!s.standing.empty() || !s.uncertain.empty()) {
        std::vector<EventId> ids;
        for (const auto* list : {&s.standing, &s.uncertain}) {
          for (const auto& p : *list) {
            if (ids.empty() || ids.back().seq != p.seq) ids.push_back(EventId{"me", p.seq});
          }
        }
        expected_end.arm = S::Uncertain{std::move(ids)};
      }
    }

    for (const std::optional<std::string_view> actor : {std::optional<std::string_view>(), std::optional<std::string_view>("op")}) {
      const JobTally t = tally(log, kMe, actor);
      std::map<SubjectRef, std::uint32_t> marked;
      for (const auto& m : t.marks) marked[m.subject] = m.taps();
      EXPECT_EQ(marked, named) << "round " << round;
      EXPECT_TRUE(std::is_sorted(t.marks.begin(), t.marks.end(),
                                 [](const SubjectMark& a, const SubjectMark& b) { return a.subject < b.subject; }));
      EXPECT_EQ(t.bindings, index.bindings) << "round " << round;
      EXPECT_EQ(t.flags, event::flag_resolutions(log.events, "me", 1)) << "round " << round;
      EXPECT_EQ(t.session_end, expected_end) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace pexa_core::tally
