// The machine's one slot: takes, who a refusal names, the wait rule on a driven clock, asks,
// the owed re-tags and the let-go counter.
#include "scan/slot.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace pexa_scan {
namespace {

using namespace std::chrono_literals;

constexpr Purpose kAll[] = {Purpose::Scan,    Purpose::Bind,  Purpose::Change, Purpose::Codes,
                            Purpose::Install, Purpose::Retag, Purpose::Sweep,  Purpose::Upload};

TEST(Slot, PurposesKeepTheirBytes) {
  for (std::uint8_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<std::uint8_t>(kAll[i]), i);
}

TEST(Slot, ASecondTakeIsRefusedEvenForTheSameJobAndPurpose) {
  Scans scans;
  auto first = scans.hold(7, Purpose::Scan);
  ASSERT_TRUE(first);
  for (Purpose p : kAll) {
    auto again = scans.hold(7, p);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (Holder{7, Purpose::Scan}));
  }
  EXPECT_EQ(scans.holder(), (Holder{7, Purpose::Scan}));
  first.value().release();
  EXPECT_EQ(scans.holder(), std::nullopt);
  EXPECT_TRUE(scans.hold(8, Purpose::Bind));
}

TEST(Slot, ARefusalNamesTheHolderByJobAndPurpose) {
  struct Case {
    std::optional<std::int64_t> held_job;
    Purpose purpose;
    std::int64_t asking;
    std::string_view by;
  };
  const Case cases[] = {
      {7, Purpose::Codes, 7, "this-codes"}, {7, Purpose::Codes, 8, "other"},   {7, Purpose::Upload, 7, "this-scan"},
      {7, Purpose::Retag, 7, "this-scan"},  {7, Purpose::Scan, 7, "this-scan"}, {7, Purpose::Scan, 8, "other"},
      {std::nullopt, Purpose::Install, 7, "other"}, {std::nullopt, Purpose::Sweep, 7, "other"},
  };
  for (const Case& c : cases) {
    Scans scans;
    auto held = scans.hold(c.held_job, c.purpose);
    auto refused = scans.hold(c.asking, Purpose::Scan);
    ASSERT_FALSE(refused);
    EXPECT_EQ(slot_holder_tag(slot_holder(refused.error(), c.asking)), c.by) << static_cast<int>(c.purpose);
  }
}

TEST(Slot, WhatAHolderKeepsAJobFrom) {
  // The job's own work other than its upload refuses its moves; a bind or a change of its
  // folders may be moving its photos.
  for (Purpose p : kAll) {
    const bool upload = p == Purpose::Upload;
    const bool folders = p == Purpose::Bind || p == Purpose::Change;
    EXPECT_EQ(held_for_work_on(Holder{7, p}, 7), !upload) << static_cast<int>(p);
    EXPECT_FALSE(held_for_work_on(Holder{8, p}, 7)) << static_cast<int>(p);
    EXPECT_FALSE(held_for_work_on(Holder{std::nullopt, p}, 7)) << static_cast<int>(p);
    EXPECT_EQ(folder_change_on(Holder{7, p}, 7), folders) << static_cast<int>(p);
    EXPECT_FALSE(folder_change_on(Holder{8, p}, 7)) << static_cast<int>(p);
  }
  EXPECT_FALSE(held_for_work_on(std::nullopt, 7));
  EXPECT_FALSE(folder_change_on(std::nullopt, 7));
}

