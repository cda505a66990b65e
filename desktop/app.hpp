#pragma once
// The application handle every command body, task and handler is given: the window shell,
// the async runtime, the application-data folder and the shared state.
#include <filesystem>
#include <optional>
#include <string_view>

#include "desktop/runtime.hpp"
#include "desktop/state.hpp"
#include "jobs/data_folders.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop {

// The product's name and this build's version.
inline constexpr std::string_view kProductName = "Pexa";
inline constexpr std::string_view kVersion = "0.4.6";

// The application's data folders, from the job library.
using pexa_jobs::data_folders;
using pexa_jobs::DataFolders;

class App {
 public:
  App(pexa_platform::Shell& shell, Runtime& runtime, std::optional<std::filesystem::path> app_data)
      : shell_(shell), runtime_(runtime), app_data_(std::move(app_data)) {}

  pexa_platform::Shell& shell() const { return shell_; }
  Runtime& runtime() const { return runtime_; }
  // The application-data folder, when it could be resolved.
  const std::optional<std::filesystem::path>& app_data() const { return app_data_; }
  StateStore& state() const { return state_; }

 private:
  pexa_platform::Shell& shell_;
  Runtime& runtime_;
  std::optional<std::filesystem::path> app_data_;
  mutable StateStore state_;
};

// What a command body is given besides its arguments: the application and the calling window.
struct Invoke {
  App& app;
  std::string window;
};

}  // namespace pexa_desktop
