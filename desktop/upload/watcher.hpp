#pragma once
// The application's side of the upload watcher (upload/board/watcher.hpp), and the hooks that keep
// the uploads board in line with the login.
//
// The application's watcher re-reads the changed ledgers into the Board, reads the people's names
// still wanted, builds the signed-in login's reading, hands it to the notifications, then sends
// "uploads-changed" (null) to every window.
//
// The hooks (all blocking, run them on the blocking pool):
// - `reload_board_for_login`: points the Board at the signed-in login (forced, or only when it is
//   drawn for another one), reads the names wanted, wakes the watcher;
// - `note_login_for_board`: nobody is signed in: a queue not running shows paused for sign-in,
//   the watcher wakes, the queues' back-offs start over, the login labels are forgotten;
// - `refresh_board`: reads the people's names the Board's rows want, from the sealed rosters.
//
// Threading: the watcher's file work and the reading run through the runtime (the reading's
// coroutine on the workers). The hooks may run on any thread but the main one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desktop/app.hpp"

namespace pexa_upload::board::notify {
class Platform;
struct Note;
class HeldNotes;
}
namespace pexa_desktop {
namespace notify = pexa_upload::board::notify;
}

namespace pexa_desktop::upload {

// What the desktop side last notified, made on first use.
std::shared_ptr<notify::Platform> platform_state(const App& app);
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

// At the setup's end: the resume watch and the upload watcher start. The signed-in login's queue
// runs after the launch sweep, once the uploads board is reloaded (`launch_uploads`).
void start_uploads(App& app);
// The launch's tail, after its sweep: the board reloaded for the signed-in login, then its queue
// runs. Blocking.
void launch_uploads(App& app);

}  // namespace pexa_desktop::upload
