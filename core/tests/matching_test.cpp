#include "core/matching.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/tests/matching_fixture.hpp"

namespace pexa_core::matching {
namespace {

using namespace testing;
using S = FrameStatus;
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> none() { return std::nullopt; }

// Phone p1 with body b1 at offset 0, so a photo's corrected instant is its shutter instant.
Scene one_phone(std::vector<IndexedTap> taps) {
  Scene s;
  s.bodies.push_back(calibrated("b1", "p1", 0));
  s.taps(std::move(taps));
  return s;
}

TEST(MatchFrames, TheEdgeOfATapIsTwoSeconds) {
  struct Case {
    std::int64_t shot;
    FrameStatus status;
    std::optional<std::int64_t> gap_before;
    std::optional<std::int64_t> gap_after;
    std::size_t nearby;
  } cases[] = {
      {102000, S::Assigned, 2000, 98000, 0},
      {101999, S::Undecided, 1999, 98001, 1},  // near the tap before; a lone photo has no split
      {100000, S::Undecided, 0, 100000, 1},     // on the tap: in its interval, near it
      {198000, S::Assigned, 98000, 2000, 0},
      {198001, S::Undecided, 98001, 1999, 2},
      {250000, S::Assigned, 50000, none(), 0},
      {99999, S::BeforeFirstTap, none(), 1, 1},
      {97000, S::BeforeFirstTap, none(), 3000, 0},
  };
  for (const auto& c : cases) {
    Scene s = one_phone({tap("p1", 1, 100000, named({1})), tap("p1", 2, 200000, named({2}))});
    s.shots("b1", {c.shot});
    auto out = s.run();
    ASSERT_EQ(out.assignments.size(), 1u);
    const auto& a = out.assignments[0];
    SCOPED_TRACE(c.shot);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.corrected_ms, c.shot);
    EXPECT_EQ(a.gap_before_ms, c.gap_before);
    EXPECT_EQ(a.gap_after_ms, c.gap_after);
    EXPECT_EQ(a.nearby.size(), c.nearby);
    EXPECT_EQ(a.device, "p1");
    if (c.status == S::Assigned) {
      ASSERT_TRUE(a.subject.has_value());
      EXPECT_EQ(*a.subject, c.shot < 200000 ? named({1}) : named({2}));
    } else {
      EXPECT_FALSE(a.subject.has_value());
    }
    EXPECT_EQ(a.tap.has_value(), c.status != S::BeforeFirstTap);
  }
}

TEST(MatchFrames, NearbyOffersAndWhatTheLogVouches) {
  Scene s = one_phone({tap("p1", 1, 100000, named({1})), tap("p1", 2, 200000, group(4, "Class"))});
  s.shots("b1", {101999, 198001});
  auto out = s.run();
  const auto& after_a = find(out, "b1-101999");
  ASSERT_EQ(after_a.nearby.size(), 1u);
  EXPECT_EQ(after_a.nearby[0].tap, (event::EventId{"p1", 1}));
  EXPECT_EQ(after_a.nearby[0].vouched, issued({1}));
  const auto& before_b = find(out, "b1-198001");
  ASSERT_EQ(before_b.nearby.size(), 2u);
  EXPECT_EQ(before_b.nearby[0].vouched, issued({1}));
  EXPECT_FALSE(before_b.nearby[1].vouched.has_value());  // a group tap is never vouched
}

TEST(MatchFrames, PhotosThatCannotBePlaced) {
  Scene s = one_phone({tap("p1", 1, 0, named({1}))});
  s.bodies.push_back(BodyCalibration{"nospans", "p1", {}});
  s.bodies.push_back(BodyCalibration{"nooffset", "p1", {OffsetSpan{0, std::nullopt}}});
  s.bodies.push_back(calibrated("overflows", "p1", MAX));
  s.shots("zz", {5, 6}).shots("yy", {1}).shots("nospans", {10}).shots("nooffset", {10}).shots("overflows", {10});
  s.shots("b1", {20});
  s.calibration_photos = {"yy-1", "b1-20"};
  auto out = s.run();
  EXPECT_EQ(out.unplaced_bodies, (std::vector<std::string>{"yy", "zz"}));
  for (const char* p : {"zz-5", "zz-6"}) {
    EXPECT_EQ(find(out, p).status, S::Uncalibrated);
    EXPECT_FALSE(find(out, p).device.has_value());
  }
  EXPECT_EQ(find(out, "yy-1").status, S::CalibrationFrame);
  EXPECT_FALSE(find(out, "yy-1").device.has_value());
  EXPECT_EQ(find(out, "b1-20").status, S::CalibrationFrame);
  EXPECT_EQ(find(out, "b1-20").device, "p1");
  EXPECT_FALSE(find(out, "b1-20").corrected_ms.has_value());
  for (const char* p : {"nospans-10", "nooffset-10", "overflows-10"}) {
    EXPECT_EQ(find(out, p).status, S::Uncalibrated) << p;
    EXPECT_EQ(find(out, p).device, "p1") << p;
    EXPECT_FALSE(find(out, p).corrected_ms.has_value()) << p;
  }
}

TEST(MatchFrames, APartitionWithoutTaps) {
  Scene s = one_phone({});
  s.shots("b1", {100, 200});
  s.code("b1-200", Tagged::of(issued({9})));
  auto out = s.run();
  const auto& plain = find(out, "b1-100");
  EXPECT_EQ(plain.status, S::BeforeFirstTap);
  EXPECT_FALSE(plain.gap_before_ms || plain.gap_after_ms || plain.tap || plain.subject);
  EXPECT_TRUE(plain.nearby.empty());
  const auto& coded = find(out, "b1-200");
  EXPECT_EQ(coded.status, S::Tagged);
  EXPECT_EQ(coded.subject, named({9}));
}

TEST(MatchFrames, TheSpanInForce) {
  Scene s;
  s.bodies.push_back(BodyCalibration{"b1", "p1", {OffsetSpan{1000, 500}, OffsetSpan{5000, -500}}});
  s.shots("b1", {0, 4999, 5000});
  auto out = s.run();
  EXPECT_EQ(find(out, "b1-0").corrected_ms, 500);  // before the first span: the first span applies
  EXPECT_EQ(find(out, "b1-4999").corrected_ms, 5499);
  EXPECT_EQ(find(out, "b1-5000").corrected_ms, 4500);
}

TEST(MatchFrames, EachAnswerNamesItsFrame) {
  // Frames given out of the answers' order (body, instant, photo), a tie on the instant included.
  Scene s = one_phone({tap("p1", 1, 0, named({1}))});
  s.frames = {Frame{"z", "b2", 100}, Frame{"y", "b1", 300}, Frame{"x", "b1", 100}, Frame{"w", "b1", 300},
              Frame{"v", "unplaced", 50}};
  auto out = s.run();
  ASSERT_EQ(out.frame_of.size(), s.frames.size());
  std::vector<std::string> answered;
  for (std::size_t i = 0; i < out.assignments.size(); ++i) {
    EXPECT_EQ(out.assignments[i].photo, s.frames[out.frame_of[i]].photo) << i;
    answered.push_back(out.assignments[i].photo);
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"x", "w", "y", "z", "v"}));
}

