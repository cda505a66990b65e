#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "upload/tasks/semaphore.hpp"

namespace pexa_upload {
namespace {

// Runs the io_context until nothing more is ready.
void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(Semaphore, WaitersAreServedInArrivalOrderAndALargeOneIsNotOvertaken) {
  asio::io_context io;
  Semaphore sem(4);
  std::vector<int> order;
  std::vector<Permits> held(4);
  auto waiter = [&](int id, std::uint32_t count) -> asio::awaitable<void> {
    auto permits = co_await sem.acquire(count);
    order.push_back(id);
    held[id] = std::move(permits);
  };
  asio::co_spawn(io, waiter(0, 3), asio::detached);
  asio::co_spawn(io, waiter(1, 4), asio::detached);  // must wait for all four
  asio::co_spawn(io, waiter(2, 1), asio::detached);  // one is free, but 1 came first
  settle(io);
  EXPECT_EQ(order, (std::vector<int>{0}));
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_FALSE(sem.try_acquire(1));  // somebody waits

  held[0].release();
  settle(io);
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  EXPECT_EQ(sem.available(), 0u);

  held[1] = Permits();  // dropping the permits releases them
  settle(io);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sem.available(), 3u);
}

// A take that finds its permits free, with nobody waiting before it, goes on where it is: it runs
// no more of the executor's handlers than a task that takes nothing, so a request of the upload
// is not handed to another thread for its login and again for its permit. A take that must wait,
// or that others wait before, still waits its turn.
TEST(Semaphore, AFreeTakeGoesOnWithoutARoundThroughTheExecutor) {
  struct Case {
    const char* what;
    std::uint32_t held_before;    // permits of 2 taken before
    bool queued_before;           // a take of both permits already waits
    bool taken_in_first_handlers;  // past the take within the handlers a task that takes nothing runs
  };
  for (const auto& c : std::vector<Case>{{"both free", 0, false, true},
                                         {"one of two free", 1, false, true},
                                         {"none free", 2, false, false},
                                         {"one free, a larger take waits before", 1, true, false}}) {
    asio::io_context io;
    Semaphore sem(2);
    std::optional<Permits> before;
    if (c.held_before > 0) before = sem.try_acquire(c.held_before);
    Permits large;
    if (c.queued_before) {
      asio::co_spawn(io, [&]() -> asio::awaitable<void> { large = co_await sem.acquire(2); }, asio::detached);
      settle(io);
    }
    // The handlers a task that takes nothing runs before it goes past where the take would be.
    bool plain_done = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { plain_done = true; co_return; }, asio::detached);
    io.restart();
    std::size_t plain = 0;
    while (!plain_done && io.poll_one() > 0) ++plain;
    ASSERT_TRUE(plain_done) << c.what;
    settle(io);

    bool taken = false;
    Permits permits;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          permits = co_await sem.acquire(1);
          taken = true;
        },
        asio::detached);
    io.restart();
    for (std::size_t i = 0; i < plain; ++i) io.poll_one();
    EXPECT_EQ(taken, c.taken_in_first_handlers) << c.what;
    if (!c.taken_in_first_handlers) {
      settle(io);
      EXPECT_FALSE(taken) << c.what << ": it waits for a release";
      before.reset();
      settle(io);
      if (c.queued_before) {
        EXPECT_EQ(large.count(), 2u) << c.what << ": the take that waited first is served first";
        EXPECT_FALSE(taken) << c.what;
        large.release();
        settle(io);
      }
      EXPECT_TRUE(taken) << c.what;
    }
    EXPECT_EQ(permits.count(), 1u) << c.what;
  }
}

TEST(Semaphore, CountsAreCutToTheTotal) {
  struct Case {
    std::uint32_t total, asked, taken;
  };
  for (const auto& c : std::vector<Case>{{1, 1, 1}, {1, 5, 1}, {524'288, 600'000, 524'288}, {3, 0, 0}}) {
    asio::io_context io;
    Semaphore sem(c.total);
    std::uint32_t got = 99;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto permits = co_await sem.acquire(c.asked);
          got = permits.count();
          permits.release();
        },
        asio::detached);
    settle(io);
    EXPECT_EQ(got, c.taken) << c.total << " " << c.asked;
    EXPECT_EQ(sem.available(), c.total);
  }
  Semaphore sem(2);
  auto taken = sem.try_acquire(5);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->count(), 2u);
  EXPECT_FALSE(sem.try_acquire(1));
  taken.reset();
  EXPECT_EQ(sem.available(), 2u);
}

TEST(Semaphore, NeverLetsMoreThanItsPermitsInAcrossThreads) {
  asio::thread_pool pool(4);
  Semaphore sem(3);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  std::promise<void> all_done;
  constexpr int kTasks = 64;
  for (int i = 0; i < kTasks; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto permits = co_await sem.acquire(1);
          const int now = ++inside;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          --inside;
          permits.release();
          if (++finished == kTasks) all_done.set_value();
        },
        asio::detached);
  }
  all_done.get_future().wait();
  pool.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(sem.available(), 3u);
}

// At shutdown the runtime takes suspended frames down in no set order, so a frame holding permits
// can go after the object that owned the semaphore, and a waiter can still be queued when it goes.
TEST(Semaphore, FramesTakenDownAfterTheSemaphoreGiveTheirPermitsBack) {
  int frames_gone = 0;
  {
    asio::io_context io;
    auto sem = std::make_unique<Semaphore>(1);
    struct Gone {
      int& count;
      ~Gone() { ++count; }
    };
    // Holds the only permit, then sleeps past the test.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          Gone gone{frames_gone};
          Permits held = co_await sem->acquire(1);
          asio::steady_timer never(io, std::chrono::hours(24));
          co_await never.async_wait(asio::use_awaitable);
        },
        asio::detached);
    // Waits behind it.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          Gone gone{frames_gone};
          Permits held = co_await sem->acquire(1);
        },
        asio::detached);
    settle(io);
    EXPECT_EQ(sem->available(), 0u);
    sem.reset();  // the waiter's frame goes with it
    settle(io);
    EXPECT_EQ(frames_gone, 1);
  }  // the sleeper's frame goes with the io_context, its permit given back
  EXPECT_EQ(frames_gone, 2);
}

}  // namespace
}  // namespace pexa_upload
