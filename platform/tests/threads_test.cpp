// Items shared out among worker threads: each is run once, whatever number of threads starts, and
// a body's exception reaches the caller once every worker has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/threads.hpp"

namespace pexa_platform {
namespace {

// A start that lets the first `allowed` threads start and refuses the rest.
StartThread starting(int allowed, std::atomic<int>& started) {
  return [allowed, &started](std::string name, std::size_t stack, std::function<void()> body)
             -> pexa_core::Result<Thread, std::string> {
    if (started.fetch_add(1) >= allowed) return pexa_core::err(std::string("refused"));
    return start_thread(std::move(name), stack, std::move(body));
  };
}

TEST(ShareOut, EveryItemOnceOnWhateverThreadsStart) {
  struct Case {
    std::size_t items;
    unsigned workers;
    int allowed;  // threads that may start
    int asked;    // starts asked for
  };
  for (const Case c : {Case{0, 4, 4, 0}, Case{1, 4, 4, 1}, Case{500, 4, 4, 4}, Case{500, 4, 1, 2}, Case{500, 4, 0, 1},
                       Case{500, 0, 4, 0}}) {
    SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.workers) + " workers, " +
                 std::to_string(c.allowed) + " may start");
    std::vector<std::atomic<int>> runs(c.items);
    std::atomic<int> started{0};
    share_out(c.items, c.workers, "share-test", 0, [&](std::size_t i) { runs[i].fetch_add(1); },
              starting(c.allowed, started));
    for (std::size_t i = 0; i < c.items; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(started.load(), c.asked);
  }
}

TEST(ShareOut, ABodysExceptionReachesTheCallerOnceAllHaveEnded) {
  std::atomic<int> running{0};
  EXPECT_THROW(share_out(200, 3, "share-test", 0,
                         [&](std::size_t i) {
                           running.fetch_add(1);
                           if (i == 50) {
                             running.fetch_sub(1);
                             throw std::runtime_error("item 50");
                           }
                           running.fetch_sub(1);
                         }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

}  // namespace
}  // namespace pexa_platform