TEST(MatchFrames, TakenBackAndDisputedTaps) {
  Scene s = one_phone({tap("p1", 1, 0, undone()), tap("p1", 2, 10000, unsettled())});
  s.shots("b1", {500, 5000, 10500, 15000});
  auto out = s.run();
  for (auto [photo, status] : {std::pair{"b1-500", S::VoidedSubject}, {"b1-5000", S::VoidedSubject},
                               {"b1-10500", S::UnresolvedSubject}, {"b1-15000", S::UnresolvedSubject}}) {
    EXPECT_EQ(find(out, photo).status, status) << photo;
    EXPECT_FALSE(find(out, photo).subject.has_value()) << photo;
    EXPECT_TRUE(find(out, photo).nearby.empty()) << photo;
  }
}

// Taps a (0), b (20000) and c (60000) naming subjects 1, 2 and 3.
Scene three_taps() {
  return one_phone({tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, named({2})), tap("p1", 3, 60000, named({3}))});
}

TEST(MatchFrames, ABurstAfterAPauseMovesForwardToTheTap) {
  Scene s = three_taps();
  s.shots("b1", {11800, 13300});  // 1500 apart, then a 5000 ms pause
  for (std::int64_t t = 18300; t <= 22300; t += 400) s.frames.push_back(Frame{"b1-" + std::to_string(t), "b1", t});
  s.shots("b1", {23800});
  auto out = s.run();

  const auto& r = find(out, "b1-19500");
  EXPECT_EQ(r.status, S::Boundary);
  EXPECT_EQ(r.tap, (event::EventId{"p1", 2}));
  EXPECT_EQ(r.subject, named({2}));
  EXPECT_EQ(r.gap_before_ms, -500);
  EXPECT_EQ(r.gap_after_ms, 40500);
  // The whole burst, before and after the tap, goes to b; the photos before the pause stay with a.
  for (std::int64_t t = 18300; t <= 22300; t += 400) {
    const auto& a = find(out, "b1-" + std::to_string(t));
    EXPECT_EQ(a.tap, (event::EventId{"p1", 2})) << t;
    EXPECT_EQ(a.status, t >= 22000 ? S::Assigned : S::Boundary) << t;
  }
  EXPECT_EQ(find(out, "b1-13300").subject, named({1}));
  EXPECT_EQ(find(out, "b1-13300").status, S::Assigned);
}

