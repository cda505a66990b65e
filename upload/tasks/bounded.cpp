#include "upload/tasks/bounded.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace pexa_upload::engine {

namespace {

asio::awaitable<void> bounded_task(std::function<asio::awaitable<void>(std::size_t)> start, std::size_t at,
                                   std::shared_ptr<EndedChannel> ended) {
  try {
    auto task = start(at);
    co_await std::move(task);
  } catch (...) {
  }
  ended->try_send(asio::error_code{}, at);
}

}  // namespace

asio::awaitable<void> bounded_each(std::size_t count, std::uint32_t limit,
                                   std::function<asio::awaitable<void>(std::size_t)> start,
                                   std::function<bool()> may_start) {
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
