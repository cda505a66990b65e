#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/ledger/read_job_ledger.hpp"

namespace pexa_upload::ledger {
namespace {

using pexa_platform::testing::TempDir;
using pexa_store::testing::put;
using pexa_store::testing::slurp;

Event begun() {
  Event e;
  e.kind = Kind::Begun;
  return e;
}

std::string begun_line() {
  TempDir scratch;
  EXPECT_TRUE(UploadLedger::at(scratch.path())->append_locked({begun()}, 7).ok());
  return slurp(scratch / "upload.jsonl");
}

TEST(UploadLedgerFlush, AnAppendWithoutRepairFlushesOnce) {
  TempDir dir;
  auto handle = UploadLedger::at(dir.path());
  // A new file: the file, then its folder.
  auto before = pexa_platform::syncs_so_far();
  ASSERT_TRUE(handle->append_locked({begun()}, 1).ok());
  EXPECT_EQ(pexa_platform::syncs_so_far() - before, 2u);
  // Every line ended: nothing to repair, one flush in all.
  before = pexa_platform::syncs_so_far();
  ASSERT_TRUE(handle->append_locked({begun(), begun()}, 2).ok());
  EXPECT_EQ(pexa_platform::syncs_so_far() - before, 1u);
  EXPECT_EQ(handle->read()->press, 3u);
}

// Reads through a thread pool standing for the blocking pool, as the survey and the press do.
pexa_core::Result<Record, std::string> read_on_pool(const std::filesystem::path& dir) {
  asio::thread_pool workers(1);
  asio::thread_pool blocking(1);
  auto to_blocking = blocking.get_executor();
  std::optional<pexa_core::Result<Record, std::string>> answer;
  auto read = [&]() -> asio::awaitable<void> {
    answer = co_await read_job_ledger_with(to_blocking, UploadLedger::at(dir), [](const Record& r) { return r; });
  };
  asio::co_spawn(workers, read, asio::use_future).get();
  return std::move(*answer);
}

TEST(UploadLedgerRead, ATornTailIsPassedOverAndABadMiddleLineIsTheFault) {
  const std::string line = begun_line();
  struct Case {
    std::string bytes;
    std::optional<std::uint32_t> press;  // none: the read fails
  };
  const std::vector<Case> cases = {
      {"", 0},
      {line + line, 2},
      {line + line.substr(0, line.size() / 2), 1},
      {line + "{\"at_ms\":1,\"kind\":\"begun\"", 1},
      {"garbage\n" + line, std::nullopt},
      {line + "\n" + line, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.bytes.empty()) put(dir / "upload.jsonl", c.bytes);
    auto direct = read_blocking(UploadLedger::at(dir.path()));
    auto pooled = read_on_pool(dir.path());
    if (c.press) {
      ASSERT_TRUE(direct.ok()) << c.bytes;
      ASSERT_TRUE(pooled.ok()) << c.bytes;
      EXPECT_EQ(direct->press, *c.press);
      EXPECT_EQ(pooled->press, *c.press);
    } else {
      ASSERT_FALSE(direct.ok()) << c.bytes;
      ASSERT_FALSE(pooled.ok()) << c.bytes;
      EXPECT_EQ(pooled.error(), direct.error().message());
      EXPECT_FALSE(pooled.error().empty());
    }
  }
}

TEST(UploadLedgerRead, ChangedDirectoriesAreReadForTheBoard) {
  TempDir root;
  Registry registry;
  const auto pressed = root / "pressed";
  const auto broken = root / "broken";
  const auto none = root / "none";
  for (const auto& d : {pressed, broken, none}) std::filesystem::create_directories(d);
  ASSERT_TRUE(registry.get(pressed)->append_locked({begun()}, 1).ok());
  put(broken / "upload.jsonl", "garbage\n" + begun_line());
  auto rows = read_changed_blocking(registry, {pressed, broken, none});
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<LedgerRow>(rows[pressed]));
  EXPECT_EQ(std::get<LedgerRow>(rows[pressed]).press, 1u);
  EXPECT_TRUE(std::holds_alternative<WillNotRead>(rows[broken]));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[none]));
  // Lines but no press: no row.
  ASSERT_TRUE(registry.get(none)->append_locked({Event{Kind::Cleared}}, 1).ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_for_rows(registry, none)));
}

// One handle read on several threads while its writer appends: every reader sees the presses
// only grow, and the last reads answer what a whole read of the file answers.
TEST(UploadLedgerRead, ReadersOnSeveralThreadsFollowAWritersAppends) {
  TempDir dir;
  Registry registry;
  auto handle = registry.get(dir.path());
  constexpr std::uint32_t kPresses = 40;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> went_back{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      std::uint32_t seen = 0;
      while (!done.load()) {
        const auto read = handle->read();
        if (!read || read->press < seen) went_back.fetch_add(1);
        if (read) seen = read->press;
      }
    });
  }
  for (std::uint32_t i = 0; i < kPresses; ++i) ASSERT_TRUE(handle->append_locked({begun()}, i).ok());
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(went_back.load(), 0);
  const auto whole = read_record(dir.path());
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->press, kPresses);
  EXPECT_EQ(*handle->read(), *whole);
  const auto row = read_for_rows(registry, dir.path());
  ASSERT_TRUE(std::holds_alternative<LedgerRow>(row));
  EXPECT_EQ(std::get<LedgerRow>(row).press, kPresses);
}

}  // namespace
}  // namespace pexa_upload::ledger
