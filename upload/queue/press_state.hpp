#pragma once
// What the presses, the queue and the stop share between them: the queue lock, the stopped
// presses, the frames each job's last run failed, and the survey's reading a press hands to the
// run it queues.
//
// Threading: any thread. The queue lock is waited for without holding a thread; the failures and
// the hand-overs sit behind a mutex each, held for a lookup.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/ledger/upload_lines.hpp"
#include "upload/survey/provider_reading.hpp"
#include "upload/queue/queue.hpp"
#include "upload/tasks/semaphore.hpp"

namespace pexa_upload::board {

// The survey's reading, handed from a press to the run it queues.
struct ReadingHandOver {
  std::optional<std::set<std::int64_t>> ids;  // the platform ids of a reused kept reading
  std::string account;
  std::string token;
  std::int64_t began_ms = 0;   // monotonic
  std::int64_t reading_ms = 0; // monotonic: the kept reading's own instant, else `began_ms`
  std::shared_ptr<const engine::ProviderReading> reading;
  std::uint64_t changes = 0;   // the engine's change count when the survey took the kept digests
};

// A press's reading of the platform, waiting for the run of that press.
struct PressHandOver {
  std::uint32_t press = 0;
  ReadingHandOver reading;
  std::int64_t at_ms = 0;  // when the press put it there
};

// The upload engine's state that presses, the queue and the stop share.
class PressState {
 public:
  // The queue lock: one holder at a time, waited for without holding a thread.
  pexa_upload::Semaphore& queue_lock() { return queue_lock_; }

  // The stopped presses: (job, press) pairs the stop marks, and the jobs being stopped; the run
  // of a press looks here, and a press clears its own marks and later ones.
  pexa_upload::engine::Discards& stopped() { return stopped_; }

  // The frames the job's last run failed, kept for the "ended" line of a Stop that discards it.
  void keep_failures(std::int64_t job, std::vector<pexa_store::upload_ledger::FailedFrame> failures);
  std::vector<pexa_store::upload_ledger::FailedFrame> failures_of(std::int64_t job) const;

  // The job's reading hand-over: put, or removed when the survey handed none.
  void hand_over(std::int64_t job, std::optional<PressHandOver> entry);
  std::optional<PressHandOver> hand_over_of(std::int64_t job) const;

  // What a queued press's survey read made, held for the run of that press: at a season's size
  // it takes a good part of a second of a core to free, which the run's first steps need more
  // than it. Keeping answers what it replaces (an earlier press's, never taken) for the caller to
  // let go; taking answers nothing where another press's stands.
  std::shared_ptr<void> keep_for_run(std::int64_t job, std::uint32_t press, std::shared_ptr<void> held);
  std::shared_ptr<void> take_for_run(std::int64_t job, std::uint32_t press);

 private:
  pexa_upload::Semaphore queue_lock_{1};
  pexa_upload::engine::Discards stopped_;
  mutable std::mutex failures_lock_;
  std::map<std::int64_t, std::vector<pexa_store::upload_ledger::FailedFrame>> failures_;
  mutable std::mutex hand_overs_lock_;
  std::map<std::int64_t, PressHandOver> hand_overs_;
  mutable std::mutex kept_lock_;  // taken alone, never with another lock held
  std::map<std::int64_t, std::pair<std::uint32_t, std::shared_ptr<void>>> kept_for_runs_;
};

}  // namespace pexa_upload::board
