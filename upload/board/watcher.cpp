#include "upload/board/watcher.hpp"

namespace pexa_upload::board {

namespace fs = std::filesystem;
using pexa_upload::ledger::Changed;

void watch_pass(Changed& changed, const std::set<fs::path>& taken, const WatchSteps& steps) {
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
    if (read && steps.refresh_board) steps.refresh_board();
  }
  std::optional<UploadsShown> snapshot;
  if (steps.snapshot) snapshot = steps.snapshot();
  const bool background = steps.in_front ? !steps.in_front() : true;
  if (steps.notify) steps.notify(snapshot, background);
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
      watch_pass(changed, taken, steps_);
    } catch (...) {
    }
    passes_.fetch_add(1);
    for (auto left = rest_; left.count() > 0 && !stop_; left -= std::chrono::milliseconds(50))
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
  }
}

}  // namespace pexa_upload::board
