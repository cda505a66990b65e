#pragma once
// The app icons this build ships, as the settings window offers them.
#include <array>
#include <string>
#include <vector>

#include "desktop/wire.hpp"

namespace pexa_desktop::icon {

enum class AppIconChoice { WarmReveal, InsideOut, PlumAnchor };

struct AppIconChoiceInfo {
  static constexpr std::string_view name = "AppIconChoice";
  static constexpr std::string_view module = "pexa_desktop_lib::icon";
  static constexpr std::string_view doc = "One of the app icons this build ships.";
  static constexpr std::array<EnumArm<AppIconChoice>, 3> arms{{
      {AppIconChoice::WarmReveal, "warm-reveal", ""},
      {AppIconChoice::InsideOut, "inside-out", ""},
      {AppIconChoice::PlumAnchor, "plum-anchor", ""},
  }};
};

// One row of the icon chooser.
struct AppIconRow {
  AppIconChoice choice;
  std::string name;  // its display name

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const AppIconRow& row);
};

// The chooser's rows in the order offered. Reads nothing, cannot fail.
std::vector<AppIconRow> app_icon_rows();

}  // namespace pexa_desktop::icon

namespace pexa_desktop {
template <>
struct Wire<icon::AppIconChoice> : StringEnumWire<icon::AppIconChoice, icon::AppIconChoiceInfo> {};
}  // namespace pexa_desktop