TEST(Slot, AskReachesOnlyARunningScanOfThatJob) {
  Scans scans;
  EXPECT_EQ(scans.ask(7, kPause, {}), AskAnswer::NotScanning);
  {
    auto binding = scans.hold(7, Purpose::Bind);
    EXPECT_EQ(scans.ask(7, kPause, {}), AskAnswer::NotScanning);
  }
  {
    auto install = scans.hold(std::nullopt, Purpose::Install);
    EXPECT_EQ(scans.ask(7, kCancel, {}), AskAnswer::NotScanning);
  }
  auto scan = scans.hold(7, Purpose::Scan);
  ASSERT_TRUE(scan);
  const auto& stop = scan.value().stop();
  EXPECT_EQ(stop->load(), kGoOn);
  EXPECT_EQ(scans.ask(8, kPause, {}), AskAnswer::AnotherJobs);
  EXPECT_EQ(stop->load(), kGoOn);
  EXPECT_EQ(scans.ask(7, kPause, {}), AskAnswer::Asked);
  EXPECT_EQ(scans.ask(7, kPause, {}), AskAnswer::Asked);
  EXPECT_EQ(stop->load(), kPause);
  EXPECT_EQ(scans.ask(7, kCancel, {3, 1}), AskAnswer::Asked);
  EXPECT_EQ(stop->load(), kCancel);
  ASSERT_TRUE(scan.value().warned()->get());
  EXPECT_EQ(scan.value().warned()->get()->to_fix, 3u);
  EXPECT_EQ(scan.value().warned()->get()->failed, 1u);
  // A pause after a cancel leaves a pause with nothing warned.
  EXPECT_EQ(scans.ask(7, kPause, {}), AskAnswer::Asked);
  EXPECT_EQ(stop->load(), kPause);
  EXPECT_EQ(scan.value().warned()->get()->to_fix, 0u);
  // A later take starts with fresh cells.
  scan.value().release();
  auto next = scans.hold(7, Purpose::Scan);
  EXPECT_EQ(next.value().stop()->load(), kGoOn);
  EXPECT_EQ(stop->load(), kPause);
}

// A clock that moves only by the wait's own sleeps; `at` runs once its instant is reached.
struct DrivenClock {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::milliseconds elapsed{0};
  std::optional<std::chrono::milliseconds> at;
  std::function<void()> then;

  SlotClock clock() {
    SlotClock c;
    c.now = [this] { return now; };
    c.sleep = [this](std::chrono::milliseconds d) -> asio::awaitable<void> {
      sleeps.push_back(d);
      now += d;
      elapsed += d;
      if (at && elapsed >= *at && then) std::exchange(then, nullptr)();
      co_return;
    };
    return c;
  }
};

bool run_wait(const Scans& scans, DrivenClock& driven) {
  asio::io_context io;
  std::optional<bool> passed;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { passed = co_await scans.wait_for_slot(driven.clock()); }, asio::detached);
  io.run();
  return passed.value();
}

TEST(Slot, WaitReturnsAtOnceUnlessAReTagOrAnUploadHolds) {
  for (Purpose p : kAll) {
    Scans scans;
    auto held = scans.hold(7, p);
    DrivenClock driven;
    if (p == Purpose::Retag || p == Purpose::Upload) {
      driven.at = 3000ms;
      driven.then = [&] { held.value().release(); };
    }
    EXPECT_FALSE(run_wait(scans, driven));
    if (p == Purpose::Retag || p == Purpose::Upload) {
      // It looked every 15 ms and came back at the first look after the release.
      EXPECT_EQ(driven.elapsed, 3000ms);
      EXPECT_TRUE(std::all_of(driven.sleeps.begin(), driven.sleeps.end(), [](auto d) { return d == 15ms; }));
      EXPECT_TRUE(scans.hold(8, Purpose::Scan));
    } else {
      EXPECT_TRUE(driven.sleeps.empty()) << static_cast<int>(p);
    }
  }
  Scans free;
  DrivenClock driven;
  EXPECT_FALSE(run_wait(free, driven));
  EXPECT_TRUE(driven.sleeps.empty());
}

TEST(Slot, WaitGivesUpTenSecondsInAndTheTakeNamesTheHolder) {
  Scans scans;
  auto upload = scans.hold(8, Purpose::Upload);
  DrivenClock driven;
  driven.at = 12000ms;
  driven.then = [&] { upload.value().release(); };
  EXPECT_TRUE(run_wait(scans, driven));
  EXPECT_GE(driven.elapsed, 10000ms);
  EXPECT_LT(driven.elapsed, 10000ms + 15ms);
  auto refused = scans.hold(7, Purpose::Scan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Holder{8, Purpose::Upload}));
}

