#pragma once
// Running a function on another executor from a coroutine and coming back with its answer.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace pexa_upload {

// Runs `work` on `ex` and resumes the awaiting coroutine on its own executor with the result, or
// with the exception `work` threw. The work is spawned there: awaiting a post to `ex` would resume
// this coroutine on its own executor, so the work after the post would run there instead.
template <class Executor, class F>
asio::awaitable<std::invoke_result_t<F&>> on_executor(Executor ex, F work) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    auto body = [](F w) -> asio::awaitable<void> {
      w();
      co_return;
    };
    // Named: GCC 12 can destroy a temporary of a co_await expression twice.
    auto spawned = asio::co_spawn(ex, body(std::move(work)), asio::use_awaitable);
    co_await std::move(spawned);
  } else {
    auto body = [](F w) -> asio::awaitable<std::optional<R>> { co_return std::optional<R>(w()); };
    auto spawned = asio::co_spawn(ex, body(std::move(work)), asio::use_awaitable);
    std::optional<R> value = co_await std::move(spawned);
    co_return std::move(*value);
  }
}

}  // namespace pexa_upload
