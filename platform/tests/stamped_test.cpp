// Files kept parsed by their stamp: every way a file can change is read again, and only a file
// unchanged since it settled is served from what was kept.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/stamped.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_platform {
namespace {

namespace fs = std::filesystem;
using Memo = StampedMemo<std::string, std::string>;

void put_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

// Rewrites the file in place with other bytes of the same length, its modification time put back.
void rewrite_in_place(const fs::path& p, const std::string& bytes) {
  const auto mtime = fs::last_write_time(p);
  {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::last_write_time(p, mtime);
}

// The file replaced through a sibling renamed over it, of the same size and modification time.
void replace_same_size(const fs::path& p, const std::string& bytes) {
  const auto mtime = fs::last_write_time(p);
  const fs::path sibling = p.string() + ".new";
  put_bytes(sibling, bytes);
  fs::last_write_time(sibling, mtime);
  fs::rename(sibling, p);
}

TEST(StampedMemo, EveryChangeIsReadAgainAndOnlyASettledUnchangedFileIsKept) {
  struct Case {
    const char* name;
    bool settled;  // the reads come long after the file last changed
    std::function<void(const fs::path&)> change;
    std::string then;  // what the second read must answer; empty: the file is missing
    bool parsed_again;
  };
  const std::string first = "first bytes";
  const std::vector<Case> cases = {
      {"unchanged, settled", true, [](const fs::path&) {}, first, false},
      // Read again, but the very bytes the value was made from are not parsed again.
      {"unchanged, changed a moment ago", false, [](const fs::path&) {}, first, false},
      {"rewritten in place a moment ago with the same bytes", false,
       [&first](const fs::path& p) { rewrite_in_place(p, first); }, first, false},
      {"appended", true, [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "+"; },
       first + "+", true},
      {"rewritten in place within the clock's step, same size and time", false,
       [](const fs::path& p) { rewrite_in_place(p, "other bytes"); }, "other bytes", true},
      {"replaced by another of the same size and time", true,
       [](const fs::path& p) { replace_same_size(p, "third bytes"); }, "third bytes", true},
      {"removed", true, [](const fs::path& p) { fs::remove(p); }, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path file = dir / "kept.json";
    put_bytes(file, first);
    const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1)).count();
    Memo memo(c.settled ? std::function<std::int64_t()>([=] { return file_clock_now_ns() + ahead; })
                        : std::function<std::int64_t()>(file_clock_now_ns));
    int parses = 0;
    const Memo::Parse parse = [&](std::string_view bytes) -> pexa_core::Result<std::string, std::string> {
      ++parses;
      return std::string(bytes);
    };
    const auto missing = [] { return pexa_core::Result<Memo::Value, std::string>(Memo::Value{}); };
    const auto io = [](const std::error_code& e) { return e.message(); };

    auto once = memo.read(file, parse, missing, io);
    ASSERT_TRUE(once.ok());
    ASSERT_EQ(**once, first);
    c.change(file);
    auto twice = memo.read(file, parse, missing, io);
    ASSERT_TRUE(twice.ok());
    if (c.then.empty()) {
      EXPECT_EQ(*twice, nullptr);
    } else {
      ASSERT_NE(*twice, nullptr);
      EXPECT_EQ(**twice, c.then);
    }
    EXPECT_EQ(parses, c.parsed_again ? 2 : 1);
  }
}

// A read of a file that another thread is parsing waits for it and then answers as a read made
// after it would: the kept value where the file stands as it was read (unparsed, settled or not),
// the file's new bytes where it changed in the meantime.
TEST(StampedMemo, AReadBesideAnotherOfTheSameFileWaitsAndParsesOnlyWhatChanged) {
  struct Case {
    const char* name;
    bool settled;
    bool append;  // the file grows while the first read parses
    std::string second;
    int parses;
  };
  const std::string first = "first bytes";
  const std::vector<Case> cases = {
      {"unchanged, settled", true, false, first, 1},
      {"unchanged, changed a moment ago", false, false, first, 1},
      {"appended while the first read parsed", true, true, first + "+", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path file = dir / "kept.json";
    put_bytes(file, first);
    std::mutex lock;
    std::condition_variable changed;
    int parses = 0;
    bool second_waits = false;
    bool go = false;
    const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1)).count();
    Memo memo(c.settled ? std::function<std::int64_t()>([=] { return file_clock_now_ns() + ahead; })
                        : std::function<std::int64_t()>(file_clock_now_ns),
              [&] {
                std::lock_guard hold(lock);
                second_waits = true;
                changed.notify_all();
              });
    // The first parse holds on until the second read waits for it (or, where reads do not wait
    // for each other, has parsed beside it).
    const Memo::Parse parse = [&](std::string_view bytes) -> pexa_core::Result<std::string, std::string> {
      std::unique_lock hold(lock);
      const int mine = ++parses;
      changed.notify_all();
      if (mine == 1) changed.wait(hold, [&] { return go; });
      return std::string(bytes);
    };
    const auto missing = [] { return pexa_core::Result<Memo::Value, std::string>(Memo::Value{}); };
    const auto io = [](const std::error_code& e) { return e.message(); };
    std::optional<pexa_core::Result<Memo::Value, std::string>> one, two;
    std::thread reading_first([&] { one = memo.read(file, parse, missing, io); });
    {
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return parses == 1; });
    }
    std::thread reading_second([&] { two = memo.read(file, parse, missing, io); });
    {
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return second_waits || parses == 2; });
      if (c.append) std::ofstream(file, std::ios::binary | std::ios::app) << "+";
      go = true;
      changed.notify_all();
    }
    reading_first.join();
    reading_second.join();
    ASSERT_TRUE(one && one->ok() && two && two->ok());
    EXPECT_EQ(***one, first);
    EXPECT_EQ(***two, c.second);
    EXPECT_EQ(parses, c.parses);
  }
}

