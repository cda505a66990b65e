#pragma once
// How the user's locale writes a time of day.
#include <string>

namespace pexa_platform {

struct TimeFormats {
  std::string time;       // the locale's time format (strftime form), empty when unreadable
  std::string date_time;  // its date-and-time format, empty when unreadable
};

// The formats of the user's locale (LC_TIME from the environment), whatever the process's own
// locale is.
TimeFormats user_time_formats();

}  // namespace pexa_platform
