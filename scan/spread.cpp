#include "scan/spread.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pexa_scan {

bool spread(std::size_t items, const std::function<bool()>& keep_going, const std::function<void(std::size_t)>& each,
            std::size_t per_thread) {
  // A small batch stays on the calling thread without asking how many cores there are: that
  // reads a file of the system's each time, and a run asks for one file at a time.
  const std::size_t wanted = items / std::max<std::size_t>(per_thread, 1);
  const unsigned helpers =
      wanted == 0 ? 0u
                  : static_cast<unsigned>(std::min<std::size_t>(wanted, std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  // The lowest item that threw and what it threw: thrown on the calling thread once all have ended.
  std::mutex failing;
  std::size_t failed_at = items;
  std::exception_ptr failed;
  const auto take = [&] {
    const std::size_t i = next.fetch_add(1);
    if (i >= items) return false;
    try {
      each(i);
    } catch (...) {
      std::lock_guard hold(failing);
      if (i < failed_at) {
        failed_at = i;
        failed = std::current_exception();
      }
      stopped.store(true);
      return false;
    }
    return true;
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t)
      threads.emplace_back([&] {
        while (!stopped.load() && take()) {
        }
      });
    while (!stopped.load()) {
      if (!keep_going()) {
        stopped.store(true);
        break;
      }
      if (!take()) break;
    }
  }
  if (failed) std::rethrow_exception(failed);
  return !stopped.load();
}

}  // namespace pexa_scan
