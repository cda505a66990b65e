#pragma once
// The app icons this build ships, as files: the choice kept in the file "AppIcon" of the
// application-data folder, and the icon files "icons/alternates/{name}.ico" beside the program
// with the check each must pass before it is drawn.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_store::settings::app_icon {

enum class AppIconChoice { WarmReveal, InsideOut, PlumAnchor };

struct AppIconChoiceInfo {
  static constexpr std::string_view name = "AppIconChoice";
  static constexpr std::string_view module = "pexa_desktop_lib::icon";
  static constexpr std::string_view doc = "One of the app icons this build ships.";
  static constexpr std::array<pexa_core::wire::EnumArm<AppIconChoice>, 3> arms{{
      {AppIconChoice::WarmReveal, "warm-reveal", ""},
      {AppIconChoice::InsideOut, "inside-out", ""},
      {AppIconChoice::PlumAnchor, "plum-anchor", ""},
  }};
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

// Whether a launch draws the stored choice on its windows: only the two alternates are; the
// default design is every window's icon already.
bool drawn_at_launch(const std::optional<AppIconChoice>& choice);

// The PNG images of an icon file's entries, when the bytes pass the icon-file check: a valid
// header and directory whose entries and images all lie within the file, with an entry 16
// wide, one 32 wide, and a PNG entry 256 wide. Nothing when the check fails.
std::optional<std::vector<std::string>> icon_images(std::string_view ico);

// The images of the choice's icon file under the resource folder, when it reads whole and
// passes the check.
std::optional<std::vector<std::string>> shipped_images(AppIconChoice choice, const std::filesystem::path& resources);

}  // namespace pexa_store::settings::app_icon

namespace pexa_core::wire {
template <>
struct Wire<pexa_store::settings::app_icon::AppIconChoice>
    : StringEnumWire<pexa_store::settings::app_icon::AppIconChoice, pexa_store::settings::app_icon::AppIconChoiceInfo> {};
}  // namespace pexa_core::wire
