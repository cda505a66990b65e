#pragma once
// What the upload engine holds of its running queue for the uploads board to read: the queue's
// state and the running job's progress (under the main lock), and beside them, each behind a
// lock of its own, the photo bytes counted, the photos in flight, the held bar, the wait
// deadline, the renewal marker, the jobs waiting for a Stop, the start timing, the albums read
// again this launch and the progress counter.
//
// The run writes these; the board only reads them, except the held bar, which a reading raises.
// Rules kept here: the later wait deadline wins; the held bar never falls, and a reading never
// starts holding a bar for a job by itself; at most 12 rereads are held, the oldest dropped
// first. A change of the queue's state, a job's start, setting a wait deadline and recording a
// reread wake the upload watcher: the board reads the engine only when the watcher tells it to.
//
// Threading: every member may be called from any thread. Each lock is held only for work in
// memory. `photo_bytes_and_bar` takes the locks of the photos in flight, the photo bytes counted
// and the held bar in that order, together; every other call takes one lock alone.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "store/ledger/upload_lines.hpp"
#include "upload/ledger/stops.hpp"

namespace pexa_upload::engine {

using JobKey = std::int64_t;

// What the queue is doing.
struct QueueState : pexa_core::arms::Access<QueueState> {
  struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
  struct Running {
    JobKey job = 0;
    friend bool operator==(const Running&, const Running&) = default;
  };
  struct Paused {
    Pause pause;
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  struct Stopped {
    QueueStop stop;
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  using Arm = std::variant<Idle, Running, Paused, Stopped>;
  Arm arm;
  QueueState() = default;
  template <pexa_core::arms::ArmValue<QueueState, Arm> A>
  QueueState(A&& a) : arm(std::forward<A>(a)) {}
  friend bool operator==(const QueueState&, const QueueState&) = default;
};

// Whether the transfer's rate may be used to estimate the time left.
enum class Steadiness { Unread, Steady, Unsteady };

// The account's storage on the platform, in bytes.
struct Storage {
  std::uint64_t used = 0;
  std::uint64_t allowed = 0;
  bool unlimited = false;
  friend bool operator==(const Storage&, const Storage&) = default;
};

// What was read before the job started: the bytes it had left to send and the account's storage
// (none where the storage was not read).
struct BeforeStart {
  std::uint64_t to_send = 0;
  std::optional<Storage> storage;
  friend bool operator==(const BeforeStart&, const BeforeStart&) = default;
};

// One frame that failed so far in the running job.
struct FrameFailed {
  std::string frame;
  pexa_store::upload_ledger::FailedWhy why;
  friend bool operator==(const FrameFailed&, const FrameFailed&) = default;
};

// One photo whose body is going now, as the progress lists it.
struct Going {
  std::string frame;
  std::uint64_t sent = 0;  // bytes of its body handed to the network
  std::uint64_t size = 0;  // the body's length
  friend bool operator==(const Going&, const Going&) = default;
};

// The run's naming: frame key to the passwords it is filed under.
using People = std::map<std::string, std::vector<std::int64_t>>;

// The running job's progress.
struct Progressing {
  JobKey job = 0;
  std::uint64_t frames = 0;  // the frames the upload delivers
  std::uint64_t taken = 0;   // of those, the frames taken as far as they go
  std::vector<FrameFailed> failed;
  std::vector<Going> going;
  std::uint64_t sent_bytes = 0;  // photo bodies' bytes handed to the network so far
  std::uint64_t rate = 0;        // bytes a second over the last two pacing windows
  Steadiness steadiness = Steadiness::Unread;
  std::shared_ptr<const People> people;              // shared with the run; may be null
  std::shared_ptr<const std::set<std::string>> group;  // frames that go as group photos; may be null
  std::optional<BeforeStart> before;
  friend bool operator==(const Progressing&, const Progressing&) = default;
};

// The queue's state and the running job's progress, as one copy.
struct MainCopy {
  QueueState queue;
  std::optional<Progressing> progressing;
};

// A photo in flight: its body's bytes handed to the network are counted live by the sender.
struct FlyingPhoto {
  JobKey job = 0;
  std::string frame;
  std::uint64_t size = 0;
  std::atomic<std::uint64_t> sent{0};
  FlyingPhoto(JobKey j, std::string f, std::uint64_t s) : job(j), frame(std::move(f)), size(s) {}
};

// The bar's value is held in millionths; a running job's bar stops short of full.
inline constexpr std::uint32_t kBarWhole = 1'000'000;
inline constexpr std::uint32_t kBarMost = 990'000;

// The start timing of the last upload of this launch that sent a photo, in ms.
struct StartTiming {
  JobKey job = 0;
  std::optional<std::uint64_t> press_ms;
  std::uint64_t before_ms = 0;
  std::uint64_t making_ms = 0;
  std::uint64_t listing_ms = 0;
  std::uint64_t total_ms = 0;
  friend bool operator==(const StartTiming&, const StartTiming&) = default;
};

// What came of reading an album again.
enum class Rereading { Refreshed, OursChanged, OthersChanged, Disagreed, Faulted, Waited, Unsettled };

// One album read again this launch.
struct Reread {
  JobKey job = 0;
  std::int64_t album = 0;   // the platform's number for the album
  std::uint64_t at_ms = 0;  // since that job's run started; at most the largest signed 64-bit value
  Rereading how = Rereading::Refreshed;
  friend bool operator==(const Reread&, const Reread&) = default;
};
inline constexpr std::size_t kRereadsHeld = 12;

// The photo bytes of the running job (each photo counted once) and its bar in millionths.
struct PhotoBar {
  std::uint64_t photo_bytes = 0;
  std::uint32_t filled = 0;
  friend bool operator==(const PhotoBar&, const PhotoBar&) = default;
};

// The bar computed from the frames and the bytes alone, before the held value raises it.
std::uint32_t bar_of(const Progressing& progress, std::uint64_t photo_bytes);

class Reading {
 public:
  // `wake` wakes the upload watcher (without it, nothing is woken).
  explicit Reading(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // ---- The main lock: the queue's state and the running job's progress ----
  MainCopy main() const;
  // A state other than the one held wakes the watcher.
  void set_queue(QueueState state);
  // Pauses the queue for `pause` unless a job is running, in one step under the main lock: a job
  // that starts meanwhile is never shown paused. Wakes the watcher as `set_queue` does.
  void pause_unless_running(Pause pause);
  // A job starts: its progress is set, and the held bar is set to it at 0.
  void start_progress(Progressing progress);
  // Changes the running job's progress in place; nothing when no job runs.
  void update_progress(const std::function<void(Progressing&)>& change);
  // The same, then wakes the watcher, job or none: for what a run publishes to be shown at once.
  void publish_progress(const std::function<void(Progressing&)>& change);
  void end_progress();

  // ---- Photo bytes counted: per (job, frame), the bytes of that photo handed to the network ----
  void count_photo(JobKey job, const std::string& frame, std::uint64_t bytes);
  void forget_counted(JobKey job);

  // ---- Photos in flight ----
  // The sender raises the answer's `sent` as the body goes, and hands it back with `land`.
  std::shared_ptr<FlyingPhoto> fly(JobKey job, std::string frame, std::uint64_t size);
  void land(const std::shared_ptr<FlyingPhoto>& photo);
  // The job's photos in flight in the order they set off, each with its bytes handed so far (at
  // most its body's length, as the bar counts them).
  std::vector<Going> going(JobKey job) const;

  // ---- The held bar ----
  void hold_bar(JobKey job);
  std::optional<std::pair<JobKey, std::uint32_t>> held_bar() const;
  // The running job's photo bytes and bar; the bar raised to the held value, and stored, where
  // the held bar names this job.
  PhotoBar photo_bytes_and_bar(const Progressing& progress);

  // ---- The wait deadline (ms, on the caller's clock) ----
  void ask_to_wait(std::int64_t until_ms);
  std::optional<std::int64_t> wait_deadline() const;

  // ---- The renewal marker ----
  void set_renewal(std::shared_ptr<const std::atomic<std::uint32_t>> marker);
  bool renewing() const;

  // ---- The jobs waiting for a Stop: (job, press) ----
  void begin_stopping(JobKey job, std::uint32_t press);
  void end_stopping(JobKey job, std::uint32_t press);
  std::set<std::pair<JobKey, std::uint32_t>> stopping() const;

  // ---- The start timing ----
  void set_start_timing(StartTiming timing);
  std::optional<StartTiming> start_timing() const;

  // ---- The albums read again this launch, oldest first ----
  void record_reread(Reread reread);
  std::vector<Reread> rereads() const;

  // ---- The progress counter ----
  void raise_progress(std::uint64_t by) { progress_.fetch_add(by); }
  std::uint64_t progress() const { return progress_.load(); }

 private:
  void wake() const {
    if (wake_) wake_();
  }

  std::function<void()> wake_;

  mutable std::mutex main_lock_;
  QueueState queue_;
  std::optional<Progressing> progressing_;

  mutable std::mutex counted_lock_;
  std::map<std::pair<JobKey, std::string>, std::uint64_t> counted_;
  std::map<JobKey, unsigned __int128> counted_sums_;  // each job's counted bytes, summed as they are counted

  mutable std::mutex flying_lock_;
  std::vector<std::shared_ptr<FlyingPhoto>> flying_;

  mutable std::mutex bar_lock_;
  std::optional<JobKey> bar_job_;
  std::uint32_t bar_filled_ = 0;

  mutable std::mutex wait_lock_;
  std::optional<std::int64_t> wait_until_;

  mutable std::mutex renewal_lock_;
  std::shared_ptr<const std::atomic<std::uint32_t>> renewal_;

  mutable std::mutex stopping_lock_;
  std::set<std::pair<JobKey, std::uint32_t>> stopping_;

  mutable std::mutex timing_lock_;
  std::optional<StartTiming> timing_;

  mutable std::mutex rereads_lock_;
  std::vector<Reread> rereads_;

  std::atomic<std::uint64_t> progress_{0};
};

}  // namespace pexa_upload::engine
