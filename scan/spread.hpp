#pragma once
// Work on many small independent items (a file each) spread over a few threads: the calling thread
// and up to three more, so that a scan's steps that touch every photo's file do not stand on one
// thread for seconds.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pexa_scan {

// Runs `each(i)` once for every i below `items`, each on one of the threads, in no set order.
// `keep_going` is asked on the calling thread alone, before each item it takes itself; false, the
// other threads stop at their next item. Whether every item was done. An item that throws stops
// the others at their next item as well, and once all have ended the call throws what the lowest
// item that threw threw. Small batches stay on the
// calling thread: a thread is added for each `per_thread` items, so items that take long each can
// name a smaller share.
bool spread(std::size_t items, const std::function<bool()>& keep_going, const std::function<void(std::size_t)>& each,
            std::size_t per_thread = 64);

// Runs `each_run(begin, end)` once for every run of `run` consecutive items below `items` (the last
// one shorter where they do not divide), the runs spread as `spread` spreads items, a thread added
// for each `runs_per_thread` runs: for items too small to be taken one at a time.
void spread_runs(std::size_t items, std::size_t run, const std::function<void(std::size_t, std::size_t)>& each_run,
                 std::size_t runs_per_thread);

// The same work begun at once on the other threads, while the calling thread does something else
// first: `join` then takes the calling thread's share of what is left, asking `keep_going` as
// `spread` does, and answers as `spread` does. Left without a `join`, the other threads stop at
// their next item and are waited for. `each` and what it reads must outlive the work.
class SpreadAhead {
 public:
  SpreadAhead(std::size_t items, std::function<void(std::size_t)> each, std::size_t per_thread = 64);
  ~SpreadAhead();
  SpreadAhead(const SpreadAhead&) = delete;
  SpreadAhead& operator=(const SpreadAhead&) = delete;

  bool join(const std::function<bool()>& keep_going);

 private:
  bool take();
  void wait();

  std::size_t items_;
  std::function<void(std::size_t)> each_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  // The lowest item that threw and what it threw: thrown on the calling thread once all have ended.
  std::mutex failing_;
  std::size_t failed_at_;
  std::exception_ptr failed_;
  std::vector<std::jthread> threads_;
};

}  // namespace pexa_scan
