#pragma once
// The logins' upload queues as the worker runs them. Each login folder has one `UploadQueue`,
// made on first use; its passes run on the given executor under the upload activity's worker mark
// (refused while an install is marked), so the system is held awake exactly while a pass runs.
// Passes start on the kicks the caller makes on a queue (a press, the operator's try-again, a
// sign-in, the setup) and on the resume watch's looks (`resume_look`, every 30 s): a wall clock
// that moved more than 5 s away from the boot clock kicks, and while the queue backs off after an
// unreachable platform, the queue tries again once the wait is over, and any HTTP answer from the
// API base ends the wait sooner.
//
// A pass writes a job's "stopped" line into the job's ledger, forgets the job's survey reading
// and counts the engine's generation up after every run. The runs themselves are handed in
// (`set_runner`); until a runner is there, kicks start nothing.
//
// Threading: any thread. The worker's queues and runner sit behind one lock, held for a lookup;
// each queue keeps its own state.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "upload/queue/hold.hpp"
#include "upload/queue/queue.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

namespace engine = pexa_upload::engine;

using engine::QueueEntry;
using engine::RunEnd;
using engine::UploadQueue;

// One job's run, given the login's folder and the job's queue entry.
using JobRunner =
    std::function<asio::awaitable<RunEnd>(const std::filesystem::path& login_folder, const QueueEntry& entry)>;

inline constexpr std::chrono::seconds kResumeEvery{30};

class UploadWorker {
 public:
  UploadWorker(asio::any_io_executor executor, asio::any_io_executor blocking, std::shared_ptr<hold::Activity> activity,
               std::shared_ptr<engine::Uploads> uploads, std::function<std::int64_t()> now_ms,
               std::function<asio::awaitable<Permits>()> lock_queue = {});

  void set_runner(JobRunner run);
  bool has_runner() const;
  // The login folder's queue, made on first use.
  std::shared_ptr<UploadQueue> queue(const std::filesystem::path& login_folder);
  // The restarts of all the queues together (see `Runs`): it only rises, whichever login is in.
  std::uint64_t restarts() const;
  // A sign-out: every queue's back-off and hold end (see `Runs::reset`).
  void reset_runs();

 private:
  engine::QueueDeps deps_for(const std::filesystem::path& login_folder);

  asio::any_io_executor executor_;
  asio::any_io_executor blocking_;
  std::shared_ptr<hold::Activity> activity_;
  std::shared_ptr<engine::Uploads> uploads_;
  std::function<std::int64_t()> now_ms_;
  std::function<asio::awaitable<Permits>()> lock_queue_;
  mutable std::mutex lock_;
  std::shared_ptr<const JobRunner> run_;
  std::map<std::filesystem::path, std::shared_ptr<UploadQueue>> queues_;
};

// The two clocks the resume watch compares, in ms.
struct ClockLook {
  std::int64_t wall_ms = 0;
  std::int64_t boot_ms = 0;
};
std::optional<ClockLook> look_at_clocks();

// One look of the resume watch at `queue`: kicks when the clocks moved apart since `before`;
// while the queue backs off, runs it again once the wait is over, and before that asks
// `answered` (whether the API base gave any HTTP answer) and on an answer ends the wait.
asio::awaitable<void> resume_look(UploadQueue& queue, std::optional<ClockLook> before, std::optional<ClockLook> now,
                                  const std::function<asio::awaitable<bool>()>& answered);

// Waits on the awaiting task's executor.
asio::awaitable<void> sleep_for(std::chrono::milliseconds wait);

}  // namespace pexa_upload::board
