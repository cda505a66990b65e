#pragma once
// The job ledgers' readers the scan, folder, photo, thumbnail and upload commands are handed: one
// set for the whole program, made on first use from the commit ledger's and the upload ledger's
// own readers and kept in the application's state.
//
// Threading: callable from any thread; the answers read files and belong on the blocking pool.
#include <functional>
#include <memory>

#include "desktop/app.hpp"
#include "scan/ledgers.hpp"

namespace pexa_upload::engine {
class Uploads;
}

namespace pexa_desktop {

const pexa_scan::ledgers::Ledgers& job_ledgers(const App& app);
// A fresh set of the same readers; the upload frames read through the shared ledger handles of
// the upload engine `engine` gives, where one is given.
pexa_scan::ledgers::Ledgers program_ledgers(std::function<std::shared_ptr<pexa_upload::engine::Uploads>()> engine = {});

}  // namespace pexa_desktop
