#pragma once
// Whether the user's own settings ask for a 12-hour or a 24-hour clock: the user's locale's
// formats, decided by core/hour_cycle.hpp.
#include "core/hour_cycle.hpp"

namespace pexa_desktop::hours {

using pexa_core::hours::HourCycle;

// The user's locale's time format, then its date-and-time format; by-region when neither
// decides.
HourCycle read_hour_cycle();

}  // namespace pexa_desktop::hours
