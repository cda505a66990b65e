#pragma once
// The renewal lock: an exclusive lock on "refresh.lock" in the application-data folder, shared by
// every running copy, taken before a refresh token is spent (and by sign-in and sign-out), waited
// for a bounded time. Best effort: when the file cannot be made or locked for a reason other than
// another holder, one line goes to standard error and the caller goes on without the lock.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/lock.hpp"

namespace pexa_session::signin {

struct RefreshLock {
  enum class Kind : std::uint8_t {
    // Go on without the lock; the reason was reported.
    Unlocked,
    // The lock is held for as long as `lock` lives.
    Held,
    // Another holder kept it for the whole wait, or this process is renewing already.
    Elsewhere,
  };
  Kind kind = Kind::Unlocked;
  std::optional<pexa_platform::FileLock> lock;
};

struct RefreshLockWait {
  std::chrono::milliseconds bound{std::chrono::seconds(60)};
  std::chrono::milliseconds poll{100};
};

// Where the line about going on without the lock is written (standard error by default).
using LockReport = std::function<void(std::string_view line)>;

// Creates the folder and the file when missing (never truncating it), then tries the lock every
// `poll` until `bound` has passed. Blocking.
RefreshLock lock_refresh_file(const std::filesystem::path& path, const RefreshLockWait& wait = {},
                              const LockReport& report = {});

// The short phrase for an error's kind, as the line about going on without the lock names it.
std::string_view error_kind_phrase(const std::error_code& e);

// What a renewal keeps while it works: its lock answer and this process's renewing flag, which it
// set; dropping it clears the flag and releases a held lock.
class RefreshLockGuard {
 public:
  RefreshLockGuard(RefreshLock lock, std::shared_ptr<std::atomic<bool>> renewing)
      : lock_(std::move(lock)), renewing_(std::move(renewing)) {}
  RefreshLockGuard(const RefreshLockGuard&) = delete;
  RefreshLockGuard& operator=(const RefreshLockGuard&) = delete;
  ~RefreshLockGuard() {
    if (renewing_) renewing_->store(false);
  }

 private:
  RefreshLock lock_;
  std::shared_ptr<std::atomic<bool>> renewing_;
};

}  // namespace pexa_session::signin
