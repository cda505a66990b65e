#pragma once
// Runs `count` tasks, at most `limit` at once (at least 1), each started by `start(i)` in index
// order on the caller's executor, and completes when every started task has ended. Before each
// start `may_start` is asked; once it says no, nothing further starts (tasks running end as they
// would). A task that throws counts as ended.
//
// Threading: the tasks run on the caller's executor; they hand their end back over a channel.
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pexa_upload::engine {

using EndedChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)>;

// Defined out of line: GCC 12 at -O3 drops the coroutine frames of an inline definition from
// the one copy the linker keeps, and the link fails.
asio::awaitable<void> bounded_each(std::size_t count, std::uint32_t limit,
                                   std::function<asio::awaitable<void>(std::size_t)> start,
                                   std::function<bool()> may_start = {});

}  // namespace pexa_upload::engine
