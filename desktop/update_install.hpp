#pragma once
// Installing the build the last check found: the download, its signature, the one slot, the swap
// and the restart.
#include <optional>
#include <string>

#include "desktop/app.hpp"
#include "desktop/command.hpp"
#include "desktop/runtime.hpp"
#include "desktop/update.hpp"
#include "desktop/wire.hpp"

namespace pexa_desktop::update {

// Why an install did not happen.
enum class InstallRefusal { NothingToInstall, AScanIsRunning, CouldNotDownload, CouldNotInstall };

// What pressing Install came to.
struct Installed {
  bool restarting = false;
  InstallRefusal refusal = InstallRefusal::NothingToInstall;  // when not restarting

  friend bool operator==(const Installed&, const Installed&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Installed& i);
};

// The exit code of the event loop that asks for the program to be started again.
inline constexpr int kRestartCode = 2147483647;

// The restart's program, once an install has put a new build in place.
std::optional<std::filesystem::path> restart_program();

Task<Installed> install_update(const Invoke& ctx);

}  // namespace pexa_desktop::update
