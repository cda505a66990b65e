#pragma once
// The upload watcher.
//
// The watcher sleeps until a job folder is marked changed (a ledger append, a set-aside, a
// stop's discard, a command that changed a job's folders) or a hook wakes it. A pass takes the
// whole changed set, re-reads those ledgers into the Board, reads the people's names still
// wanted, builds the signed-in login's reading, hands it to the notifications, then sends
// "uploads-changed" (null) to every window and rests 250 ms; marks made meanwhile come to one
// further pass. A re-read that fails puts the taken folders back, so the next pass tries them
// again rather than leave a finished job drawn as uploading; the names are read after every take
// all the same, and a failure of theirs is dropped. A reading that fails or does not come within
// `kReadingWait` is never taken for "nobody signed in": that pass skips the notifications, so the
// notes owed and the dock stay as they were, and still tells the windows.
//
// What a pass does is handed in as `WatchSteps`, step by step.
//
// Threading: the watcher is one thread of its own that only waits and composes; its steps do the
// file work and the reading where they choose.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "upload/board/board_records.hpp"
#include "upload/board/shown.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

inline constexpr std::chrono::milliseconds kWatcherRest{250};
// How long a pass waits for the signed-in login's reading.
inline constexpr std::chrono::milliseconds kReadingWait{10'000};

// What one pass of the watcher does, step by step.
struct WatchSteps {
  // Re-reads the changed folders into the Board (and drops the other login's cache). Blocking;
  // may throw.
  std::function<void(const std::set<std::filesystem::path>&)> reread;
  // Reads the people's names the Board's rows still want. May throw.
  std::function<void()> refresh_board;
  // Starts the signed-in login's reading; none while nobody is signed in.
  std::function<std::optional<std::future<Shown>>()> snapshot;
  // Whether one of the application's windows is the active one.
  std::function<bool()> in_front;
  // The notifications and the dock progress the reading calls for.
  std::function<void(const std::optional<UploadsShown>&, bool background)> notify;
  std::function<void()> emit_changed;
};

// One pass with the folders taken from the changed set. Waiting for the reading ends early once
// `stop` is set.
void watch_pass(pexa_upload::ledger::Changed& changed, const std::set<std::filesystem::path>& taken,
                const WatchSteps& steps, const std::atomic<bool>& stop,
                std::chrono::milliseconds reading_wait = kReadingWait);

// The watcher's thread: waits, takes the changed set, runs a pass, rests.
class UploadWatcher {
 public:
  UploadWatcher(std::shared_ptr<pexa_upload::engine::Uploads> uploads, WatchSteps steps,
                std::chrono::milliseconds rest = kWatcherRest);
  ~UploadWatcher();
  UploadWatcher(const UploadWatcher&) = delete;
  UploadWatcher& operator=(const UploadWatcher&) = delete;
  std::uint64_t passes() const { return passes_.load(); }

 private:
  void run();
  std::shared_ptr<pexa_upload::engine::Uploads> uploads_;
  WatchSteps steps_;
  std::chrono::milliseconds rest_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> passes_{0};
  std::thread thread_;
};

}  // namespace pexa_upload::board
