#include "scan/evidence.hpp"

#include <gtest/gtest.h>

#include "scan/tests/placement_fixture.hpp"

namespace pexa_scan {
namespace {

using namespace pexa_scan::testing;
using pexa_store::scan::PickedReading;
using Input = OperatorInput;

TEST(Evidence, TypedTimeCheck) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"00:00:00", 0},          {"23:59:59", 86'399'000}, {"00:05:00", 300'000}, {"12:-5:00", std::nullopt},
      {"24:00:00", std::nullopt}, {"12:60:00", std::nullopt}, {"12:00:60", std::nullopt}, {"1:02:03", std::nullopt},
      {" 01:02:03", std::nullopt}, {"01:02:03:04", std::nullopt}, {"01:02", std::nullopt}, {"０1:02:03", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_typed_time(c.text), c.ms) << c.text;
}

TEST(Evidence, TypedReadingRefusalsInOrder) {
  PhotoIndex rows;
  add(rows, row("a", "B", kDay));
  add(rows, unreadable("bad"));
  DeviceJournals j;
  phone(j, "p", "0001", std::nullopt);
  phone(j, "z", "0002", 60);
  struct Case {
    const char* photo;
    const char* device;
    const char* text;
    InputRefusal want;
  } cases[] = {
      {"missing", "nobody", "xx", InputRefusal::NoSuchPhoto},
      {"bad", "nobody", "xx", InputRefusal::CouldNotBeRead},
      {"a", "nobody", "xx", InputRefusal::NotAPhoneOnThisJob},
      {"a", "p", "12:-5:00", InputRefusal::NotATime},
      {"a", "p", "12:00:00", InputRefusal::ZoneUnknown},
  };
  for (const auto& c : cases) {
    const auto r = typed_reading(rows, j, c.photo, c.device, c.text);
    ASSERT_FALSE(r.ok()) << c.photo;
    EXPECT_EQ(r.error(), c.want) << refusal_word(c.want);
  }
}

TEST(Evidence, TypedReadingLandsWithinTwelveHoursOfTheShutter) {
  DeviceJournals j;
  phone(j, "p", "0001", 0);
  phone(j, "q", "0002", 60, kDay + 10 * kHour);
  j.passes.back().zone = 120;  // the pass's own zone outweighs the phone's
  phone(j, "far", "0003", 840);
  // Two passes as near 12:15: the one with the earlier mark gives the zone, whatever its display.
  phone(j, "two", "0004", std::nullopt);
  j.passes.push_back({"two", std::nullopt, kDay + 12 * kHour + 30 * 60'000, day_of(kDay), -60});
  j.passes.push_back({"two", std::nullopt, kDay + 12 * kHour, day_of(kDay), 60});
  struct Case {
    std::int64_t shot;
    const char* device;
    const char* text;
    std::int64_t screen;
    std::int32_t zone;
  } cases[] = {
      {kDay + 23 * kHour + 50 * 60'000, "p", "00:05:00", kDay + 24 * kHour + 5 * 60'000, 0},
      {kDay + 10 * 60'000, "p", "23:55:00", kDay - 5 * 60'000, 0},
      {kDay + 10 * kHour, "q", "12:00:02", kDay + 10 * kHour + 2'000, 120},
      // A camera clock off by twenty hours still reads within twelve.
      {kDay + 2 * kHour, "p", "22:00:00", kDay - 2 * kHour, 0},
      // Exactly twelve hours from the shutter stays on its day, either way.
      {kDay, "p", "12:00:00", kDay + 12 * kHour, 0},
      {kDay + 12 * kHour, "p", "00:00:00", kDay, 0},
      // A far zone's difference is brought back within twelve hours.
      {kDay + kHour, "far", "23:00:00", kDay + 9 * kHour, 840},
      {kDay + 12 * kHour, "two", "12:15:00", kDay + 11 * kHour + 15 * 60'000, 60},
  };
  for (const auto& c : cases) {
    PhotoIndex rows;
    add(rows, row("a", "B", c.shot));
    const auto r = typed_reading(rows, j, "a", c.device, c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->window.screen_at_ms, c.screen) << c.text;
    EXPECT_EQ(r->window.shot_at_ms, c.shot);
    EXPECT_EQ(r->window.device, c.device);
    EXPECT_EQ(r->window.tick_ms, 1000u);
    EXPECT_EQ(r->zone_minutes, c.zone) << c.text;
  }
}

TEST(Evidence, TheLastInputAboutAPhotoDecides) {
  PhotoIndex rows;
  add(rows, screen("s1", "B", kDay, kDay + 2'000, "0001"));
  add(rows, screen("s2", "B", kDay + 5'000, kDay + 7'000, "0999"));
  add(rows, row("plain", "B", kDay + 9'000));
  DeviceJournals j;
  phone(j, "p", "0001", 0);

  const auto base = clock_evidence(rows, {}, j);
  ASSERT_EQ(base.windows.size(), 1u);
  EXPECT_EQ(base.windows[0].photo, "s1");
  EXPECT_EQ(base.windows[0].device, "p");
  EXPECT_EQ(base.foreign, (std::map<std::string, std::string>{{"s2", "0999"}}));

  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::string> windows;
    std::vector<std::string> designated;
    std::set<std::string> typed;
    std::vector<std::string> foreign;
  } cases[] = {
      {"designated removes the window", {Input::Designated{"s1", 1}}, {}, {"s1"}, {}, {"s2"}},
      {"a later pick with a decode brings it back",
       {Input::Designated{"s1", 1}, Input::Picked{"s1", PickedReading{kDay + 3'000, "0001"}, 2}},
       {"s1"}, {}, {}, {"s2"}},
      {"excluded on nothing changes nothing", {Input::Excluded{"plain", 1}}, {"s1"}, {}, {}, {"s2"}},
      {"excluded removes a window and a foreign screen",
       {Input::Excluded{"s1", 1}, Input::Excluded{"s2", 1}}, {}, {}, {}, {}},
      {"typed replaces the decode", {Input::Typed{"s1", "p", "00:00:04", 1}}, {"s1"}, {}, {"s1"}, {"s2"}},
      {"a refused typed input is skipped", {Input::Typed{"s1", "nobody", "00:00:04", 1}}, {"s1"}, {}, {}, {"s2"}},
      {"picked without a decode on a photo not in the table", {Input::Picked{"gone", std::nullopt, 1}},
       {"s1"}, {}, {}, {"s2"}},
      {"picked on a foreign screen now naming the phone",
       {Input::Picked{"s2", PickedReading{kDay + 7'000, "0001"}, 1}}, {"s1", "s2"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto ev = clock_evidence(rows, c.inputs, j);
    std::vector<std::string> windows, foreign;
    for (const auto& w : ev.windows) windows.push_back(w.photo);
    for (const auto& [p, s] : ev.foreign) foreign.push_back(p);
    EXPECT_EQ(windows, c.windows) << c.name;
    EXPECT_EQ(ev.designated, c.designated) << c.name;
    EXPECT_EQ(ev.typed, c.typed) << c.name;
    EXPECT_EQ(foreign, c.foreign) << c.name;
  }
  const auto typed = clock_evidence(rows, {Input::Typed{"s1", "p", "00:00:04", 1}}, j);
  EXPECT_EQ(typed.windows[0].screen_at_ms, kDay + 4'000);
}

TEST(Evidence, PassLookupsBreakTiesAsStated) {
  std::vector<Pass> passes = {
      {"q", std::nullopt, kDay + 2'000, "", std::nullopt},
      {"p", std::nullopt, kDay + 2'000, "", std::nullopt},
      {"p", std::nullopt, kDay, "", std::nullopt},
      {"r", std::nullopt, kDay + 10 * kHour, "", 60},
  };
  const auto sorted = records_of(passes, "p");
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].first, 2u);
  EXPECT_EQ(nearest_by_time(passes, kDay + 2'000), 1u) << "equal distance and instant: smaller device";
  EXPECT_EQ(nearest_by_time(passes, kDay + 11 * kHour), 3u) << "in the display coordinate";
  EXPECT_EQ(nearest_by_time({}, kDay), std::nullopt);
  // The midpoint is the screen instant plus half the tick: equally far from both passes.
  const ReadingWindow w{"a", "B", "p", kDay, kDay + 500, 1000};
  EXPECT_EQ(window_midpoint(passes, w), 2u) << "equal distance: the earlier pass";
  EXPECT_EQ(window_midpoint(passes, {"a", "B", "none", 0, 0, 1000}), std::nullopt);
  EXPECT_EQ(nearest_pass(passes, "r", kDay + 11 * kHour), 3u);
}

}  // namespace
}  // namespace pexa_scan
