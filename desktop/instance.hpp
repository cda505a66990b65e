#pragma once
// One running copy per user. The first copy holds an exclusive lock on "instance.lock" in the
// application-data folder and listens on a loopback port it publishes in "instance.port"; a
// later launch finds the lock taken, asks the first copy to come forward ("focus\n", answered
// "ok\n") and ends without a window.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/lock.hpp"
#include "platform/loopback.hpp"

namespace pexa_desktop {
class App;
}

namespace pexa_desktop::instance {

inline constexpr std::string_view kLockFile = "instance.lock";
inline constexpr std::string_view kPortFile = "instance.port";
inline constexpr std::string_view kFreshPortFile = "instance.port.fresh";
inline constexpr std::string_view kRequest = "focus\n";
inline constexpr std::string_view kAnswer = "ok\n";

struct InstanceLock {
  std::filesystem::path folder;
  pexa_platform::FileLock lock;
};

struct Acquired {
  enum class Kind { Held, HeldElsewhere, CouldNotLock };
  Kind kind = Kind::CouldNotLock;
  std::optional<InstanceLock> lock;  // Held
  bool asked = false;                // HeldElsewhere: the holder answered "ok\n"
  std::error_code failure;           // CouldNotLock
};

// Makes the folder when missing and keeps it for its owner alone (a folder made before, with
// everything in it, is set so: folders 0700, files 0600); then takes the lock in it, or asks the
// holder to come forward.
Acquired acquire(const std::filesystem::path& folder);

// The later launch's side of the exchange, retried 100 ms apart until `limit` has passed.
bool ask_first_to_focus(const std::filesystem::path& folder, std::chrono::milliseconds limit);

// Reads exactly `expected.size()` bytes before the deadline; whether they are `expected`.
bool read_reply(pexa_platform::LoopbackSocket& connection, std::string_view expected,
                std::chrono::steady_clock::time_point deadline);

// "instance.port"'s text as a port: white space around it, one leading "+"; nothing else.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Publishes this copy's port and starts the listener thread "pexa-instance", which calls
// `forward` for each "focus\n". Answers the failure's kind when it could not, after writing
// "pexa-desktop: a second launch cannot bring this window forward: {kind}" to standard error.
std::optional<std::string> open_listener(std::function<void()> forward, const std::filesystem::path& folder);

// The listener's loop; never returns.
[[noreturn]] void listen(pexa_platform::LoopbackSocket listener, std::chrono::milliseconds limit,
                         const std::function<void()>& forward);

// Unminimizes, shows and focuses the main window; posts only, so any thread may call it.
void bring_forward(const App& app);

}  // namespace pexa_desktop::instance
