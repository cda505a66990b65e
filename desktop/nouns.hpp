#pragma once
// The words the page's sentences take for the operating system's parts, the machine and the
// photo platform.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/wire.hpp"

namespace pexa_desktop::nouns {

struct PlatformNouns {
  std::string platform;  // which platform's keys and window chrome the page draws
  std::string file_manager;
  std::string dock;
  std::string keychain;
  bool keychain_can_be_unlocked = false;
  bool keychain_may_ask = false;
  std::string app_data_folder;
  std::string path_separators;
  bool app_icon_can_change = false;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PlatformNouns& n);
};

// The words of this build, the data folder written as the user knows it ("~" for the home
// folder) from the application-data folder and the home folder when they are known. The app's
// icon cannot change: the desktop takes it from the desktop entry.
PlatformNouns platform_nouns(const std::optional<std::filesystem::path>& app_data,
                             const std::optional<std::filesystem::path>& home);

inline constexpr std::string_view kDeviceNoun = "computer";

// The photo platform's display name.
std::string provider_name();

}  // namespace pexa_desktop::nouns
