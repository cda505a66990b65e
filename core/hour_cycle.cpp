#include "core/hour_cycle.hpp"

namespace pexa_core::hours {

std::optional<HourCycle> classify(std::string_view format) {
  bool twenty_four = false;
  bool twelve = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t j = i + 1;
    // Flags, a width and the E and O modifiers may stand between "%" and the conversion.
    while (j < format.size() && std::string_view("_-0^#EO123456789").find(format[j]) != std::string_view::npos) ++j;
    if (j >= format.size()) break;
    switch (format[j]) {
      case 'H':
      case 'k':
      case 'R':
      case 'T':
        twenty_four = true;
        break;
      case 'I':
      case 'l':
      case 'r':
        twelve = true;
        break;
      default:
        break;
    }
    i = j;
  }
  if (twenty_four) return HourCycle::TwentyFourHour;
  if (twelve) return HourCycle::TwelveHour;
  return std::nullopt;
}

HourCycle hour_cycle_of(std::string_view time_format, std::string_view date_time_format) {
  if (auto decided = classify(time_format)) return *decided;
  if (auto decided = classify(date_time_format)) return *decided;
  return HourCycle::ByRegion;
}

}  // namespace pexa_core::hours
