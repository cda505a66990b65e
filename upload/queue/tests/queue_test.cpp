#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <thread>

#include <fstream>

#include "tests/standin/test_ca.hpp"
#include "upload/queue/queue.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;

QueueEntry entry(std::int64_t job, std::uint32_t press = 1) { return QueueEntry{job, 7, 1000, press}; }

struct Worker {
  pexa_standin::TempDir dir;
  asio::thread_pool blocking{1};
  std::vector<std::int64_t> ran;
  std::deque<RunEnd> ends;  // answered in order; then Ended
  std::vector<std::pair<std::int64_t, StopCause>> stops;
  std::vector<std::uint64_t> waits;
  int marks = 0, unmarks = 0;
  bool refuse_mark = false;
  std::function<void(const QueueEntry&)> during_run;
  std::vector<std::int64_t> after;
  QueueDeps deps;

  explicit Worker(std::vector<QueueEntry> queue) {
    EXPECT_TRUE(write_queue_file(dir.path(), queue).ok());
    deps.folder = dir.path();
    deps.blocking = blocking.get_executor();
    deps.begin_worker = [this] {
      if (refuse_mark) return false;
      ++marks;
      return true;
    };
    deps.end_worker = [this] { ++unmarks; };
    deps.run_job = [this](const QueueEntry& e) -> asio::awaitable<RunEnd> {
      EXPECT_EQ(marks - unmarks, 1) << "a run happens under the worker mark";
      ran.push_back(e.job);
      if (during_run) during_run(e);
      if (ends.empty()) co_return run_end::Ended{};
      RunEnd end = ends.front();
      ends.pop_front();
      co_return end;
    };
    deps.record_stop = [this](const QueueEntry& e, const Remedy&, const StopCause& cause) {
      stops.emplace_back(e.job, cause);
    };
    deps.after_run = [this](std::int64_t job) { after.push_back(job); };
    deps.wait_asked = [this](std::uint64_t seconds) -> asio::awaitable<bool> {
      waits.push_back(seconds);
      co_return false;
    };
  }
  QueueRan pass() {
    return virtual_time::run_task<QueueRan>([&] { return run_queue(deps); });
  }
  std::vector<std::int64_t> left() {
    std::vector<std::int64_t> jobs;
    const auto entries = read_queue_file(dir.path());
    for (const auto& e : entries.value()) jobs.push_back(e.job);
    return jobs;
  }
};

