#pragma once
// The app icons this build ships: the chooser's rows, the choice kept in the file "AppIcon"
// of the application-data folder, the icon files "icons/alternates/{name}.ico" beside the
// program, and drawing a choice as every window's icon.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/wire.hpp"
#include "platform/shell.hpp"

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

inline constexpr std::string_view kFileName = "AppIcon";

// The kebab-case name, the file stem and the stored text of a choice.
std::string_view name_of(AppIconChoice choice);

// The stored choice: WarmReveal for a missing file; nothing for a file that cannot be read,
// is not UTF-8, or whose trimmed text is none of the three names exactly.
std::optional<AppIconChoice> read_choice(const std::filesystem::path& app_data);

// Stores the choice: WarmReveal removes the file (already missing is done); any other writes
// its name. Answers whether it was stored.
bool write_choice(const std::filesystem::path& app_data, AppIconChoice choice);

// The PNG images of an icon file's entries, when the bytes pass the icon-file check: a valid
// header and directory whose entries and images all lie within the file, with an entry 16
// wide, one 32 wide, and a PNG entry 256 wide. Nothing when the check fails.
std::optional<std::vector<std::string>> icon_images(std::string_view ico);

// Whether every choice's icon file under the resource folder reads whole and passes the check:
// only then can the running app's icon be switched.
bool icons_shipped(const std::optional<std::filesystem::path>& resources);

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
struct Wire<pexa_desktop::icon::AppIconChoice> : StringEnumWire<pexa_desktop::icon::AppIconChoice, pexa_desktop::icon::AppIconChoiceInfo> {};
template <>
struct Wire<pexa_desktop::icon::AppIconRefusal> : StringEnumWire<pexa_desktop::icon::AppIconRefusal, pexa_desktop::icon::AppIconRefusalInfo> {};
}  // namespace pexa_core::wire
