#pragma once
// Where the application keeps its state.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_platform {

// The application's identifier, the name of its data folder.
inline constexpr std::string_view kAppId = "photo.pexa.Pexa";

// The user's application-data folder for this application: "$XDG_DATA_HOME/photo.pexa.Pexa", or
// "~/.local/share/photo.pexa.Pexa" when XDG_DATA_HOME is unset, empty or not absolute. Only the
// path is worked out; nothing is created. Nothing when no home folder can be found.
std::optional<std::filesystem::path> app_data_dir();

// The folder that holds the running program file, where its resources lie beside it.
std::optional<std::filesystem::path> resource_dir();

// The user's home folder: $HOME when absolute, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

// The folder that holds the application-data folder as the user knows it: "~" standing for the
// home folder where it lies inside it, the whole path where it does not, and the usual place
// ("~/.local/share") where the application-data folder is not known.
std::string data_folder_words(const std::optional<std::filesystem::path>& app_data,
                              const std::optional<std::filesystem::path>& home);

}  // namespace pexa_platform
