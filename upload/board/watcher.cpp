#include "upload/board/watcher.hpp"

#include <algorithm>

namespace pexa_upload::board {

namespace fs = std::filesystem;
using pexa_upload::ledger::Changed;

namespace {

// The signed-in login's reading as the notifications take it: `came` is false when the reading
// failed, or did not come before `wait` ran out or the watcher stopped.
struct Snapshot {
  bool came = false;
  std::optional<UploadsShown> shown;
};

Snapshot read_snapshot(const WatchSteps& steps, const std::atomic<bool>& stop, std::chrono::milliseconds wait) {
  if (!steps.snapshot) return {true, std::nullopt};
  try {
    auto soon = steps.snapshot();
    if (!soon) return {true, std::nullopt};
    for (;;) {
      const auto slice = std::min(wait, std::chrono::milliseconds(50));
      if (soon->wait_for(slice) == std::future_status::ready) return {true, soon->get().shown};
      wait -= slice;
      if (wait.count() <= 0 || stop.load()) return {};
    }
  } catch (...) {
    return {};
  }
}

}  // namespace

void watch_pass(Changed& changed, const std::set<fs::path>& taken, const WatchSteps& steps, const std::atomic<bool>& stop,
                std::chrono::milliseconds reading_wait) {
  if (!taken.empty()) {
    bool read = false;
    try {
      if (steps.reread) steps.reread(taken);
      read = true;
    } catch (...) {
    }
    // A failed re-read keeps its folders for the next pass.
    if (!read)
      for (const auto& dir : taken) changed.mark(dir);
    try {
      if (steps.refresh_board) steps.refresh_board();
    } catch (...) {
    }
  }
  const auto reading = read_snapshot(steps, stop, reading_wait);
  if (reading.came) {
    const bool background = steps.in_front ? !steps.in_front() : true;
    if (steps.notify) steps.notify(reading.shown, background);
  }
  if (steps.emit_changed) steps.emit_changed();
}

UploadWatcher::UploadWatcher(std::shared_ptr<pexa_upload::engine::Uploads> uploads, WatchSteps steps,
                             std::chrono::milliseconds rest)
    : uploads_(std::move(uploads)), steps_(std::move(steps)), rest_(rest), thread_([this] { run(); }) {}

UploadWatcher::~UploadWatcher() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void UploadWatcher::run() {
  Changed& changed = uploads_->registry().changed();
  while (!stop_) {
    if (!changed.wait_for(std::chrono::milliseconds(100))) continue;
    const auto taken = changed.take();
    try {
      watch_pass(changed, taken, steps_, stop_);
    } catch (...) {
    }
    passes_.fetch_add(1);
    for (auto left = rest_; left.count() > 0 && !stop_; left -= std::chrono::milliseconds(50))
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
  }
}

}  // namespace pexa_upload::board
