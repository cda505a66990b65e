#include "scan/spread.hpp"

#include <algorithm>

namespace pexa_scan {

SpreadAhead::SpreadAhead(std::size_t items, std::function<void(std::size_t)> each, std::size_t per_thread)
    : items_(items), each_(std::move(each)), failed_at_(items) {
  // A small batch stays on the calling thread without asking how many cores there are: that
  // reads a file of the system's each time, and a run asks for one file at a time.
  const std::size_t wanted = items / std::max<std::size_t>(per_thread, 1);
  const unsigned helpers =
      wanted == 0 ? 0u
                  : static_cast<unsigned>(std::min<std::size_t>(wanted, std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1));
  threads_.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t)
    threads_.emplace_back([this] {
      while (!stopped_.load() && take()) {
      }
    });
}

SpreadAhead::~SpreadAhead() {
  stopped_.store(true);
  wait();
}

bool SpreadAhead::take() {
  const std::size_t i = next_.fetch_add(1);
  if (i >= items_) return false;
  try {
    each_(i);
  } catch (...) {
    std::lock_guard hold(failing_);
    if (i < failed_at_) {
      failed_at_ = i;
      failed_ = std::current_exception();
    }
    stopped_.store(true);
    return false;
  }
  return true;
}

void SpreadAhead::wait() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool SpreadAhead::join(const std::function<bool()>& keep_going) {
  while (!stopped_.load()) {
    if (!keep_going()) {
      stopped_.store(true);
      break;
    }
    if (!take()) break;
  }
  wait();
  if (failed_) std::rethrow_exception(failed_);
  return !stopped_.load();
}

bool spread(std::size_t items, const std::function<bool()>& keep_going, const std::function<void(std::size_t)>& each,
            std::size_t per_thread) {
  return SpreadAhead(items, each, per_thread).join(keep_going);
}

void spread_runs(std::size_t items, std::size_t run, const std::function<void(std::size_t, std::size_t)>& each_run,
                 std::size_t runs_per_thread) {
  const std::size_t runs = (items + run - 1) / run;
  (void)spread(
      runs, [] { return true; }, [&](std::size_t r) { each_run(r * run, std::min(items, (r + 1) * run)); },
      runs_per_thread);
}

}  // namespace pexa_scan
