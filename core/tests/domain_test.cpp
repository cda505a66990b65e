#include "core/domain.hpp"

#include <gtest/gtest.h>

namespace pexa_core::domain {
namespace {

TEST(CalendarDate, ParsesOnlyRealDatesInTheExactForm) {
  struct Case {
    const char* text;
    bool is_date;
  } cases[] = {
      {"2024-02-29", true},  {"2000-02-29", true},  {"2023-02-29", false}, {"1900-02-29", false},
      {"0000-01-01", true},  {"9999-12-31", true},  {"2024-00-10", false}, {"2024-13-01", false},
      {"2024-04-31", false}, {"2024-01-00", false}, {"2024-1-05", false},  {"2024/01/05", false},
      {" 2024-01-05", false}, {"2024-01-05T00:00:00", false}, {"+024-01-05", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CalendarDate::parse(c.text).has_value(), c.is_date) << c.text;
  EXPECT_EQ(CalendarDate::parse("0000-01-01")->year, 0u);
}

TEST(CalendarDate, MakesAndWritesZeroFilled) {
  EXPECT_EQ(date_from_ymd(987, 3, 7)->text(), "0987-03-07");
  EXPECT_EQ(date_from_ymd(2025, 6, 3)->text(), "2025-06-03");
  EXPECT_FALSE(date_from_ymd(10000, 1, 1));
  EXPECT_FALSE(date_from_ymd(2024, 256 + 1, 1));  // not wrapped into January
  EXPECT_FALSE(date_from_ymd(2024, 1, 256 + 1));
  EXPECT_FALSE(date_from_ymd(2100, 2, 29));
  EXPECT_TRUE(date_from_ymd(0, 2, 29));
}

}  // namespace
}  // namespace pexa_core::domain
