#pragma once
// The scan watcher as the application runs it: started by setup over the registered scans
// state, its events sent to the page and each owed re-tag's file step run on the blocking pool.
// The roster download asks for its job's re-tag through the same road.
#include "commit/retag_step.hpp"
#include "desktop/app.hpp"
#include "desktop/runtime.hpp"
#include "scan/watcher.hpp"

namespace pexa_desktop::scan_cmd {

// A re-tag's file step is the commit library's (commit/retag_step.hpp).
using pexa_commit::RetagFolders;
using pexa_commit::retag_step;

// The photo reader a scan and a re-tag read with: the slot's own, else the one the application holds.
std::shared_ptr<const pexa_scan::PhotoIo> reader_of(const App& app, const pexa_scan::Scans& scans);

// One re-tag now: owed, run under the slot where it is free, left owed where it is held; readings
// made again are told to the page as the watcher tells its own.
Task<pexa_scan::RetagOutcome> retag_now(App& app, pexa_scan::OwedRetag owed);

Task<void> watch_slot(App& app);

}  // namespace pexa_desktop::scan_cmd
