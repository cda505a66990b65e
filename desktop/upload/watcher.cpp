#include "desktop/upload/watcher.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <map>
#include <string>
#include <vector>

#include "desktop/events.hpp"
#include "desktop/rosters.hpp"
#include "desktop/upload/board.hpp"
#include "desktop/upload/set_aside.hpp"

namespace pexa_desktop::upload {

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
  std::optional<board::UploadsShown> snapshot;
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

namespace {

// The login folder the hooks act for: the signed-in login's.
std::optional<std::string> login_now(const App& app) { return board::signed_in_login(app); }

bool any_window_active(App& app) {
  bool front = false;
  auto& shell = app.shell();
  shell.run_on_main_and_wait([&] {
    for (const auto& label : shell.window_labels())
      if (shell.window_active(label)) front = true;
  });
  return front;
}

}  // namespace

void watch_uploads(App& app) {
  struct Started {
    std::unique_ptr<UploadWatcher> watcher;
  };
  bool fresh = false;
  auto started = app.state().get_or_put<Started>([&fresh] {
    fresh = true;
    return std::make_shared<Started>();
  });
  if (!fresh) return;
  auto uploads = uploads_state(app);
  WatchSteps steps;
  steps.reread = [&app, uploads](const std::set<fs::path>& dirs) {
    board::board_state(app)->put_rows(*uploads, dirs);
    board::elsewhere_state(app)->note_changed(uploads->scans_folder(), dirs);
  };
  steps.refresh_board = [&app] { refresh_board(app); };
  steps.snapshot = [&app]() -> std::optional<board::UploadsShown> {
    auto login = login_now(app);
    if (!login) return std::nullopt;
    auto done = asio::co_spawn(app.runtime().workers(), board::uploads_shown(app, login), asio::use_future);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return done.get().shown;
  };
  steps.in_front = [&app] { return any_window_active(app); };
  steps.emit_changed = [&app] { (void)emit(app, UploadsChanged{}); };
  started->watcher = std::make_unique<UploadWatcher>(uploads, std::move(steps));
}

void refresh_board(App& app) {
  auto login = login_now(app);
  if (!login) return;
  auto board = board::board_state(app);
  const auto wanted = board->names_wanted(*login);
  if (wanted.empty()) return;
  auto key = roster::read_roster_key(app);
  auto rosters = roster::rosters_state(app);
  auto account = pexa_session::account::AccountHandle::parse(*login);
  for (const auto& w : wanted) {
    std::map<std::int64_t, std::string> names;
    if (key && rosters && account) names = roster::names_of(rosters->folders().rosters, *account, w.job, key->bytes(), w.people);
    board->put_names(*login, w.job, w.press, std::make_shared<const std::map<std::int64_t, std::string>>(std::move(names)));
  }
}

void reload_board_for_login(App& app, bool force) {
  auto login = login_now(app);
  if (!login) return;
  auto board = board::board_state(app);
  auto uploads = uploads_state(app);
  if (force || board->login() != login) {
    board::elsewhere_state(app)->forget();
    try {
      board->reload(*uploads, *login);
    } catch (...) {
    }
  }
  try {
    refresh_board(app);
  } catch (...) {
  }
  uploads->registry().changed().wake();
}

void note_login_for_board(App& app) {
  auto uploads = uploads_state(app);
  auto& reading = uploads->reading();
  if (!reading.main().queue.is<pexa_upload::engine::QueueState::Running>())
    reading.set_queue(pexa_upload::engine::QueueState::Paused{pexa_upload::engine::Pause::SignedOut{}});
  uploads->registry().changed().wake();
  board::logins_state(app)->reset();
}

void touch_board_job(const App& app, std::int64_t job) {
  auto login = login_now(app);
  if (!login) return;
  auto uploads = uploads_state(app);
  uploads->registry().changed().mark(uploads->scans_folder() / *login / std::to_string(job));
}

}  // namespace pexa_desktop::upload
