#pragma once
// The async runtime: a pool of worker threads on which command bodies and background tasks
// run, and a separate blocking pool for file and photo work, so that long reads never hold
// up the workers.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "upload/tasks/on_executor.hpp"

namespace pexa_desktop {

template <class T>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  // 0 chooses from the processor count.
  explicit Runtime(unsigned workers = 0, unsigned blocking = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::thread_pool& workers() { return workers_; }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a coroutine on the workers; nothing waits for it.
  template <class F>
  void spawn(F&& coroutine) {
    asio::co_spawn(workers_, std::forward<F>(coroutine), asio::detached);
  }

  // Runs `work` on the blocking pool and resumes the awaiting coroutine on its own executor
  // with its result (or its exception).
  template <class F>
  Task<std::invoke_result_t<F>> blocking(F work) {
    // Named: GCC 12 can destroy a temporary of a co_await expression twice.
    auto done = pexa_upload::on_executor(blocking_.get_executor(), std::move(work));
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      co_await std::move(done);
    } else {
      co_return co_await std::move(done);
    }
  }

  // As `blocking`, for work whose failure the caller answers alike whatever it was: no value
  // where the work throws.
  template <class F>
  Task<std::optional<std::invoke_result_t<F>>> attempt(F work) {
    std::optional<std::invoke_result_t<F>> value;
    try {
      value = co_await blocking(std::move(work));
    } catch (...) {
    }
    co_return value;
  }

  // Waits for the pools' threads after their work has run out; later work is dropped.
  void stop();

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace pexa_desktop
