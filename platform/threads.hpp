#pragma once
// Threads with a name and a chosen stack size.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace pexa_platform {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread neither joined nor detached is detached here.
  ~Thread();

  void join();
  void detach();
  bool joinable() const { return started_; }

 private:
  friend pexa_core::Result<Thread, std::string> start_thread(std::string name, std::size_t stack_bytes,
                                                               std::function<void()> body);
  unsigned long handle_ = 0;
  bool started_ = false;
};

// Starts `body` on a new thread named `name` (at most 15 bytes are kept) with a stack of
// `stack_bytes` (0: the system's default). Fails with the system's description.
pexa_core::Result<Thread, std::string> start_thread(std::string name, std::size_t stack_bytes,
                                                    std::function<void()> body);

using StartThread = std::function<decltype(start_thread)>;

// Runs `body` over items 0 … n-1 on up to `workers` threads started through `start` (named `name`,
// with stacks of `stack_bytes`), each taking the next item no other has taken. The threads that
// start take every item between them, and where none starts the calling thread takes them all, so
// a thread that cannot be started costs only speed. Returns once every worker has ended, then
// rethrows the first exception a body threw (a worker whose body throws takes no more items).
void share_out(std::size_t n, unsigned workers, const std::string& name, std::size_t stack_bytes,
               const std::function<void(std::size_t)>& body, const StartThread& start = start_thread);

}  // namespace pexa_platform

namespace pexa_platform {
// The processors this process may run on (its affinity set); at least 1.
unsigned processor_count();
}  // namespace pexa_platform
