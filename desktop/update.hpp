#pragma once
// What the update checks and the install tell the page.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "desktop/app.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "store/update/manifest.hpp"

namespace pexa_desktop::update {

using pexa_store::update::Release;

inline constexpr std::string_view kModule = "pexa_desktop_lib::update";

// What a check came to.
struct CheckOutcome {
  enum class Kind { UpToDate, Available, CouldNotCheck };
  Kind kind = Kind::UpToDate;
  std::string version;  // Available

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const CheckOutcome& o);
};

// Where an install has got to.
struct UpdateStep {
  enum class Kind { Downloading, Installing };
  Kind kind = Kind::Downloading;
  std::uint64_t downloaded = 0;         // Downloading
  std::optional<std::uint64_t> total;   // Downloading

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateStep& s);
};

struct UpdateChecked {
  static constexpr std::string_view event_name = "update-checked";
  CheckOutcome outcome;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateChecked& e);
};

struct UpdateProgress {
  static constexpr std::string_view event_name = "update-progress";
  UpdateStep step;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateProgress& e);
};

// Whether this build checks for a newer one, and where.
struct UpdateChecking {
  enum class Kind { Checks, DevPinned, DebugBuild, NoKey };
  Kind kind = Kind::NoKey;
  std::string endpoint;  // Checks

  friend bool operator==(const UpdateChecking&, const UpdateChecking&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const UpdateChecking& c);
};

// What the build was made with: the key a download must be signed by, the manifest addresses,
// and the two properties that rule checking out.
struct UpdateConfig {
  std::string pubkey;
  std::vector<std::string> endpoints;
  bool dev_pinned = false;
  bool debug_build = false;
  // How long after launch the launch check asks.
  std::chrono::milliseconds launch_wait = std::chrono::seconds(20);
  // The program file an install replaces and the restart starts; none is the running program's.
  std::optional<std::filesystem::path> program{};
};

// This program's own configuration, as the build options set it.
UpdateConfig build_config();

// A key without an address to check.
struct NoEndpoint {};
inline constexpr std::string_view kNoEndpointText = "this build checks for updates and its config names no updater endpoint";

// The endpoint with every "{{target}}" and then every "{{arch}}" filled in for this machine.
std::string fill_endpoint(std::string_view endpoint);

// How the build's configuration settles checking.
pexa_core::Result<UpdateChecking, NoEndpoint> checking_of(const UpdateConfig& config);

// The one update state of the process.
//
// Threading: every member may be used from any thread.
class Updates {
 public:
  Updates(UpdateChecking checking, UpdateConfig config) : checking_(std::move(checking)), config_(std::move(config)) {}
  const UpdateChecking& checking() const { return checking_; }
  const UpdateConfig& config() const { return config_; }
  std::chrono::milliseconds launch_wait() const { return config_.launch_wait; }

  // What the last finished check found.
  std::optional<Release> found() const;
  void set_found(std::optional<Release> release);
  // Set by every check; lets a menu check during the launch wait stand in for the launch check.
  void mark_asked() { asked_.store(true, std::memory_order_relaxed); }
  bool asked() const { return asked_.load(std::memory_order_relaxed); }

  // A verified program kept for one version between a refused install and the next press: the
  // program when `version` is byte-equal to the kept one's, else none.
  std::optional<std::string> fetched_for(std::string_view version) const;
  void keep_fetched(std::optional<std::pair<std::string, std::string>> version_and_program);

  // The program file an install puts the new build in.
  std::optional<std::filesystem::path> program() const;
  // What a finished install keeps held until the process ends.
  void hold_until_exit(std::shared_ptr<void> held) {
    std::lock_guard lock(fetched_lock_);
    held_ = std::move(held);
  }

 private:
  mutable std::mutex fetched_lock_;
  std::optional<std::pair<std::string, std::string>> fetched_;
  std::shared_ptr<void> held_;
  UpdateChecking checking_;
  UpdateConfig config_;
  mutable std::mutex found_lock_;
  std::optional<Release> found_;
  std::atomic<bool> asked_{false};
};

// The initial update state, or NoEndpoint.
pexa_core::Result<std::shared_ptr<Updates>, NoEndpoint> configure(const UpdateConfig& config);

// The check both tasks run: asks for the manifest, keeps or clears the find, answers the outcome.
Task<CheckOutcome> check(const App& app);
// Once, at launch: waits, then checks unless a menu check began meanwhile; speaks only of a newer build.
Task<void> launch_check(const App& app);
// Every press of Check for Updates…: checks at once and speaks whatever came of it.
Task<void> menu_check(const App& app);

}  // namespace pexa_desktop::update
