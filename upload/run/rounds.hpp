#pragma once
// A run's rounds: from the point a job is ready to send to the end of its upload. The work goes
// to the sending loop in rounds; when the work list runs empty the step between batches says
// what comes next; halts are recovered from (an album gone is refreshed twice, a password gone
// re-read once) or end the run; a round that asked for an album pass counts as retried and the
// next one waits 2, 4, 8 … seconds, at most 60 (the ninth in a row stops the queue as
// unreachable); a round that handed back a sending never answered is followed by the settle
// wait, so the platform may list the photo before the album is passed over again; and once
// nothing is left the upload's end is recorded ("spent", then "ended" by read-back).
//
// Every step that reaches the platform, the ledger or the clock is handed in (`RoundOps`), so
// the order of rounds, waits and recoveries is decided here alone and tests drive it with fakes.
//
// Threading: one task of the run. The state it keeps lives in the task; the run's reading is
// read under its ledger lock for a moment at a time, never across a wait.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "upload/run/next_batch.hpp"
#include "upload/run/transfer.hpp"

namespace pexa_upload::engine {

// A frame handed back more often than this fails as did-not-settle.
inline constexpr std::uint32_t kFrameAttempts = 10;
// Retried rounds in a row that a run goes on after.
inline constexpr std::uint32_t kRetriedRounds = 8;
inline constexpr std::uint32_t kAlbumRefreshes = 2;

struct RoundOps {
  // Whether the engine discarded the run's press.
  std::function<bool()> discarded;
  // Waits `ms`, then answers the run's stop (Stop asked, discarded) if any.
  std::function<asio::awaitable<std::optional<Halt>>(std::int64_t ms)> sleep;
  // Before each round: the login's token, then the ledger read again.
  std::function<asio::awaitable<std::optional<Halt>>()> before_round;
  // One round over the work; the marked albums are passed over first.
  std::function<asio::awaitable<RoundEnd>(std::vector<WorkItem> work, AlbumMarks marks)> round;
  std::function<asio::awaitable<BatchAnswer>()> next_batch;
  // The job's albums listed again and sorted into the run's.
  std::function<asio::awaitable<std::optional<Halt>>()> refresh_albums;
  // Whether the job's passwords, listed again, hold the password as active.
  std::function<asio::awaitable<pexa_core::Result<bool, Halt>>(std::int64_t password)> password_active;
  // The run's closing "spent" line.
  std::function<asio::awaitable<std::optional<Halt>>()> append_end;
  // The "ended" line by read-back with the run's failures.
  std::function<asio::awaitable<pexa_core::Result<ledger::Ending, Halt>>(
      std::vector<pexa_store::upload_ledger::FailedFrame> failures)>
      end_upload;
};

// What the rounds keep between them.
struct Rounds {
  TransferState transfer;
  ReadBackState read_backs;
  AlbumMarks album_marks;  // album -> fresh
  std::map<std::string, std::uint32_t> attempts;  // frame -> attempts used
  std::uint32_t retried = 0;
  std::uint32_t album_refreshes = 0;
  std::uint32_t password_rereads = 0;
};

struct TransfersDone {
  std::vector<std::pair<std::string, FailedWhy>> failures;
  ledger::Ending end = ledger::Ending::Appended;
};

// The first work list: every plan frame by position, then by name each frame the reading holds a
// platform photo of that the plan does not name and that was not hidden.
std::vector<WorkItem> first_work(JobRun& run);

// The wait before the n-th retried round in a row (n from 1).
std::int64_t retry_wait_ms(const Timing& timing, std::uint32_t n);

asio::awaitable<pexa_core::Result<TransfersDone, Halt>> run_transfers(JobRun& run, Timing timing,
                                                                     const RoundOps& ops, Rounds& rounds,
                                                                     const RunBoard& board);

}  // namespace pexa_upload::engine
