#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

namespace pexa_platform {
namespace {

// Sets TZ for the rest of this test process.
void use_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

TEST(LocalOffset, WholeMinutesRoundedHalfAwayFromZero) {
  const std::int64_t january = 1704067200000;  // 2024-01-01T00:00:00Z
  const std::int64_t july = 1719792000000;     // 2024-07-01T00:00:00Z
  struct Case {
    const char* tz;
    std::int64_t at;
    std::int32_t minutes;
  } cases[] = {
      {"Asia/Kathmandu", july, 345},
      {"America/St_Johns", january, -210},
      {"America/St_Johns", july, -150},
      {"UTC", july, 0},
      {"Europe/Berlin", july, 120},
      {"Europe/Berlin", january, 60},
      {"ABC+0:00:30", july, -1},  // 30 seconds west of Greenwich
      {"ABC-0:00:29", july, 0},
      {"ABC-0:00:30", july, 1},
      {"ABC+0:00:29", july, 0},
  };
  for (const auto& c : cases) {
    use_zone(c.tz);
    EXPECT_EQ(local_offset_minutes(c.at), c.minutes) << c.tz;
  }
  use_zone("Asia/Kathmandu");
  auto reading = clock_reading();
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(reading->wall_offset_minutes, 345);
  // Instants before 1970 still have an offset.
  EXPECT_EQ(local_offset_minutes(-1), 330);  // Kathmandu was UTC+05:30 then
}

TEST(BootId, TextForms) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  bytes[15] = 0xAB;
  EXPECT_EQ(uuid_text(bytes), "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAB");
  EXPECT_EQ(launch_id_text(bytes), "launch-A0A1A2A3A4A5A6A7A8A9AAABACADAEAB");

  const std::string launch = "launch-00";
  EXPECT_EQ(boot_id_text("b0cfad45-beda-4365-9d0a-284c17b9790e\n", launch), "B0CFAD45-BEDA-4365-9D0A-284C17B9790E");
  EXPECT_EQ(boot_id_text(" B0CFAD45-beda-4365-9d0a-284c17b9790E ", launch), "B0CFAD45-BEDA-4365-9D0A-284C17B9790E");
  for (const char* bad : {"", "b0cfad45beda43659d0a284c17b9790e", "b0cfad45-beda-4365-9d0a-284c17b9790", "g0cfad45-beda-4365-9d0a-284c17b9790e",
                          "b0cfad45-beda-4365-9d0a-284c17b9790e0", "b0cfad45-beda-4365-9d0a_284c17b9790e"})
    EXPECT_EQ(boot_id_text(bad, launch), launch) << bad;
}

TEST(BootId, IsTheKernelBootInUpperCaseAndStaysFixed) {
  const auto& id = boot_id();
  ASSERT_TRUE(id.has_value());
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string kernel;
  if (std::getline(in, kernel)) {
    for (char& c : kernel) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(*id, kernel);
  } else {
    EXPECT_TRUE(std::regex_match(*id, std::regex("launch-[0-9A-F]{32}")));
  }
  EXPECT_EQ(&boot_id(), &id);
}

TEST(ClockReading, ReadsAllFour) {
  use_zone("UTC");
  const auto before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  auto r = clock_reading();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->boot_id, *boot_id());
  EXPECT_GE(r->wall_ms, before);
  EXPECT_LT(r->wall_ms, before + 60000);
  EXPECT_EQ(r->wall_offset_minutes, 0);
  EXPECT_GT(r->monotonic_ms, 0u);
  auto later = boot_clock_ms();
  ASSERT_TRUE(later.has_value());
  EXPECT_GE(*later, r->monotonic_ms);
}

}  // namespace
}  // namespace pexa_platform
