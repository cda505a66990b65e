#pragma once
// Runs `count` tasks, at most `limit` at once (at least 1), each started by `start(i)` in index
// order on the caller's executor, and completes when every started task has ended. Before each
// start `may_start` is asked; once it says no, nothing further starts (tasks running end as they
// would). A task that throws counts as ended.
//
// Threading: the tasks run on the caller's executor; they hand their end back over a channel.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pexa_upload::engine {

using EndedChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)>;

inline asio::awaitable<void> bounded_task(std::function<asio::awaitable<void>(std::size_t)> start, std::size_t at,
                                          std::shared_ptr<EndedChannel> ended) {
  try {
    auto task = start(at);
    co_await std::move(task);
  } catch (...) {
  }
  ended->try_send(asio::error_code{}, at);
}

inline asio::awaitable<void> bounded_each(std::size_t count, std::uint32_t limit,
                                          std::function<asio::awaitable<void>(std::size_t)> start,
                                          std::function<bool()> may_start = {}) {
  auto executor = co_await asio::this_coro::executor;
  auto ended = std::make_shared<EndedChannel>(executor, count == 0 ? 1 : count);
  const std::size_t most = limit == 0 ? 1 : limit;
  std::size_t next = 0, running = 0;
  for (;;) {
    while (running < most && next < count && (!may_start || may_start())) {
      asio::co_spawn(executor, bounded_task(start, next, ended), asio::detached);
      ++next;
      ++running;
    }
    if (running == 0) break;
    auto receive = ended->async_receive(asio::use_awaitable);
    co_await std::move(receive);
    --running;
  }
}

}  // namespace pexa_upload::engine
