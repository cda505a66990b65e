#include "session/refresh_lock.hpp"

#include <cerrno>
#include <iostream>
#include <string>
#include <thread>

namespace pexa_session::signin {
namespace {

RefreshLock unlocked(const std::filesystem::path& path, const std::error_code& e, const LockReport& report) {
  const std::string line =
      "pexa-desktop: refreshing without the lock at " + path.string() + ": " + std::string(error_kind_phrase(e));
  if (report) {
    report(line);
  } else {
    std::cerr << line << '\n';
  }
  return RefreshLock{RefreshLock::Kind::Unlocked, std::nullopt};
}

}  // namespace

std::string_view error_kind_phrase(const std::error_code& e) {
  if (e.category() == std::generic_category() || e.category() == std::system_category()) {
    switch (e.value()) {
      case ENOENT: return "entity not found";
      case EACCES:
      case EPERM: return "permission denied";
      case EEXIST: return "entity already exists";
      case EROFS: return "read-only filesystem or storage medium";
      case ENOSPC: return "no storage space";
      case ENOTDIR: return "not a directory";
      case EISDIR: return "is a directory";
      case EINTR: return "operation interrupted";
      case ENOLCK: return "out of locks";
      default: break;
    }
  }
  return "other error";
}

RefreshLock lock_refresh_file(const std::filesystem::path& path, const RefreshLockWait& wait, const LockReport& report) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return unlocked(path, ec, report);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait.bound;
  for (;;) {
    auto attempt = pexa_platform::try_lock_file(path);
    if (!attempt) return unlocked(path, attempt.error(), report);
    if (*attempt) return RefreshLock{RefreshLock::Kind::Held, std::move(*attempt)};
    if (std::chrono::steady_clock::now() >= deadline) return RefreshLock{RefreshLock::Kind::Elsewhere, std::nullopt};
    std::this_thread::sleep_for(wait.poll);
  }
}

}  // namespace pexa_session::signin