TEST(Slot, BlockingWaitFollowsTheSameRule) {
  Scans scans;
  auto retag = scans.hold(7, Purpose::Retag);
  std::chrono::milliseconds slept{0};
  scans.wait_for_slot([&](std::chrono::milliseconds d) { slept += d; });
  EXPECT_GE(slept, 10000ms);
  EXPECT_LT(slept, 10000ms + 15ms);
  retag.value().release();
  auto sweep = scans.hold(std::nullopt, Purpose::Sweep);
  slept = 0ms;
  scans.wait_for_slot([&](std::chrono::milliseconds d) { slept += d; });
  EXPECT_EQ(slept, 0ms);
}

TEST(Slot, OwedReTagsKeepOneEntryPerLoginAndJob) {
  Scans scans;
  scans.owe_retag({"a", 7, "CODE=", std::nullopt});
  scans.owe_retag({"a", 8, "CODE=", std::nullopt});
  scans.owe_retag({"b", 7, "CODE=", std::nullopt});
  scans.owe_retag({"a", 7, "X=", std::nullopt});
  EXPECT_TRUE(scans.retag_pending("a", 7));
  EXPECT_FALSE(scans.retag_pending("c", 7));
  scans.settle_retag("a", 8);
  auto owed = scans.take_owed();
  ASSERT_EQ(owed.size(), 2u);
  EXPECT_EQ(owed[0].login, "b");
  EXPECT_EQ(owed[1].login, "a");
  EXPECT_EQ(owed[1].code_prefix, "X=");
  EXPECT_TRUE(scans.take_owed().empty());
  EXPECT_FALSE(scans.retag_pending("a", 7));
  // A running re-tag of the job counts as pending for any login.
  auto retag = scans.hold(7, Purpose::Retag);
  EXPECT_TRUE(scans.retag_pending("a", 7));
  EXPECT_FALSE(scans.retag_pending("a", 8));
}

TEST(Slot, EveryGiveBackRaisesTheLetGoAndWakesItsWaiter) {
  Scans scans;
  EXPECT_EQ(scans.freed_count(), 0u);
  asio::io_context io;
  std::vector<std::uint64_t> woke;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        std::uint64_t seen = scans.freed_count();
        seen = co_await scans.async_wait_freed(seen, asio::use_awaitable);
        woke.push_back(seen);
      },
      asio::detached);
  io.poll();
  EXPECT_TRUE(woke.empty());
  // Two give-backs before the waiter runs count as one change.
  { auto a = scans.hold(1, Purpose::Scan); }
  { auto b = scans.hold(std::nullopt, Purpose::Install); }
  io.run();
  ASSERT_EQ(woke.size(), 1u);
  EXPECT_GE(woke[0], 1u);
  EXPECT_EQ(scans.freed_count(), 2u);
  // A refused take changes nothing; a released hold's second release counts once.
  auto held = scans.hold(1, Purpose::Scan);
  EXPECT_FALSE(scans.hold(1, Purpose::Scan));
  held.value().release();
  held.value().release();
  EXPECT_EQ(scans.freed_count(), 3u);
}

TEST(Slot, ConcurrentTakersNeverShareTheSlot) {
  Scans scans;
  std::atomic<int> inside{0}, most{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        auto h = scans.hold(t, kAll[i % 8]);
        if (!h) continue;
        ++taken;
        const int n = ++inside;
        int m = most.load();
        while (n > m && !most.compare_exchange_weak(m, n)) {}
        (void)scans.ask(t, kPause, {});
        --inside;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(scans.freed_count(), static_cast<std::uint64_t>(taken.load()));
}

}  // namespace
}  // namespace pexa_scan
