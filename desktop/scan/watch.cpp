#include "desktop/scan/watch.hpp"

#include "desktop/events.hpp"
#include "desktop/roster.hpp"
#include "scan/bind.hpp"

namespace pexa_desktop::scan_cmd {

pexa_scan::RetagStep retag_step(const std::filesystem::path& scans_folder, const pexa_scan::OwedRetag& owed) {
  using Kind = pexa_scan::RetagStep::Kind;
  // The login names a folder only as a checked account handle.
  const auto account = roster::AccountHandle::parse(owed.login);
  if (!account) return {Kind::NoScan, 0, {}};
  const auto dir = pexa_scan::sources::scan_directory(roster::account_folder(scans_folder, *account), owed.job);
  if (!pexa_store::scan::read_scan_file(dir)) return {Kind::NoScan, 0, {}};
  return {Kind::Done, 0, {}};
}

Task<void> watch_slot(App& app) {
  // The watcher waits inside the scans state itself, so it holds no share of it: the state ends
  // with the application and takes the waiting watcher with it.
  pexa_scan::Scans* scans = app.state().get<pexa_scan::Scans>().get();
  if (!scans) co_return;
  const std::filesystem::path folder = scans->scans_folder();
  pexa_scan::RetagOnPool on_pool = [&app, folder](const pexa_scan::OwedRetag& owed) -> asio::awaitable<pexa_scan::RetagStep> {
    std::function<pexa_scan::RetagStep()> work = [folder, owed] { return retag_step(folder, owed); };
    pexa_scan::RetagStep step = co_await app.runtime().blocking(std::move(work));
    co_return step;
  };
  pexa_scan::SlotEvents emit = [&app](bool reread) { events::emit_scan_slot_events(app, reread); };
  co_await pexa_scan::watcher(*scans, std::move(emit), std::move(on_pool));
}

}  // namespace pexa_desktop::scan_cmd
