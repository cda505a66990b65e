#include <gtest/gtest.h>

#include "core/event_log.hpp"
#include "core/tests/event_fixture.hpp"
#include "core/timeline.hpp"

namespace pexa_core::event {
namespace {

using namespace fixture;
using E = SubjectEntryKind;

std::vector<SubjectEntry> timeline(const std::vector<LogEvent>& evs, std::vector<SubjectRef> refs,
                                   std::optional<std::string_view> device = "a") {
  const MergedLog log = build_log(evs);
  return subject_timeline(log.events, 1, refs, device);
}

// "kind@device:seq" with "~" for undone, for compact comparisons.
std::vector<std::string> brief(const std::vector<SubjectEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::string k;
    if (const auto* s = std::get_if<E::SatDown>(&e.kind.arm)) {
      k = std::string("SatDown") + (s->shared ? "+shared" : "") + (s->added ? "+added" : "");
    } else if (std::holds_alternative<E::Corrected>(e.kind.arm)) {
      k = "Corrected";
    } else if (std::holds_alternative<E::Retracted>(e.kind.arm)) {
      k = "Retracted";
    } else if (std::holds_alternative<E::Flag>(e.kind.arm)) {
      k = "Flag";
    } else if (std::holds_alternative<E::Coverage>(e.kind.arm)) {
      k = "Coverage";
    } else if (std::holds_alternative<E::Bound>(e.kind.arm)) {
      k = "Bound";
    } else if (const auto* m = std::get_if<E::MovedOn>(&e.kind.arm)) {
      k = "MovedOn[";
      for (const auto& r : m->to) k += r.subject_id() ? std::to_string(*r.subject_id()) + " " : r.provisional_ref()->text() + " ";
      k += "]";
    }
    out.push_back(k + "@" + e.id.device + ":" + std::to_string(e.id.seq) + (e.undone ? "~" : ""));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(SubjectTimeline, SittingsAndMovingOn) {
  const auto abc = events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(2)})}, {"a", 3, tap({I(1)})}});
  EXPECT_EQ(brief(timeline(abc, {I(1)})), (V{"SatDown@a:1", "MovedOn[2 ]@a:2", "SatDown@a:3"}));

  auto voided = abc;
  voided.push_back(Ev{"a", 4, void_of("a", 2)});
  EXPECT_EQ(brief(timeline(voided, {I(1)})), (V{"SatDown@a:1", "MovedOn[2 ]@a:2~", "SatDown@a:3"}));

  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    std::vector<SubjectRef> refs;
    V expected;
  };
  const std::vector<Case> cases = {
      {"no references", abc, {}, {}},
      {"nobody named", abc, {I(9)}, {}},
      {"same person twice", events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(1), I(3)})}}), {I(1)},
       {"SatDown@a:1", "SatDown+shared@a:2"}},
      {"group tap next", events({{"a", 1, tap({I(1)})}, {"b", 1, tap({I(5)})}, {"a", 2, group(4, "Class")}}), {I(1)},
       {"SatDown@a:1", "MovedOn[]@a:2"}},
      {"voided tap", events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(2)})}, {"a", 3, void_of("a", 1)}}), {I(1)},
       {"SatDown@a:1~", "Retracted@a:3"}},
      {"void voided", events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}, {"a", 3, void_of("a", 2)}}), {I(1)},
       {"SatDown@a:1~", "Retracted@a:2~"}},
      {"corrected away", events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(2)})}}), {I(1)}, {"SatDown@a:1~"}},
      {"corrected onto", events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(2)})}}), {I(2)}, {"Corrected@a:2"}},
      {"correction later voided",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(2)})}, {"a", 3, void_of("a", 2)}}), {I(2)},
       {"Corrected@a:2~", "Retracted@a:3"}},
      {"unsettled next tap naming the person does not end the sitting",
       events({{"a", 1, tap({I(1)})}, {"a", 2, tap({I(1)})}, {"a", 2, tap({I(2)})}}), {I(1)},
       {"SatDown@a:1", "SatDown@a:2~"}},
      {"other job", events({{"a", 1, tap({I(1)}), std::nullopt, "op", 2}}), {I(1)}, {}},
      {"a voided next tap that named the person with another ends the sitting, naming the other",
       events({{"a", 1, tap({I(1)}), 10}, {"a", 2, tap({I(1), I(2)}), 20}, {"a", 3, void_of("a", 2), 30}}), {I(1)},
       {"SatDown@a:1", "SatDown+shared@a:2~", "MovedOn[2 ]@a:2~", "Retracted@a:3"}},
      {"two events at one position that name the person draw an entry each",
       events({{"a", 1, tap({I(1)}), 10}, {"a", 2, tap({I(5), I(1)}), 30}, {"a", 2, tap({I(1)}), 20}}), {I(1)},
       {"SatDown@a:1", "SatDown@a:2~", "SatDown+shared@a:2~"}},
      {"an unsettled next tap that does not name the person ends the sitting",
       events({{"a", 1, tap({I(1)}), 10}, {"a", 2, tap({I(5), I(6)}), 30}, {"a", 2, clock(), 20}}), {I(1)},
       {"SatDown@a:1", "MovedOn[]@a:2"}},
      {"the earliest of its events, then the lower kind",
       events({{"a", 1, tap({I(1)}), 10}, {"a", 2, clock(), 20}, {"a", 2, tap({I(5), I(6)}), 20}}), {I(1)},
       {"SatDown@a:1", "MovedOn[5 6 ]@a:2"}},
      {"the next tap is the next by wall reading on the device",
       events({{"a", 1, tap({I(1)}), 50}, {"a", 2, tap({I(2)}), 20}, {"a", 3, tap({I(3)}), 60}}), {I(1)},
       {"SatDown@a:1", "MovedOn[3 ]@a:3"}},
      {"two walk-ups bound to one subject are one person",
       events({{"a", 1, tap({P("a", 1)})}, {"a", 2, bound("a", 1, 17)}, {"b", 3, tap({P("b", 3)})},
               {"b", 4, bound("b", 3, 17)}}),
       {P("a", 1)}, {"SatDown+added@a:1", "Bound@a:2", "SatDown+added@b:3", "Bound@b:4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(brief(timeline(c.events, c.refs)), c.expected) << c.what;
}

TEST(SubjectTimeline, WalkUps) {
  const auto log = events({
      {"a", 7, tap({P("a", 7)})},
      {"a", 8, coverage(P("a", 7), CoverageState::Owed)},
      {"b", 1, tap({P("a", 7)}), 7500},
      {"a", 9, tap({P("a", 7), I(17)})},
      {"a", 10, bound("a", 7, 17)},
      {"a", 11, coverage(P("a", 7), CoverageState::Settled)},
      {"c", 1, coverage(P("c", 4), CoverageState::Owed)},
      {"c", 2, tap({P("c", 4)})},
  });
  // The walk-up and the issued subject it was bound to are one person, from either reference.
  const V expected{"SatDown+added@a:7", "SatDown@b:1",  "Coverage@a:8",
                   "SatDown+shared@a:9", "Bound@a:10", "Coverage@a:11"};
  EXPECT_EQ(brief(timeline(log, {I(17)})), expected);
  EXPECT_EQ(brief(timeline(log, {P("a", 7)})), expected);
  // An owed note written before its device named the walk-up is hidden.
  EXPECT_EQ(brief(timeline(log, {P("c", 4)})), (V{"SatDown+added@c:2"}));

  // The placeholder is known by its id: every note held at that id is hidden with it, the
  // settled note beside it, and a note about a walk-up already named beside a placeholder for
  // another walk-up.
  const auto contested = events({
      {"c", 1, coverage(P("c", 4), CoverageState::Owed), 1000},
      {"c", 1, coverage(P("c", 4), CoverageState::Settled), 1001},
      {"c", 2, tap({P("c", 4)})},
      {"c", 3, coverage(P("c", 4), CoverageState::Owed)},
      {"c", 3, coverage(P("c", 9), CoverageState::Owed)},
      {"c", 4, coverage(P("c", 4), CoverageState::Owed)},
  });
  EXPECT_EQ(brief(timeline(contested, {P("c", 4)})), (V{"SatDown+added@c:2", "MovedOn[]@c:3", "Coverage@c:4"}));
}

TEST(SubjectTimeline, OrderAndInstants) {
  const auto log = events({
      {"a", 1, flag(I(1), FlagKind::Absent, FlagState::Raised, 5000), 1000},
      {"b", 1, tap({I(1)}), 3000},
      {"a", 2, tap({I(1)}), 5001},
      {"a", 3, tap({I(2)}), 5001},
      {"b", 2, tap({I(1)}), 5001},
  });
  const auto entries = timeline(log, {I(1)}, "b");
  EXPECT_EQ(brief(entries), (V{"SatDown@b:1", "Flag@a:1", "SatDown@a:2", "MovedOn[2 ]@a:3", "SatDown@b:2"}));
  EXPECT_EQ(entries[1].at_ms, 1000);
  EXPECT_EQ(entries[1].kind, (E{E::Flag{FlagKind::Absent, FlagState::Raised}}));
  EXPECT_TRUE(entries[0].mine);
  EXPECT_FALSE(entries[1].mine);
  EXPECT_EQ(entries[0].actor_id, "op");

  for (const auto& e : timeline(log, {I(1)}, std::nullopt)) EXPECT_FALSE(e.mine);
}

}  // namespace
}  // namespace pexa_core::event
