#include "core/decided.hpp"

#include <gtest/gtest.h>

namespace pexa_core::matching {
namespace {

using event::SubjectRef;
using output::ByCode;
using output::ByDecision;
using output::ByTap;
using output::Delivery;

output::MatchPlan plan() {
  output::MatchPlan p;
  const event::EventId tap{"p1", 1};
  p.deliveries = {Delivery{10, "a.jpg", "B", ByTap{tap}, 1, 5}, Delivery{10, "a.jpg", "B", ByTap{tap}, 1, 6},
                  Delivery{20, "b.jpg", "B", ByCode{}, 2, 7}};
  p.undelivered = {output::UndeliveredFrame{30, "c.jpg", "B", 3, FrameStatus::Undecided}};
  p.bindings = {event::WalkUpBinding{{"p1", 4}, 99}};
  p.job_id = 1;
  return p;
}

// "photo:subject/route" per delivery, in order.
std::string rows_of(const output::GateOutcome& g) {
  std::string out;
  for (const auto& d : g.plan()->deliveries)
    out += d.photo + ":" + std::to_string(d.subject_id) + (std::holds_alternative<ByDecision>(d.via) ? "/op " : " ");
  return out;
}

TEST(ApplyDecisions, EachDecisionReplacesThePhotosFilingWhole) {
  using Group = DecidedRow::Group;
  const struct {
    const char* what;
    DecidedRow row;
    std::string rows;
    std::size_t undelivered;
  } cases[] = {
      {"two people become one", {"a.jpg", SubjectRef::issued(8), 5}, "a.jpg:8/op b.jpg:7 ", 1},
      {"a code's person moved", {"b.jpg", SubjectRef::issued(5), 5}, "a.jpg:5 a.jpg:6 b.jpg:5/op ", 1},
      {"to nobody", {"a.jpg", std::monostate{}, 5}, "b.jpg:7 ", 2},
      {"to a group: no code goes into it", {"b.jpg", Group{"Class", 5}, 5}, "a.jpg:5 a.jpg:6 ", 2},
      {"an undecided photo named", {"c.jpg", SubjectRef::issued(9), 5}, "a.jpg:5 a.jpg:6 b.jpg:7 c.jpg:9/op ", 0},
      {"a bound walk-up goes to its subject", {"c.jpg", SubjectRef::provisional("p1", 4), 5},
       "a.jpg:5 a.jpg:6 b.jpg:7 c.jpg:99/op ", 0},
      {"a photo the plan does not hold", {"hidden.jpg", SubjectRef::issued(9), 5}, "a.jpg:5 a.jpg:6 b.jpg:7 ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = apply_decisions(plan(), std::span(&c.row, 1), false, 0);
    ASSERT_TRUE(g.plan());
    EXPECT_EQ(rows_of(g), c.rows);
    EXPECT_EQ(g.plan()->undelivered.size(), c.undelivered);
    EXPECT_EQ(g.plan()->bindings, plan().bindings);
  }
}

// A decided photo is rebuilt from the first place the plan holds it: its delivery, else its group
// frame, else its undelivered row; the photos nobody decided on stand as they were, in order.
TEST(ApplyDecisions, ADecidedPhotoIsRebuiltFromItsFirstPlaceAndTheRestStand) {
  auto p = plan();
  p.group_frames = {output::GroupFrame{40, "g.jpg", "G", "Class", 1, {"p1", 2}, 4, FrameStatus::Assigned}};
  p.undelivered.push_back(output::UndeliveredFrame{50, "g.jpg", "U", 5, FrameStatus::Undecided});
  p.undelivered.push_back(output::UndeliveredFrame{60, "b.jpg", "U", 6, FrameStatus::Undecided});
  const struct {
    const char* what;
    std::vector<DecidedRow> rows;
    const char* body;  // of the decided photo's row, "" where none is
    std::size_t group_frames, undelivered;
  } cases[] = {
      {"nothing decided", {}, "", 1, 3},
      {"a group frame named", {{"g.jpg", SubjectRef::issued(9), 5}}, "G", 0, 2},
      {"a group frame to nobody", {{"g.jpg", std::monostate{}, 5}}, "G", 0, 3},
      {"a delivered photo to nobody", {{"b.jpg", std::monostate{}, 5}}, "B", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = apply_decisions(p, c.rows, false, 0);
    ASSERT_TRUE(g.plan());
    const auto& out = *g.plan();
    EXPECT_EQ(out.group_frames.size(), c.group_frames);
    EXPECT_EQ(out.undelivered.size(), c.undelivered);
    std::string body;
    for (const auto& d : out.deliveries)
      if (std::holds_alternative<ByDecision>(d.via)) body = d.body;
    if (!c.rows.empty() && std::holds_alternative<std::monostate>(c.rows[0].to)) body = out.undelivered.back().body;
    EXPECT_EQ(body, c.body);
    if (c.rows.empty()) {
      EXPECT_EQ(out.deliveries, p.deliveries);
      EXPECT_EQ(out.group_frames, p.group_frames);
      EXPECT_EQ(out.undelivered, p.undelivered);
    }
    EXPECT_EQ(out.bindings, p.bindings);
    EXPECT_EQ(out.job_id, p.job_id);
  }
}

TEST(ApplyDecisions, AnUnboundWalkUpOrAPhotoOverTheCeilingBlocks) {
  const DecidedRow walk_up{"c.jpg", SubjectRef::provisional("p2", 3), 5};
  auto g = apply_decisions(plan(), std::span(&walk_up, 1), false, 0);
  ASSERT_TRUE(g.blocked());
  EXPECT_EQ(g.blocked()->blockers, (std::vector<output::Blocker>{output::UnboundWalkUp{"p2", 3}}));

  g = apply_decisions(plan(), {}, true, 1);
  ASSERT_TRUE(g.blocked());
  EXPECT_EQ(g.blocked()->blockers, (std::vector<output::Blocker>{output::OverSubjectCeiling{"a.jpg", 2, 1}}));
  const DecidedRow one{"a.jpg", SubjectRef::issued(5), 5};
  EXPECT_TRUE(apply_decisions(plan(), std::span(&one, 1), true, 1).plan()) << "the decision brings it under";
}

// Whom each photo names is counted over all of its deliveries wherever they stand, each person
// once: a photo is over the ceiling only when more people than the ceiling name it.
TEST(ApplyDecisions, APhotoIsOverTheCeilingByThePeopleAllItsDeliveriesName) {
  // "photo:subject" deliveries in plan order.
  const auto plan_of = [](const std::vector<std::pair<std::string, std::int64_t>>& rows) {
    output::MatchPlan p;
    for (const auto& [photo, subject] : rows) p.deliveries.push_back(Delivery{1, photo, "B", ByCode{}, 1, subject});
    p.job_id = 1;
    return p;
  };
  using Over = output::OverSubjectCeiling;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> rows;
    std::uint32_t ceiling;
    std::vector<output::Blocker> over;
  } cases[] = {
      {"in name order", {{"a", 1}, {"a", 2}, {"a", 3}, {"b", 1}, {"b", 2}}, 2, {Over{"a", 3, 2}}},
      {"a photo's deliveries in two stretches, each under",
       {{"a", 1}, {"b", 1}, {"b", 2}, {"c", 1}, {"a", 2}, {"a", 3}, {"b", 3}},
       2,
       {Over{"a", 3, 2}, Over{"b", 3, 2}}},
      {"one person named twice counts once", {{"a", 1}, {"a", 1}, {"a", 2}, {"b", 5}}, 2, {}},
      {"more stretches than are merged",
       {{"h", 1}, {"g", 1}, {"f", 1}, {"e", 1}, {"d", 1}, {"c", 1}, {"b", 1}, {"a", 1}, {"a", 2}, {"h", 2}, {"h", 3},
        {"a", 3}, {"e", 2}},
       2,
       {Over{"a", 3, 2}, Over{"h", 3, 2}}},
      {"a ceiling of none", {{"b", 1}, {"a", 1}}, 0, {Over{"a", 1, 0}, Over{"b", 1, 0}}},
      {"no more deliveries than the ceiling", {{"a", 1}, {"a", 2}}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = apply_decisions(plan_of(c.rows), {}, true, c.ceiling);
    if (c.over.empty()) {
      EXPECT_TRUE(g.plan());
    } else {
      ASSERT_TRUE(g.blocked());
      EXPECT_EQ(g.blocked()->blockers, c.over);
    }
  }
}

}  // namespace
}  // namespace pexa_core::matching
