#pragma once
// The scan watcher as the application runs it: started by setup over the registered scans
// state, its events sent to the page and each owed re-tag's file step run on the blocking pool.
#include "desktop/app.hpp"
#include "desktop/runtime.hpp"
#include "scan/watcher.hpp"

namespace pexa_desktop::scan_cmd {

// The file step of one owed re-tag: no scan state where the job's "scan.json" will not read.
// The header codes are read again only once the commit ledger's header check exists, so a job
// with scan state answers done with nothing read again. Blocking.
pexa_scan::RetagStep retag_step(const std::filesystem::path& scans_folder, const pexa_scan::OwedRetag& owed);

Task<void> watch_slot(App& app);

}  // namespace pexa_desktop::scan_cmd
