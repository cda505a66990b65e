#include "upload/board/watcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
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
  std::vector<bool> with_reading;  // whether each notification step was handed a reading
  int emitted = 0;
  int snapshots = 0;
  int refreshes = 0;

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
  std::function<void()> during_refresh;
  // The reading the snapshot step starts; none: nobody signed in.
  std::function<std::optional<std::future<Shown>>()> reading;
  bool front = false;
  std::atomic<bool> stop{false};

  WatchSteps steps() {
    WatchSteps s;
    s.reread = [this](const std::set<fs::path>& dirs) {
      if (during_reread) during_reread(dirs);
      seen.with([&] { seen.rereads.push_back(dirs); });
    };
    s.refresh_board = [this] {
      seen.with([&] { ++seen.refreshes; });
      if (during_refresh) during_refresh();
    };
    s.snapshot = [this]() -> std::optional<std::future<Shown>> {
      seen.with([&] { ++seen.snapshots; });
      if (during_snapshot) during_snapshot();
      if (reading) return reading();
      return std::nullopt;
    };
    s.in_front = [this] { return front; };
    s.notify = [this](const std::optional<UploadsShown>& shown, bool background) {
      seen.with([&] {
        seen.backgrounds.push_back(background);
        seen.with_reading.push_back(shown.has_value());
      });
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
  // A rest long enough that the ten appends land inside it on a loaded machine too.
  UploadWatcher watcher(uploads, steps(), std::chrono::milliseconds(2000));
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

TEST_F(WatcherFixture, TheNamesAreReadAfterEveryTakeAndTheirFailureEndsNoPass) {
  const fs::path job = scans.path() / "me" / "1";
  for (const bool reread_fails : {false, true})
    for (const bool refresh_fails : {false, true}) {
      SCOPED_TRACE(testing::Message() << "re-read fails " << reread_fails << ", names fail " << refresh_fails);
      seen.with([&] {
        seen.refreshes = 0;
        seen.emitted = 0;
        seen.backgrounds.clear();
      });
      during_reread = [&](const std::set<fs::path>&) {
        if (reread_fails) throw std::runtime_error("the ledger could not be read");
      };
      during_refresh = [&] {
        if (refresh_fails) throw std::runtime_error("the rosters could not be read");
      };
      EXPECT_NO_THROW(watch_pass(uploads->registry().changed(), {job}, steps(), stop));
      (void)uploads->registry().changed().take();
      seen.with([&] {
        EXPECT_EQ(seen.refreshes, 1);
        EXPECT_EQ(seen.backgrounds.size(), 1u) << "the notifications are still told";
        EXPECT_EQ(seen.emitted, 1);
      });
    }
  seen.with([&] { seen.refreshes = 0; });
  watch_pass(uploads->registry().changed(), {}, steps(), stop);
  EXPECT_EQ(seen.with([&] { return seen.refreshes; }), 0) << "a wake with nothing taken reads no names";
}

TEST_F(WatcherFixture, AReadingThatDoesNotComeInTimeLeavesTheNotificationsAlone) {
  UploadsShown shown;
  enum class Answer { NobodySignedIn, InTime, Late, Failed, Closing };
  struct Case {
    const char* name;
    Answer answer;
    std::optional<bool> notified_with_reading;  // none: the notification step is skipped
  };
  const Case cases[] = {
      {"nobody signed in", Answer::NobodySignedIn, false},
      {"in time", Answer::InTime, true},
      {"late", Answer::Late, std::nullopt},
      {"failed", Answer::Failed, std::nullopt},
      {"the watcher closing", Answer::Closing, std::nullopt},
  };
  for (const auto& c : cases) {
    seen.with([&] {
      seen.with_reading.clear();
      seen.emitted = 0;
    });
    std::promise<Shown> answer;
    stop = c.answer == Answer::Closing;
    reading = [&]() -> std::optional<std::future<Shown>> {
      if (c.answer == Answer::NobodySignedIn) return std::nullopt;
      if (c.answer == Answer::InTime) answer.set_value(Shown{shown, {}});
      if (c.answer == Answer::Failed) answer.set_exception(std::make_exception_ptr(std::runtime_error("no reading")));
      return answer.get_future();
    };
    const auto wait = c.answer == Answer::Closing ? std::chrono::milliseconds(60'000) : std::chrono::milliseconds(100);
    const auto began = std::chrono::steady_clock::now();
    watch_pass(uploads->registry().changed(), {}, steps(), stop, wait);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.name;
    if (c.answer == Answer::Late || c.answer == Answer::Closing) answer.set_value(Shown{shown, {}});
    seen.with([&] {
      if (c.notified_with_reading)
        EXPECT_EQ(seen.with_reading, std::vector<bool>{*c.notified_with_reading}) << c.name;
      else
        EXPECT_TRUE(seen.with_reading.empty()) << c.name << ": never taken for nobody signed in";
      EXPECT_EQ(seen.emitted, 1) << c.name << ": the windows are still told";
    });
  }
}

}  // namespace
}  // namespace pexa_upload::board
