#pragma once
// What the update checks and the install tell the page, and the process's one update state. How
// the build's configuration settles checking, and what a manifest reply comes to, are the
// store's (store/update/checking.hpp).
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
#include "store/update/checking.hpp"
#include "store/update/manifest.hpp"

namespace pexa_desktop::update {

using pexa_store::update::CheckOutcome;
using pexa_store::update::checking_of;
using pexa_store::update::fill_endpoint;
using pexa_store::update::kNoEndpointText;
using pexa_store::update::NoEndpoint;
using pexa_store::update::Release;
using pexa_store::update::UpdateChecking;
using pexa_store::update::UpdateConfig;

inline constexpr std::string_view kModule = "pexa_desktop_lib::update";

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

// This program's own configuration, as the build options set it.
UpdateConfig build_config();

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
