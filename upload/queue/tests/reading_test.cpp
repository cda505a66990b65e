#include "upload/queue/reading.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include "platform/tests/temp_dir.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::engine {
namespace {

Progressing job(JobKey id, std::uint64_t frames, std::uint64_t taken, std::optional<std::uint64_t> to_send = {}) {
  Progressing p;
  p.job = id;
  p.frames = frames;
  p.taken = taken;
  if (to_send) p.before = BeforeStart{*to_send, std::nullopt};
  return p;
}

TEST(EngineReading, TheBarByFramesOrBytesStopsShortOfFull) {
  struct Case {
    const char* name;
    Progressing progress;
    std::uint64_t bytes;
    std::uint32_t filled;
  };
  const std::vector<Case> cases = {
      {"no frames, nothing read before", job(1, 0, 0), 500, 0},
      {"by frames, rounded down", job(1, 3, 1), 0, 333'333},
      {"bytes further than frames", job(1, 4, 1, 1000), 500, 500'000},
      {"frames further than bytes", job(1, 4, 3, 1000), 10, 750'000},
      {"every byte sent", job(1, 4, 1, 1000), 1000, kBarMost},
      {"more bytes than the whole", job(1, 4, 1, 1000), 5000, kBarMost},
      {"to_send 0 ignores the bytes", job(1, 4, 1, 0), 5000, 250'000},
      {"huge counts do not overflow", job(1, ~0ull, ~0ull - 1, ~0ull), ~0ull - 1, kBarMost},
  };
  for (const auto& c : cases) EXPECT_EQ(bar_of(c.progress, c.bytes), c.filled) << c.name;
}

TEST(EngineReading, PhotoBytesCountEachPhotoOnceAndTheHeldBarNeverFalls) {
  Reading r;
  const auto p = job(7, 10, 0, 1000);
  r.start_progress(p);
  r.count_photo(7, "a", 100);
  r.count_photo(8, "a", 900);  // another job's photo
  auto flying_a = r.fly(7, "a", 300);
  flying_a->sent = 250;  // counted and in flight again: the larger, not the sum
  auto flying_b = r.fly(7, "b", 200);
  flying_b->sent = 999;  // past its length: its length
  EXPECT_EQ(r.photo_bytes_and_bar(p), (PhotoBar{450, 450'000}));
  EXPECT_EQ(r.held_bar(), (std::pair<JobKey, std::uint32_t>{7, 450'000}));

  // The bytes counted again from the start: the held value stays.
  r.land(flying_a);
  r.land(flying_b);
  r.count_photo(7, "a", 10);
  EXPECT_EQ(r.photo_bytes_and_bar(p), (PhotoBar{10, 450'000}));

  // A reading for a job the held bar does not name shows its own value and stores nothing.
  const auto other = job(9, 10, 1);
  EXPECT_EQ(r.photo_bytes_and_bar(other).filled, 100'000u);
  EXPECT_EQ(r.held_bar(), (std::pair<JobKey, std::uint32_t>{7, 450'000}));

  // A new job starts its held bar at 0.
  r.start_progress(job(9, 10, 1));
  EXPECT_EQ(r.photo_bytes_and_bar(other).filled, 100'000u);
}

// The photo bytes of a job stay its own as photos are counted, counted again and forgotten, and
// saturate rather than wrap.
TEST(EngineReading, PhotoBytesFollowEachCountAndForgetting) {
  Reading r;
  const auto seven = job(7, 10, 0, 0);
  const auto eight = job(8, 10, 0, 0);
  r.count_photo(7, "a", 100);
  r.count_photo(7, "b", 30);
  r.count_photo(8, "a", 900);
  r.count_photo(7, "a", 40);  // counted again: replaces, never adds
  EXPECT_EQ(r.photo_bytes_and_bar(seven).photo_bytes, 70u);
  auto flying = r.fly(7, "b", 500);
  flying->sent = 20;  // less than counted: the counted bytes
  EXPECT_EQ(r.photo_bytes_and_bar(seven).photo_bytes, 70u);
  flying->sent = 80;
  EXPECT_EQ(r.photo_bytes_and_bar(seven).photo_bytes, 120u);
  r.land(flying);
  r.forget_counted(7);
  EXPECT_EQ(r.photo_bytes_and_bar(seven).photo_bytes, 0u);
  EXPECT_EQ(r.photo_bytes_and_bar(eight).photo_bytes, 900u);
  r.count_photo(7, "c", 5);
  EXPECT_EQ(r.photo_bytes_and_bar(seven).photo_bytes, 5u);
  r.count_photo(8, "b", ~0ull);
  r.count_photo(8, "c", ~0ull);
  EXPECT_EQ(r.photo_bytes_and_bar(eight).photo_bytes, ~0ull);
  r.count_photo(8, "c", 0);
  EXPECT_EQ(r.photo_bytes_and_bar(eight).photo_bytes, ~0ull);  // 900 + ~0 saturates still
  r.count_photo(8, "b", 1);
  EXPECT_EQ(r.photo_bytes_and_bar(eight).photo_bytes, 901u);
}

TEST(EngineReading, TheHeldBarRisesUnderReadingsAtOnce) {
  Reading r;
  r.start_progress(job(1, 1'000, 0));
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&r, t] {
      for (std::uint64_t taken = 0; taken < 200; ++taken) r.photo_bytes_and_bar(job(1, 1'000, (taken * 7 + t) % 200));
    });
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(r.held_bar()->second, 199'000u);
}

TEST(EngineReading, TheLaterWaitDeadlineWinsAndWakesTheWatcher) {
  int woken = 0;
  Reading r([&] { ++woken; });
  EXPECT_EQ(r.wait_deadline(), std::nullopt);
  r.ask_to_wait(5'000);
  r.ask_to_wait(3'000);
  EXPECT_EQ(r.wait_deadline(), 5'000);
  r.ask_to_wait(8'000);
  EXPECT_EQ(r.wait_deadline(), 8'000);
  EXPECT_EQ(woken, 3);
}

TEST(EngineReading, TwelveRereadsAreHeldTheOldestDroppedFirst) {
  int woken = 0;
  Reading r([&] { ++woken; });
  for (std::int64_t album = 1; album <= 14; ++album) r.record_reread({1, album, 5, Rereading::Waited});
  const auto held = r.rereads();
  ASSERT_EQ(held.size(), kRereadsHeld);
  EXPECT_EQ(held.front().album, 3);
  EXPECT_EQ(held.back().album, 14);
  EXPECT_EQ(woken, 14);
  r.record_reread({1, 15, std::numeric_limits<std::uint64_t>::max(), Rereading::Faulted});
  EXPECT_EQ(r.rereads().back().at_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST(EngineReading, RenewalStoppingTimingQueueAndCounter) {
  Reading r;
  EXPECT_FALSE(r.renewing());
  auto marker = std::make_shared<std::atomic<std::uint32_t>>(0);
  r.set_renewal(marker);
  EXPECT_FALSE(r.renewing());
  *marker = 2;
  EXPECT_TRUE(r.renewing());

  r.begin_stopping(4, 2);
  r.begin_stopping(4, 3);
  r.end_stopping(4, 2);
  EXPECT_EQ(r.stopping(), (std::set<std::pair<JobKey, std::uint32_t>>{{4, 3}}));

  EXPECT_EQ(r.start_timing(), std::nullopt);
  r.set_start_timing({4, std::nullopt, 1, 2, 3, 6});
  EXPECT_EQ(r.start_timing()->total_ms, 6u);

  EXPECT_TRUE(r.main().queue.is<QueueState::Idle>());
  r.set_queue(QueueState::Paused{Pause::AskedToWait{3}});
  EXPECT_EQ(r.main().queue, QueueState(QueueState::Paused{Pause::AskedToWait{3}}));
  r.update_progress([](Progressing& p) { p.taken = 9; });
  EXPECT_EQ(r.main().progressing, std::nullopt) << "nothing changes while no job runs";
  r.start_progress(job(4, 10, 0));
  r.update_progress([](Progressing& p) { p.taken = 9; });
  EXPECT_EQ(r.main().progressing->taken, 9u);
  r.end_progress();
  EXPECT_EQ(r.main().progressing, std::nullopt);

  r.raise_progress(3);
  r.raise_progress(4);
  EXPECT_EQ(r.progress(), 7u);
}

TEST(EngineReading, ASignOutPausesTheQueueUnlessAJobIsRunning) {
  struct Case {
    const char* name;
    QueueState before;
    QueueState after;
    int woken;
  };
  const QueueState signed_out = QueueState::Paused{Pause::SignedOut{}};
  const Case cases[] = {
      {"idle", QueueState::Idle{}, signed_out, 1},
      {"running", QueueState::Running{4}, QueueState::Running{4}, 0},
      {"already paused for sign-in", signed_out, signed_out, 0},
      {"asked to wait", QueueState::Paused{Pause::AskedToWait{3}}, signed_out, 1},
      {"stopped", QueueState::Stopped{QueueStop::NotKept{"disk full"}}, signed_out, 1},
  };
  for (const auto& c : cases) {
    int woken = 0;
    Reading r([&] { ++woken; });
    r.set_queue(c.before);
    woken = 0;
    r.pause_unless_running(Pause::SignedOut{});
    EXPECT_EQ(r.main().queue, c.after) << c.name;
    EXPECT_EQ(woken, c.woken) << c.name;
  }
}

TEST(EngineReading, AJobThatStartsDuringASignOutIsNotShownPaused) {
  // A long progress makes each copy of the state slow, so the job's start lands while the
  // sign-out is still busy with what it read.
  Progressing long_run = job(1, 20'000, 0);
  for (int i = 0; i < 20'000; ++i) long_run.failed.push_back({"frame " + std::to_string(i) + " of a long run", {}});
  for (int round = 0; round < 3; ++round) {
    Reading r;
    r.start_progress(long_run);
    std::atomic<bool> go{false};
    std::thread runner([&] {
      while (!go.load()) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      r.set_queue(QueueState::Running{1});
    });
    go = true;
    r.pause_unless_running(Pause::SignedOut{});
    runner.join();
    EXPECT_EQ(r.main().queue, QueueState(QueueState::Running{1})) << "round " << round;
  }
}

TEST(EngineReading, TheEnginesReadingWakesItsWatcher) {
  pexa_platform::testing::TempDir dir;
  Uploads uploads(dir.path());
  EXPECT_FALSE(uploads.registry().changed().wait_for(std::chrono::milliseconds(0)));
  uploads.reading().ask_to_wait(1);
  EXPECT_TRUE(uploads.registry().changed().wait_for(std::chrono::milliseconds(0)));
  EXPECT_TRUE(uploads.registry().changed().take().empty()) << "a wake-up marks no folder";
}

}  // namespace
}  // namespace pexa_upload::engine
