#include "upload/board/watcher.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/tests/temp_dir.hpp"

namespace pexa_upload::board {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_upload::engine::Uploads;

// What the watcher's steps saw, pass by pass.
struct Seen {
  std::mutex lock;
  std::vector<std::set<fs::path>> rereads;
  std::vector<bool> backgrounds;
  int emitted = 0;
  int snapshots = 0;

  template <class F>
  auto with(F&& f) {
    std::lock_guard hold(lock);
    return f();
  }
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct WatcherFixture : ::testing::Test {
  TempDir scans;
  std::shared_ptr<Uploads> uploads = std::make_shared<Uploads>(scans.path());
  Seen seen;
  std::function<void()> during_snapshot;
  std::function<void(const std::set<fs::path>&)> during_reread;
  bool front = false;

  WatchSteps steps() {
    WatchSteps s;
    s.reread = [this](const std::set<fs::path>& dirs) {
      if (during_reread) during_reread(dirs);
      seen.with([&] { seen.rereads.push_back(dirs); });
    };
    s.snapshot = [this]() -> std::optional<UploadsShown> {
      seen.with([&] { ++seen.snapshots; });
      if (during_snapshot) during_snapshot();
      return std::nullopt;
    };
    s.in_front = [this] { return front; };
    s.notify = [this](const std::optional<UploadsShown>&, bool background) {
      seen.with([&] { seen.backgrounds.push_back(background); });
    };
    s.emit_changed = [this] { seen.with([&] { ++seen.emitted; }); };
    return s;
  }
  int emitted() { return seen.with([&] { return seen.emitted; }); }
  void append(const fs::path& dir) {
    fs::create_directories(dir);
    pexa_upload::ledger::Event begun;
    begun.kind = pexa_upload::ledger::Kind::Begun;
    auto handle = uploads->ledger_for(dir);
    std::lock_guard hold(handle->lock());
    ASSERT_TRUE(handle->append({begun}, 1, true).ok());
  }
};

TEST_F(WatcherFixture, AppendsDuringTheRestComeToOnePassAndOneReread) {
  UploadWatcher watcher(uploads, steps(), std::chrono::milliseconds(300));
  const fs::path job = scans.path() / "me" / "1";
  append(job);
  ASSERT_TRUE(eventually([&] { return emitted() == 1; }));
  for (int i = 0; i < 10; ++i) append(job);  // while the watcher rests
  ASSERT_TRUE(eventually([&] { return emitted() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(emitted(), 2);
  seen.with([&] {
    ASSERT_EQ(seen.rereads.size(), 2u);
    EXPECT_EQ(seen.rereads[1], std::set<fs::path>{job});
  });
}

TEST_F(WatcherFixture, AMarkDuringAPassBringsExactlyOneMorePass) {
  const fs::path a = scans.path() / "me" / "1";
  const fs::path b = scans.path() / "me" / "2";
  bool marked = false;
  during_snapshot = [&] {
    if (marked) return;
    marked = true;
    uploads->registry().changed().mark(b);
  };
  UploadWatcher watcher(uploads, steps(), std::chrono::milliseconds(100));
  uploads->registry().changed().mark(a);
  ASSERT_TRUE(eventually([&] { return emitted() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(emitted(), 2);
  seen.with([&] {
    ASSERT_EQ(seen.rereads.size(), 2u);
    EXPECT_EQ(seen.rereads[1], std::set<fs::path>{b});
  });
}

TEST_F(WatcherFixture, AWakeWithNothingMarkedReadsNoLedgerAndTellsOnce) {
  UploadWatcher watcher(uploads, steps(), std::chrono::milliseconds(50));
  uploads->registry().changed().wake();
  ASSERT_TRUE(eventually([&] { return emitted() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(emitted(), 1);
  seen.with([&] {
    EXPECT_TRUE(seen.rereads.empty());
    EXPECT_EQ(seen.snapshots, 1);
    EXPECT_EQ(seen.backgrounds, std::vector<bool>{true}) << "no window active: in the background";
  });
}

TEST_F(WatcherFixture, AFailedRereadKeepsItsFoldersForTheNextPass) {
  const fs::path job = scans.path() / "me" / "1";
  int tries = 0;
  during_reread = [&](const std::set<fs::path>&) {
    if (++tries == 1) throw std::runtime_error("the blocking step failed");
  };
  front = true;
  UploadWatcher watcher(uploads, steps(), std::chrono::milliseconds(50));
  uploads->registry().changed().mark(job);
  ASSERT_TRUE(eventually([&] { return emitted() == 2; }));
  seen.with([&] {
    ASSERT_EQ(seen.rereads.size(), 1u) << "the first read failed, the second read the same folder";
    EXPECT_EQ(seen.rereads[0], std::set<fs::path>{job});
    EXPECT_EQ(seen.backgrounds.front(), false);
  });
}

}  // namespace
}  // namespace pexa_upload::board
