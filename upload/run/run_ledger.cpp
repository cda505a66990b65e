#include "upload/run/run_ledger.hpp"

#include "upload/tasks/on_executor.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;

Halt not_kept(std::string why) { return Halt(JobStop(JobStop::LedgerNotKept{std::move(why)})); }

}  // namespace

asio::awaitable<std::optional<Halt>> append_run_events(asio::any_io_executor blocking, JobRun& run,
                                                       std::vector<ul::Event> events, std::int64_t at_ms,
                                                       RunSpend* spend) {
  if (events.empty()) co_return std::nullopt;
  auto record = run.record;
  auto write = [record, events = std::move(events), at_ms, spend]() mutable -> std::optional<Halt> {
    try {
      // The lines are made here, each task its own, so that a line that cannot be written stops
      // only its task; the rest is the round's.
      auto lines = ul::event_lines(events, at_ms);
      if (!lines) return not_kept(lines.error().message());
      auto done = record->appends.join([&](engine::LedgerRound& round) {
        round.lines.append(*lines);
        round.parts.push_back({std::move(events), at_ms, spend ? &spend->bytes_answered : nullptr});
      });
      if (!done) return not_kept(done.error().message());
      return std::nullopt;
    } catch (const std::exception& e) {
      return not_kept(e.what());
    }
  };
  auto writing = on_executor(blocking, std::move(write));
  co_return co_await std::move(writing);
}

asio::awaitable<std::optional<Halt>> append_spent(asio::any_io_executor blocking, JobRun& run, RunSpend& spend,
                                                  std::int64_t at_ms, std::chrono::steady_clock::time_point now) {
  if (run.record->press.load() == 0) co_return std::nullopt;
  const auto active = std::chrono::duration_cast<std::chrono::milliseconds>(run.record->flight.copy().active(now));
  const SpentMarks marks{spend.bytes_answered.load(), static_cast<std::uint64_t>(std::max<std::int64_t>(0, active.count()))};
  const SpentMarks last = run.record->spent_marks.copy();
  if (marks.bytes <= last.bytes && marks.active_ms <= last.active_ms) co_return std::nullopt;
  ul::Event spent;
  spent.kind = ul::Kind::Spent;
  spent.bytes = marks.bytes > last.bytes ? marks.bytes - last.bytes : 0;
  spent.active_ms = marks.active_ms > last.active_ms ? marks.active_ms - last.active_ms : 0;
  // Appended only while the record is still this run's press and in progress: a discard's
  // "ended", or a later press, is never followed by this run's figures.
  auto record = run.record;
  const std::uint32_t press = record->press.load();
  auto write = [record, spent, press, at_ms]() -> std::optional<Halt> {
    try {
      auto done = record->handle->record({}, spent, press, at_ms);
      if (!done) return not_kept(done.error().message());
      if (*done) record->ledger_lock()->fold(ul::Row{at_ms, spent});
      return std::nullopt;
    } catch (const std::exception& e) {
      return not_kept(e.what());
    }
  };
  auto appending = on_executor(std::move(blocking), std::move(write));
  std::optional<Halt> halt = co_await std::move(appending);
  if (!halt) run.record->spent_marks.set(marks);
  co_return halt;
}

asio::awaitable<pexa_core::Result<ledger::Ending, Halt>> end_upload(asio::any_io_executor blocking, JobRun& run,
                                                                   std::vector<ul::FailedFrame> failures,
                                                                   std::int64_t at_ms) {
  const ledger::Expectation expected{run.record->ledger_lock()->lines, run.record->press.load()};
  auto record = run.record;
  using Ended = pexa_core::Result<ledger::Ending, Halt>;
  auto end = [record, failures = std::move(failures), expected, at_ms]() -> Ended {
    try {
      auto done = record->handle->end_by_read_back(ul::How::ReadBack, failures, expected, at_ms);
      if (!done) return pexa_core::err(not_kept(done.error().message()));
      return *done;
    } catch (const std::exception& e) {
      return pexa_core::err(not_kept(e.what()));
    }
  };
  auto ending = on_executor(blocking, std::move(end));
  co_return co_await std::move(ending);
}

}  // namespace pexa_upload::engine
