#include "scan/spread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pexa_scan {
namespace {

// Every item done exactly once, whether the batch stays on the calling thread or is spread, at
// the usual share of a thread and at the small share of items that each take long.
TEST(Spread, DoesEachItemOnce) {
  const struct {
    std::size_t items;
    std::size_t per_thread;
  } cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 64}, {65, 64}, {1000, 64}, {20'000, 64},
               {1, 2},  {2, 2},  {3, 2},   {7, 2},   {160, 2}, {5, 0}};
  for (const auto& c : cases) {
    const auto done = std::make_unique<std::atomic<int>[]>(c.items);
    for (std::size_t i = 0; i < c.items; ++i) done[i] = 0;
    EXPECT_TRUE(spread(c.items, [] { return true; }, [&](std::size_t i) { done[i].fetch_add(1); }, c.per_thread))
        << c.items << "/" << c.per_thread;
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_EQ(done[i].load(), 1) << c.items << "/" << c.per_thread << " item " << i;
  }
}

// Runs of items: every item falls in exactly one run, the runs in order of their items and no
// longer than asked, the last one shorter where the items do not divide.
TEST(Spread, RunsCoverEachItemOnce) {
  const struct {
    std::size_t items;
    std::size_t run;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1'024, 1'024}, {1'025, 1'024}, {9'300, 1'024}};
  for (const auto& c : cases) {
    const auto done = std::make_unique<std::atomic<int>[]>(c.items);
    for (std::size_t i = 0; i < c.items; ++i) done[i] = 0;
    std::atomic<bool> shaped{true};
    spread_runs(
        c.items, c.run,
        [&](std::size_t begin, std::size_t end) {
          if (begin % c.run != 0 || end <= begin || end - begin > c.run || (end - begin < c.run && end != c.items))
            shaped = false;
          for (std::size_t i = begin; i < end; ++i) done[i].fetch_add(1);
        },
        1);
    EXPECT_TRUE(shaped.load()) << c.items << "/" << c.run;
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_EQ(done[i].load(), 1) << c.items << "/" << c.run << " item " << i;
  }
}

// A stop asked on the calling thread ends the batch with no item done twice; a small batch stops
// after just the items the calling thread took before the stop. A stop asked at the first ask
// always answers false; one asked later may come after the other threads took every item (a
// slow calling thread), and then every item was done once.
TEST(Spread, StopsWhereKeepGoingSaysNo) {
  struct Case {
    std::size_t items;
    int asks;  // how many asks answer yes
  } cases[] = {{10, 0}, {10, 3}, {50, 49}, {5000, 0}, {5000, 10}};
  for (const auto& c : cases) {
    const auto done = std::make_unique<std::atomic<int>[]>(c.items);
    for (std::size_t i = 0; i < c.items; ++i) done[i] = 0;
    int asked = 0;
    std::atomic<int> total{0};
    const bool all = spread(c.items, [&] { return asked++ < c.asks; }, [&](std::size_t i) {
      done[i].fetch_add(1);
      total.fetch_add(1);
    });
    if (c.asks == 0 || c.items < 64) {
      EXPECT_FALSE(all) << c.items << "/" << c.asks;
    } else if (all) {
      EXPECT_EQ(total.load(), static_cast<int>(c.items)) << c.items << "/" << c.asks;
    }
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_LE(done[i].load(), 1) << c.items << " item " << i;
    if (c.items < 64) {
      EXPECT_EQ(total.load(), c.asks) << c.items << "/" << c.asks;
    }
    EXPECT_LT(total.load(), static_cast<int>(c.items) + 1);
  }
}

// An item that throws, on whichever thread it falls, is thrown on the calling thread once the
// others have ended: the lowest of those that threw, no item done twice.
TEST(Spread, AThrowIsThrownOnTheCallingThread) {
  struct Case {
    std::size_t items;
    std::vector<std::size_t> throwing;
  } cases[] = {{10, {3}}, {10, {7, 2}}, {5000, {4999}}, {5000, {1}}};
  for (const auto& c : cases) {
    const auto done = std::make_unique<std::atomic<int>[]>(c.items);
    for (std::size_t i = 0; i < c.items; ++i) done[i] = 0;
    std::string thrown;
    try {
      spread(c.items, [] { return true; }, [&](std::size_t i) {
        done[i].fetch_add(1);
        for (const auto t : c.throwing)
          if (t == i) throw std::runtime_error(std::to_string(i));
      });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    ASSERT_FALSE(thrown.empty()) << c.items;
    const std::size_t at = std::stoul(thrown);
    EXPECT_TRUE(std::find(c.throwing.begin(), c.throwing.end(), at) != c.throwing.end()) << c.items << ": " << thrown;
    for (const auto t : c.throwing) {
      if (t < at) {
        EXPECT_EQ(done[t].load(), 0) << c.items << ": " << t << " threw first but " << at << " was thrown";
      }
    }
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_LE(done[i].load(), 1) << c.items << " item " << i;
  }
}

// Work begun ahead while the calling thread does something else: joined, every item is done once
// (a small batch, on no other thread, only at the join); stopped at the join, no item twice; left
// without a join, the other threads stop and are waited for, so nothing runs once it is gone.
TEST(SpreadAhead, DoesEachItemOnceWhenJoinedAndNothingOnceLeft) {
  enum class End { Joined, StoppedAtTheJoin, Left };
  struct Case {
    std::size_t items;
    End end;
  } cases[] = {{0, End::Joined}, {10, End::Joined}, {5000, End::Joined}, {10, End::StoppedAtTheJoin},
               {5000, End::StoppedAtTheJoin}, {10, End::Left}, {5000, End::Left}};
  for (const auto& c : cases) {
    const auto done = std::make_unique<std::atomic<int>[]>(c.items);
    for (std::size_t i = 0; i < c.items; ++i) done[i] = 0;
    std::atomic<int> total{0};
    std::optional<bool> all;
    {
      SpreadAhead ahead(c.items, [&](std::size_t i) {
        done[i].fetch_add(1);
        total.fetch_add(1);
      });
      if (c.items < 64) {
        EXPECT_EQ(total.load(), 0) << c.items;
      }
      if (c.end != End::Left) all = ahead.join([&] { return c.end == End::Joined; });
    }
    const int after = total.load();
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_LE(done[i].load(), 1) << c.items << " item " << i;
    if (c.end == End::Joined) {
      EXPECT_TRUE(all.value_or(false)) << c.items;
      EXPECT_EQ(after, static_cast<int>(c.items));
    }
    if (c.end == End::StoppedAtTheJoin && c.items < 64) {
      EXPECT_FALSE(all.value_or(true)) << c.items;
      EXPECT_EQ(after, 0);
    }
    if (c.end == End::Left && c.items < 64) {
      EXPECT_EQ(after, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(total.load(), after) << c.items << ": an item ran after the work was gone";
  }
}

}  // namespace
}  // namespace pexa_scan
