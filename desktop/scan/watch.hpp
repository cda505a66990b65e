#pragma once
// The scan watcher as the application runs it: started by setup over the registered scans
// state, its events sent to the page and each owed re-tag's file step run on the blocking pool.
// The roster download asks for its job's re-tag through the same road.
#include <cstdint>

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

// Who tells the page of the readings a re-tag run at once made again: the re-tag, as the watcher
// tells its own, or its caller (`tell_reread`), once its own work on the job's files is done.
enum class Tell : std::uint8_t { AtOnce, Caller };

// One re-tag now: owed, run under the slot where it is free, left owed where it is held; readings
// made again are told to the page as `tell` says.
Task<pexa_scan::RetagOutcome> retag_now(App& app, pexa_scan::OwedRetag owed, Tell tell = Tell::AtOnce);

// Tells the page that its job's photos were read again.
void tell_reread(const App& app);

Task<void> watch_slot(App& app);

}  // namespace pexa_desktop::scan_cmd
