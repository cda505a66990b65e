#pragma once
// The queue worker's runs: each queued job is run by the upload engine's real run against the
// platform, with the signed-in login, the transport's clients, the job list, the press's discards
// and the survey's reading the press handed over. What a run needs is handed in (`RunnerParts`),
// gathered afresh for each run.
//
// Threading: a run is one task on the async runtime; its requests go out on a network pool of its
// own (the engine's concurrency in threads), its file work on the blocking pool.
#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "provider/provider.hpp"
#include "session/signin.hpp"
#include "session/transport.hpp"
#include "upload/queue/press_state.hpp"
#include "upload/queue/worker.hpp"
#include "upload/run/job_runner.hpp"

namespace pexa_upload::board {

// The parts of a run the caller fills in beside the engine's; a test may put its own timing and
// clock in place.
struct RunnerSeam {
  engine::Timing timing;
  std::shared_ptr<engine::Clock> clock;
  engine::RunWatch watch;
};

// What one run takes from its caller. A run with no sign-in, transport, engine or press state
// ends signed out before it reads anything else; the job list and the recorded rows are asked
// for only once the run is signed in.
struct RunnerParts {
  std::shared_ptr<pexa_session::signin::SigningIn> signing;
  std::shared_ptr<pexa_session::transport::Transport> transport;
  std::shared_ptr<engine::Uploads> uploads;
  std::shared_ptr<PressState> presses;
  asio::any_io_executor blocking;
  std::function<std::vector<pexa_provider::JobRecord>()> job_list;
  std::function<engine::RecordedReader()> recorded;
};

// What a run of `job` tells the engine's reading for the uploads board (the queue running the
// job, its progress, the photos going out, the platform's wait, the albums checked again, the
// start timing), each then handed on to `also`.
engine::RunWatch board_watch(std::shared_ptr<engine::Uploads> uploads, std::int64_t job, engine::RunWatch also = {});

// One queued job's run under the signed-in login, its parts gathered by `parts` as it starts.
JobRunner job_runner(std::function<RunnerParts()> parts, RunnerSeam seam = {});

}  // namespace pexa_upload::board
