#include "desktop/upload/watcher.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/events.hpp"
#include "upload/board/notes.hpp"
#include "platform/desktop_notes.hpp"
#include "desktop/rosters.hpp"
#include "desktop/upload/board.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/worker.hpp"
#include "upload/board/watcher.hpp"

namespace pexa_desktop::upload {

namespace fs = std::filesystem;
using pexa_upload::board::UploadWatcher;
using pexa_upload::board::WatchSteps;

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
  show_pressed_jobs(app);
  auto uploads = uploads_state(app);
  WatchSteps steps;
  steps.reread = [&app, uploads](const std::set<fs::path>& dirs) {
    board::board_state(app)->put_rows(*uploads, dirs);
    board::elsewhere_state(app)->note_changed(uploads->scans_folder(), dirs);
  };
  steps.refresh_board = [&app] { refresh_board(app); };
  steps.snapshot = [&app]() -> std::optional<std::future<board::Shown>> {
    auto login = login_now(app);
    if (!login) return std::nullopt;
    return asio::co_spawn(app.runtime().workers(), board::uploads_shown(app, login), asio::use_future);
  };
  steps.in_front = [&app] { return any_window_active(app); };
  steps.notify = [&app](const std::optional<board::UploadsShown>& reading, bool background) {
    auto worker = upload_worker(app);
    const std::uint64_t restarts = worker ? worker->restarts() : 0;
    auto owed = platform_state(app)->notifications(reading, background, restarts, "GotPhoto");
    if (owed.taskbar.act != notify::TaskbarDecision::Act::Leave) taskbar_progress(app);
    for (const auto& note : owed.notes) show_note(app, note);
  };
  steps.emit_changed = [&app] { (void)emit(app, UploadsChanged{}); };
  started->watcher = std::make_unique<UploadWatcher>(uploads, std::move(steps));
}

std::shared_ptr<notify::Platform> platform_state(const App& app) {
  return app.state().get_or_put<notify::Platform>([] { return std::make_shared<notify::Platform>(); });
}

namespace {

// Where a pressed note's tag goes: set once at setup, empty until then.
struct NotePressed {
  std::mutex lock;
  std::function<void(std::string)> pressed;
};
std::shared_ptr<NotePressed> note_pressed_state(const App& app) {
  return app.state().get_or_put<NotePressed>([] { return std::make_shared<NotePressed>(); });
}

// The tag held for the pressed note goes to the callback; a note no longer held does nothing.
void hand_on_press(const notify::HeldNotes& held, NotePressed& slot, std::uint32_t id) {
  auto tag = held.tag_of(id);
  if (!tag) return;
  std::function<void(std::string)> pressed;
  {
    std::lock_guard hold(slot.lock);
    pressed = slot.pressed;
  }
  if (pressed) pressed(std::move(*tag));
}

// The session's notification service, made on first use. A press on one of its notes is heard on
// the service's own thread.
struct Notes {
  std::mutex lock;
  pexa_platform::DesktopNotes desktop;
};
std::shared_ptr<Notes> notes_state(const App& app) {
  auto held = held_notes(app);
  auto slot = note_pressed_state(app);
  return app.state().get_or_put<Notes>([&] {
    auto notes = std::make_shared<Notes>();
    notes->desktop.on_pressed([held, slot](std::uint32_t id) { hand_on_press(*held, *slot, id); });
    return notes;
  });
}

}  // namespace

std::shared_ptr<notify::HeldNotes> held_notes(const App& app) {
  return app.state().get_or_put<notify::HeldNotes>([] { return std::make_shared<notify::HeldNotes>(); });
}

void on_note_pressed(const App& app, std::function<void(std::string tag)> pressed) {
  auto slot = note_pressed_state(app);
  std::lock_guard hold(slot->lock);
  slot->pressed = std::move(pressed);
}

void show_pressed_jobs(const App& app) {
  on_note_pressed(app, [&app](std::string tag) { events::emit_show_uploaded_job(app, std::move(tag)); });
}

void note_pressed(const App& app, std::uint32_t id) { hand_on_press(*held_notes(app), *note_pressed_state(app), id); }

void show_note(const App& app, const notify::Note& note) {
  auto notes = notes_state(app);
  auto held = held_notes(app);
  std::lock_guard hold(notes->lock);
  const std::string body = notes->desktop.body_markup() ? notify::escape_xml(note.body) : notify::clean_text(note.body);
  auto id = notes->desktop.show(notify::clean_text(note.title), body, held->id_of(note.tag).value_or(0));
  if (id) held->hold(note.tag, *id);
}

void taskbar_progress(const App& app) {
  auto platform = app.state().get<notify::Platform>();
  if (!platform) return;
  const auto decision = platform->decision();
  if (decision.act == notify::TaskbarDecision::Act::Leave) return;
  auto notes = notes_state(app);
  bool sent = false;
  {
    std::lock_guard hold(notes->lock);
    sent = notes->desktop.dock_progress(decision.act == notify::TaskbarDecision::Act::Set
                                            ? std::optional<std::uint64_t>(decision.value)
                                            : std::nullopt);
  }
  if (sent) platform->shown(decision);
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
  uploads->reading().pause_unless_running(pexa_upload::engine::Pause::SignedOut{});
  uploads->registry().changed().wake();
  if (auto worker = upload_worker(app)) worker->reset_runs();
  board::logins_state(app)->reset();
}

void start_uploads(App& app) {
  app.runtime().spawn(resume_watch(app));
  watch_uploads(app);
}

void launch_uploads(App& app) {
  reload_board_for_login(app, true);
  if (auto queue = signed_in_queue(app)) queue->kick();
}

}  // namespace pexa_desktop::upload
