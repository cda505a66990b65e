#include "core/clock/calibrate.hpp"

#include "core/clock/saturate.hpp"

#include <gtest/gtest.h>

namespace pexa_core::clock {
namespace {

constexpr std::int64_t kNoon = 1'750'000'000'000 / 86'400'000 * 86'400'000 + 12 * 3'600'000;

ReadingWindow win(std::string photo, std::string body, std::string device, std::int64_t shot, std::int64_t screen) {
  return {std::move(photo), std::move(body), std::move(device), shot, screen, kTickMs};
}

using Kind = OffsetSource::Kind;

TEST(Calibrate, OneWindowGivesTheMiddleOfItsTick) {
  ClockEvidence ev;
  ev.windows = {win("a.jpg", "B1", "phone-1", kNoon + 3'400, kNoon + 5'000)};
  const auto cal = calibrate(ev);
  ASSERT_TRUE(cal.ok());
  ASSERT_EQ(cal->records.size(), 1u);
  const auto& r = cal->records[0];
  EXPECT_EQ(r.body, "B1");
  EXPECT_EQ(r.phone, "phone-1");
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].offset_ms, 2'100);
  EXPECT_EQ(r.entries[0].window_ms, 1'000);
  EXPECT_EQ(r.entries[0].source.kind, Kind::Found);
  EXPECT_EQ(r.entries[0].from_ms, kNoon + 3'400);
  EXPECT_EQ(r.entries[0].photos, std::vector<std::string>{"a.jpg"});
}

TEST(Calibrate, ABodyOnTwoPhonesRefusesTheWholeCalibration) {
  ClockEvidence ev;
  ev.windows = {win("a", "B0", "p", kNoon, kNoon), win("b", "B2", "phone-9", kNoon, kNoon),
                win("c", "B2", "phone-1", kNoon, kNoon), win("d", "B3", "x", kNoon, kNoon),
                win("e", "B3", "y", kNoon, kNoon)};
  const auto cal = calibrate(ev);
  ASSERT_FALSE(cal.ok());
  EXPECT_EQ(cal.error(), (ClockError{"B2", {"phone-1", "phone-9"}}));
}

TEST(Calibrate, PassesOfAPhone) {
  struct Case {
    const char* name;
    std::vector<ReadingWindow> windows;
    std::vector<std::int64_t> passes;
    std::vector<OffsetEntry> want;
  } cases[] = {
      {"overlapping readings narrow the window",
       {win("a", "B", "p", kNoon, kNoon + 2'000), win("b", "B", "p", kNoon + 10'000, kNoon + 12'400)},
       {kNoon},
       {{2'700, 600, {Kind::Found, 0}, {"a", "b"}, kNoon}}},
      {"readings that cannot both be right",
       {win("b", "B", "p", kNoon, kNoon + 2'000), win("a", "B", "p", kNoon + 10'000, kNoon + 15'000)},
       {kNoon},
       {{std::nullopt, std::nullopt, {Kind::Contradicted, 0}, {"a", "b"}, kNoon}}},
      {"a second pass an hour later",
       {win("a", "B", "p", kNoon, kNoon + 2'000), win("b", "B", "p", kNoon + 3'600'000, kNoon + 3'602'000)},
       {kNoon + 2'000, kNoon + 3'602'000},
       {{2'500, 1'000, {Kind::Found, 0}, {"a"}, kNoon}, {2'500, 1'000, {Kind::Found, 0}, {"b"}, kNoon + 3'600'000}}},
      {"a contradicted pass after a found one keeps its own entry",
       {win("a", "B", "p", kNoon, kNoon + 2'000), win("b", "B", "p", kNoon + 3'600'000, kNoon + 3'602'000),
        win("c", "B", "p", kNoon + 3'600'500, kNoon + 3'609'000)},
       {kNoon + 2'000, kNoon + 3'602'000},
       {{2'500, 1'000, {Kind::Found, 0}, {"a"}, kNoon},
        {std::nullopt, std::nullopt, {Kind::Contradicted, 0}, {"b", "c"}, kNoon + 3'600'000}}},
  };
  for (const auto& c : cases) {
    ClockEvidence ev;
    ev.windows = c.windows;
    for (auto at : c.passes) ev.passes.push_back({"p", std::nullopt, at});
    const auto cal = calibrate(ev);
    ASSERT_TRUE(cal.ok()) << c.name;
    ASSERT_EQ(cal->records.size(), 1u) << c.name;
    EXPECT_EQ(cal->records[0].entries, c.want) << c.name;
  }
}

struct Sample {
  const char* boot;
  std::int64_t wall;
  std::uint64_t mono;
};

std::vector<OffsetEntry> with_samples(const std::vector<Sample>& samples) {
  ClockEvidence ev;
  ev.windows = {win("a", "B", "p", kNoon, kNoon + 2'000)};
  ev.passes = {{"p", std::nullopt, kNoon + 2'000}};
  for (const auto& s : samples) ev.clock_samples.push_back({"p", s.wall, std::nullopt, s.mono, s.boot});
  ev.clock_samples.push_back({"other-phone", kNoon + 9'000'000, std::nullopt, 1, "z"});
  return calibrate(ev)->records.at(0).entries;
}

TEST(Calibrate, APhoneClockSetForwardCarriesTheOffset) {
  const auto entries = with_samples({{"b", kNoon + 60'000, 1'000'000}, {"b", kNoon + 420'000, 1'060'000}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].source, (OffsetSource{Kind::PhoneClockMoved, 300'000}));
  EXPECT_EQ(entries[1].offset_ms, 302'500);
  EXPECT_EQ(entries[1].window_ms, 1'000);
  EXPECT_EQ(entries[1].from_ms, kNoon + 420'000 - 302'500);
  EXPECT_TRUE(entries[1].photos.empty());
}

TEST(Calibrate, SmallDriftsAddUpToOneMove) {
  const auto entries = with_samples({{"b", kNoon + 10'000, 0},
                                     {"b", kNoon + 20'030, 10'000},
                                     {"b", kNoon + 30'060, 20'000},
                                     {"b", kNoon + 40'080, 30'000},
                                     {"b", kNoon + 50'090, 40'000}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].source, (OffsetSource{Kind::PhoneClockMoved, 80}));
  EXPECT_EQ(entries[1].offset_ms, 2'580);
}

TEST(Calibrate, AClockEventAtAPassesInstantIsWalkedFirstAndThePassReplacesIt) {
  // The phone's clock moved forward 5 minutes at the very instant of its second pass: the move's
  // entry would start where the pass's does, so the pass's own entry is what stands.
  ClockEvidence ev;
  ev.windows = {win("a", "B", "p", kNoon, kNoon + 2'000), win("b", "B", "p", kNoon + 3'600'000, kNoon + 3'602'000)};
  ev.passes = {{"p", std::nullopt, kNoon + 2'000}, {"p", std::nullopt, kNoon + 3'602'000}};
  ev.clock_samples = {{"p", kNoon + 1'000'000, std::nullopt, 0, "b"}, {"p", kNoon + 3'902'500, std::nullopt, 2'602'500, "b"}};
  const auto cal = calibrate(ev);
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->records.at(0).entries,
            (std::vector<OffsetEntry>{{2'500, 1'000, {Kind::Found, 0}, {"a"}, kNoon},
                                      {2'500, 1'000, {Kind::Found, 0}, {"b"}, kNoon + 3'600'000}}));
}

TEST(Calibrate, ARestartStopsTheOffsetUntilTheNextPass) {
  const auto entries = with_samples({{"b", kNoon + 10'000, 900'000}, {"c", kNoon + 20'000, 5}, {"c", kNoon + 90'000, 70'005}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].source.kind, Kind::PhoneRestarted);
  EXPECT_EQ(entries[1].offset_ms, std::nullopt);
  EXPECT_EQ(entries[1].window_ms, std::nullopt);
  EXPECT_EQ(entries[1].from_ms, kNoon + 20'000 - 2'500);
}

TEST(Calibrate, ClockEventsBeforeThePassAreSkipped) {
  const auto entries = with_samples({{"b", kNoon - 100'000, 0}, {"b", kNoon - 50'000, 0}});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source.kind, Kind::Found);
}

TEST(Calibrate, CalibrationPhotosAreWindowsAndDesignatedOnce) {
  ClockEvidence ev;
  ev.designated = {"z", "a"};
  ev.windows = {win("m", "B", "p", kNoon, kNoon), win("a", "C", "p", kNoon, kNoon)};
  EXPECT_EQ(calibrate(ev)->photos, (std::vector<std::string>{"a", "m", "z"}));
  ev.windows.clear();
  const auto cal = calibrate(ev);
  EXPECT_TRUE(cal->records.empty());
  EXPECT_EQ(cal->photos, (std::vector<std::string>{"a", "z"}));
}

TEST(Calibrate, ASpanThatOverflowsIsContradicted) {
  const ReadingWindow w = win("a", "B", "p", kMinMs, kMaxMs);
  const ReadingWindow* ws[] = {&w};
  const auto r = resolve_pass(ws);
  EXPECT_FALSE(r.found());
  EXPECT_EQ(window_midpoint_ms(w), kMinMs);
}

}  // namespace
}  // namespace pexa_core::clock