TEST(MatchFrames, PhotosTheNeighboursCannotSettle) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> shots;
    std::int64_t photo;
    FrameStatus status;
  } cases[] = {
      // The split holds (13100 >= 3 x 3100) and falls at the photo, but the next photo on the way to
      // the tap is 3100 ms later.
      {"run broken before the tap", {5000, 18100, 21200, 22100}, 18100, S::Undecided},
      // Same shape with the photos 3000 ms apart: one run, so it moves forward.
      {"run reaches the tap", {5000, 18100, 21100, 22100}, 18100, S::Boundary},
      // The split falls at the pause after the photo: it is never moved back across its tap.
      {"after the tap, split after it", {17000, 19000, 20500, 21000, 21500, 30000}, 20500, S::Undecided},
      // ... while the photo before the tap, before the split, stays with the tap before.
      {"before the tap, split after it", {17000, 19000, 20500, 21000, 21500, 30000}, 19000, S::Boundary},
      {"two equal largest gaps", {15000, 18500, 19000, 22500}, 19000, S::Undecided},
      {"no photo 2000 ms before the tap", {19000, 21000, 23000}, 19000, S::Undecided},
      {"no photo 2000 ms after the tap", {15000, 19000, 21000}, 21000, S::Undecided},
  };
  for (const auto& c : cases) {
    Scene s = three_taps();
    for (auto t : c.shots) s.frames.push_back(Frame{"b1-" + std::to_string(t), "b1", t});
    auto out = s.run();
    const auto& a = find(out, "b1-" + std::to_string(c.photo));
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status == S::Undecided) {
      EXPECT_FALSE(a.subject.has_value()) << c.what;
      EXPECT_FALSE(a.nearby.empty()) << c.what;
    }
  }

  // Near both the tap before and the tap after.
  Scene both = one_phone({tap("p1", 1, 20000, named({1})), tap("p1", 2, 23000, named({2}))});
  both.shots("b1", {10000, 21500, 30000});
  auto out = both.run();
  EXPECT_EQ(find(out, "b1-21500").status, S::Undecided);
  EXPECT_EQ(find(out, "b1-21500").nearby.size(), 2u);
  EXPECT_EQ(find(out, "b1-21500").tap, (event::EventId{"p1", 1}));  // the tap and gaps of the first filing stay
  EXPECT_EQ(find(out, "b1-21500").gap_before_ms, 1500);
}

// The burst after a pause that settles 19500 forward onto a tap at 20000, and what stops it: another
// tap between the split's anchors, a hole after the tap, a tap taken back or disputed. And a photo
// just after the first tap, before the split that tap's photos show: nothing before it to go back to.
TEST(MatchFrames, WhatKeepsAPhotoFromBeingSettled) {
  std::vector<std::int64_t> burst = {11800, 13300};
  for (std::int64_t t = 18300; t <= 22300; t += 400) burst.push_back(t);
  burst.push_back(23800);
  const event::EventId a{"p1", 1};
  const event::EventId b{"p1", 2};
  struct Case {
    const char* what;
    std::vector<IndexedTap> taps;
    std::vector<Finding> findings;
    std::vector<std::int64_t> shots;
    std::int64_t photo;
    FrameStatus status;
    event::EventId filed_under;  // the settled tap, or the tap whose interval an undecided photo is in
    std::optional<TapSubject> subject;
  } cases[] = {
      {"settled forward",
       {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, named({2})), tap("p1", 3, 60000, named({3}))},
       {}, burst, 19500, S::Boundary, b, named({2})},
      {"a group tap is settled on like any other",
       {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, group(4, "Class")), tap("p1", 3, 60000, named({3}))},
       {}, burst, 19500, S::Boundary, b, group(4, "Class")},
      {"another tap between the anchors",
       {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, named({2})), tap("p1", 3, 22100, named({4})),
        tap("p1", 4, 60000, named({3}))},
       {}, burst, 19500, S::Undecided, a, std::nullopt},
      {"a position missing after the tap",
       {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, named({2})), tap("p1", 4, 60000, named({3}))},
       {seq_gap(7, "p1", 3, 3)}, burst, 19500, S::Undecided, a, std::nullopt},
      {"the tap was taken back",
       {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, undone()), tap("p1", 3, 60000, named({3}))},
       {}, burst, 19500, S::Undecided, a, std::nullopt},
      {"the log disagrees about the tap",
       {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, unsettled()), tap("p1", 3, 60000, named({3}))},
       {}, burst, 19500, S::Undecided, a, std::nullopt},
      {"after the first tap, before its split",
       {tap("p1", 2, 20000, named({2})), tap("p1", 3, 60000, named({3}))},
       {}, {17000, 19000, 20500, 21000, 21500, 30000}, 20500, S::Undecided, b, std::nullopt},
  };
  for (const auto& c : cases) {
    Scene s = one_phone(c.taps);
    s.findings = c.findings;
    for (auto t : c.shots) s.frames.push_back(Frame{"b1-" + std::to_string(t), "b1", t});
    const auto out = s.run();
    const auto& r = find(out, "b1-" + std::to_string(c.photo));
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.tap, c.filed_under) << c.what;
    EXPECT_EQ(r.subject, c.subject) << c.what;
  }
}

