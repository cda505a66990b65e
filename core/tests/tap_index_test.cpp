#include <gtest/gtest.h>

#include "core/event_log.hpp"
#include "core/tap_index.hpp"
#include "core/tests/event_fixture.hpp"

namespace pexa_core::event {
namespace {

using namespace fixture;
using T = TapSubject;

const IndexedTap& tap_of(const TapIndex& index, const std::string& device, std::uint64_t seq) {
  for (const auto& t : index.taps) {
    if (t.id == EventId{device, seq}) return t;
  }
  static const IndexedTap none;
  ADD_FAILURE() << "no entry for " << device << ":" << seq;
  return none;
}

TEST(TapIndex, ResolvesSubjects) {
  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    TapSubject subject;
    std::uint32_t supersessions;
  };
  const std::vector<Case> cases = {
      {"plain tap", events({{"a", 1, tap({I(1), I(2)})}}), T::Named{set({I(1), I(2)})}, 0},
      {"voided", events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}}), T::Undone{}, 1},
      {"corrected", events({{"a", 1, tap({I(1)})}, {"b", 5, correction("a", 1, {I(3)})}}), T::Named{set({I(3)})}, 1},
      {"corrected, correction voided",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(3)})}, {"a", 3, void_of("a", 2)}}), T::Undone{}, 2},
      {"correction of a correction",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(3)})}, {"a", 3, correction("a", 2, {I(4)})}}),
       T::Named{set({I(4)})}, 2},
      {"voided, void corrected",
       events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}, {"a", 3, correction("a", 2, {I(3)})}}), T::Unsettled{},
       1},
      {"void of a void", events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1)}, {"a", 3, void_of("a", 2)}}),
       T::Undone{}, 2},
      {"corrected two ways",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(3)})}, {"a", 3, correction("a", 1, {I(3)})}}),
       T::Unsettled{}, 0},
      {"correction corrected two ways",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(3)})}, {"a", 3, void_of("a", 2)},
               {"a", 4, void_of("a", 2)}}),
       T::Unsettled{}, 1},
      {"correction at a contested id",
       events({{"a", 1, tap({I(1)})}, {"a", 2, correction("a", 1, {I(3)})}, {"a", 2, clock()}}), T::Unsettled{}, 0},
      {"group tap", events({{"a", 1, group(9, " Class ")}}), T::Group{9, " Class "}, 0},
      {"group tap corrected", events({{"a", 1, group(9, "Class")}, {"a", 2, correction("a", 1, {I(4)})}}),
       T::Named{set({I(4)})}, 1},
      {"walk-up bound once (twice to one subject)",
       events({{"a", 1, tap({P("a", 1)})}, {"a", 2, bound("a", 1, 17)}, {"a", 3, bound("a", 1, 17)}}),
       T::Named{set({I(17)})}, 0},
      {"walk-up and the subject it was bound to",
       events({{"a", 1, tap({P("a", 1), I(17)})}, {"a", 2, bound("a", 1, 17)}}), T::Named{set({I(17)})}, 0},
      {"walk-up bound to two subjects",
       events({{"a", 1, tap({P("a", 1), I(3)})}, {"a", 2, bound("a", 1, 17)}, {"a", 3, bound("a", 1, 18)}}),
       T::Unsettled{}, 0},
      {"binding by another device is ignored", events({{"a", 1, tap({P("a", 1)})}, {"b", 1, bound("a", 1, 17)}}),
       T::Named{set({P("a", 1)})}, 0},
      {"another job's void", events({{"a", 1, tap({I(1)})}, {"a", 2, void_of("a", 1), std::nullopt, "op", 2}}),
       T::Named{set({I(1)})}, 0},
  };
  for (const auto& c : cases) {
    const TapIndex index = tap_index(c.events, 1);
    const IndexedTap& t = tap_of(index, "a", 1);
    EXPECT_EQ(t.subject, c.subject) << c.what;
    EXPECT_EQ(t.supersessions, c.supersessions) << c.what;
  }
}

