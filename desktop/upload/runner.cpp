#include "desktop/upload/runner.hpp"

#include <utility>
#include <vector>

#include "desktop/job_listing.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/rosters.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/set_aside.hpp"

namespace pexa_desktop::upload {

JobRunner app_runner(const App& app, RunnerSeam seam) {
  auto parts = [&app] {
    pexa_upload::board::RunnerParts got;
    got.signing = app.state().get<pexa_session::signin::SigningIn>();
    got.transport = app.state().get<pexa_session::transport::Transport>();
    got.uploads = uploads_state(app);
    got.presses = press_state(app);
    got.blocking = app.runtime().blocking_pool().get_executor();
    got.job_list = [&app] {
      std::vector<pexa_provider::JobRecord> list;
      if (auto listing = jobs::listing_state(app))
        for (const auto& job : listing->snapshot()) {
          pexa_provider::JobRecord record;
          record.id = job.id;
          record.name = job.name;
          record.internal_name = job.internal_name;
          list.push_back(std::move(record));
        }
      return list;
    };
    got.recorded = [] { return pexa_upload::engine::commit_rows_reader(); };
    return got;
  };
  return pexa_upload::board::job_runner(std::move(parts), std::move(seam));
}

void install_runner(const App& app) {
  if (auto worker = upload_worker(app)) worker->set_runner(app_runner(app));
}

}  // namespace pexa_desktop::upload
