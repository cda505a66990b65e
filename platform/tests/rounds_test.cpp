#include "platform/rounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pexa_platform {
namespace {

// A run held open by the test, so that callers gather behind it; every run is logged.
struct HeldRuns {
  std::mutex lock;
  std::condition_variable changed;
  bool first_running = false, release = false;
  int added = 0;
  std::vector<std::vector<int>> runs;
  std::vector<std::error_code> failures;  // answered by the runs in order; none: success

  Rounds<std::vector<int>> rounds{[this](std::vector<int>& batch) -> IoStatus {
    std::unique_lock hold(lock);
    runs.push_back(batch);
    if (runs.size() == 1) {
      first_running = true;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
    }
    const std::size_t n = runs.size() - 1;
    if (n < failures.size() && failures[n]) return pexa_core::err(failures[n]);
    return io_ok();
  }};

  IoStatus join(int part) {
    return rounds.join([&](std::vector<int>& batch) {
      batch.push_back(part);
      std::lock_guard hold(lock);
      ++added;
      changed.notify_all();
    });
  }
};

// Callers that join while a run is on its way share the next run: it starts after each of them
// joined, and its result (a failure too) is every one's answer.
TEST(Rounds, CallersThatWaitShareTheNextRun) {
  const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
  struct Case {
    const char* what;
    std::vector<std::error_code> failures;
    std::error_code first, others;  // what the first caller and the others are answered
  } cases[] = {
      {"both runs succeed", {}, {}, {}},
      {"the shared run fails for all of its callers", {{}, full}, {}, full},
      {"a failed run leaves the next to run afresh", {full}, full, {}},
  };
  const auto code = [](const IoStatus& s) { return s ? std::error_code{} : s.error(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldRuns held;
    held.failures = c.failures;
    IoStatus first = io_ok();
    std::thread a([&] { first = held.join(1); });
    {
      std::unique_lock hold(held.lock);
      held.changed.wait(hold, [&] { return held.first_running; });
    }
    constexpr int kOthers = 5;
    std::vector<IoStatus> answers(kOthers, io_ok());
    std::vector<std::thread> others;
    for (int i = 0; i < kOthers; ++i) others.emplace_back([&, i] { answers[i] = held.join(2 + i); });
    {
      std::unique_lock hold(held.lock);
      held.changed.wait(hold, [&] { return held.added == 1 + kOthers; });
      held.release = true;
      held.changed.notify_all();
    }
    a.join();
    for (auto& t : others) t.join();
    ASSERT_EQ(held.runs.size(), 2u);
    EXPECT_EQ(held.runs[0], std::vector<int>{1});
    std::vector<int> shared = held.runs[1];
    std::sort(shared.begin(), shared.end());
    EXPECT_EQ(shared, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(code(first), c.first);
    for (const auto& answer : answers) EXPECT_EQ(code(answer), c.others);
  }
}

// Run under ThreadSanitizer too: many callers, every part in exactly one run.
TEST(Rounds, EveryPartRunsOnce) {
  std::vector<int> seen;
  Rounds<std::vector<int>> rounds{[&](std::vector<int>& batch) -> IoStatus {
    seen.insert(seen.end(), batch.begin(), batch.end());
    return io_ok();
  }};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(rounds.join([&](std::vector<int>& b) { b.push_back(t * 1000 + i); }));
    });
  for (auto& t : pool) t.join();
  std::sort(seen.begin(), seen.end());
  std::vector<int> all;
  for (int t = 0; t < 6; ++t)
    for (int i = 0; i < 200; ++i) all.push_back(t * 1000 + i);
  EXPECT_EQ(seen, all);
}

}  // namespace
}  // namespace pexa_platform