// The edges of a split: an anchor exactly 2000 ms from the tap counts, one ms closer does not; a tap on
// the second anchor is between the anchors; the largest gap may be exactly three times the next.
TEST(MatchFrames, TheEdgesOfASplit) {
  const std::vector<std::int64_t> burst = {19900, 20400, 20900, 21400, 21900};
  auto with = [&](std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> shots = {first};
    shots.insert(shots.end(), burst.begin(), burst.end());
    shots.push_back(last);
    return shots;
  };
  struct Case {
    const char* what;
    std::vector<std::int64_t> shots;
    std::int64_t photo;
    std::optional<std::int64_t> another_tap;
    FrameStatus status;
  } cases[] = {
      {"anchors exactly 2000 ms either side", with(18000, 22000), 19900, std::nullopt, S::Boundary},
      {"first anchor 1999 ms before the tap", with(18001, 22000), 19900, std::nullopt, S::Undecided},
      {"second anchor 1999 ms after the tap", with(18000, 21999), 19900, std::nullopt, S::Undecided},
      {"a tap on the second anchor", with(18000, 22000), 19900, 22000, S::Undecided},
      {"a tap just after the second anchor", with(18000, 22000), 19900, 22001, S::Boundary},
      {"largest gap exactly three times the next", {12500, 18500, 19500, 20500, 22500}, 19500, std::nullopt,
       S::Boundary},
      {"largest gap under three times the next", {12500, 18500, 19500, 20500, 22600}, 19500, std::nullopt,
       S::Undecided},
  };
  for (const auto& c : cases) {
    std::vector<IndexedTap> taps = {tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, named({2})),
                                    tap("p1", 3, 60000, named({3}))};
    if (c.another_tap) taps.push_back(tap("p1", 4, *c.another_tap, named({4})));
    Scene s = one_phone(taps);
    for (auto t : c.shots) s.frames.push_back(Frame{"b1-" + std::to_string(t), "b1", t});
    const auto out = s.run();
    const auto& r = find(out, "b1-" + std::to_string(c.photo));
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == S::Boundary) {
      EXPECT_EQ(r.tap, (event::EventId{"p1", 2})) << c.what;
    }
  }
}

TEST(MatchFrames, ATapWithAHoleAfterIt) {
  // Position 2 never arrived: a's interval cannot be trusted.
  Scene s = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 3, 20000, named({2})), tap("p1", 4, 40000, named({3}))});
  s.findings = {seq_gap(7, "p1", 2, 2)};
  s.shots("b1", {500, 10000, 19000, 21000});
  auto out = s.run();
  for (const char* p : {"b1-500", "b1-10000", "b1-19000"}) {
    EXPECT_EQ(find(out, p).status, S::MissingTaps) << p;
    EXPECT_EQ(find(out, p).subject, named({1})) << p;
    EXPECT_TRUE(find(out, p).nearby.empty()) << p;
  }
  const auto& after_b = find(out, "b1-21000");
  EXPECT_EQ(after_b.status, S::Undecided);
  ASSERT_EQ(after_b.nearby.size(), 2u);
  EXPECT_FALSE(after_b.nearby[0].vouched.has_value());
  EXPECT_EQ(after_b.nearby[1].vouched, issued({2}));
}

TEST(MatchFrames, AHoleBeforeTheFirstTap) {
  struct Case {
    const char* what;
    std::vector<Finding> findings;
    bool vouched;
  } cases[] = {
      {"gap below the first seq", {seq_gap(7, "p1", 1, 4)}, false},
      {"truncated run below it", {truncated(7, "p1", 2, 3)}, false},
      {"another job's gap", {seq_gap(8, "p1", 1, 4)}, true},
      {"another phone's gap", {seq_gap(7, "p2", 1, 4)}, true},
      {"a run that ends before it starts", {seq_gap(7, "p1", 4, 1)}, true},
      {"no gap", {}, true},
  };
  for (const auto& c : cases) {
    Scene s = one_phone({tap("p1", 5, 10000, named({1})), tap("p1", 6, 50000, named({2}))});
    s.findings = c.findings;
    s.shots("b1", {9000, 11000});
    auto out = s.run();
    for (const char* p : {"b1-9000", "b1-11000"}) {
      const auto& a = find(out, p);
      ASSERT_EQ(a.nearby.size(), 1u) << c.what << " " << p;
      EXPECT_EQ(a.nearby[0].vouched.has_value(), c.vouched) << c.what << " " << p;
    }
    EXPECT_EQ(find(out, "b1-9000").status, S::BeforeFirstTap) << c.what;
  }
}

