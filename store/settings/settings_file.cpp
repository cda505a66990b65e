#include "store/settings/settings_file.hpp"

#include <system_error>

#include "platform/file.hpp"

namespace pexa_store::settings {

std::optional<std::string> read(const std::filesystem::path& folder, std::string_view name) {
  auto bytes = pexa_platform::read_file(folder / name);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

bool write(const std::filesystem::path& folder, std::string_view name, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  return pexa_platform::replace_file(folder / name, bytes).ok();
}

bool remove(const std::filesystem::path& folder, std::string_view name) {
  auto removed = pexa_platform::remove_if_present(folder / name);
  if (!removed) return removed.error() == std::errc::not_a_directory;
  if (*removed) (void)pexa_platform::sync_directory(folder);
  return true;
}

}  // namespace pexa_store::settings
