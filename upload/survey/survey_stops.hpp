#pragma once
// The stops of the surveys: per job, the stop flag of the latest survey the operator asked for
// while it runs, which a stop of that job reaches. A survey the page started by itself gets a
// flag of its own that nothing holds, so no stop reaches it.
//
// Threading: any thread; each operation takes the lock for its own step only.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace pexa_upload::engine {

class SurveyStops {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  // A new flag; an asked survey's replaces the job's entry.
  Flag enter(std::int64_t job, bool asked);
  // Sets the job's flag, where one is held.
  void stop(std::int64_t job);
  // Removes the job's entry only where it is this very flag.
  void forget(std::int64_t job, const Flag& flag);
  bool holds(std::int64_t job) const;

 private:
  mutable std::mutex lock_;
  std::map<std::int64_t, Flag> flags_;
};

}  // namespace pexa_upload::engine