// The desk ("d") binds walk-ups the phones minted once the platform made subjects of them; its
// journal brings only those bindings, at whatever positions its own numbering reached.
TEST(TapIndex, TheOwnBinderBindsCreatedWalkUpsLikeTheirMinter) {
  using F = Finding;
  const OwnBinder desk{"d", {ProvisionalRef{"a", 1}}};
  const Ev walk_up_tap{"a", 2, tap({P("a", 1)})};
  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    const OwnBinder* binder;
    TapSubject subject;
    std::vector<Finding> findings;
  };
  const std::vector<Case> cases = {
      {"the desk's binding of a created walk-up", events({walk_up_tap, {"d", 40, bound("a", 1, 501)}}), &desk,
       T::Named{set({I(501)})}, {}},
      {"the same binding without a binder stays foreign", events({walk_up_tap, {"d", 40, bound("a", 1, 501)}}), nullptr,
       T::Named{set({P("a", 1)})}, {F::ForeignBinding{1, "d", ProvisionalRef{"a", 1}}}},
      {"the desk's binding of a walk-up not created", events({{"a", 2, tap({P("a", 3)})}, {"d", 40, bound("a", 3, 501)}}),
       &desk, T::Named{set({P("a", 3)})}, {F::ForeignBinding{1, "d", ProvisionalRef{"a", 3}}}},
      {"another device's binding of a created walk-up", events({walk_up_tap, {"b", 1, bound("a", 1, 501)}}), &desk,
       T::Named{set({P("a", 1)})}, {F::ForeignBinding{1, "b", ProvisionalRef{"a", 1}}}},
      {"the minter binds it to another subject",
       events({walk_up_tap, {"a", 3, bound("a", 1, 502)}, {"d", 40, bound("a", 1, 501)}}), &desk, T::Unsettled{},
       {F::ContestedBinding{1, ProvisionalRef{"a", 1}, {501, 502}}}},
      {"the minter agrees", events({walk_up_tap, {"a", 3, bound("a", 1, 501)}, {"d", 40, bound("a", 1, 501)}}), &desk,
       T::Named{set({I(501)})}, {}},
  };
  for (const auto& c : cases) {
    const MergedLog log = build_log(c.events, c.binder);
    std::vector<Finding> of_bindings;
    bool desk_checked = false;
    for (const auto& f : log.findings) {
      if (f.kind() == F::Kind::ContestedBinding || f.kind() == F::Kind::ForeignBinding) of_bindings.push_back(f);
      if (const auto* gap = f.get<F::SeqGap>()) desk_checked = desk_checked || gap->device == "d";
    }
    EXPECT_EQ(of_bindings, c.findings) << c.what;
    EXPECT_EQ(desk_checked, c.binder == nullptr && c.events.back().device_id == "d")
        << c.what << ": only bindings of the desk's journal are read, so its numbering is not checked";
    const TapIndex index = tap_index(log.events, 1, c.binder);
    EXPECT_EQ(tap_of(index, "a", 2).subject, c.subject) << c.what;
  }
}

TEST(TapIndex, FollowsThirtyOneSupersessionsAndNoMore) {
  for (std::uint64_t links : {31u, 32u}) {
    std::vector<LogEvent> log = events({{"a", 1, tap({I(0)})}});
    for (std::uint64_t k = 1; k <= links; ++k) {
      log.push_back(Ev{"a", k + 1, correction("a", k, {I(static_cast<std::int64_t>(k))}), 5000 + static_cast<std::int64_t>(k)});
    }
    const TapIndex index = tap_index(log, 1);
    const IndexedTap& t = tap_of(index, "a", 1);
    if (links == 31) {
      EXPECT_EQ(t.subject, T(T::Named{set({I(31)})}));
      EXPECT_EQ(t.supersessions, 31u);
      EXPECT_EQ(t.superseded_at_ms, 5031);
    } else {
      EXPECT_EQ(t.subject, T(T::Unsettled{}));
      EXPECT_EQ(t.supersessions, 31u);
    }
  }
}

TEST(TapIndex, EntriesAndOrder) {
  const auto log = events({
      {"b", 1, tap({I(1)}), 10},
      {"a", 2, tap({I(2)}), 10},
      {"a10", 1, tap({I(3)}), 10},
      {"c", 1, tap({I(4)}), -5},
      {"c", 2, void_of("c", 1), 77},
      {"d", 1, clock(), 20},
      {"d", 1, tap({I(5)}), 3},
      {"e", 1, clock(), 20},
      {"e", 1, coverage(I(1), CoverageState::Owed), 21},
      {"f", 1, clock()},
      {"f", 2, bound("f", 9, 40)},
      {"f", 3, bound("f", 8, 41)},
      {"f", 4, bound("f", 8, 42)},
      {"f", 5, bound("g", 1, 43)},
  });
  const TapIndex index = tap_index(log, 1);
  EXPECT_EQ(index.job_id, 1);
  std::vector<std::string> ids;
  for (const auto& t : index.taps) ids.push_back(t.id.device + ":" + std::to_string(t.id.seq));
  EXPECT_EQ(ids, (std::vector<std::string>{"c:1", "a:2", "a10:1", "b:1", "d:1", "e:1"}));

  const IndexedTap& voided = tap_of(index, "c", 1);
  EXPECT_EQ(voided.subject, T(T::Undone{}));
  EXPECT_EQ(voided.superseded_at_ms, 77);
  EXPECT_EQ(voided.boot_id, "boot-c");
  EXPECT_EQ(voided.monotonic_ms, 1000u);

  // Contested ids: one entry from the first event in log order, whatever its kind.
  const IndexedTap& d = tap_of(index, "d", 1);
  EXPECT_EQ(d.subject, T(T::Unsettled{}));
  EXPECT_EQ(d.wall_ms, 20);
  EXPECT_FALSE(d.superseded_at_ms.has_value());
  EXPECT_EQ(tap_of(index, "e", 1).subject, T(T::Unsettled{}));

  EXPECT_EQ(index.bindings, (std::vector<WalkUpBinding>{{ProvisionalRef{"f", 9}, 40}}));

  const TapIndex other = tap_index(log, 2);
  EXPECT_TRUE(other.taps.empty());
  EXPECT_TRUE(other.bindings.empty());
  EXPECT_EQ(other.job_id, 2);
}

}  // namespace
}  // namespace pexa_core::event
