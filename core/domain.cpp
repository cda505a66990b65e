#include "core/domain.hpp"

#include "core/text.hpp"

namespace pexa_core::domain {

namespace {

bool leap(std::uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::uint32_t month_length(std::uint32_t year, std::uint32_t month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return leap(year) ? 29 : 28;
    default: return 0;
  }
}

}  // namespace

std::optional<CalendarDate> date_from_ymd(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  if (year >= 10000 || month >= 256 || day >= 256) return std::nullopt;
  if (day < 1 || day > month_length(year, month)) return std::nullopt;
  return CalendarDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

std::optional<CalendarDate> CalendarDate::parse(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  std::uint32_t digits[10] = {};
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    digits[i] = static_cast<std::uint32_t>(t[i] - '0');
  }
  const std::uint32_t year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const std::uint32_t month = digits[5] * 10 + digits[6];
  const std::uint32_t day = digits[8] * 10 + digits[9];
  return date_from_ymd(year, month, day);
}

std::string CalendarDate::text() const {
  std::string s(10, '0');
  std::uint32_t y = year % 10000;
  for (int i = 3; i >= 0; --i, y /= 10) s[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
  s[4] = '-';
  s[5] = static_cast<char>('0' + month / 10 % 10);
  s[6] = static_cast<char>('0' + month % 10);
  s[7] = '-';
  s[8] = static_cast<char>('0' + day / 10 % 10);
  s[9] = static_cast<char>('0' + day % 10);
  return s;
}

std::int64_t CalendarDate::day_number() const {
  // Days from civil: years begin in March, so that the leap day ends a year.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = month;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int32_t CalendarDate::days_until(const CalendarDate& later) const {
  return static_cast<std::int32_t>(later.day_number() - day_number());
}

bool Job::led_by_client() const { return client_name && !text::is_blank(*client_name); }

std::string Job::display_name() const {
  if (led_by_client()) return *client_name;
  if (!name.empty()) return name;
  return std::to_string(id);
}

}  // namespace pexa_core::domain
