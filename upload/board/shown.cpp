#include "upload/board/shown.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "upload/board/engine_reading.hpp"
#include "upload/run/job_run.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/survey/steps.hpp"

namespace pexa_upload::board {

namespace fs = std::filesystem;

asio::awaitable<Shown> uploads_shown(ShownParts parts, std::optional<std::string> login) {
  auto engine_state = parts.uploads;
  auto board = parts.board;
  std::vector<engine::JobKey> queue;
  SharedReadings readings;
  std::map<engine::JobKey, Names> people;
  if (login) {
    const fs::path folder = engine_state->scans_folder() / *login;
    std::function<std::vector<engine::JobKey>()> read_queue = [folder] {
      std::vector<engine::JobKey> jobs;
      if (auto entries = pexa_upload::engine::read_queue_file(folder))
        for (const auto& entry : *entries) jobs.push_back(entry.job);
      return jobs;
    };
    {
      // Under the queue lock, as the press and the worker change the queue: a pressed job is read
      // either before its press line or once it stands in the queue.
      auto locking = parts.presses->queue_lock().acquire();
      pexa_upload::Permits queue_lock = co_await std::move(locking);
      // Named: GCC 12 can destroy a temporary of a co_await expression twice.
      auto reading_queue = engine::run_step(parts.blocking, std::move(read_queue));
      queue = (co_await std::move(reading_queue)).value_or(std::vector<engine::JobKey>{});
    }
    readings = board->rows_for(*login);
    people = board->names_for(*login);
    // A job the held rows show as going but the queue no longer holds has mostly just ended, its
    // last lines not yet re-read by the watcher: its ledger is read again here, so that the job is
    // not drawn as left off the queue in the meantime.
    std::vector<engine::JobKey> recheck;
    for (const auto& [job, reading] : readings) {
      const auto* row = std::get_if<ledger::LedgerRow>(reading.get());
      if (row && std::holds_alternative<ul::Running>(row->snapshot.arm) &&
          std::find(queue.begin(), queue.end(), job) == queue.end())
        recheck.push_back(job);
    }
    if (!recheck.empty()) {
      std::function<std::map<engine::JobKey, RowReading>()> reread = [engine_state, folder, recheck] {
        std::map<engine::JobKey, RowReading> fresh;
        for (engine::JobKey job : recheck)
          fresh[job] = ledger::read_for_rows(engine_state->registry(), folder / std::to_string(job));
        return fresh;
      };
      auto rereading = engine::run_step(parts.blocking, std::move(reread));
      if (auto fresh = co_await std::move(rereading))
        for (auto& [job, reading] : *fresh) {
          if (std::holds_alternative<std::monostate>(reading)) readings.erase(job);
          else readings[job] = std::make_shared<const RowReading>(std::move(reading));
        }
    }
  }
  Shown out;
  if (parts.job_names) out.job_names = parts.job_names();
  if (login) {
    std::set<engine::JobKey> unlisted;
    for (const auto& [job, row] : readings)
      if (!out.job_names.count(job)) unlisted.insert(job);
    board->note_unlisted(*login, std::move(unlisted));
  }
  const EngineReading reading = take_reading(engine_state->reading(), engine::now_ms());
  out.shown = read_rows(reading, queue, readings, out.job_names, people);
  co_return out;
}

}  // namespace pexa_upload::board
