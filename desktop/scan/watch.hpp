#pragma once
// The scan watcher as the application runs it: started by setup over the registered scans
// state, its events sent to the page and each owed re-tag's file step run on the blocking pool.
// The roster download asks for its job's re-tag through the same road.
#include "desktop/app.hpp"
#include "desktop/runtime.hpp"
#include "scan/watcher.hpp"

namespace pexa_desktop::scan_cmd {

// Where a re-tag finds the job's scan directory and its sealed names and codes.
struct RetagFolders {
  std::filesystem::path scans;
  std::filesystem::path rosters;
};

// The photo reader a scan and a re-tag read with: the slot's own, else the one the application holds.
std::shared_ptr<const pexa_scan::PhotoIo> reader_of(const App& app, const pexa_scan::Scans& scans);

// The file step of one owed re-tag: no scan state where the job's "scan.json" will not read;
// otherwise the job's stale readings, and those of its last finished scan held aside, read again
// against the names and codes opened with the owed key, each photo judged by its first header as
// the commit ledger keeps it. Blocking.
pexa_scan::RetagStep retag_step(const RetagFolders& folders, const pexa_scan::PhotoIo& reader,
                                const pexa_scan::OwedRetag& owed);

// One re-tag now: owed, run under the slot where it is free, left owed where it is held; readings
// made again are told to the page as the watcher tells its own.
Task<pexa_scan::RetagOutcome> retag_now(App& app, pexa_scan::OwedRetag owed);

Task<void> watch_slot(App& app);

}  // namespace pexa_desktop::scan_cmd
