#pragma once
// upload/queue/: the upload engine's shared state and its queue: the engine's state and its
// reading for the board, the queue's runs one job after another and how a run ended, the queue
// worker, the upload activity and the keep-awake thread, the state presses and stops share, and
// the blocking steps of Stop, mark-fixed and clear. A job's run is handed in from upload/run/.
// Calls upload/survey/, upload/requests/, upload/ledger/ and upload/tasks/.
//
// The upload queue: the signed-in login's "upload-queue.json" run job by job, one run at a
// time per engine.
//
// Design. `run_queue` is one pass of the queue worker: it takes the worker mark (refused while
// an install is marked: the pass answers the pause Installing), reads the queue file, awaits the
// first job's run and acts on how it ended, until the queue is empty or the run ends the pass:
// - a job's stop writes its "stopped" line (remedy and cause) and the job leaves the queue;
//   ended, finished and discarded jobs leave it too; an upload already ended or a press
//   superseded leaves it only when the queue still holds the press that ran;
// - a queue-wide stop (login refused, unreachable, a queue file not kept) ends the pass and
//   keeps the queue; so do the pauses signed out, not listed, renewing and installing, which
//   wait for the kick of a sign-in or of the job list; asked to wait sleeps to its deadline and
//   goes on with the same job; a Stop asked ends the pass;
// - after every run the job's survey reading is forgotten and the engine's generation rises.
// The worker mark is released when the pass ends, however it ends.
//
// `Runs` decides whether a pass may start: after an unreachable platform it waits 30 s, then
// 60, 120 … up to 900 s between passes; a pass that uploaded photos starts that doubling over;
// a press or a sign-in ends the back-off; a refused login holds the queue until the next
// sign-in; the resume watch's look after a wait starts the next pass. It counts the restarts of
// the queue (each press, sign-in and pass that uploaded photos), so that a stop that recurs
// within one back-off is told once. `UploadQueue` starts passes on the kicks (a press, a
// sign-in, the setup, the resume watch), never two at once: a kick while a pass runs starts
// another after it, and a press or sign-in meanwhile is taken up after the pass however it
// ended. `Discards` keeps the presses the operator discarded and the jobs being stopped.
//
// Threading: `Runs`, `Discards` and `UploadQueue` may be called from any thread; each keeps its
// state behind one lock held for a few reads or writes. A pass runs as one task on the queue's
// executor; its file work runs on the blocking pool.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "upload/ledger/queue_file.hpp"
#include "upload/queue/run_end.hpp"
#include "upload/tasks/semaphore.hpp"

namespace pexa_upload::engine {

// What a pass of the queue worker came to.
namespace queue_ran {
struct Emptied {
  friend bool operator==(const Emptied&, const Emptied&) = default;
};
struct Stopped {
  QueueStop stop;
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
struct Paused {
  Pause pause;
  friend bool operator==(const Paused&, const Paused&) = default;
};
struct StopAsked {
  friend bool operator==(const StopAsked&, const StopAsked&) = default;
};
}  // namespace queue_ran
using QueueRan = std::variant<queue_ran::Emptied, queue_ran::Stopped, queue_ran::Paused, queue_ran::StopAsked>;

inline constexpr std::int64_t kBackOffFirstMs = 30'000;
inline constexpr std::int64_t kBackOffMostMs = 900'000;

class Runs {
 public:
  // Whether a pass may start at the monotonic instant `now_ms`.
  bool may_run(std::int64_t now_ms) const;
  // How the last pass ended, at `now_ms`, and how many photos it uploaded.
  void note(const QueueRan& ran, std::int64_t now_ms, std::uint64_t uploaded = 0);
  // A press ends the back-off; a sign-in ends it too and lets a refused login's queue run again.
  // Each counts a restart.
  void pressed();
  void signed_in();
  // A press or a sign-in that came while a pass ran, taken up after it: the wait ends again, without
  // counting another restart.
  void take_up(bool sign_in);
  // The platform answers again: the wait ends now, but the next unreachable pass waits longer.
  void retry_now();
  // Nobody is signed in any more: no back-off and no hold, the next wait 30 s again.
  void reset();
  // When a pass may start again, while the queue backs off.
  std::optional<std::int64_t> backing_off_until() const;
  bool login_held() const;
  std::uint64_t restarts() const;

