#include "platform/app_data.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace pexa_platform {

namespace {

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_from_env("HOME")) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> resource_dir() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return std::nullopt;
  return self.parent_path();
}

std::optional<std::filesystem::path> app_data_dir() {
  if (auto data = absolute_from_env("XDG_DATA_HOME")) return *data / kAppId;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppId;
}

std::string data_folder_words(const std::optional<std::filesystem::path>& app_data,
                              const std::optional<std::filesystem::path>& home) {
  if (!app_data || !app_data->has_parent_path()) return "~/.local/share";
  std::filesystem::path parent = app_data->parent_path();
  if (home && !home->empty()) {
    std::filesystem::path relative = parent.lexically_relative(*home);
    if (!relative.empty() && *relative.begin() != "..") {
      return relative == "." ? "~" : "~/" + relative.generic_string();
    }
  }
  return parent.generic_string();
}

}  // namespace pexa_platform
