#pragma once
// The queue worker's runs as the application makes them: each queued job is run by the upload
// engine's real run against the platform, with the signed-in login, the transport's clients, the
// job list the application holds, the press's discards and the survey's reading the press handed
// over. `install_runner` hands this to the application's worker at setup, so a press uploads.
//
// Threading: a run is one task on the async runtime; its requests go out on a network pool of its
// own (the engine's concurrency in threads), its file work on the blocking pool.
#include <filesystem>

#include "desktop/app.hpp"
#include "desktop/upload/worker.hpp"
#include "upload/job_runner.hpp"

namespace pexa_desktop::upload {

// The parts of a run the application fills in beside the engine's; a test may put its own
// timing and clock in place.
struct RunnerSeam {
  pexa_upload::engine::Timing timing;
  std::shared_ptr<pexa_upload::engine::Clock> clock;
  pexa_upload::engine::RunWatch watch;
};

// What a run of `job` tells the engine's reading for the uploads board (the queue running the
// job, its progress, the photos going out, the platform's wait, the albums checked again, the
// start timing), each then handed on to `also`.
pexa_upload::engine::RunWatch board_watch(std::shared_ptr<pexa_upload::engine::Uploads> uploads, std::int64_t job,
                                          pexa_upload::engine::RunWatch also = {});

// One queued job's run under the signed-in login.
JobRunner app_runner(const App& app, RunnerSeam seam = {});

// Sets the application's worker's runner (at setup).
void install_runner(const App& app);

}  // namespace pexa_desktop::upload
