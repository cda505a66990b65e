#pragma once
// The queue worker's runs as the application makes them (upload/run/runner.hpp): each run
// gathers the application's sign-in, transport, upload engine, press state, blocking pool, job
// list and job ledgers. `install_runner` hands this to the application's worker at setup, so a
// press uploads.
#include "desktop/app.hpp"
#include "desktop/upload/worker.hpp"
#include "upload/run/runner.hpp"

namespace pexa_desktop::upload {

using pexa_upload::board::board_watch;
using pexa_upload::board::RunnerSeam;

// One queued job's run under the signed-in login.
JobRunner app_runner(const App& app, RunnerSeam seam = {});

// Sets the application's worker's runner (at setup).
void install_runner(const App& app);

}  // namespace pexa_desktop::upload
