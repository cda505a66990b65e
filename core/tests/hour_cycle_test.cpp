// The clock a locale's time format draws.
#include <gtest/gtest.h>

#include <vector>

#include "core/hour_cycle.hpp"

namespace pexa_core::hours {
namespace {

TEST(HourCycle, ClassifiesTheLocalesTimeFormat) {
  struct Case {
    const char* format;
    std::optional<HourCycle> cycle;
  };
  for (const Case& c : std::vector<Case>{
           {"%H:%M:%S", HourCycle::TwentyFourHour},
           {"%T", HourCycle::TwentyFourHour},
           {"%k.%M", HourCycle::TwentyFourHour},
           {"%r", HourCycle::TwelveHour},
           {"%I:%M:%S %p", HourCycle::TwelveHour},
           {"%l:%M %p", HourCycle::TwelveHour},
           {"%OI:%M", HourCycle::TwelveHour},
           {"%I %H", HourCycle::TwentyFourHour},
           {"%%H %M", std::nullopt},
           {"H h", std::nullopt},
           {"", std::nullopt},
           {"%", std::nullopt},
       }) {
    EXPECT_EQ(classify(c.format), c.cycle) << c.format;
  }
}

TEST(HourCycle, TheTimeFormatDecidesBeforeTheDateAndTimeFormat) {
  EXPECT_EQ(hour_cycle_of("%I:%M %p", "%a %d %b %Y %H:%M"), HourCycle::TwelveHour);
  EXPECT_EQ(hour_cycle_of("", "%a %d %b %Y %H:%M"), HourCycle::TwentyFourHour);
  EXPECT_EQ(hour_cycle_of("%M", "%c"), HourCycle::ByRegion);
}

}  // namespace
}  // namespace pexa_core::hours
