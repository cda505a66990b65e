#include "desktop/scan/watch.hpp"

#include "desktop/embed/rebase.hpp"
#include "desktop/events.hpp"
#include "desktop/roster.hpp"
#include "desktop/rosters.hpp"
#include "scan/bind.hpp"
#include "scan/retag.hpp"

namespace pexa_desktop::scan_cmd {

namespace {

namespace ledger = pexa_desktop::embed::ledger;

// The header-code check of a re-tag: each photo read from its first header, through the commit
// ledger replayed once for the step; a ledger that does not replay leaves no ledger state, so a
// code found in a header that may be the program's own reads as another code.
pexa_scan::HeaderCheck header_check(const std::filesystem::path& scan_dir, const pexa_scan::PhotoIo& reader,
                                    pexa_scan::tag::TagContext tags) {
  auto kept = std::make_shared<ledger::Ledger>(scan_dir);
  std::shared_ptr<const ledger::Replay> replay;
  if (auto r = ledger::replay_for_scan(*kept)) replay = std::make_shared<const ledger::Replay>(std::move(*r));
  return [kept, replay, tags = std::move(tags), &reader](const pexa_scan::PhotoRow& row, const std::filesystem::path& file) {
    const ledger::OriginSource source{std::nullopt, kept.get(), replay.get()};
    return ledger::tag_of_photo(reader, tags, source, file, row.size, row.mtime_ms, row.container);
  };
}

pexa_scan::RetagOnPool on_pool_of(App& app) {
  auto scans = app.state().get<pexa_scan::Scans>();
  auto rosters = roster::rosters_state(app);
  RetagFolders folders{scans ? scans->scans_folder() : std::filesystem::path{},
                       rosters ? rosters->folders().rosters : std::filesystem::path{}};
  std::shared_ptr<const pexa_scan::PhotoIo> reader = scans ? scans->reader() : nullptr;
  if (!reader) reader = app.state().get<pexa_scan::PhotoIo>();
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

pexa_scan::RetagStep retag_step(const RetagFolders& folders, const pexa_scan::PhotoIo& reader,
                                const pexa_scan::OwedRetag& owed) {
  using Kind = pexa_scan::RetagStep::Kind;
  // The login names a folder only as a checked account handle.
  const auto account = roster::AccountHandle::parse(owed.login);
  if (!account) return {Kind::NoScan, 0, {}};
  const auto dir = pexa_scan::sources::scan_directory(roster::account_folder(folders.scans, *account), owed.job);
  pexa_scan::tag::TagContext tags;
  tags.prefix = owed.code_prefix;
  auto opened = roster::open_sealed_roster(folders.rosters, *account, owed.job, owed.code_prefix, owed.roster_key);
  if (opened.table) tags.codes = std::make_shared<const pexa_core::CodeIndex>(std::move(*opened.table));
  return pexa_scan::retag_blocking(dir, tags.codes.get(), [&] { return header_check(dir, reader, tags); });
}

Task<pexa_scan::RetagOutcome> retag_now(App& app, pexa_scan::OwedRetag owed) {
  auto scans = app.state().get<pexa_scan::Scans>();
  if (!scans) co_return pexa_scan::RetagOutcome{pexa_scan::RetagOutcome::Kind::Held, 0, {}};
  const pexa_scan::RetagOnPool on_pool = on_pool_of(app);
  pexa_scan::RetagOutcome outcome = co_await pexa_scan::retag_owed(*scans, owed, on_pool);
  co_return outcome;
}

Task<void> watch_slot(App& app) {
  // The watcher waits inside the scans state itself, so it holds no share of it: the state ends
  // with the application and takes the waiting watcher with it.
  pexa_scan::Scans* scans = app.state().get<pexa_scan::Scans>().get();
  if (!scans) co_return;
  pexa_scan::SlotEvents emit = [&app](bool reread) { events::emit_scan_slot_events(app, reread); };
  co_await pexa_scan::watcher(*scans, std::move(emit), on_pool_of(app));
}

}  // namespace pexa_desktop::scan_cmd
