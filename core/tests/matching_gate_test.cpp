#include <gtest/gtest.h>

#include "core/event_log.hpp"
#include "core/matching.hpp"
#include "core/output.hpp"
#include "core/tests/matching_fixture.hpp"

namespace pexa_core::matching {
namespace {

using namespace testing;
using event::LogEvent;
using event::LogEventKind;
using event::MergedLog;
using output::Blocker;

constexpr std::int64_t JOB = 7;

LogEvent ev(std::string device, std::uint64_t seq, std::int64_t wall, LogEventKind kind, std::int64_t job = JOB) {
  LogEvent e;
  e.job_id = job;
  e.device_id = std::move(device);
  e.seq = seq;
  e.wall_ms = wall;
  e.boot_id = "boot";
  e.kind = std::move(kind);
  e.actor_id = "op";
  return e;
}

LogEventKind tap_of(std::vector<SubjectRef> refs) { return LogEventKind::Tap{SubjectSet::from(std::move(refs)).value()}; }
LogEventKind group_tap(std::int64_t anchor) {
  return LogEventKind::GroupTap{anchor, event::DimensionField::from("Class").value()};
}
LogEventKind session_end(std::uint64_t last) { return LogEventKind::SessionEnd{last}; }
LogEventKind bound(std::string device, std::uint64_t seq, std::int64_t subject) {
  return LogEventKind::SubjectBound{event::ProvisionalRef{std::move(device), seq}, subject};
}

// The gate's input besides the log: body b1 calibrated against phone p1 at offset 0.
struct Gate {
  std::vector<BodyCalibration> bodies{calibrated("b1", "p1", 0)};
  std::vector<std::string> calibration_photos;
  std::vector<Frame> frames;
  std::vector<Frame> held;
  std::vector<CodeReading> codes;
  bool check = true;
  std::uint32_t ceiling = 50;

