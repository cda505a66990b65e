#pragma once
// The real upload run of one queued job: every step `run_job` orders is filled here with the
// platform client (through the request layer, on the network pool), the job's ledger and the
// job's files. The login's token, the quota and the job's status, the albums read and what is
// left worked out, then the rounds: the sending loop with its album passes, listings and checks,
// the per-photo steps (digests, the code cut, the streamed multipart post, the filings), the
// read-backs between batches, and the upload's end ("spent", then "ended" by read-back).
//
// What the run tells the engine while it runs (frames taken, failures, photos going out, the
// platform's wait, album checks, the start timings) goes to the `RunWatch` it is given.
//
// Threading: one task of the async runtime, awaited by the queue worker. The tasks the loop starts
// run on the same executor; file work runs on the blocking pool; posts run on the network pool.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "provider/provider.hpp"
#include "upload/run/album_check.hpp"
#include "upload/run/read_back.hpp"
#include "upload/requests/requests.hpp"
#include "upload/run/run_job.hpp"
#include "upload/run/send_photo.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::engine {

// One photo going out, as the engine follows it. Either member may be left empty.
struct SendingWatch {
  multipart::Handed handed;                 // the body's bytes handed to the network so far
  std::function<void(bool taken)> ended;   // the request ended; whether the platform took it
};

// What the engine learns of a run while it runs. Every member may be left empty.
struct RunWatch {
  // The run's record is built (its plan and frames are there).
  std::function<void(const JobRun& run)> began;
  // What was left was worked out: the plan's frames the platform does not hold as the plan has
  // them, which this run sends, files again or looks at (told before any frame is taken up).
  std::function<void(const std::set<std::string>& frames)> delivers;
  // What was left to send when the albums were read, and the account's storage as read.
  std::function<void(std::uint64_t to_send, const std::optional<pexa_provider::QuotaRecord>& room)> before_start;
  // A frame settled (`left_queue`) or failed.
  RunBoard board;
  // A photo's body goes out (`size` bytes); the answer hears how much of the body has gone while
  // it goes, and once the request ended, whether the platform took the photo.
  std::function<SendingWatch(const std::string& frame, std::uint64_t size)> sending;
  // The platform asked the uploads to wait until this wall-clock instant (ms since 1970).
  std::function<void(std::int64_t until_ms)> asked_to_wait;
  // An album's settled listing was checked again, with what came of it.
  std::function<void(std::int64_t album, AlbumCheck outcome)> checked;
  std::function<void(const StartedShown& shown)> started;
};

struct RunnerDeps {
  asio::any_io_executor blocking;
  std::shared_ptr<Uploads> engine;
  std::shared_ptr<Clock> clock;
  Timing timing;
  std::shared_ptr<EngineLogin> login;
  std::shared_ptr<SigningIn> signing;
  Exchange exchange;
  PostPhoto post;
  std::shared_ptr<const pexa_provider::Provider> provider;
  std::int64_t account = 0;  // whose quota the run reads
  // Whether the operator discarded this press of the job.
  std::function<bool(std::int64_t job, std::uint32_t press)> discarded;
  RunWatch watch;
};

asio::awaitable<RunEnd> run_upload(RunnerDeps deps, RunInput input);

}  // namespace pexa_upload::engine
