#include "desktop/scan/watch.hpp"

#include "desktop/events.hpp"
#include "desktop/rosters.hpp"
#include "scan/retag.hpp"

namespace pexa_desktop::scan_cmd {

namespace {

pexa_scan::RetagOnPool on_pool_of(App& app, const pexa_scan::Scans& scans) {
  auto rosters = roster::rosters_state(app);
  RetagFolders folders{scans.scans_folder(), rosters ? rosters->folders().rosters : std::filesystem::path{}};
  std::shared_ptr<const pexa_scan::PhotoIo> reader = reader_of(app, scans);
  return [&app, folders, reader](const pexa_scan::OwedRetag& owed) -> asio::awaitable<pexa_scan::RetagStep> {
    std::function<pexa_scan::RetagStep()> work = [folders, reader, owed]() -> pexa_scan::RetagStep {
      if (!reader) return {pexa_scan::RetagStep::Kind::Failed, 0, "no photo reader"};
      return retag_step(folders, *reader, owed);
    };
    pexa_scan::RetagStep step = co_await app.runtime().blocking(std::move(work));
    co_return step;
  };
}

}  // namespace

std::shared_ptr<const pexa_scan::PhotoIo> reader_of(const App& app, const pexa_scan::Scans& scans) {
  if (auto reader = scans.reader()) return reader;
  return app.state().get<pexa_scan::PhotoIo>();
}

void tell_reread(const App& app) { events::emit_scan_slot_events(app, true); }

Task<pexa_scan::RetagOutcome> retag_now(App& app, pexa_scan::OwedRetag owed, Tell tell) {
  auto scans = app.state().get<pexa_scan::Scans>();
  if (!scans) co_return pexa_scan::RetagOutcome{pexa_scan::RetagOutcome::Kind::Held, 0, {}};
  const pexa_scan::RetagOnPool on_pool = on_pool_of(app, *scans);
  pexa_scan::RetagOutcome outcome = co_await pexa_scan::retag_owed(*scans, owed, on_pool);
  // Told as the watcher tells its own: the page reads the job's photos again.
  if (tell == Tell::AtOnce && outcome.kind == pexa_scan::RetagOutcome::Kind::Reread) tell_reread(app);
  co_return outcome;
}

Task<void> watch_slot(App& app) {
  // The watcher waits inside the scans state itself, so it holds no share of it: the state ends
  // with the application and takes the waiting watcher with it.
  pexa_scan::Scans* scans = app.state().get<pexa_scan::Scans>().get();
  if (!scans) co_return;
  pexa_scan::SlotEvents emit = [&app](bool reread) { events::emit_scan_slot_events(app, reread); };
  co_await pexa_scan::watcher(*scans, std::move(emit), on_pool_of(app, *scans));
}

}  // namespace pexa_desktop::scan_cmd
