#pragma once
// Whether the user's own settings ask for a 12-hour or a 24-hour clock.
#include <optional>
#include <string_view>

#include "desktop/wire.hpp"

namespace pexa_desktop::hours {

enum class HourCycle { ByRegion, TwentyFourHour, TwelveHour };

struct HourCycleInfo {
  static constexpr std::string_view name = "HourCycle";
  static constexpr std::string_view module = "pexa_desktop_lib::hours";
  static constexpr std::string_view doc = "What the reader's own settings say a clock looks like.";
  static constexpr std::array<EnumArm<HourCycle>, 3> arms{{
      {HourCycle::ByRegion, "by-region", "Nothing is forced, so the region decides."},
      {HourCycle::TwentyFourHour, "twenty-four-hour", "A 24-hour clock, whatever the region would have drawn."},
      {HourCycle::TwelveHour, "twelve-hour", "A 12-hour clock, whatever the region would have drawn."},
  }};
};

// The clock a strftime-style time format draws: a 24-hour hour (%H, %k, %R, %T) decides
// twenty-four-hour even beside a 12-hour one; otherwise a 12-hour hour (%I, %l, %r) decides
// twelve-hour; with neither the format does not decide.
std::optional<HourCycle> classify(std::string_view format);

// The user's locale's time format, then its date-and-time format; by-region when neither
// decides.
HourCycle read_hour_cycle();

}  // namespace pexa_desktop::hours

namespace pexa_core::wire {
template <>
struct Wire<pexa_desktop::hours::HourCycle> : StringEnumWire<pexa_desktop::hours::HourCycle, pexa_desktop::hours::HourCycleInfo> {};
}  // namespace pexa_core::wire
