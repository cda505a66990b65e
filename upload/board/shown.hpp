#pragma once
// upload/board/: the uploads board as every screen draws it: its records and rows, what it keeps
// between readings, the reading of the engine and of each login's queue, the watcher that
// re-reads changed ledgers, what an ended upload left, and setting an unreadable ledger aside.
// Calls upload/run/, upload/queue/, upload/survey/ and upload/ledger/.
//
// The uploads board's reading for one login: its queue, the Board's ledger readings (never a
// ledger read of its own but for a job that has just ended), the job list's names and one reading
// of the upload engine. What it reads is handed in (`ShownParts`).
//
// Threading: a task on the async runtime; its file work (the queue file, an ended job's ledger)
// on the blocking pool. The queue file is read under the queue lock.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "upload/board/board_records.hpp"
#include "upload/board/board_state.hpp"
#include "upload/queue/press_state.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

// What the reading takes from its caller.
struct ShownParts {
  std::shared_ptr<engine::Uploads> uploads;
  std::shared_ptr<Board> board;
  std::shared_ptr<PressState> presses;
  asio::any_io_executor blocking;
  // The job list's names by job, asked for once the login's rows are read; none without a list.
  std::function<std::map<engine::JobKey, std::string>()> job_names;
};

// The reading for `login` (none: nobody is signed in, so no queue and no Board rows), without
// "elsewhere", and the job names it used.
struct Shown {
  UploadsShown shown;
  std::map<engine::JobKey, std::string> job_names;
};
asio::awaitable<Shown> uploads_shown(ShownParts parts, std::optional<std::string> login);

}  // namespace pexa_upload::board
