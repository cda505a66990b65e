#include "desktop/welcome.hpp"

#include <system_error>

#include "desktop/settings_file.hpp"

namespace pexa_desktop::welcome {

bool owed(const std::filesystem::path& folder) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(folder / kFileName, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return true;
  return !std::filesystem::exists(status);
}

bool mark_seen(const std::filesystem::path& folder) { return settings_file::write(folder, kFileName, ""); }

}  // namespace pexa_desktop::welcome
