#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/row_commands.hpp"
#include "desktop/upload/worker.hpp"
#include "store/ledger/upload_file.hpp"
#include "store/tests/test_files.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/queue_file.hpp"

namespace pexa_desktop::upload {
namespace {

namespace fs = std::filesystem;
namespace engine = pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_store::testing::slurp;

constexpr std::string_view kPhoto = "0f8fad5b-d9cb-469f-a165-70867728950e";

struct RowCommands : testing::AppFixture {
  fs::path login() { return data / "Scans" / account(); }
  // A job whose upload was pressed once and is in progress, queued, with its confirmed plan.
  void in_progress(std::int64_t job) {
    ul::Event begun;
    begun.kind = ul::Kind::Begun;
    begun.frames = 1;
    write_ledger(job, {begun});
    std::ofstream(scan_dir(job) / engine::kConfirmedName) << "{}";
    auto queue = engine::read_queue_file(login()).value();
    queue.push_back(engine::QueueEntry{job, 7, 1000, 1});
    ASSERT_TRUE(engine::write_queue_file(login(), queue).ok());
  }
  void ended(std::int64_t job) {
    ul::Event begun;
    begun.kind = ul::Kind::Begun;
    begun.frames = 0;
    ul::Event end;
    end.kind = ul::Kind::Ended;
    write_ledger(job, {begun, end});
  }
  void write_ledger(std::int64_t job, const std::vector<ul::Event>& events) {
    fs::create_directories(scan_dir(job));
    ASSERT_TRUE(ul::append_events(scan_dir(job), events, 1'000).ok());
  }
  std::string stop(std::int64_t job, std::uint32_t press) {
    return raw("stop_upload", R"({"job":)" + std::to_string(job) + R"(,"press":)" + std::to_string(press) + "}");
  }
  std::vector<std::int64_t> queued() {
    std::vector<std::int64_t> jobs;
    const auto entries = engine::read_queue_file(login()).value();
    for (const auto& e : entries) jobs.push_back(e.job);
    return jobs;
  }
};

TEST_F(RowCommands, NobodySignedIn) {
  EXPECT_EQ(raw("stop_upload", R"({"job":11,"press":1})"), R"({"outcome":"no-login"})");
  EXPECT_EQ(raw("mark_fix_done", R"({"job":11,"frame":"a.jpg","photo":")" + std::string(kPhoto) + R"("})"),
            R"({"outcome":"no-login"})");
  EXPECT_EQ(raw("clear_uploads"), "0");
}

TEST_F(RowCommands, StopEndsTheUploadOfTheRowsPressOnly) {
  sign_in();
  in_progress(11);
  in_progress(12);
  EXPECT_EQ(stop(11, 0), R"({"outcome":"pressed-again"})") << "a later press stands";
  EXPECT_EQ(queued(), (std::vector<std::int64_t>{11, 12}));

  EXPECT_EQ(stop(11, 1), R"({"outcome":"stopped"})");
  EXPECT_NE(slurp(scan_dir(11) / "upload.jsonl").find(R"("kind":"ended","how":"discarded")"), std::string::npos)
      << slurp(scan_dir(11) / "upload.jsonl");
  EXPECT_EQ(queued(), (std::vector<std::int64_t>{12}));
  EXPECT_FALSE(fs::exists(scan_dir(11) / engine::kConfirmedName));
  EXPECT_TRUE(fs::exists(scan_dir(12) / engine::kConfirmedName));

  EXPECT_EQ(stop(11, 1), R"({"outcome":"already-ended"})");
}

// A stop over an upload record that will not read is not kept, and leaves the reader's words for
// Diagnostics.
TEST_F(RowCommands, AStopThatCannotBeKeptLeavesItsWordsAsTheLastFault) {
  sign_in();
  in_progress(13);
  std::ofstream(scan_dir(13) / "upload.jsonl", std::ios::app) << "not a ledger line\n";
  EXPECT_EQ(stop(13, 1), R"({"outcome":"not-kept"})");
  const auto fault = folders::scans_state(app)->fault();
  ASSERT_TRUE(fault);
  EXPECT_FALSE(fault->empty());
}

asio::awaitable<void> nap() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
  co_await timer.async_wait(asio::use_awaitable);
}

TEST_F(RowCommands, AStopOfTheRunningJobWaitsForItsRunAndASecondStopAnswersStopping) {
  sign_in();
  in_progress(11);
  auto worker = upload_worker(app);
  auto queue = worker->queue(login());
  std::atomic<int> runs = 0;
  std::atomic<bool> ended_by_discard = false;
  std::atomic<bool> in_flight_landed = false;  // the run holds on until the test lets it end
  worker->set_runner([&](const fs::path&, const QueueEntry& entry) -> asio::awaitable<RunEnd> {
    ++runs;
    while (!press_state(app)->stopped().discarded(entry.job, entry.press.value_or(0)) || !in_flight_landed) co_await nap();
    ended_by_discard = true;
    // What the run failed is kept for the discard's "ended" line, as the application's runs keep it.
    press_state(app)->keep_failures(
        entry.job, {ul::FailedFrame{"a.jpg", ul::FailedWhy{ul::FailedWhy::Arm::DidNotSettle, 0, {}}, {1}, false}});
    co_return engine::run_end::Discarded{};
  });
  kick_uploads(app);
  for (int i = 0; i < 500 && queue->running_job() != 11; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(queue->running_job(), std::optional<std::int64_t>(11));

  // The first Stop marks the press discarded and waits for the run; a second one meanwhile is
  // told a Stop is under way.
  auto first = start("stop_upload", R"({"job":11,"press":1})");
  for (int i = 0; i < 500 && !press_state(app)->stopped().discarded(11, 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(press_state(app)->stopped().discarded(11, 1));
  EXPECT_EQ(stop(11, 1), R"({"outcome":"stopping"})");
  EXPECT_FALSE(first.wait(std::chrono::milliseconds(100))) << "the first Stop waits for the run";
  EXPECT_EQ(slurp(scan_dir(11) / "upload.jsonl").find("discarded"), std::string::npos)
      << "nothing is ended while the run goes on";
  in_flight_landed = true;
  auto a = first.wait(std::chrono::seconds(30));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json, R"({"outcome":"stopped"})");
  EXPECT_TRUE(ended_by_discard) << "the run ended before the discard was written";
  const std::string ledger = slurp(scan_dir(11) / "upload.jsonl");
  EXPECT_NE(ledger.find(R"("how":"discarded","failed":["a.jpg"],"failures":[{"frame":"a.jpg")"), std::string::npos)
      << ledger;
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(press_state(app)->stopped().stopping(11));
}

TEST_F(RowCommands, MarkingFixesDoneWritesOneLinePerPhotoInOneWrite) {
  sign_in();
  in_progress(11);
  EXPECT_EQ(raw("mark_fix_done", R"({"job":11,"frame":"a.jpg","photo":"not a photo"})"),
            R"({"outcome":"not-a-photo"})");
  const std::string before = slurp(scan_dir(11) / "upload.jsonl");
  EXPECT_EQ(raw("mark_fixes_done", R"({"job":11,"fixes":[{"frame":"a.jpg","photo":")" + std::string(kPhoto) +
                                       R"("},{"frame":"b.jpg","photo":"x"}]})"),
            R"({"outcome":"not-a-photo"})");
  EXPECT_EQ(slurp(scan_dir(11) / "upload.jsonl"), before) << "a bad id writes nothing";

