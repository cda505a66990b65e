// The calibration passes the screen search reads, taken from the job's device journals.
#include <gtest/gtest.h>

#include "scan/pass_instants.hpp"

namespace pexa_scan {
namespace {

TEST(PassInstants, EachPassCarriesItsPhonesOwnSessionCode) {
  DeviceJournals journals;
  journals.passes = {Pass{"phone-a", std::nullopt, 1'000, "1970-01-01", 60},
                     Pass{"phone-b", std::nullopt, 2'000, "1970-01-01", std::nullopt},
                     Pass{"phone-a", std::nullopt, 3'000, "1970-01-01", -300}};
  // "2222" is shared by two phones, so it names no one: phone-b's pass has no code.
  journals.sessions = {{"1111", "phone-a"}};
  journals.codes = {"1111", "2222"};
  const std::vector<PassInstant> passes = pass_instants(journals);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].at_ms, 1'000);
  EXPECT_EQ(passes[0].zone_minutes, 60);
  EXPECT_EQ(passes[0].session, "1111");
  EXPECT_EQ(passes[1].at_ms, 2'000);
  EXPECT_EQ(passes[1].zone_minutes, std::nullopt);
  EXPECT_EQ(passes[1].session, std::nullopt);
  EXPECT_EQ(passes[2].zone_minutes, -300);
  EXPECT_EQ(passes[2].session, "1111");
  EXPECT_TRUE(pass_instants(DeviceJournals{}).empty());
}

}  // namespace
}  // namespace pexa_scan
