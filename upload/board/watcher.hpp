#pragma once
// The upload watcher, and the hooks that keep the uploads board in line with the login.
//
// The watcher sleeps until a job folder is marked changed (a ledger append, a set-aside, a
// stop's discard, a command that changed a job's folders) or a hook wakes it. A pass takes the
// whole changed set, re-reads those ledgers into the Board, reads the people's names still
// wanted, builds the signed-in login's reading, hands it to the notifications, then sends
// "uploads-changed" (null) to every window and rests 250 ms; marks made meanwhile come to one
// further pass. A re-read that fails puts the taken folders back, so the next pass tries them
// again rather than leave a finished job drawn as uploading.
//
// The hooks (all blocking, run them on the blocking pool):
// - `reload_board_for_login`: points the Board at the signed-in login (forced, or only when it is
//   drawn for another one), reads the names wanted, wakes the watcher;
// - `note_login_for_board`: nobody is signed in: a queue not running shows paused for sign-in,
//   the watcher wakes, the queues' back-offs start over, the login labels are forgotten;
// - `refresh_board`: reads the people's names the Board's rows want, from the sealed rosters;
// - `touch_board_job`: marks a job's folder under the signed-in login changed.
//
// Threading: the watcher is one thread of its own that only waits and composes; its file work
// and the reading run through the runtime (the reading's coroutine on the workers). The hooks
// may run on any thread but the main one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "desktop/app.hpp"
#include "desktop/upload/board_records.hpp"
#include "upload/ledger.hpp"
#include "upload/uploads.hpp"

namespace pexa_desktop::upload {

inline constexpr std::chrono::milliseconds kWatcherRest{250};

// What one pass of the watcher does, step by step.
struct WatchSteps {
  // Re-reads the changed folders into the Board (and drops the other login's cache). Blocking;
  // may throw.
  std::function<void(const std::set<std::filesystem::path>&)> reread;
  std::function<void()> refresh_board;
  // The signed-in login's reading; none while nobody is signed in.
  std::function<std::optional<board::UploadsShown>()> snapshot;
  // Whether one of the application's windows is the active one.
  std::function<bool()> in_front;
  // The notifications and the dock progress the reading calls for.
  std::function<void(const std::optional<board::UploadsShown>&, bool background)> notify;
  std::function<void()> emit_changed;
};

// One pass with the folders taken from the changed set.
void watch_pass(pexa_upload::ledger::Changed& changed, const std::set<std::filesystem::path>& taken,
                const WatchSteps& steps);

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

}  // namespace pexa_desktop::upload

namespace pexa_desktop::upload::platform {
class Platform;
}
namespace pexa_desktop::notify {
struct Note;
class HeldNotes;
}

namespace pexa_desktop::upload {

// What the desktop side last notified, made on first use.
std::shared_ptr<platform::Platform> platform_state(const App& app);
// Shows one note through the session's notification service, replacing the note held under its
// tag; nothing when no service answers.
void show_note(const App& app, const notify::Note& note);
// Applies the dock decision as it stands; a send that fails is tried again at the next call.
void taskbar_progress(const App& app);
// The notes shown, by tag, made on first use.
std::shared_ptr<notify::HeldNotes> held_notes(const App& app);
// Where the tag of a pressed note goes (set at setup); until then a press does nothing.
void on_note_pressed(const App& app, std::function<void(std::string tag)> pressed);
// Points that callback at the event that shows the note's job ("show-uploaded-job").
void show_pressed_jobs(const App& app);
// A press on the note with this id (the notification service's thread calls it): the tag held for
// it goes to the callback; an id no longer held does nothing.
void note_pressed(const App& app, std::uint32_t id);

// Starts the application's watcher once (a second call does nothing), pressed notes showing their
// jobs.
void watch_uploads(App& app);

void refresh_board(App& app);
void reload_board_for_login(App& app, bool force);
void note_login_for_board(App& app);
void touch_board_job(const App& app, std::int64_t job);

}  // namespace pexa_desktop::upload