TEST(MatchFrames, AMillionMissingPositionsMarkOnlyTheFirst4097) {
  Scene s = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 4097, 100000, named({2})),
                       tap("p1", 4099, 200000, named({3})), tap("p1", 4101, 300000, named({4}))});
  s.findings = {seq_gap(7, "p1", 2, 1000001)};
  s.shots("b1", {50000, 150000, 250000, 350000});
  auto out = s.run();
  EXPECT_EQ(find(out, "b1-50000").status, S::MissingTaps);
  EXPECT_EQ(find(out, "b1-150000").status, S::MissingTaps);  // 4098 = 2 + 4096, the last marked
  EXPECT_EQ(find(out, "b1-250000").status, S::Assigned);     // 4100 is past the cap
  EXPECT_EQ(find(out, "b1-350000").status, S::Assigned);

  // A run starting at the top of the range does not wrap.
  Scene top = one_phone({tap("p1", 1, 0, named({1}))});
  top.findings = {seq_gap(7, "p1", std::numeric_limits<std::uint64_t>::max() - 1,
                          std::numeric_limits<std::uint64_t>::max())};
  top.shots("b1", {5000});
  EXPECT_EQ(top.run().assignments[0].status, S::MissingTaps);
}

TEST(MatchFrames, CodesWeighedAgainstTheTaps) {
  struct Case {
    const char* what;
    std::vector<IndexedTap> taps;
    std::int64_t shot;
    std::vector<Tagged> readings;
    FrameStatus status;
    std::optional<TapSubject> subject;
  } cases[] = {
      {"agrees with its tap", {tap("p1", 1, 0, named({1}))}, 5000, {Tagged::of(issued({1}))}, S::Assigned, named({1})},
      {"names others than its tap", {tap("p1", 1, 0, named({1}))}, 5000, {Tagged::of(issued({1, 2}))},
       S::TagDisagrees, named({1})},
      {"a person on a group photo", {tap("p1", 1, 0, group(4, "Class"))}, 5000, {Tagged::of(issued({1}))},
       S::TagDisagrees, group(4, "Class")},
      {"undecided, names the vouched tap", {tap("p1", 1, 0, named({1}))}, 500, {Tagged::of(issued({1}))}, S::Tagged,
       named({1})},
      {"undecided, names someone else", {tap("p1", 1, 0, named({1}))}, 500, {Tagged::of(issued({5}))},
       S::TagDisagrees, std::nullopt},
      {"undecided next to an unvouched tap", {tap("p1", 1, 0, group(4, "Class"))}, 500, {Tagged::of(issued({1}))},
       S::Undecided, std::nullopt},
      {"undecided between an unvouched tap and the one the code names",
       {tap("p1", 1, 0, group(4, "Class")), tap("p1", 2, 3000, named({1}))}, 1500, {Tagged::of(issued({1}))},
       S::Undecided, std::nullopt},
      {"undecided, the code names the later of two vouched taps",
       {tap("p1", 1, 0, named({2})), tap("p1", 2, 3000, named({1}))}, 1500, {Tagged::of(issued({1}))}, S::Tagged,
       named({1})},
      {"before the first tap, vouched", {tap("p1", 1, 10000, named({1}))}, 9000, {Tagged::of(issued({1}))}, S::Tagged,
       named({1})},
      {"before the first tap, far from it", {tap("p1", 1, 10000, named({1}))}, 1000, {Tagged::of(issued({3}))},
       S::Tagged, named({3})},
      {"two files that disagree", {tap("p1", 1, 0, named({1}))}, 5000,
       {Tagged::of(issued({1})), Tagged::of(issued({2}))}, S::UnknownTag, named({1})},
      {"two files that agree", {tap("p1", 1, 0, named({1}))}, 5000, {Tagged::of(issued({1})), Tagged::of(issued({1}))},
       S::Assigned, named({1})},
      // Readings and filings compare their people in order.
      {"two files naming the same people in another order", {tap("p1", 1, 0, named({1, 2}))}, 5000,
       {Tagged::of(issued({1, 2})), Tagged::of(issued({2, 1}))}, S::UnknownTag, named({1, 2})},
      {"the tap's people in another order", {tap("p1", 1, 0, named({1, 2}))}, 5000, {Tagged::of(issued({2, 1}))},
       S::TagDisagrees, named({1, 2})},
      {"unknown then known", {tap("p1", 1, 0, named({1}))}, 5000, {Tagged::unknown(), Tagged::of(issued({1}))},
       S::UnknownTag, named({1})},
      {"a code naming nobody", {}, 1000, {Tagged::of({})}, S::UnknownTag, std::nullopt},
      {"voided stays voided", {tap("p1", 1, 0, undone())}, 5000, {Tagged::of(issued({1}))}, S::VoidedSubject,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Scene s = one_phone(c.taps);
    s.shots("b1", {c.shot});
    for (const auto& r : c.readings) s.code("b1-" + std::to_string(c.shot), r);
    auto out = s.run();
    const auto& a = out.assignments.at(0);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.subject, c.subject) << c.what;
    ASSERT_TRUE(a.tagged.has_value()) << c.what;
    EXPECT_EQ(a.tagged->is_unknown(), c.readings.size() > 1 && !(c.readings[0] == c.readings[1])) << c.what;
  }
}

