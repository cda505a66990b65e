#pragma once
// The stops of the surveys: per job, the stop flag of the latest survey the operator asked for
// while it runs, which a stop of that job reaches; and the flags of the surveys the page started
// by itself, which all stop together when the operator's own work asks for the slot they hold.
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
  // Sets the flag of every running survey the page started by itself; answers whether any runs.
  bool stop_unasked();
  // Removes the job's entry only where it is this very flag.
  void forget(std::int64_t job, const Flag& flag);
  bool holds(std::int64_t job) const;

 private:
  mutable std::mutex lock_;
  std::map<std::int64_t, Flag> flags_;
  std::multimap<std::int64_t, Flag> unasked_;
};

}  // namespace pexa_upload::engine
