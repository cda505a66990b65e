#pragma once
// The uploads board's reading as the application makes it (upload/board/shown.hpp): the reading
// takes the application's upload engine, Board, press state, blocking pool and job list. The
// command "uploads" answers one `UploadsShown` of the signed-in login, with another login's
// waiting queue.
//
// Threading: the commands run on the runtime; their file work (queue file, other login's ledgers,
// accounts index) on the blocking pool.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/command.hpp"
#include "upload/board/board_records.hpp"
#include "upload/board/board_rows.hpp"
#include "upload/board/board_state.hpp"
#include "upload/board/shown.hpp"
#include "upload/queue/reading.hpp"

namespace pexa_desktop::upload::board {

namespace engine = pexa_upload::engine;
using pexa_upload::board::Board;
using pexa_upload::board::Elsewhere;
using pexa_upload::board::Logins;
using pexa_upload::board::Shown;
using pexa_upload::board::UploadsShown;

// The board's state objects, made on first use.
std::shared_ptr<Board> board_state(const App& app);
std::shared_ptr<Logins> logins_state(const App& app);
std::shared_ptr<Elsewhere> elsewhere_state(const App& app);

// The signed-in login's folder name (its account handle's text), or none. Blocking.
std::optional<std::string> signed_in_login(const App& app);

// The reading for `login` (none: nobody is signed in), without "elsewhere", and the job names it
// used.
Task<Shown> uploads_shown(App& app, std::optional<std::string> login);

// Whether the job list now holds a job that the last reading named by its id. Blocking.
bool unlisted_now_listed(const App& app);

Task<UploadsShown> uploads(const Invoke& ctx);

}  // namespace pexa_desktop::upload::board
