#include "desktop/ledgers.hpp"

#include "commit/scan_ledger.hpp"
#include "desktop/rosters.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_desktop {

pexa_scan::ledgers::Ledgers program_ledgers(std::function<std::shared_ptr<pexa_upload::engine::Uploads>()> engine) {
  return pexa_upload::engine::with_upload_ledgers(pexa_commit::scan_ledgers(), std::move(engine));
}

const pexa_scan::ledgers::Ledgers& job_ledgers(const App& app) {
  // Kept for the life of the application's state, which outlives every command: the engine's state
  // is looked up when a read asks for it, once the program's folders are known.
  return *app.state().get_or_put<pexa_scan::ledgers::Ledgers>([&app] {
    return std::make_shared<pexa_scan::ledgers::Ledgers>(program_ledgers([&app] { return upload::uploads_state(app); }));
  });
}

}  // namespace pexa_desktop
