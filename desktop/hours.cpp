#include "desktop/hours.hpp"

#include "platform/locale_time.hpp"

namespace pexa_desktop::hours {

HourCycle read_hour_cycle() {
  pexa_platform::TimeFormats formats = pexa_platform::user_time_formats();
  return pexa_core::hours::hour_cycle_of(formats.time, formats.date_time);
}

}  // namespace pexa_desktop::hours
