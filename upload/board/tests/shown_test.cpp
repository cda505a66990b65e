#include "upload/board/shown.hpp"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <algorithm>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "upload/queue_file.hpp"
#include "upload/tests/virtual_time.hpp"

namespace pexa_upload::board {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;

ledger::LedgerRow going() {
  ul::Snapshot s;
  s.common.frames = 5;
  s.common.uploaded = 2;
  s.arm = ul::Running{};
  return ledger::LedgerRow{std::move(s), nullptr, 1, false};
}

// The board's reading of a login whose Board holds jobs 3 and 8 as going, with no ledger of
// either on disk: whatever the reading shows of them comes from the Board, never from a ledger
// read of its own. Job 3 stands in the queue file as the case writes it.
TEST(UploadsShown, TheRowsComeFromTheQueueFileAndTheBoardsReadingsAlone) {
  enum class Queue { Missing, Three, Unreadable };
  using Arm = std::pair<engine::JobKey, std::size_t>;
  constexpr std::size_t kWaiting = 0, kInterrupted = 5;
  struct Case {
    const char* what;
    std::optional<std::string> login;
    Queue queue;
    std::vector<Arm> rows;
  };
  const std::vector<Case> cases{
      {"queued and gone off the queue", "me", Queue::Three, {{3, kWaiting}, {8, kInterrupted}}},
      {"no queue file", "me", Queue::Missing, {{8, kInterrupted}, {3, kInterrupted}}},
      {"a queue file that will not read", "me", Queue::Unreadable, {{8, kInterrupted}, {3, kInterrupted}}},
      {"nobody signed in", std::nullopt, Queue::Three, {}},
  };
  for (const auto& c : cases) {
    TempDir scans;
    const fs::path me = scans.path() / "me";
    fs::create_directories(me);
    if (c.queue == Queue::Three) ASSERT_TRUE(engine::write_queue_file(me, {engine::QueueEntry{3, 1, 100, 1}}).ok());
    if (c.queue == Queue::Unreadable) pexa_store::testing::put(me / "upload-queue.json", "{");
    ShownParts parts;
    parts.uploads = std::make_shared<engine::Uploads>(scans.path());
    parts.board = std::make_shared<Board>();
    parts.presses = std::make_shared<PressState>();
    asio::thread_pool blocking(1);
    parts.blocking = blocking.get_executor();
    parts.job_names = [] { return std::map<engine::JobKey, std::string>{{3, "Spring"}}; };
    parts.board->reload(*parts.uploads, "me");
    parts.board->store("me", parts.board->next_generation(), {{3, going()}, {8, going()}});
    const auto board = parts.board;

    const Shown shown = engine::virtual_time::run_task<Shown>([&] { return uploads_shown(parts, c.login); });
    blocking.join();

    std::vector<Arm> rows;
    for (const auto& row : shown.shown.rows) rows.emplace_back(row.job, row.standing.arm.index());
    std::sort(rows.begin(), rows.end());  // the rows' order has its own test
    std::vector<Arm> wanted = c.rows;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(rows, wanted) << c.what;
    EXPECT_TRUE(std::holds_alternative<engine::QueueState::Idle>(shown.shown.queue.state.arm)) << c.what;
    EXPECT_EQ(shown.job_names.size(), 1u) << c.what;
    EXPECT_EQ(board->rows_for("me").size(), 2u) << c.what << ": the Board's readings stay as they were";
    EXPECT_FALSE(fs::exists(me / "3")) << c.what << ": no ledger is made or read";
  }
}

}  // namespace
}  // namespace pexa_upload::board