  EXPECT_EQ(raw("mark_fix_done", R"({"job":11,"frame":"a.jpg","photo":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"),
            R"({"outcome":"marked"})");
  EXPECT_EQ(raw("mark_fixes_done", R"({"job":11,"fixes":[{"frame":"b.jpg","photo":")" + std::string(kPhoto) +
                                       R"("},{"frame":"c.jpg","photo":")" + std::string(kPhoto) + R"("}]})"),
            R"({"outcome":"marked"})");
  const std::string lines = slurp(scan_dir(11) / "upload.jsonl");
  std::size_t marks = 0;
  for (std::size_t at = 0; (at = lines.find(R"("kind":"fix-done")", at)) != std::string::npos; ++at) ++marks;
  EXPECT_EQ(marks, 3u);
  EXPECT_NE(lines.find(std::string(R"("frame":"a.jpg","photo":")") + std::string(kPhoto)), std::string::npos)
      << "the photo id is kept in lower case: " << lines;
  EXPECT_EQ(raw("mark_fixes_done", R"({"job":11,"fixes":[]})"), R"({"outcome":"marked"})");
  EXPECT_EQ(slurp(scan_dir(11) / "upload.jsonl"), lines) << "nothing to mark writes nothing";
}

TEST_F(RowCommands, ClearTakesTheEndedRowsOnceAndPassesOverOneInProgress) {
  sign_in();
  ended(12);
  ended(13);
  in_progress(11);
  fs::create_directories(login() / "not-a-job");
  EXPECT_EQ(raw("clear_uploads"), "2");
  EXPECT_EQ(raw("clear_uploads"), "0");
  EXPECT_EQ(slurp(scan_dir(11) / "upload.jsonl").find("cleared"), std::string::npos);
}

}  // namespace
}  // namespace pexa_desktop::upload