// What a writer kept is answered unparsed while the file holds its bytes, and parsed the moment
// the file holds any others, whenever they were written.
TEST(StampedMemo, AWritersValueStandsOnlyForItsOwnBytes) {
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "read long after" : "read at once");
    testing::TempDir dir;
    const fs::path file = dir / "kept.json";
    const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1)).count();
    Memo memo(settled ? std::function<std::int64_t()>([=] { return file_clock_now_ns() + ahead; })
                      : std::function<std::int64_t()>(file_clock_now_ns));
    int parses = 0;
    const Memo::Parse parse = [&](std::string_view bytes) -> pexa_core::Result<std::string, std::string> {
      ++parses;
      return "parsed " + std::string(bytes);
    };
    const auto missing = [] { return pexa_core::Result<Memo::Value, std::string>(Memo::Value{}); };
    const auto io = [](const std::error_code& e) { return e.message(); };

    put_bytes(file, "written");
    memo.keep(file.string(), std::nullopt, std::make_shared<const std::string>("written"), std::make_shared<const std::string>("kept"));
    Memo::Bytes read;
    EXPECT_EQ(**memo.read(file, parse, missing, io, &read), "kept");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, "written");
    EXPECT_EQ(parses, 0);

    rewrite_in_place(file, "changed");
    EXPECT_EQ(**memo.read(file, parse, missing, io), "parsed changed");
    EXPECT_EQ(parses, 1);
    // Kept for bytes other than the file's, the writer's value is never answered.
    memo.keep(file.string(), std::nullopt, std::make_shared<const std::string>("written"), std::make_shared<const std::string>("kept"));
    EXPECT_EQ(**memo.read(file, parse, missing, io), "parsed changed");
    EXPECT_EQ(parses, 2);
  }
}

// A read that fails is answered as a failure and nothing is kept for it.
TEST(StampedMemo, AFailedParseIsNotKept) {
  testing::TempDir dir;
  const fs::path file = dir / "bad.json";
  put_bytes(file, "bad");
  Memo memo([] { return file_clock_now_ns() + 3'600'000'000'000; });
  int parses = 0;
  const Memo::Parse parse = [&](std::string_view) -> pexa_core::Result<std::string, std::string> {
    ++parses;
    return pexa_core::err(std::string("will not read"));
  };
  const auto missing = [] { return pexa_core::Result<Memo::Value, std::string>(Memo::Value{}); };
  const auto io = [](const std::error_code& e) { return e.message(); };
  EXPECT_EQ(memo.read(file, parse, missing, io).error(), "will not read");
  EXPECT_EQ(memo.read(file, parse, missing, io).error(), "will not read");
  EXPECT_EQ(parses, 2);
}

// A reader that builds on its earlier reading keeps what it made even of a file that has not
// settled, to build on; only a value kept under the file's settled stamp is answered unread, and
// only while the file keeps that stamp.
TEST(StampedMemo, WhatIsKeptToBuildOnIsNoAnswer) {
  testing::TempDir dir;
  const fs::path file = dir / "grows.jsonl";
  put_bytes(file, "one\n");
  Memo memo;
  const std::string key = file.string();
  EXPECT_EQ(memo.unchanged(file), nullptr);
  EXPECT_EQ(memo.earlier(key), nullptr);

  memo.keep(key, std::nullopt, nullptr, std::make_shared<const std::string>("one\n"));
  EXPECT_EQ(memo.unchanged(file), nullptr);
  ASSERT_NE(memo.earlier(key), nullptr);
  EXPECT_EQ(*memo.earlier(key), "one\n");

  const auto settled = stamp_of(file);
  ASSERT_TRUE(settled.has_value());
  memo.keep(key, settled, nullptr, std::make_shared<const std::string>("one\n"));
  ASSERT_NE(memo.unchanged(file), nullptr);
  std::ofstream(file, std::ios::binary | std::ios::app) << "two\n";
  EXPECT_EQ(memo.unchanged(file), nullptr);
  EXPECT_EQ(*memo.earlier(key), "one\n");

  memo.forget(key);
  EXPECT_EQ(memo.earlier(key), nullptr);
}

}  // namespace
}  // namespace pexa_platform