  output::GateOutcome run(const MergedLog& log, const event::OwnBinder* binder = nullptr) const {
    return run_matching(log, JOB, bodies, calibration_photos, frames, held, codes, check, ceiling, binder);
  }
};

TEST(RunMatching, AnUnboundWalkUpBlocksUntilItIsBound) {
  const auto walk_up = SubjectRef::provisional("p1", 1);
  std::vector<LogEvent> events{ev("p1", 1, 1000, tap_of({walk_up})), ev("p1", 2, 50000, tap_of(issued({5}))),
                               ev("p1", 3, 60000, session_end(3))};
  Gate gate;  // no photo filed under the walk-up's tap
  const auto blocked = gate.run(event::build_log(events));
  ASSERT_NE(blocked.blocked(), nullptr);
  EXPECT_EQ(blocked.blocked()->blockers, (std::vector<Blocker>{output::UnboundWalkUp{"p1", 1}}));
  EXPECT_EQ(blocked.blocked()->job_id, JOB);

  // Bound to exactly one subject, it no longer blocks and its photos go to that subject.
  events = {ev("p1", 1, 1000, tap_of({walk_up})), ev("p1", 2, 50000, tap_of(issued({5}))),
            ev("p1", 3, 55000, bound("p1", 1, 42)), ev("p1", 4, 60000, session_end(4))};
  gate.frames = {Frame{"x", "b1", 6000}};
  const auto passed = gate.run(event::build_log(events));
  ASSERT_NE(passed.plan(), nullptr);
  ASSERT_EQ(passed.plan()->deliveries.size(), 1u);
  const auto& d = passed.plan()->deliveries[0];
  EXPECT_EQ(d.subject_id, 42);
  EXPECT_EQ(d.via, (output::Via{output::ByTap{event::EventId{"p1", 1}}}));
  EXPECT_EQ(d.corrected_ms, 6000);
  EXPECT_EQ(passed.plan()->bindings, (std::vector<event::WalkUpBinding>{{event::ProvisionalRef{"p1", 1}, 42}}));

  // A walk-up whose only tap was taken back names nobody the commit must wait for.
  events = {ev("p1", 1, 1000, tap_of({walk_up})), ev("p1", 2, 5000, LogEventKind::Void{event::EventId{"p1", 1}}),
            ev("p1", 3, 60000, session_end(3))};
  EXPECT_NE(gate.run(event::build_log(events)).plan(), nullptr);
}

TEST(RunMatching, ThisMachinesBindingOfACreatedWalkUpCountsWithItsBinder) {
  const auto walk_up = SubjectRef::provisional("p1", 1);
  const event::OwnBinder desk{"desk", {event::ProvisionalRef{"p1", 1}}};
  const std::vector<LogEvent> events{ev("p1", 1, 1000, tap_of({walk_up})), ev("p1", 2, 50000, tap_of(issued({5}))),
                                     ev("p1", 3, 60000, session_end(3)), ev("desk", 7, 70000, bound("p1", 1, 42))};
  const MergedLog log = event::build_log(events, &desk);
  Gate gate;
  gate.frames = {Frame{"x", "b1", 6000}};
  const auto passed = gate.run(log, &desk);
  ASSERT_NE(passed.plan(), nullptr);
  ASSERT_EQ(passed.plan()->deliveries.size(), 1u);
  EXPECT_EQ(passed.plan()->deliveries[0].subject_id, 42);
  const auto without = gate.run(log);
  ASSERT_NE(without.blocked(), nullptr) << "the index built without the binder leaves the walk-up unbound";
  EXPECT_EQ(without.blocked()->blockers, (std::vector<Blocker>{output::UnboundWalkUp{"p1", 1}}));
}

TEST(RunMatching, FindingsBlockOrInform) {
  struct Case {
    const char* what;
    std::vector<LogEvent> events;
    std::size_t integrity_blockers;
    std::size_t informational;
  } cases[] = {
      {"a gap of this job and one of another job",
       {ev("p1", 1, 0, tap_of(issued({1}))), ev("p1", 3, 10, session_end(3)), ev("p1", 1, 0, tap_of(issued({1})), 8),
        ev("p1", 3, 10, session_end(3), 8)},
       1, 0},
      {"a binding after the session end",
       {ev("p1", 1, 0, tap_of({SubjectRef::provisional("p1", 1)})), ev("p1", 2, 10, session_end(2)),
        ev("p1", 3, 20, bound("p1", 1, 42))},
       0, 1},
      {"another job's tap after the session end",
       {ev("p1", 1, 0, tap_of({SubjectRef::provisional("p1", 1)})), ev("p1", 2, 10, session_end(2)),
        ev("p1", 3, 20, bound("p1", 1, 42)), ev("p1", 4, 30, tap_of(issued({2})), 8)},
       0, 1},
      {"a tap after the session end",
       {ev("p1", 1, 0, tap_of(issued({1}))), ev("p1", 2, 10, session_end(2)), ev("p1", 3, 20, tap_of(issued({2})))},
       1, 0},
      {"a clean journal", {ev("p1", 1, 0, tap_of(issued({1}))), ev("p1", 2, 10, session_end(2))}, 0, 0},
  };
  for (const auto& c : cases) {
    const MergedLog log = event::build_log(c.events);
    const auto out = Gate{}.run(log);
    if (c.integrity_blockers == 0) {
      ASSERT_NE(out.plan(), nullptr) << c.what;
      EXPECT_EQ(out.plan()->findings.size(), c.informational) << c.what;
      continue;
    }
    ASSERT_NE(out.blocked(), nullptr) << c.what;
    EXPECT_EQ(out.blocked()->blockers.size(), c.integrity_blockers) << c.what;
    for (const auto& b : out.blocked()->blockers) {
      ASSERT_TRUE(std::holds_alternative<output::Integrity>(b)) << c.what;
      EXPECT_EQ(std::get<output::Integrity>(b).finding.job(), JOB) << c.what;
    }
    EXPECT_EQ(out.blocked()->findings.size(), c.informational) << c.what;
  }
}

TEST(RunMatching, TheSameFindingTwiceIsOneBlocker) {
  MergedLog log = event::build_log(std::vector<LogEvent>{ev("p1", 2, 0, tap_of(issued({1}))), ev("p1", 3, 10, session_end(3))});
  ASSERT_EQ(log.findings.size(), 1u);
  log.findings.push_back(log.findings[0]);
  const auto out = Gate{}.run(log);
  ASSERT_NE(out.blocked(), nullptr);
  EXPECT_EQ(out.blocked()->blockers.size(), 1u);
}

// A tap naming `n` issued subjects, with one photo filed under it.
MergedLog crowd(std::int64_t n) {
  std::vector<SubjectRef> refs;
  for (std::int64_t i = 1; i <= n; ++i) refs.push_back(SubjectRef::issued(i));
  return event::build_log(std::vector<LogEvent>{ev("p1", 1, 0, tap_of(refs)), ev("p1", 2, 10, session_end(2))});
}

TEST(RunMatching, TheSubjectCeiling) {
  struct Case {
    std::int64_t named;
    bool check;
    bool held;
    bool disputed;  // its code names somebody else, so it is filed with nobody
    bool blocks;
  } cases[] = {
      {51, true, false, false, true},  {50, true, false, false, false}, {51, false, false, false, false},
      {51, true, true, false, false},  // a held photo is never weighed against the ceiling
      {51, true, false, true, false},  // nor is one its code disputes
  };
  for (const auto& c : cases) {
    Gate gate;
    gate.check = c.check;
    (c.held ? gate.held : gate.frames).push_back(Frame{"x", "b1", 5000});
    if (c.disputed) gate.codes.push_back(CodeReading{"x", Tagged::of(issued({999}))});
    const auto out = gate.run(crowd(c.named));
    SCOPED_TRACE(::testing::Message() << c.named << " check=" << c.check << " held=" << c.held
                                      << " disputed=" << c.disputed);
    if (c.blocks) {
      ASSERT_NE(out.blocked(), nullptr);
      EXPECT_EQ(out.blocked()->blockers, (std::vector<Blocker>{output::OverSubjectCeiling{"x", 51, 50}}));
    } else {
      ASSERT_NE(out.plan(), nullptr);
      EXPECT_EQ(out.plan()->deliveries.size(), c.held || c.disputed ? 0u : static_cast<std::size_t>(c.named));
    }
  }
}

TEST(RunMatching, EveryBlockerAtOnceInOrder) {
  std::vector<SubjectRef> many;
  for (std::int64_t i = 1; i <= 3; ++i) many.push_back(SubjectRef::issued(i));
  std::vector<LogEvent> events{ev("p1", 2, 0, tap_of(many)), ev("p1", 3, 30000, tap_of({SubjectRef::provisional("p1", 3)})),
                               ev("p2", 1, 0, tap_of({SubjectRef::provisional("p2", 1)}))};
  Gate gate;
  gate.ceiling = 2;
  gate.frames = {Frame{"y", "b1", 5000}, Frame{"x", "b1", 6000}};
  const auto out = gate.run(event::build_log(events));
  ASSERT_NE(out.blocked(), nullptr);
  const auto& b = out.blocked()->blockers;
  ASSERT_EQ(b.size(), 7u);
  EXPECT_EQ(b[0], Blocker(output::UnboundWalkUp{"p1", 3}));
  EXPECT_EQ(b[1], Blocker(output::UnboundWalkUp{"p2", 1}));
  EXPECT_EQ(b[2], Blocker(output::OverSubjectCeiling{"x", 3, 2}));
  EXPECT_EQ(b[3], Blocker(output::OverSubjectCeiling{"y", 3, 2}));
  // Then the log's findings in their own order: p1's gap, then the two missing session ends.
  for (std::size_t i = 4; i < 7; ++i) ASSERT_TRUE(std::holds_alternative<output::Integrity>(b[i]));
  EXPECT_EQ(std::get<output::Integrity>(b[4]).finding.kind(), event::Finding::Kind::SeqGap);
  EXPECT_EQ(std::get<output::Integrity>(b[5]).finding.kind(), event::Finding::Kind::MissingSessionEnd);
  EXPECT_EQ(std::get<output::Integrity>(b[6]).finding.kind(), event::Finding::Kind::MissingSessionEnd);
}

TEST(RunMatching, ThePlansRows) {
  std::vector<LogEvent> events{ev("p1", 1, 0, tap_of(issued({3, 1}))), ev("p1", 2, 20000, group_tap(4)),
                               ev("p1", 3, 40000, tap_of(issued({8}))), ev("p1", 4, 60000, session_end(4))};
  Gate gate;
  gate.frames = {
      Frame{"pair", "b1", 1000},     // near the first tap; nothing before it to settle it: undecided
      Frame{"pair2", "b1", 5000},    // both subjects of the first tap, in the set's order
      Frame{"class", "b1", 25000},   // a group photo
      Frame{"class2", "b1", 26000},  // a group photo whose code names a person
      Frame{"coded", "zz", 1},       // no calibration; its code names subject 9
      Frame{"walkup", "zz", 2},      // no calibration; its code names a walk-up
  };
  gate.codes = {CodeReading{"class2", Tagged::of(issued({8}))}, CodeReading{"coded", Tagged::of(issued({9}))},
                CodeReading{"walkup", Tagged::of({SubjectRef::provisional("p9", 1)})}};
  const auto out = gate.run(event::build_log(events));
  ASSERT_NE(out.plan(), nullptr);
  const auto& plan = *out.plan();
  ASSERT_EQ(plan.deliveries.size(), 2u);
  EXPECT_EQ(plan.deliveries[0].photo, "pair2");
  EXPECT_EQ(plan.deliveries[0].subject_id, 1);
  EXPECT_EQ(plan.deliveries[1].subject_id, 3);
  ASSERT_EQ(plan.group_frames.size(), 2u);
  EXPECT_EQ(plan.group_frames[0].photo, "class");
  EXPECT_EQ(plan.group_frames[0].status, FrameStatus::Assigned);
  EXPECT_EQ(plan.group_frames[0].anchor, 4);
  EXPECT_EQ(plan.group_frames[0].field, "Class");
  EXPECT_EQ(plan.group_frames[0].tap, (event::EventId{"p1", 2}));
  EXPECT_EQ(plan.group_frames[1].status, FrameStatus::TagDisagrees);
  std::vector<std::pair<std::string, FrameStatus>> undelivered;
  for (const auto& u : plan.undelivered) undelivered.emplace_back(u.photo, u.status);
  EXPECT_EQ(undelivered, (std::vector<std::pair<std::string, FrameStatus>>{{"pair", FrameStatus::Undecided},
                                                                           {"coded", FrameStatus::Uncalibrated},
                                                                           {"walkup", FrameStatus::Uncalibrated}}));

  // Without the group tap, the codes file the uncalibrated photos: an issued subject is delivered by
  // its code even without an instant; a walk-up is not delivered.
  events[1] = ev("p1", 2, 20000, tap_of(issued({6})));
  const auto coded = gate.run(event::build_log(events));
  ASSERT_NE(coded.plan(), nullptr);
  const auto& by_code = coded.plan()->deliveries;
  auto it = std::find_if(by_code.begin(), by_code.end(), [](const output::Delivery& d) { return d.photo == "coded"; });
  ASSERT_NE(it, by_code.end());
  EXPECT_EQ(it->via, output::Via{output::ByCode{}});
  EXPECT_EQ(it->subject_id, 9);
  EXPECT_FALSE(it->corrected_ms.has_value());
  bool walkup_undelivered = false;
  for (const auto& u : coded.plan()->undelivered) walkup_undelivered |= u.photo == "walkup" && u.status == FrameStatus::Tagged;
  EXPECT_TRUE(walkup_undelivered);
}

TEST(RunMatching, AHeldPhotoIsANeighbourButNoRow) {
  // The burst after a pause that moves forward to the tap at 20000 (see the matcher's tests); the
  // photos before the pause are the anchors that let the tap split.
  std::vector<LogEvent> events{ev("p1", 1, 0, tap_of(issued({1}))), ev("p1", 2, 20000, tap_of(issued({2}))),
                               ev("p1", 3, 60000, tap_of(issued({3}))), ev("p1", 4, 70000, session_end(4))};
  const MergedLog log = event::build_log(events);
  Gate gate;
  gate.frames = {Frame{"a", "b1", 11800}, Frame{"b", "b1", 13300}};
  for (std::int64_t t = 18300; t <= 22300; t += 400) gate.frames.push_back(Frame{std::to_string(t), "b1", t});
  const auto all = gate.run(log);
  ASSERT_NE(all.plan(), nullptr);

  // Held (and, for "b", also listed among the ordinary frames), the anchors yield no row, yet the
  // burst is split exactly as before.
  gate.held = {Frame{"a", "b1", 11800}, Frame{"b", "b1", 13300}};
  gate.frames.erase(gate.frames.begin());
  const auto held = gate.run(log);
  ASSERT_NE(held.plan(), nullptr);
  std::vector<output::Delivery> expected;
  for (const auto& d : all.plan()->deliveries) {
    if (d.photo != "a" && d.photo != "b") expected.push_back(d);
  }
  EXPECT_EQ(held.plan()->deliveries, expected);
  EXPECT_TRUE(held.plan()->undelivered.empty());
  EXPECT_EQ(all.plan()->deliveries.size(), expected.size() + 2);

  // Gone altogether, they no longer anchor the split: the burst before the tap is undecided.
  gate.held.clear();
  gate.frames.erase(gate.frames.begin());
  const auto gone = gate.run(log);
  ASSERT_NE(gone.plan(), nullptr);
  std::vector<std::string> undelivered;
  for (const auto& u : gone.plan()->undelivered) undelivered.push_back(u.photo);
  EXPECT_EQ(undelivered, (std::vector<std::string>{"18300", "18700", "19100", "19500", "19900", "20300", "20700",
                                                   "21100", "21500", "21900"}));
}

}  // namespace
}  // namespace pexa_core::matching

