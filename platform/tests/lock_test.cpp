#include "platform/lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "platform/tests/temp_dir.hpp"
#include "platform/tests/unwritable.hpp"
#include "tests/support/forked.hpp"

extern char** environ;

namespace pexa_platform {
namespace {

using testing::TempDir;

TEST(FileLock, SecondLockerInThisProcessIsRefusedUntilRelease) {
  TempDir dir;
  const auto p = dir / "journal.lock";
  auto first = try_lock_file(p);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE((*first)->held());

  auto second = try_lock_file(p);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());

  (*first)->release();
  auto third = try_lock_file(p);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->has_value());
  // The lock file stays.
  EXPECT_TRUE(std::filesystem::exists(p));
}

TEST(FileLock, AnotherProcessIsRefused) {
  TempDir dir;
  const auto p = dir / "journal.lock";
  auto mine = try_lock_file(p);
  ASSERT_TRUE(mine.ok() && mine->has_value());
  auto child_try = [&] {
    auto r = try_lock_file(p);
    if (!r.ok()) return 2;
    return r->has_value() ? 0 : 1;
  };
  EXPECT_EQ(pexa_test::run_in_child(child_try), 1);
  mine->reset();
  EXPECT_EQ(pexa_test::run_in_child(child_try), 0);
}

TEST(FileLock, IsNotKeptByAProgramThisProcessStarts) {
  TempDir dir;
  const auto p = dir / "instance.lock";
  auto mine = try_lock_file(p);
  ASSERT_TRUE(mine.ok() && mine->has_value());
  // A program started while the lock is held outlives its release here.
  pid_t child = 0;
  char program[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  mine->reset();
  auto again = try_lock_file(p);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value()) << "the started program kept the lock";
}

TEST(FileLock, WaitingLockWaitsForTheHolder) {
  TempDir dir;
  const auto p = dir / "cache.lock";
  auto held = lock_file(p);
  ASSERT_TRUE(held.ok());
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto l = lock_file(p);
    EXPECT_TRUE(l.ok());
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got.load());
  held->release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(FileLock, MissingFolderIsAnError) {
  TempDir dir;
  auto r = try_lock_file(dir / "no" / "x.lock");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(lock_file(dir / "no" / "x.lock").ok());
}


TEST(FileLock, AnUnwritableLockFileIsLockedThroughAReadingOpen) {
  TempDir dir;
  const auto p = dir / "instance.lock";
  ASSERT_TRUE(std::filesystem::is_directory(dir.path()));
  { std::ofstream(p) << ""; }
  const testing::Unwritable unwritable(p);
  if (!unwritable.made()) GTEST_SKIP() << "this file system cannot make a file unwritable for this process";

  auto plain = try_lock_file(p);
  ASSERT_FALSE(plain.ok()) << "the open for writing should fail";

  auto first = try_lock_file_or_read(p);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(first->has_value());
  auto second = try_lock_file_or_read(p);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value()) << "held by the first";
  (*first)->release();
  auto third = try_lock_file_or_read(p);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->has_value());

  // Nothing in place opens: the first open's failure. A folder never locks.
  auto missing = try_lock_file_or_read(dir / "no" / "x.lock");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  std::filesystem::create_directories(dir / "folder.lock");
  auto folder = try_lock_file_or_read(dir / "folder.lock");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

}  // namespace
}  // namespace pexa_platform