TEST(MatchFrames, CodesOnPhotosWithoutACalibration) {
  Scene s = one_phone({tap("p1", 1, 0, named({1}))});
  s.shots("zz", {5}).shots("b1", {7});
  s.calibration_photos = {"b1-7"};
  s.code("zz-5", Tagged::of(issued({3}))).code("b1-7", Tagged::unknown());
  auto out = s.run();
  EXPECT_EQ(find(out, "zz-5").status, S::Tagged);
  EXPECT_EQ(find(out, "zz-5").subject, named({3}));
  EXPECT_EQ(find(out, "b1-7").status, S::CalibrationFrame);
  EXPECT_TRUE(find(out, "b1-7").tagged->is_unknown());

  // Any group tap of the job, on any phone, keeps an uncalibrated photo from being filed by its code.
  s.taps({tap("p9", 1, 0, group(4, "Class"))});
  const auto with_group = s.run();
  EXPECT_EQ(find(with_group, "zz-5").status, S::Uncalibrated);
}

TEST(MatchFrames, AssignmentsAreSortedByBodyInstantAndPhoto) {
  Scene s = one_phone({tap("p1", 1, 0, named({1}))});
  s.bodies.push_back(calibrated("a0", "p1", 0));
  s.frames = {{"x", "b1", 9000}, {"c", "b1", 5000}, {"b", "b1", 5000}, {"z", "a0", 9999}, {"a", "b1", 4000}};
  auto out = s.run();
  std::vector<std::string> order;
  for (const auto& a : out.assignments) order.push_back(a.photo);
  EXPECT_EQ(order, (std::vector<std::string>{"z", "a", "b", "c", "x"}));
  ASSERT_EQ(out.partitions.size(), 1u);
  EXPECT_EQ(out.partitions[0].bodies, (std::vector<std::string>{"b1", "a0"}));
  EXPECT_EQ(out.job_id, 7);
}

TEST(MatchFrames, ABodyListedUnderTwoPhones) {
  Scene s;
  s.bodies = {calibrated("b1", "p2", 1000), calibrated("b1", "p1", 5000), calibrated("b2", "p1", 0)};
  s.taps({tap("p1", 1, 0, named({1})), tap("p2", 1, 0, named({2}))});
  s.shots("b1", {10000}).shots("b2", {10000});
  auto out = s.run();
  // Filed against the phone that sorts last, with the spans of its first listing; reported.
  const auto& a = find(out, "b1-10000");
  EXPECT_EQ(a.device, "p2");
  EXPECT_EQ(a.corrected_ms, 11000);
  EXPECT_EQ(a.subject, named({2}));
  EXPECT_EQ(out.multi_phone_bodies, (std::vector<std::string>{"b1"}));
  ASSERT_EQ(out.partitions.size(), 2u);
  EXPECT_EQ(out.partitions[0].bodies, (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(out.partitions[1].bodies, (std::vector<std::string>{"b1"}));
  EXPECT_TRUE(out.unplaced_bodies.empty());
}

TEST(MatchFrames, InstantsNearTheEndsOfTheRangeSaturate) {
  Scene s = one_phone({tap("p1", 1, MIN + 10, named({1})), tap("p1", 2, MAX - 10, named({2}))});
  s.bodies.push_back(calibrated("b2", "p1", -1));
  s.shots("b1", {MIN, MIN + 5000, MAX - 11, MAX}).shots("b2", {MIN});
  auto out = s.run();
  EXPECT_EQ(find(out, "b1-" + std::to_string(MIN)).status, S::BeforeFirstTap);
  EXPECT_EQ(find(out, "b1-" + std::to_string(MIN)).gap_after_ms, 10);
  const auto& low = find(out, "b1-" + std::to_string(MIN + 5000));
  EXPECT_EQ(low.gap_before_ms, 4990);
  EXPECT_EQ(low.gap_after_ms, MAX);  // MAX - 10 - (MIN + 5000) does not fit
  EXPECT_EQ(low.status, S::Assigned);
  const auto& high = find(out, "b1-" + std::to_string(MAX - 11));
  // 1 ms before the last tap, in one run with the photo after it: settled forward onto it.
  EXPECT_EQ(high.status, S::Boundary);
  EXPECT_EQ(high.tap, (event::EventId{"p1", 2}));
  EXPECT_EQ(high.gap_before_ms, -1);
  EXPECT_FALSE(high.gap_after_ms.has_value());
  EXPECT_EQ(find(out, "b2-" + std::to_string(MIN)).status, S::Uncalibrated);  // MIN - 1 overflows
  EXPECT_EQ(find(out, "b1-" + std::to_string(MAX)).gap_before_ms, 10);
}

// ---- Per-body shift window and gap figures ----

TEST(BodyClearance, ABodyClearOfEveryEdge) {
  Scene s = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 2, 10000, named({2}))});
  s.shots("b1", {3000, 5000});
  auto out = s.run();
  ASSERT_EQ(out.partitions.size(), 1u);
  const auto& c = out.partitions[0].clearances.at(0);
  EXPECT_EQ(c.body, "b1");
  EXPECT_EQ(c.photos, 2u);
  EXPECT_EQ(c.earliest_shift_ms, -1000);  // 2000 - the smallest gap before (3000)
  EXPECT_EQ(c.latest_shift_ms, 3000);     // the smallest gap after (5000) - 2000
  ASSERT_TRUE(c.gaps.has_value());
  EXPECT_EQ(*c.gaps, (GapFigures{2, 3000, 3000, 5000, 5000}));
}

