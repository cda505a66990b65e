#pragma once
// Whether a clock is drawn with 12 or 24 hours, as a strftime-style time format decides it.
#include <array>
#include <optional>
#include <string_view>

#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_core::hours {

enum class HourCycle { ByRegion, TwentyFourHour, TwelveHour };

struct HourCycleInfo {
  static constexpr std::string_view name = "HourCycle";
  static constexpr std::string_view module = "pexa_desktop_lib::hours";
  static constexpr std::string_view doc = "What the reader's own settings say a clock looks like.";
  static constexpr std::array<wire::EnumArm<HourCycle>, 3> arms{{
      {HourCycle::ByRegion, "by-region", "Nothing is forced, so the region decides."},
      {HourCycle::TwentyFourHour, "twenty-four-hour", "A 24-hour clock, whatever the region would have drawn."},
      {HourCycle::TwelveHour, "twelve-hour", "A 12-hour clock, whatever the region would have drawn."},
  }};
};

// The clock a strftime-style time format draws: a 24-hour hour (%H, %k, %R, %T) decides
// twenty-four-hour even beside a 12-hour one; otherwise a 12-hour hour (%I, %l, %r) decides
// twelve-hour; with neither the format does not decide.
std::optional<HourCycle> classify(std::string_view format);

// The time format, then the date-and-time format; by-region when neither decides.
HourCycle hour_cycle_of(std::string_view time_format, std::string_view date_time_format);

}  // namespace pexa_core::hours

namespace pexa_core::wire {
template <>
struct Wire<pexa_core::hours::HourCycle> : StringEnumWire<pexa_core::hours::HourCycle, pexa_core::hours::HourCycleInfo> {};
}  // namespace pexa_core::wire
