#pragma once
// The upload run's own writes to the job's ledger, each on the blocking pool under the ledger
// handle's lock: lines appended and folded into the run's reading (each frame's events counted,
// the bytes of answered sendings added up), the run's "spent" line, and the upload's end by
// read-back.
//
// Threading: awaited from the run's tasks; the blocking part takes the handle's lock, then the
// run's ledger lock, then the event counts' lock, each released before the task resumes.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "upload/run/job_run.hpp"

namespace pexa_upload::engine {

// What the run has sent and spent, for its "spent" lines.
struct RunSpend {
  std::atomic<std::uint64_t> bytes_answered{0};
};

// Appends `events` stamped `at_ms` and folds them into the run's reading; a file that will not
// take them stops the job as a ledger not kept.
asio::awaitable<std::optional<Halt>> append_run_events(asio::any_io_executor blocking, JobRun& run,
                                                       std::vector<pexa_store::upload_ledger::Event> events,
                                                       std::int64_t at_ms, RunSpend* spend = nullptr);

// The "spent" line: the bytes answered and the active time since the last one. Nothing is
// written while the run's press is unset or when neither grew.
asio::awaitable<std::optional<Halt>> append_spent(asio::any_io_executor blocking, JobRun& run, RunSpend& spend,
                                                  std::int64_t at_ms, std::chrono::steady_clock::time_point now);

// The upload's end by read-back with the run's failures, at the ledger's reading as the run
// last read or wrote it.
asio::awaitable<pexa_core::Result<ledger::Ending, Halt>> end_upload(
    asio::any_io_executor blocking, JobRun& run, std::vector<pexa_store::upload_ledger::FailedFrame> failures,
    std::int64_t at_ms);

}  // namespace pexa_upload::engine
