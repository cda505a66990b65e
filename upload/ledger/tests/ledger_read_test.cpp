#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <fstream>
#include <optional>
#include <string_view>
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

// A finished upload's ledger: begun, planned (its bytes written as `bytes`), ended.
std::string finished_ledger(std::uint64_t bytes) {
  Event planned;
  planned.kind = Kind::Planned;
  planned.bytes = bytes;
  Event ended;
  ended.kind = Kind::Ended;
  auto lines = event_lines({begun(), planned, ended}, 5);
  EXPECT_TRUE(lines.ok());
  return *lines;
}

// The bytes of the planned line's count written over in place, the file's length and its last
// line as they were: a change only a whole read of the file sees.
void write_count_over(const std::filesystem::path& ledger, char digit) {
  const std::string bytes = slurp(ledger);
  const auto at = bytes.find("\"bytes\":") + std::string_view("\"bytes\":").size();
  std::fstream f(ledger, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f << digit;
}

// The registry keeps the record of the finished ledger read last, and only that one: the
// board's read (which takes the kept lines as they stand while the file is the one kept) answers
// the kept record until the handle reads the file whole or another finished ledger is read,
// which lets it go; every whole read answers as the file reads whole.
TEST(UploadLedgerRead, TheRegistryKeepsTheLastFinishedRecordReadAndOnlyThatOne) {
  TempDir root;
  Registry registry;
  const auto a = root / "a";
  const auto b = root / "b";
  for (const auto& d : {a, b}) {
    std::filesystem::create_directories(d);
    put(d / "upload.jsonl", finished_ledger(3));
  }
  const auto planned_on_board = [&](const std::filesystem::path& dir) -> std::optional<std::uint64_t> {
    auto row = registry.get(dir)->read_with([](const Record& r) { return r.planned_bytes; }, UploadLedger::Check::Growth);
    EXPECT_TRUE(row.ok());
    return row.ok() ? *row : std::nullopt;
  };
  const auto whole = [&](const std::filesystem::path& dir) {
    auto read = registry.get(dir)->read();
    auto file = read_record(dir);
    EXPECT_TRUE(read.ok() && file.ok());
    if (read.ok() && file.ok()) {
      EXPECT_EQ(*read, *file);
    }
    return read.ok() && read->planned_bytes ? *read->planned_bytes : 0;
  };
  EXPECT_EQ(planned_on_board(a), 3u);
  write_count_over(a / "upload.jsonl", '4');
  EXPECT_EQ(planned_on_board(a), 3u) << "the finished record read last is kept";
  EXPECT_EQ(whole(a), 4u) << "a whole read sees the change";
  EXPECT_EQ(planned_on_board(a), 4u);
  EXPECT_EQ(planned_on_board(b), 3u);
  write_count_over(a / "upload.jsonl", '5');
  EXPECT_EQ(planned_on_board(a), 5u) << "reading another finished ledger let this one's record go";
  EXPECT_EQ(whole(b), 3u);
  // An upload begun again is followed as before, and the other finished record stays kept.
  ASSERT_TRUE(registry.get(a)->append_locked({begun()}, 9).ok());
  EXPECT_TRUE(registry.get(a)->read()->in_progress);
  write_count_over(b / "upload.jsonl", '6');
  EXPECT_EQ(planned_on_board(b), 3u);
  EXPECT_EQ(whole(b), 6u);
}

// Readers of two finished ledgers of one registry on several threads, each read letting the
// other's record go: every answer is the file's.
TEST(UploadLedgerRead, ReadersOfTwoFinishedLedgersOnSeveralThreadsEachGetTheirFile) {
  TempDir root;
  Registry registry;
  const auto a = root / "a";
  const auto b = root / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  put(a / "upload.jsonl", finished_ledger(3));
  put(b / "upload.jsonl", finished_ledger(7));
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      for (int i = 0; i < 60; ++i) {
        const bool first = (i + r) % 2 == 0;
        const auto check = i % 3 == 0 ? UploadLedger::Check::Growth : UploadLedger::Check::Whole;
        auto read = registry.get(first ? a : b)->read_with([](const Record& rec) { return rec.planned_bytes; }, check);
        if (!read || *read != std::optional<std::uint64_t>(first ? 3 : 7)) wrong.fetch_add(1);
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace pexa_upload::ledger