TEST(Queue, RunsTheJobsInOrderAndTakesFinishedOnesOff) {
  Worker w({entry(1), entry(2)});
  w.ends = {run_end::Finished{}, run_end::Discarded{}};
  EXPECT_EQ(w.pass(), QueueRan(queue_ran::Emptied{}));
  EXPECT_EQ(w.ran, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(w.after, w.ran) << "every run is followed by its forgetting";
  EXPECT_TRUE(w.left().empty());
  EXPECT_EQ(w.marks, 1);
  EXPECT_EQ(w.unmarks, 1);
}

TEST(Queue, AJobStopWritesStoppedAndLeavesTheQueue) {
  Worker w({entry(1), entry(2)});
  w.ends = {run_end::Stopped{Remedy{Remedy::Arm::FreeSpace, 10, 5, {}}, JobStop(JobStop::NoRoom{10, 5}), {}}};
  EXPECT_EQ(w.pass(), QueueRan(queue_ran::Emptied{}));
  ASSERT_EQ(w.stops.size(), 1u);
  EXPECT_EQ(w.stops[0].first, 1);
  EXPECT_EQ(w.stops[0].second.arm, StopCause::Arm::NoRoom);
  EXPECT_EQ(w.stops[0].second.needed, 10u);
  EXPECT_EQ(w.ran, (std::vector<std::int64_t>{1, 2}));
}

TEST(Queue, AnEndedOrSupersededUploadLeavesOnlyAtThePressThatRan) {
  Worker w({entry(1, 1), entry(2)});
  // The job is pressed again while its run ends as superseded: the new press stays queued.
  w.during_run = [&](const QueueEntry& e) {
    if (e.job == 1 && w.ran.size() == 1) {
      ASSERT_TRUE(write_queue_file(w.dir.path(), {entry(1, 2), entry(2)}).ok());
    }
  };
  w.ends = {run_end::PressSuperseded{}, run_end::UploadEnded{}};
  EXPECT_EQ(w.pass(), QueueRan(queue_ran::Emptied{}));
  EXPECT_EQ(w.ran, (std::vector<std::int64_t>{1, 1, 2}));
}

TEST(Queue, QueueStopsAndPausesEndThePassAndKeepTheQueue) {
  const std::vector<std::pair<Halt, QueueRan>> cases = {
      {Halt(QueueStop(QueueStop::Unreachable{})), queue_ran::Stopped{QueueStop(QueueStop::Unreachable{})}},
      {Halt(QueueStop(QueueStop::LoginRefused{})), queue_ran::Stopped{QueueStop(QueueStop::LoginRefused{})}},
      {Halt(Pause(Pause::SignedOut{})), queue_ran::Paused{Pause(Pause::SignedOut{})}},
      {Halt(Pause(Pause::NotListed{})), queue_ran::Paused{Pause(Pause::NotListed{})}},
      {Halt(Halt::StopAsked{}), queue_ran::StopAsked{}},
  };
  for (const auto& [halt, ran] : cases) {
    Worker w({entry(1), entry(2)});
    w.ends = {run_end::Halted{halt, {}}};
    EXPECT_EQ(w.pass(), ran);
    EXPECT_EQ(w.left(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(w.stops.empty());
    EXPECT_EQ(w.unmarks, 1);
  }
}

TEST(Queue, AskedToWaitSleepsThenRunsTheSameJobAgain) {
  Worker w({entry(1)});
  w.ends = {run_end::Halted{Halt(Pause(Pause::AskedToWait{42})), {}}};
  EXPECT_EQ(w.pass(), QueueRan(queue_ran::Emptied{}));
  EXPECT_EQ(w.waits, (std::vector<std::uint64_t>{42}));
  EXPECT_EQ(w.ran, (std::vector<std::int64_t>{1, 1}));
}

TEST(Queue, AnInstallMarkedRefusesTheWorker) {
  Worker w({entry(1)});
  w.refuse_mark = true;
  EXPECT_EQ(w.pass(), QueueRan(queue_ran::Paused{Pause(Pause::Installing{})}));
  EXPECT_TRUE(w.ran.empty());
  EXPECT_EQ(w.unmarks, 0);
}

TEST(Queue, AQueueFileOfAnotherFormatStopsTheQueue) {
  Worker w({});
  {
    std::ofstream out(w.dir.path() / kQueueName, std::ios::trunc);
    out << "{\"version\": 9}";
  }
  auto ran = w.pass();
  ASSERT_TRUE(std::holds_alternative<queue_ran::Stopped>(ran));
  EXPECT_TRUE(std::holds_alternative<QueueStop::NotKept>(std::get<queue_ran::Stopped>(ran).stop.arm));
  EXPECT_EQ(w.unmarks, 1);
}

TEST(Runs, UnreachableBacksOffDoublingToFifteenMinutesAndAPressEndsIt) {
  Runs runs;
  const QueueRan unreachable = queue_ran::Stopped{QueueStop(QueueStop::Unreachable{})};
  std::int64_t now = 0;
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 7; ++i) {
    runs.note(unreachable, now);
    const std::int64_t until = runs.backing_off_until().value();
    EXPECT_FALSE(runs.may_run(until - 1));
    EXPECT_TRUE(runs.may_run(until));
    waits.push_back((until - now) / 1000);
    now = until;
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{30, 60, 120, 240, 480, 900, 900}));
  runs.note(unreachable, now);
  EXPECT_FALSE(runs.may_run(now));
  runs.pressed();
  EXPECT_TRUE(runs.may_run(now));
  runs.note(unreachable, now);
  EXPECT_EQ(*runs.backing_off_until() - now, 30'000) << "the back-off starts over";
  runs.note(queue_ran::Emptied{}, now);
  EXPECT_TRUE(runs.may_run(now));
}

TEST(Runs, RestartsAreCountedAndPhotosUploadedStartTheBackOffOver) {
  Runs runs;
  const QueueRan unreachable = queue_ran::Stopped{QueueStop(QueueStop::Unreachable{})};
  const QueueRan refused = queue_ran::Stopped{QueueStop(QueueStop::LoginRefused{})};
  struct Step {
    const char* what;
    std::function<void(std::int64_t now)> act;
    std::optional<std::int64_t> wait_s;  // the back-off after the step, from its instant
    std::uint64_t restarts;
    bool may_run_now;
  };
  const std::vector<Step> steps = {
      {"unreachable", [&](std::int64_t now) { runs.note(unreachable, now); }, 30, 0, false},
      {"again unreachable", [&](std::int64_t now) { runs.note(unreachable, now); }, 60, 0, false},
      {"unreachable after 5 photos", [&](std::int64_t now) { runs.note(unreachable, now, 5); }, 30, 1, false},
      {"again unreachable", [&](std::int64_t now) { runs.note(unreachable, now); }, 60, 1, false},
      {"a sign-in", [&](std::int64_t) { runs.signed_in(); }, std::nullopt, 2, true},
      {"unreachable after the sign-in", [&](std::int64_t now) { runs.note(unreachable, now); }, 30, 2, false},
      {"an answer of the platform", [&](std::int64_t) { runs.retry_now(); }, std::nullopt, 2, true},
      {"unreachable after the answer", [&](std::int64_t now) { runs.note(unreachable, now); }, 60, 2, false},
      {"a press", [&](std::int64_t) { runs.pressed(); }, std::nullopt, 3, true},
      {"emptied with 3 photos", [&](std::int64_t now) { runs.note(queue_ran::Emptied{}, now, 3); }, std::nullopt, 4, true},
      {"emptied", [&](std::int64_t now) { runs.note(queue_ran::Emptied{}, now); }, std::nullopt, 4, true},
      {"login refused", [&](std::int64_t now) { runs.note(refused, now); }, std::nullopt, 4, false},
      {"a press while held", [&](std::int64_t) { runs.pressed(); }, std::nullopt, 5, false},
      {"a press taken up while held", [&](std::int64_t) { runs.take_up(false); }, std::nullopt, 5, false},
      {"a sign-in taken up", [&](std::int64_t) { runs.take_up(true); }, std::nullopt, 5, true},
      {"unreachable", [&](std::int64_t now) { runs.note(unreachable, now); }, 30, 5, false},
      {"again unreachable", [&](std::int64_t now) { runs.note(unreachable, now); }, 60, 5, false},
      {"a sign-out", [&](std::int64_t) { runs.reset(); }, std::nullopt, 5, true},
      {"unreachable after the sign-out", [&](std::int64_t now) { runs.note(unreachable, now); }, 30, 5, false},
      {"login refused", [&](std::int64_t now) { runs.note(refused, now); }, std::nullopt, 5, false},
      {"a sign-out while held", [&](std::int64_t) { runs.reset(); }, std::nullopt, 5, true},
  };
  std::int64_t now = 1'000;
  for (const auto& step : steps) {
    step.act(now);
    const auto until = runs.backing_off_until();
    EXPECT_EQ(until ? std::optional<std::int64_t>((*until - now) / 1000) : std::nullopt, step.wait_s) << step.what;
    EXPECT_EQ(runs.restarts(), step.restarts) << step.what;
    EXPECT_EQ(runs.may_run(now), step.may_run_now) << step.what;
    now += 1'000;
  }
}

TEST(Runs, ARefusedLoginHoldsUntilSignIn) {
  Runs runs;
  runs.note(queue_ran::Stopped{QueueStop(QueueStop::LoginRefused{})}, 0);
  EXPECT_FALSE(runs.may_run(1'000'000'000));
  runs.pressed();
  EXPECT_FALSE(runs.may_run(1'000'000'000)) << "a press does not end it";
  runs.signed_in();
  EXPECT_TRUE(runs.may_run(0));
}

TEST(Discards, PressesAndStops) {
  Discards d;
  d.discard(1, 2);
  EXPECT_TRUE(d.discarded(1, 2));
  EXPECT_FALSE(d.discarded(1, 3)) << "a later press is not discarded";
  EXPECT_TRUE(d.begin_stopping(1));
  EXPECT_FALSE(d.begin_stopping(1)) << "a second Stop finds it stopping";
  EXPECT_TRUE(d.stopping(1));
  d.end_stopping(1);
  EXPECT_FALSE(d.stopping(1));
}

TEST(Runs, ClockJumps) {
  EXPECT_FALSE(clock_jumped(1'000, 50, 31'000, 30'050));
  EXPECT_FALSE(clock_jumped(1'000, 50, 36'000, 30'050));
  EXPECT_TRUE(clock_jumped(1'000, 50, 36'001, 30'050)) << "a suspend: the wall clock ran on";
  EXPECT_TRUE(clock_jumped(100'000, 50, 10'000, 30'050)) << "the clock was set back";
}

TEST(UploadQueue, AKickDuringAPassStartsAnotherAfterItAndNeverTwoAtOnce) {
  Worker w({entry(1)});
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int passes = 0;
  int running = 0, most = 0;
  w.deps.run_job = [&](const QueueEntry&) -> asio::awaitable<RunEnd> {
    {
      std::unique_lock hold(m);
      most = std::max(most, ++running);
      cv.wait(hold, [&] { return release; });
      --running;
    }
    co_return run_end::Halted{Halt(Pause(Pause::SignedOut{})), {}};
  };
  UploadQueue queue(io.get_executor(), w.deps, [] { return std::int64_t{0}; });
  queue.on_pass([&](const QueueRan&) {
    std::lock_guard hold(m);
    ++passes;
    cv.notify_all();
  });
  queue.kick();
  queue.kick();
  queue.kick();
  EXPECT_TRUE(queue.running());
  {
    std::unique_lock hold(m);
    release = true;
    cv.notify_all();
    cv.wait(hold, [&] { return passes == 2; });
  }
  while (queue.running()) std::this_thread::yield();
  guard.reset();
  runner.join();
  EXPECT_EQ(passes, 2) << "three kicks: the pass, and one after it";
  EXPECT_EQ(most, 1);
  EXPECT_EQ(w.marks, 2);
  EXPECT_EQ(w.unmarks, 2);
}

// Spawned work begins where it is spawned; its step after its first wait is what other threads
// of the executor could take.
asio::awaitable<void> step_after_a_wait(std::mutex* m, std::condition_variable* cv, bool* stepped) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  std::lock_guard hold(*m);
  *stepped = true;
  cv->notify_all();
}

// A run's fan-outs are polled inside its one task: on an executor of several threads, work the
// run spawns does not start while the run itself is between two waits, and starts once it waits.
TEST(UploadQueue, ARunAndWhatItSpawnsTakeTurnsOnThePoolsThreads) {
  Worker w({entry(1)});
  asio::thread_pool pool(4);
  std::mutex m;
  std::condition_variable cv;
  bool spawned_started = false, seen_after_wait = false, overlapped = false;
  int passes = 0;
  w.deps.run_job = [&](const QueueEntry&) -> asio::awaitable<RunEnd> {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, step_after_a_wait(&m, &cv, &spawned_started), asio::detached);
    {
      // Three idle threads could take the spawned work's next step at once; while the run holds
      // its turn, none may.
      std::unique_lock hold(m);
      overlapped = cv.wait_for(hold, std::chrono::milliseconds(300), [&] { return spawned_started; });
    }
    while (true) {
      {
        std::lock_guard hold(m);
        if (spawned_started) break;
      }
      co_await asio::post(executor, asio::use_awaitable);
    }
    seen_after_wait = true;
    co_return run_end::Ended{};
  };
  UploadQueue queue(pool.get_executor(), w.deps, [] { return std::int64_t{0}; });
  queue.on_pass([&](const QueueRan&) {
    std::lock_guard hold(m);
    ++passes;
    cv.notify_all();
  });
  queue.kick();
  {
    std::unique_lock hold(m);
    cv.wait(hold, [&] { return passes == 1; });
  }
  while (queue.running()) std::this_thread::yield();
  pool.join();
  EXPECT_FALSE(overlapped) << "the spawned work started while the run was between two waits";
  EXPECT_TRUE(seen_after_wait) << "the spawned work went on once the run waited";
}

TEST(UploadQueue, NoPassWhileBackingOffUntilAPress) {
  Worker w({entry(1)});
  asio::io_context io;
  std::int64_t now = 0;
  UploadQueue queue(io.get_executor(), w.deps, [&] { return now; });
  queue.runs().note(queue_ran::Stopped{QueueStop(QueueStop::Unreachable{})}, now);
  queue.kick();
  EXPECT_FALSE(queue.running());
  queue.pressed();
  EXPECT_TRUE(queue.running());
  io.run();
  EXPECT_EQ(w.ran, (std::vector<std::int64_t>{1}));
  EXPECT_FALSE(queue.running());
}

TEST(UploadQueue, WhatAKickDuringAPassLeavesForAfterIt) {
  const RunEnd unreachable = run_end::Halted{Halt(QueueStop(QueueStop::Unreachable{})), {}};
  const RunEnd refused = run_end::Halted{Halt(QueueStop(QueueStop::LoginRefused{})), {}};
  const RunEnd not_listed = run_end::Halted{Halt(Pause(Pause::NotListed{})), {}};
  enum class During { Nothing, Kick, Press, SignIn, PressThenKick };
  struct Case {
    const char* what;
    During during;
    RunEnd first;
    std::size_t runs;
    std::uint64_t restarts;
  };
  const std::vector<Case> cases = {
      {"a kick, then unreachable: the back-off holds", During::Kick, unreachable, 1, 0},
      {"a press, then unreachable: once more", During::Press, unreachable, 2, 1},
      {"a press and a kick, then unreachable: the press stands", During::PressThenKick, unreachable, 2, 1},
      {"a press, then the login refused: held", During::Press, refused, 1, 1},
      {"a sign-in, then the login refused: once more", During::SignIn, refused, 2, 1},
      {"a kick, then a pause: once more", During::Kick, not_listed, 2, 0},
      {"nothing, then unreachable after 4 photos", During::Nothing,
       run_end::Halted{Halt(QueueStop(QueueStop::Unreachable{})), Tally{4, 0, 0}}, 1, 1},
  };
  for (const auto& c : cases) {
    Worker w({entry(1)});
    w.ends = {c.first};
    asio::io_context io;
    UploadQueue queue(io.get_executor(), w.deps, [] { return std::int64_t{0}; });
    w.during_run = [&](const QueueEntry&) {
      if (w.ran.size() != 1) return;
      if (c.during == During::Kick) queue.kick();
      if (c.during == During::Press || c.during == During::PressThenKick) queue.pressed();
      if (c.during == During::PressThenKick) queue.kick();
      if (c.during == During::SignIn) queue.signed_in();
    };
    queue.kick();
    io.run();
    EXPECT_EQ(w.ran.size(), c.runs) << c.what;
    EXPECT_EQ(queue.runs().restarts(), c.restarts) << c.what;
    EXPECT_FALSE(queue.running()) << c.what;
  }
}

}  // namespace

namespace {

TEST(UploadQueue, ARefusedLoginWaitsForTheSignInAndAJobOffTheListForAnyKick) {
  Worker w({entry(1)});
  asio::io_context io;
  UploadQueue queue(io.get_executor(), w.deps, [] { return std::int64_t{0}; });
  std::vector<std::optional<std::int64_t>> running;
  w.during_run = [&](const QueueEntry&) { running.push_back(queue.running_job()); };
  auto pass = [&](auto start) {
    start();
    io.restart();
    io.run();
  };

  w.ends = {run_end::Halted{Halt(QueueStop(QueueStop::LoginRefused{})), {}}};
  pass([&] { queue.kick(); });
  EXPECT_EQ(w.ran.size(), 1u);
  pass([&] { queue.kick(); });
  pass([&] { queue.pressed(); });
  EXPECT_EQ(w.ran.size(), 1u) << "neither a kick nor a press runs a refused login's queue";
  pass([&] { queue.signed_in(); });
  EXPECT_EQ(w.ran.size(), 2u);
  EXPECT_EQ(w.left(), std::vector<std::int64_t>{}) << "the second run finished the job";

  ASSERT_TRUE(write_queue_file(w.dir.path(), {entry(2)}).ok());
  w.ends = {run_end::Halted{Halt(Pause(Pause::NotListed{})), {}}};
  pass([&] { queue.kick(); });
  EXPECT_EQ(w.left(), (std::vector<std::int64_t>{2})) << "a job off the list stays queued";
  pass([&] { queue.kick(); });
  EXPECT_EQ(w.ran, (std::vector<std::int64_t>{1, 1, 2, 2})) << "the job list's kick runs it again";
  EXPECT_EQ(running, (std::vector<std::optional<std::int64_t>>{1, 1, 2, 2})) << "each run is the running job";
  EXPECT_EQ(queue.running_job(), std::nullopt);
}

}  // namespace
