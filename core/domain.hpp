#pragma once
// The studio's job as the job list, the jobs cache and the platform client know it, the
// calendar date a job is shot on, and one group value of a roster.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_core::domain {

using JobId = std::int64_t;

// One value of one subdivision of a roster: a subject's groups, a narrowing and a menu branch
// are lists of it. Wherever a person's value for a field is looked up, only the first group
// with that field counts.
struct Group {
  std::string field;
  std::string value;
  friend bool operator==(const Group&, const Group&) = default;
  friend std::strong_ordering operator<=>(const Group&, const Group&) = default;
};

enum class JobStatus : std::uint8_t { Planning, Live, Closed };

// A real date of the proleptic Gregorian calendar, year 0 to 9999.
struct CalendarDate {
  std::uint32_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  // Exactly "YYYY-MM-DD" (ten bytes, ASCII digits, "-" at offsets 4 and 7) naming a real date.
  static std::optional<CalendarDate> parse(std::string_view text);
  // "YYYY-MM-DD", year zero-filled to four digits, month and day to two.
  std::string text() const;
  // The proleptic Gregorian day number (days since 1970-01-01).
  std::int64_t day_number() const;
  // Days from this date to `later`: negative when `later` comes first.
  std::int32_t days_until(const CalendarDate& later) const;

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// The date of that year, month and day, or none when it is not a real date below year 10000.
std::optional<CalendarDate> date_from_ymd(std::uint32_t year, std::uint32_t month, std::uint32_t day);

// One job of the studio's list.
struct Job {
  JobId id = 0;
  std::string name;
  std::string internal_name;
  std::optional<JobStatus> status;
  std::optional<CalendarDate> shoot_date;
  std::optional<std::int64_t> client;
  std::optional<std::string> client_name;
  // A planning figure the studio typed, not a count.
  std::optional<std::uint32_t> estimated_subjects;

  // What the job list leads with: the client's name when it is not blank, else the job's name
  // when not empty, else the id in decimal.
  std::string display_name() const;
  // Whether `display_name` is the client's name.
  bool led_by_client() const;

  friend bool operator==(const Job&, const Job&) = default;
};

}  // namespace pexa_core::domain