 private:
  mutable std::mutex lock_;
  std::uint32_t unreachable_ = 0;
  std::optional<std::int64_t> until_;
  bool refused_ = false;
  std::uint64_t restarts_ = 0;
};

// The presses discarded and the jobs being stopped.
class Discards {
 public:
  void discard(std::int64_t job, std::uint32_t press);
  bool discarded(std::int64_t job, std::uint32_t press) const;
  // Forgets the job's discarded presses numbered `press` or higher: a new press stands.
  void forget_from(std::int64_t job, std::uint32_t press);
  // Marks the job stopping; false when it was already.
  bool begin_stopping(std::int64_t job);
  void end_stopping(std::int64_t job);
  bool stopping(std::int64_t job) const;

 private:
  mutable std::mutex lock_;
  std::set<std::pair<std::int64_t, std::uint32_t>> discarded_;
  std::set<std::int64_t> stopping_;
};

// What a pass works with.
struct QueueDeps {
  std::filesystem::path folder;  // the login's folder, which holds the queue file
  asio::any_io_executor blocking;
  // The worker mark: false when refused.
  std::function<bool()> begin_worker;
  std::function<void()> end_worker;
  std::function<asio::awaitable<RunEnd>(const QueueEntry& entry)> run_job;
  // Writes the job's "stopped" line (blocking; run on the blocking pool).
  std::function<void(const QueueEntry& entry, const Remedy& remedy, const StopCause& cause)> record_stop;
  // After every run: the job's survey reading forgotten, the generation raised.
  std::function<void(std::int64_t job)> after_run;
  // Sleeps the seconds the platform asked to wait; answers a Stop asked meanwhile.
  std::function<asio::awaitable<bool>(std::uint64_t seconds)> wait_asked;
  // The engine's queue lock, which the press and the stop take too: held across each change of
  // the queue file. None in tests that run one pass alone.
  std::function<asio::awaitable<Permits>()> lock_queue;
};

asio::awaitable<QueueRan> run_queue(const QueueDeps& deps);

// Starts passes of the queue worker on kicks. A queue owned by a shared pointer is kept alive by
// its pass while the pass runs.
class UploadQueue : public std::enable_shared_from_this<UploadQueue> {
 public:
  UploadQueue(asio::any_io_executor executor, QueueDeps deps, std::function<std::int64_t()> now_ms);
  // Starts a pass when the queue may run and none runs; during a pass, another follows it.
  void kick();
  // A press: the back-off ends, then a kick.
  void pressed();
  // A sign-in: a refused login's hold ends, then a kick.
  void signed_in();
  // The platform answered during a back-off: the wait ends, then a kick.
  void retry_now();
  // A look during a back-off: once its wait is over and no pass runs, the queue tries again.
  void try_when_due();
  bool running() const;
  // The job whose run the current pass awaits.
  std::optional<std::int64_t> running_job() const;
  Runs& runs() { return runs_; }
  // Called with each pass's end (after it was noted), for tests and the board.
  void on_pass(std::function<void(const QueueRan&)> seen);

 private:
  // What a kick during a pass leaves for after it; a weightier one is not overwritten.
  enum class Again { No, Kick, SignIn, Press };
  void kick_for(Again why);
  asio::awaitable<void> work();
  asio::any_io_executor executor_;
  QueueDeps deps_;
  std::function<std::int64_t()> now_ms_;
  Runs runs_;
  mutable std::mutex lock_;
  bool running_ = false;
  Again again_ = Again::No;
  std::uint64_t uploaded_ = 0;  // photos the runs uploaded, all passes together
  std::optional<std::int64_t> job_;
  std::function<void(const QueueRan&)> seen_;
};

// The resume watch's test: the wall clock moved more than 5 s away from the boot clock (a
// suspend, or the clock set) between two looks, each in ms.
inline constexpr std::int64_t kClockJumpMs = 5'000;
bool clock_jumped(std::int64_t wall_before, std::int64_t boot_before, std::int64_t wall_now, std::int64_t boot_now);

}  // namespace pexa_upload::engine
