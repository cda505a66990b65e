#include "desktop/photos/reach.hpp"

#include <limits>

#include "desktop/slot.hpp"
#include "platform/clock.hpp"
#include "scan/bind.hpp"

namespace pexa_desktop::photos {

std::optional<roster::AccountHandle> account_of(const App& app) {
  auto signing = app.state().get<roster::SigningIn>();
  return signing ? roster::signed_in_account(*signing) : std::nullopt;
}

std::int64_t now_ms() { return pexa_platform::wall_clock_ms().value_or(std::numeric_limits<std::int64_t>::min()); }

bool held_for_this_job(const pexa_scan::Scans& scans, std::int64_t job) {
  return pexa_scan::held_for_work_on(scans.holder(), job);
}

std::filesystem::path scan_dir_of(const App& app, const roster::AccountHandle& account, std::int64_t job) {
  auto rosters = roster::rosters_state(app);
  return pexa_scan::sources::scan_directory(roster::account_folder(rosters->folders().scans, account), job);
}

}  // namespace pexa_desktop::photos
