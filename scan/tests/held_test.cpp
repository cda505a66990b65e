#include "scan/held.hpp"

#include <gtest/gtest.h>

#include "scan/tests/placement_fixture.hpp"

namespace pexa_scan {
namespace {

using namespace pexa_scan::testing;
using pexa_store::scan::OperatorInput;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PickedReading;
using pexa_store::scan::ScreenLine;

TEST(HeldScreens, ScreensOfPhonesNotHere) {
  PhotoIndex rows;
  add(rows, screen("a-late", "B1", kDay + 9'000, kDay, "0777"));
  add(rows, screen("b-early", "B1", kDay + 1'000, kDay, "0777"));
  add(rows, screen("mine", "B1", kDay, kDay, "0001"));
  add(rows, screen("other", "B2", kDay + 5'000, kDay, "0888"));
  add(rows, row("picked", "B3", kDay + 7'000));
  auto broken = screen("broken", "B4", kDay, kDay, "0555");
  broken.meta = pexa_core::err(pexa_core::photo::Unreadable::no_exif());
  add(rows, std::move(broken));
  DeviceJournals j;
  phone(j, "p", "0001", 0);

  const std::vector<OperatorInput> inputs = {OperatorInput::Picked{"picked", PickedReading{kDay, "0777"}, 1},
                                             OperatorInput::Picked{"gone", PickedReading{kDay, "0777"}, 1}};
  const std::vector<ScreenLine> lines = {ScreenLine::Seen{"0777", "B5", std::nullopt, 1},
                                         ScreenLine::Seen{"0001", "B6", kDay, 1},
                                         ScreenLine::Dismissed{"0888", 2},
                                         ScreenLine::Seen{"0888", "B9", kDay, 3}};
  const auto held = held_screens(rows, inputs, lines, j);
  using Bodies = std::map<std::string, std::optional<std::int64_t>>;
  EXPECT_EQ(held.by_session, (std::map<std::string, Bodies>{
                                 {"0777", Bodies{{"B1", kDay + 1'000}, {"B3", kDay + 7'000}, {"B5", std::nullopt}}}}));
  EXPECT_EQ(held.foreign_screens, (std::map<std::string, std::string>{
                                      {"a-late", "0777"}, {"b-early", "0777"}, {"other", "0888"}, {"picked", "0777"}}));
  EXPECT_EQ(held_bodies(held), (std::set<std::string>{"B1", "B3", "B5"}));
}

TEST(HeldScreens, ASeenLineWithoutAnInstantTakesALaterOne) {
  const std::vector<ScreenLine> lines = {ScreenLine::Seen{"0777", "B", std::nullopt, 1},
                                         ScreenLine::Seen{"0777", "B", kDay, 2}};
  const auto held = held_screens({}, {}, lines, {});
  EXPECT_EQ(held.by_session.at("0777").at("B"), kDay);
}

}  // namespace
}  // namespace pexa_scan