TEST(BodyClearance, BodiesWithoutTapsOrPhotos) {
  Scene s = one_phone({});
  s.bodies.push_back(calibrated("b2", "p1", 0));
  s.shots("b1", {1, 2, 3}).shots("b2", {4});
  s.calibration_photos = {"b2-4"};
  auto out = s.run();
  const auto& c1 = out.partitions[0].clearances[0];
  EXPECT_EQ(c1.photos, 3u);
  EXPECT_FALSE(c1.earliest_shift_ms || c1.latest_shift_ms || c1.gaps);
  const auto& c2 = out.partitions[0].clearances[1];
  EXPECT_EQ(c2.body, "b2");
  EXPECT_EQ(c2.photos, 0u);
  EXPECT_FALSE(c2.earliest_shift_ms || c2.latest_shift_ms || c2.gaps);
}

TEST(BodyClearance, AnotherBodyNearTheTapPinsTheOffset) {
  Scene s = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 2, 100000, named({2}))});
  s.bodies.push_back(calibrated("b2", "p1", 0));
  s.shots("b1", {500}).shots("b2", {5000});
  auto out = s.run();
  const auto& c = out.partitions[0].clearances[0];
  EXPECT_EQ(c.earliest_shift_ms, 0);
  EXPECT_EQ(c.latest_shift_ms, 0);
  // Alone, the same photo may move 500 ms earlier (onto the tap) and 1499 ms later.
  Scene alone = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 2, 100000, named({2}))});
  alone.shots("b1", {500});
  const auto alone_out = alone.run();
  const auto& a = alone_out.partitions[0].clearances[0];
  EXPECT_EQ(a.earliest_shift_ms, -500);
  EXPECT_EQ(a.latest_shift_ms, 1499);
}

TEST(BodyClearance, BoundsOfOnePhoto) {
  // Taps at 10000 and 20000; each row is one lone photo of the body.
  struct Case {
    std::int64_t shot;
    std::optional<std::int64_t> earliest;
    std::optional<std::int64_t> latest;
  } cases[] = {
      {15000, -3000, 3000},
      {10000, 0, 1999},      // on the tap
      {11999, -1999, 0},     // 1999 after it
      {18500, -499, 1499},   // 1500 before the next tap: 500 earlier it would be clear of it
      {5000, none(), 3000},  // before the first tap
      {25000, -3000, none()},
      {21000, -1000, 999},  // near the last tap, not settled on it (undecided)
  };
  for (const auto& c : cases) {
    Scene s = one_phone({tap("p1", 1, 10000, named({1})), tap("p1", 2, 20000, named({2}))});
    s.shots("b1", {c.shot});
    const auto out = s.run();
    const auto& b = out.partitions[0].clearances[0];
    EXPECT_EQ(b.earliest_shift_ms, c.earliest) << c.shot;
    EXPECT_EQ(b.latest_shift_ms, c.latest) << c.shot;
  }
}

