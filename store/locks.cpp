#include "store/locks.hpp"

#include <string>

namespace pexa_store {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& p, const std::string& suffix) {
  return std::filesystem::path(p.native() + suffix);
}

}  // namespace

pexa_platform::Io<std::optional<FileLock>> try_lock_journal(const std::filesystem::path& journal) {
  return pexa_platform::try_lock_file(with_suffix(journal, ".lock"));
}

pexa_platform::Io<FileLock> lock_file(const std::filesystem::path& path) {
  return pexa_platform::lock_file(with_suffix(path, ".lock"));
}

std::filesystem::path writing_path(const std::filesystem::path& path, std::uint32_t n) {
  return with_suffix(path, n == 0 ? std::string(".writing") : ".writing." + std::to_string(n));
}

}  // namespace pexa_store
