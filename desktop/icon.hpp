#pragma once
// The app icons this build ships as the application offers and draws them: the chooser's rows,
// what choosing came to, and drawing a choice as every window's icon. The kept choice and the
// icon files are the store's (store/settings/app_icon.hpp).
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/wire.hpp"
#include "platform/shell.hpp"
#include "store/settings/app_icon.hpp"

namespace pexa_desktop::icon {

using pexa_store::settings::app_icon::AppIconChoice;
using pexa_store::settings::app_icon::read_choice;
using pexa_store::settings::app_icon::write_choice;

// One row of the icon chooser.
struct AppIconRow {
  AppIconChoice choice;
  std::string name;  // its display name

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const AppIconRow& row);
};

// The chooser's rows in the order offered. Reads nothing, cannot fail.
std::vector<AppIconRow> app_icon_rows();

// Why a choice was not applied.
enum class AppIconRefusal { NotShipped, CouldNotDraw, CouldNotKeep };

struct AppIconRefusalInfo {
  static constexpr std::string_view name = "AppIconRefusal";
  static constexpr std::string_view module = "pexa_desktop_lib::icon";
  static constexpr std::string_view doc = "Why an app icon choice was not applied.";
  static constexpr std::array<EnumArm<AppIconRefusal>, 3> arms{{
      {AppIconRefusal::NotShipped, "not-shipped", "The icon file for the choice is missing or is not a usable icon."},
      {AppIconRefusal::CouldNotDraw, "could-not-draw", "No window could be asked to change."},
      {AppIconRefusal::CouldNotKeep, "could-not-keep", "The choice could not be written down, so nothing was drawn."},
  }};
};

// What choosing came to: applied with the choice now drawn, or refused with why.
struct AppIconChosen {
  std::optional<AppIconChoice> applied;  // set when applied
  AppIconRefusal refused = AppIconRefusal::NotShipped;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const AppIconChosen& c);
};

// Gives the windows with these labels the choice's icon images. Nothing when drawn; otherwise
// why not. Main thread.
std::optional<AppIconRefusal> set_window_icon(pexa_platform::Shell& shell, AppIconChoice choice,
                                              const std::filesystem::path& resources,
                                              const std::vector<std::string>& labels);

// The body of `choose_app_icon`: stores the choice, then draws it on every open window; a
// failed drawing puts the earlier meaning of the file back. Resources: the program's folder.
AppIconChosen choose(pexa_platform::Shell& shell, const std::optional<std::filesystem::path>& app_data,
                     const std::optional<std::filesystem::path>& resources, AppIconChoice choice);

// The last step of setup (main thread): draws a stored InsideOut or PlumAnchor on the open
// windows. False only when the application-data folder is unknown.
bool apply_at_start(pexa_platform::Shell& shell, const std::optional<std::filesystem::path>& app_data,
                    const std::optional<std::filesystem::path>& resources);

// A window built later gets the stored choice too (the thread that built it).
void apply_to_window(pexa_platform::Shell& shell, const std::optional<std::filesystem::path>& app_data,
                     const std::optional<std::filesystem::path>& resources, const std::string& label);

}  // namespace pexa_desktop::icon

namespace pexa_core::wire {
template <>
struct Wire<pexa_desktop::icon::AppIconRefusal> : StringEnumWire<pexa_desktop::icon::AppIconRefusal, pexa_desktop::icon::AppIconRefusalInfo> {};
}  // namespace pexa_core::wire
