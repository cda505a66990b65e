#pragma once
// The uploads board's reading: the command "uploads" answers one `UploadsShown` built from the
// signed-in login's queue, the Board's ledger readings (never a ledger read of its own), the job
// list's names, one reading of the upload engine and another login's waiting queue.
//
// The engine reading takes the engine's locks in a fixed order: the main lock alone (queue and
// progress copied), then for a running job the photos in flight, the photo bytes counted and the
// held bar together, then the stopping set, the start timing and the rereads, each alone; for a
// running queue the wait deadline and the renewal marker, each alone. It changes nothing in the
// engine but the held bar, which it only raises.
//
// Threading: `take_reading` may run on any thread, beside the engine's writers. The commands run
// on the runtime; their file work (queue file, other login's ledgers, accounts index) on the
// blocking pool.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/command.hpp"
#include "desktop/upload/board_records.hpp"
#include "desktop/upload/board_rows.hpp"
#include "desktop/upload/board_state.hpp"
#include "upload/reading.hpp"

namespace pexa_desktop::upload::board {

// A running queue as the page is told it: renewing while a renewal is under way, else asked to
// wait (the seconds left rounded up) while the wait deadline lies ahead, else running.
QueueShown refine_running(engine::JobKey job, bool renewing, std::optional<std::int64_t> deadline_ms,
                          std::int64_t now_ms);

// Reads the engine at `now_ms` (the clock the wait deadline is set on: ms since 1970).
EngineReading take_reading(engine::Reading& reading, std::int64_t now_ms);

// The board's state objects, made on first use.
std::shared_ptr<Board> board_state(const App& app);
std::shared_ptr<Logins> logins_state(const App& app);
std::shared_ptr<Elsewhere> elsewhere_state(const App& app);

// The signed-in login's folder name (its account handle's text), or none. Blocking.
std::optional<std::string> signed_in_login(const App& app);

// The reading for `login` (none: nobody is signed in, so no queue and no Board rows), without
// "elsewhere", and the job names it used.
struct Shown {
  UploadsShown shown;
  std::map<engine::JobKey, std::string> job_names;
};
Task<Shown> uploads_shown(App& app, std::optional<std::string> login);

// Whether the job list now holds a job that the last reading named by its id. Blocking.
bool unlisted_now_listed(const App& app);

// Another login's waiting queue as the reply shows it, its label through `Logins`.
ElsewhereShown elsewhere_shown(const ElsewhereReading& reading, std::optional<std::string> label,
                               const std::map<engine::JobKey, std::string>& job_names);

Task<UploadsShown> uploads(const Invoke& ctx);

}  // namespace pexa_desktop::upload::board