// Photos settled onto the tap before them may move later up to the next tap's edge: without that
// rule 10500 would allow only 1499 ms and the body's latest shift would be that.
TEST(BodyClearance, PhotosSettledOnTheTapBeforeThem) {
  Scene s = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 2, 10000, named({2})), tap("p1", 3, 60000, named({3}))});
  s.shots("b1", {3000, 10500, 11500, 13500, 70000});
  const auto out = s.run();
  for (const char* p : {"b1-10500", "b1-11500"}) {
    EXPECT_EQ(find(out, p).status, S::Boundary) << p;
    EXPECT_EQ(find(out, p).tap, (event::EventId{"p1", 2})) << p;
  }
  const auto& c = out.partitions[0].clearances.at(0);
  EXPECT_EQ(c.earliest_shift_ms, -500);  // 10500 onto its tap
  EXPECT_EQ(c.latest_shift_ms, 5000);    // 3000 up to 2000 before the tap at 10000
  EXPECT_EQ(c.photos, 5u);
  EXPECT_EQ(c.gaps, (GapFigures{5, 500, 3000, 10000, 10000}));
}

TEST(BodyClearance, GapFiguresAreNearestRank) {
  auto figures = [](std::vector<std::int64_t> gaps) {
    std::vector<FrameAssignment> as;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      FrameAssignment a;
      a.photo = "p" + std::to_string(i);
      a.body = "b1";
      a.status = i % 2 ? S::Boundary : S::Assigned;
      a.gap_before_ms = gaps[i];
      as.push_back(a);
    }
    FrameAssignment other;  // a status the taps did not file adds nothing
    other.body = "b1";
    other.status = S::Undecided;
    other.gap_before_ms = -99999;
    as.push_back(other);
    return body_clearance({}, {}, {}, as, "b1").gaps;
  };
  EXPECT_EQ(figures({1200, -500, 900, 300}), (GapFigures{4, -500, 300, 1200, 1200}));
  std::vector<std::int64_t> twenty;
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  EXPECT_EQ(figures(twenty), (GapFigures{20, 1, 10, 19, 20}));
  EXPECT_EQ(figures({7}), (GapFigures{1, 7, 7, 7, 7}));
  EXPECT_FALSE(figures({}).has_value());
}

TEST(BodyClearance, AForwardSettledPhotoGivesANegativeGap) {
  Scene s = three_taps();
  s.shots("b1", {11800, 13300});
  for (std::int64_t t = 18300; t <= 22300; t += 400) s.frames.push_back(Frame{"b1-" + std::to_string(t), "b1", t});
  auto out = s.run();
  const auto& c = out.partitions[0].clearances[0];
  ASSERT_TRUE(c.gaps.has_value());
  EXPECT_EQ(c.gaps->min_ms, -1700);  // 18300 settled forward onto the tap at 20000
  EXPECT_EQ(c.gaps->count, 13u);
}

}  // namespace
}  // namespace pexa_core::matching
namespace pexa_core::matching {
namespace {
using namespace testing;

// Body b1 bursts across the tap at 20000 after a 900 ms pause from its anchor at 17290; body b2 has a
// photo 40 ms before that anchor, just outside the tap's neighbourhood. Moving b1 earlier past it
// makes b2's photo the anchor and undoes the split.
Scene anchor_guard_scene() {
  Scene s = one_phone({tap("p1", 1, 0, named({1})), tap("p1", 2, 20000, named({2})), tap("p1", 3, 60000, named({3}))});
  s.bodies.push_back(calibrated("b2", "p1", 0));
  s.shots("b1", {17290});
  for (std::int64_t t = 18190; t <= 22090; t += 300) s.frames.push_back(Frame{"b1-" + std::to_string(t), "b1", t});
  s.shots("b2", {17250});
  return s;
}

TEST(BodyClearance, TheAnchorOfASplitMayNotPassAnotherBodysPhoto) {
  Scene s = anchor_guard_scene();
  const auto out = s.run();
  EXPECT_EQ(find(out, "b1-18190").status, FrameStatus::Boundary);
  EXPECT_EQ(find(out, "b1-18190").tap, (event::EventId{"p1", 2}));
  const auto& c = out.partitions[0].clearances[0];
  EXPECT_EQ(c.earliest_shift_ms, -39);
  EXPECT_EQ(c.latest_shift_ms, 9);

  // 39 ms earlier keeps the filing; 60 ms earlier, inside the window the photos alone would allow
  // (-90), b2's photo becomes the anchor and the split is gone.
  for (auto [delta, status] : {std::pair{std::int64_t{-39}, FrameStatus::Boundary}, {-60, FrameStatus::Undecided}}) {
    Scene moved = s;
    *moved.bodies[0].spans[0].offset_ms += delta;
    const auto after = moved.run();
    EXPECT_EQ(find(after, "b1-18190").status, status) << delta;
  }
}

}  // namespace
}  // namespace pexa_core::matching
