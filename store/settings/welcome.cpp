#include "store/settings/welcome.hpp"

#include <system_error>

#include "store/settings/settings_file.hpp"

namespace pexa_store::settings::welcome {

bool owed(const std::filesystem::path& folder) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(folder / kFileName, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return true;
  return !std::filesystem::exists(status);
}

bool mark_seen(const std::filesystem::path& folder) { return settings::write(folder, kFileName, ""); }

}  // namespace pexa_store::settings::welcome
