#include "session/refresh_lock.hpp"

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/standin/test_ca.hpp"
#include "tests/support/fresh_child.hpp"

namespace pexa_session::signin {
namespace {

using namespace std::chrono_literals;
using Kind = RefreshLock::Kind;

const RefreshLockWait kShort{400ms, 20ms};

TEST(RefreshLock, IsMadeWithItsFoldersAndNeverTruncated) {
  pexa_standin::TempDir dir;
  const auto path = dir.path() / "a" / "b" / "refresh.lock";
  {
    RefreshLock lock = lock_refresh_file(path, kShort);
    EXPECT_EQ(lock.kind, Kind::Held);
  }
  std::ofstream(path) << "kept";
  EXPECT_EQ(lock_refresh_file(path, kShort).kind, Kind::Held);
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");
}

TEST(RefreshLock, WaitsForAnotherHolderWithinTheBound) {
  pexa_standin::TempDir dir;
  const auto path = dir.path() / "refresh.lock";
  std::optional<RefreshLock> first = lock_refresh_file(path, kShort);
  ASSERT_EQ(first->kind, Kind::Held);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(lock_refresh_file(path, kShort).kind, Kind::Elsewhere);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);

  auto second = std::async(std::launch::async, [&] { return lock_refresh_file(path, {2s, 20ms}).kind; });
  std::this_thread::sleep_for(100ms);
  first.reset();
  EXPECT_EQ(second.get(), Kind::Held);
}

// The other process: takes the lock at "path", says so in "holds" and keeps it a while.
int hold_the_lock_a_while(const pexa_test::Handed& handed) {
  RefreshLock lock = lock_refresh_file(handed.at("path"), kShort);
  if (lock.kind != Kind::Held) return 1;
  std::ofstream(handed.at("holds")) << "1";
  std::this_thread::sleep_for(600ms);
  return 0;
}
const pexa_test::ChildEntry holding_entry("refresh_lock.hold", hold_the_lock_a_while);

TEST(RefreshLock, AnotherProcessHoldingItIsWaitedFor) {
  pexa_standin::TempDir dir;
  const auto path = dir.path() / "refresh.lock";
  const auto holds = dir.path() / "child-holds";
  pexa_test::FreshChild child("refresh_lock.hold", {{"path", path.string()}, {"holds", holds.string()}});
  while (!std::filesystem::exists(holds)) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lock_refresh_file(path, {100ms, 20ms}).kind, Kind::Elsewhere);
  EXPECT_EQ(lock_refresh_file(path, {3s, 20ms}).kind, Kind::Held);
  EXPECT_EQ(child.wait(), 0);
}

TEST(RefreshLock, GoesOnUnlockedWhenTheFileCannotBeMade) {
  pexa_standin::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const auto path = dir.path() / "file" / "refresh.lock";
  std::vector<std::string> lines;
  const RefreshLock lock = lock_refresh_file(path, kShort, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lock.kind, Kind::Unlocked);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "pexa-desktop: refreshing without the lock at " + path.string() + ": not a directory");
}

TEST(RefreshLock, TheGuardClearsTheRenewingFlag) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  { RefreshLockGuard guard(RefreshLock{}, flag); }
  EXPECT_FALSE(flag->load());
}

}  // namespace
}  // namespace pexa_session::signin
