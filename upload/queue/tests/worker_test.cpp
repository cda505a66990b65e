#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <memory>
#include <vector>

#include "upload/queue/worker.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/ledger/upload_file.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_upload::board {
namespace {

namespace fs = std::filesystem;
namespace engine = pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_platform::testing::TempDir;

// A worker over a temporary login folder, its passes run on the test's own context; the
// keep-awake thread's requests are read instead of a bus.
struct Rig {
  TempDir scans;
  fs::path login = scans / "login";
  asio::io_context io;
  asio::thread_pool blocking{1};
  std::shared_ptr<pexa_upload::awake::Requests> wishes = std::make_shared<pexa_upload::awake::Requests>();
  std::shared_ptr<pexa_upload::hold::Activity> activity;
  std::shared_ptr<engine::Uploads> uploads = std::make_shared<engine::Uploads>(scans.path());
  std::int64_t now = 0;
  std::unique_ptr<UploadWorker> worker;
  std::vector<engine::QueueRan> passes;
  std::vector<bool> held_during;  // the keep-awake wish seen by each run

  explicit Rig(bool keep_awake = true) {
    activity = std::make_shared<pexa_upload::hold::Activity>(pexa_upload::awake::Holder(wishes), keep_awake);
    worker = std::make_unique<UploadWorker>(io.get_executor(), blocking.get_executor(), activity, uploads,
                                            [this] { return now; });
    fs::create_directories(login);
  }
  std::shared_ptr<UploadQueue> queue() {
    auto q = worker->queue(login);
    q->on_pass([this](const engine::QueueRan& ran) { passes.push_back(ran); });
    return q;
  }
  void answer(std::vector<RunEnd> ends) {
    worker->set_runner([this, ends = std::make_shared<std::vector<RunEnd>>(std::move(ends))](
                           const fs::path& folder, const QueueEntry&) -> asio::awaitable<RunEnd> {
      EXPECT_EQ(folder, login);
      held_during.push_back(wishes->latest().value_or(false));
      RunEnd end = ends->empty() ? RunEnd(engine::run_end::Finished{}) : ends->front();
      if (!ends->empty()) ends->erase(ends->begin());
      co_return end;
    });
  }
  void queued(std::vector<std::int64_t> jobs) {
    std::vector<QueueEntry> entries;
    for (auto job : jobs) entries.push_back(QueueEntry{job, 7, 1000, 1});
    ASSERT_TRUE(engine::write_queue_file(login, entries).ok());
  }
  void settle() {
    io.restart();
    io.run();
  }
};

TEST(UploadWorker, KeepsTheSystemAwakeExactlyWhileAPassRunsAndWritesAStopIntoTheLedger) {
  Rig rig;
  rig.queued({1, 2});
  const fs::path job = rig.login / "1";
  fs::create_directories(job);
  ul::Event begun;
  begun.kind = ul::Kind::Begun;
  begun.frames = 1;
  ASSERT_TRUE(ul::append_events(job, {begun}, 1'000).ok());
  rig.answer({engine::run_end::Stopped{engine::Remedy{engine::Remedy::Arm::FreeSpace, 10, 5, {}},
                                       engine::JobStop(engine::JobStop::NoRoom{10, 5}), {}}});
  const auto generation = rig.uploads->generation();
  EXPECT_FALSE(rig.wishes->latest().value_or(false));

  rig.queue()->pressed();
  rig.settle();

  EXPECT_EQ(rig.held_during, (std::vector<bool>{true, true})) << "each run is under the worker mark";
  EXPECT_EQ(rig.wishes->latest(), std::optional<bool>(false)) << "released when the pass ends";
  EXPECT_FALSE(rig.activity->uploading());
  ASSERT_EQ(rig.passes.size(), 1u);
  EXPECT_EQ(rig.passes[0], engine::QueueRan(engine::queue_ran::Emptied{}));
  EXPECT_EQ(rig.uploads->generation(), generation + 2) << "one generation per run";
  const std::string lines = pexa_store::testing::slurp(job / "upload.jsonl");
  EXPECT_NE(lines.find("\"kind\":\"stopped\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("no-room"), std::string::npos) << lines;
}

TEST(UploadWorker, NeverHoldsTheSystemWhenTheChoiceLetsItSleep) {
  Rig rig(false);
  rig.queued({1});
  rig.answer({});
  rig.queue()->kick();
  rig.settle();
  EXPECT_EQ(rig.held_during, (std::vector<bool>{false}));
  EXPECT_FALSE(rig.wishes->latest().value_or(false));
}

TEST(UploadWorker, AnInstallMarkedRefusesThePass) {
  Rig rig;
  rig.queued({1});
  rig.answer({});
  ASSERT_EQ(rig.activity->begin_install(), pexa_upload::hold::Begin::Taken);
  rig.queue()->kick();
  rig.settle();
  EXPECT_TRUE(rig.held_during.empty());
  ASSERT_EQ(rig.passes.size(), 1u);
  EXPECT_EQ(rig.passes[0], engine::QueueRan(engine::queue_ran::Paused{engine::Pause(engine::Pause::Installing{})}));
}

asio::awaitable<bool> answer_with(bool answered, int& asked) {
  ++asked;
  co_return answered;
}

TEST(UploadWorker, TheResumeWatchKicksOnAClockJumpAndEndsABackOffWhenThePlatformAnswers) {
  Rig rig;
  rig.queued({1});
  rig.answer({engine::run_end::Halted{engine::Halt(engine::QueueStop(engine::QueueStop::Unreachable{})), {}}});
  auto queue = rig.queue();
  int asked = 0;
  bool answers = false;
  const std::function<asio::awaitable<bool>()> probe = [&] { return answer_with(answers, asked); };
  auto look = [&](std::optional<ClockLook> before, std::optional<ClockLook> now) {
    asio::co_spawn(rig.io, resume_look(*queue, before, now, probe), asio::detached);
    rig.settle();
  };

  // Clocks that kept together: nothing; 5 s apart is not yet a jump.
  look(ClockLook{0, 0}, ClockLook{30'000, 30'000});
  look(ClockLook{0, 0}, ClockLook{35'000, 30'000});
  EXPECT_TRUE(rig.held_during.empty());
  EXPECT_EQ(asked, 0) << "the platform is only asked during a back-off";

  // A suspend: the wall clock moved on, the boot clock with it, but more than 5 s apart.
  look(ClockLook{0, 0}, ClockLook{35'001, 30'000});
  EXPECT_EQ(rig.held_during.size(), 1u);
  ASSERT_TRUE(queue->runs().backing_off_until()) << "the run found the platform unreachable";

  // During the back-off: no answer keeps waiting; an answer ends the wait and the queue runs.
  look(std::nullopt, std::nullopt);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(rig.held_during.size(), 1u);
  answers = true;
  look(std::nullopt, std::nullopt);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(rig.held_during.size(), 2u);
  EXPECT_FALSE(queue->runs().backing_off_until()) << "the second run finished the job";
}

// A platform that is gone answers nothing, not even the look during the back-off: the queue
// stops as unreachable, the board is told, and the queue tries again once the wait is over.
TEST(UploadWorker, AnUnreachablePassIsToldToTheBoardAndTriedAgainWhenItsWaitIsOver) {
  Rig rig;
  rig.queued({1});
  const engine::RunEnd unreachable = engine::run_end::Halted{engine::Halt(engine::QueueStop(engine::QueueStop::Unreachable{})), {}};
  rig.answer({unreachable, unreachable});
  auto queue = rig.worker->queue(rig.login);  // as the application wires it, the board told of each pass
  queue->kick();
  rig.settle();
  EXPECT_EQ(rig.uploads->reading().main().queue,
            engine::QueueState(engine::QueueState::Stopped{engine::QueueStop(engine::QueueStop::Unreachable{})}));
  EXPECT_TRUE(rig.uploads->registry().changed().wait_for(std::chrono::milliseconds(0))) << "the board was not told";
  ASSERT_EQ(queue->runs().backing_off_until(), std::optional<std::int64_t>(30'000));

  int asked = 0;
  const std::function<asio::awaitable<bool>()> nothing = [&] { return answer_with(false, asked); };
  auto look = [&] {
    asio::co_spawn(rig.io, resume_look(*queue, std::nullopt, std::nullopt, nothing), asio::detached);
    rig.settle();
  };
  rig.now = 29'999;
  look();
  EXPECT_EQ(rig.held_during.size(), 1u) << "the wait is not over";
  rig.now = 30'000;
  look();
  EXPECT_EQ(rig.held_during.size(), 2u) << "no next try";
  EXPECT_EQ(queue->runs().backing_off_until(), std::optional<std::int64_t>(90'000)) << "the next wait doubles";
}

TEST(UploadWorker, TheRestartsOfEveryLoginsQueueOnlyRise) {
  Rig rig;
  EXPECT_EQ(rig.worker->restarts(), 0u);
  rig.queued({1});
  rig.answer({engine::run_end::Halted{engine::Halt(engine::QueueStop(engine::QueueStop::Unreachable{})), {}}});
  rig.queue()->kick();
  rig.settle();
  EXPECT_EQ(rig.worker->restarts(), 0u) << "a pass that uploaded nothing is no restart";
  ASSERT_TRUE(rig.queue()->runs().backing_off_until());
  rig.worker->reset_runs();
  EXPECT_FALSE(rig.queue()->runs().backing_off_until()) << "a sign-out ends the back-off";
  EXPECT_EQ(rig.worker->restarts(), 0u) << "and is no restart";
  rig.answer({engine::run_end::Halted{engine::Halt(engine::QueueStop(engine::QueueStop::Unreachable{})), {}}});
  rig.queue()->kick();
  rig.settle();
  rig.queue()->pressed();
  rig.settle();
  EXPECT_EQ(rig.worker->restarts(), 1u);
  fs::create_directories(rig.scans / "other");
  rig.worker->queue(rig.scans / "other")->signed_in();
  rig.settle();
  EXPECT_EQ(rig.worker->restarts(), 2u) << "another login's sign-in counts too";
}

TEST(UploadWorker, AnAnswerAfterAnUnreachablePassKeepsTheDoublingOfTheNextWait) {
  engine::Runs runs;
  runs.note(engine::queue_ran::Stopped{engine::QueueStop(engine::QueueStop::Unreachable{})}, 0);
  EXPECT_EQ(runs.backing_off_until(), std::optional<std::int64_t>(30'000));
  runs.retry_now();
  EXPECT_TRUE(runs.may_run(1));
  runs.note(engine::queue_ran::Stopped{engine::QueueStop(engine::QueueStop::Unreachable{})}, 1);
  EXPECT_EQ(runs.backing_off_until(), std::optional<std::int64_t>(60'001));
}

}  // namespace
}  // namespace pexa_upload::board
