#pragma once
// The step between a run's batches: what comes after the work list ran empty. Before a job may
// be called done its filings are read back, password by password, in at most four passes per
// call; a password that still needs reading after that is given up and the waiting frames filed
// under it fail with filings-will-not-read (each once). Waiting frames whose fix the
// photographer marked done are offered again. The answer is the next batch, nothing left, or
// the halt that ended the step.
//
// Threading: one task of the run. The read-backs it starts run beside it on the same executor
// (never more than the run's concurrency) and hand their answers back over a channel, which it
// takes one at a time; it waits for every one it started before it answers. Run state is read
// through the run's short locks, never across a wait.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "upload/read_back.hpp"

namespace pexa_upload::engine {

inline constexpr std::uint32_t kReadBackPasses = 4;

namespace batch_answer {
struct Work {
  std::vector<Resume> items;
  std::set<std::int64_t> albums;  // the albums the items concern
};
struct NothingLeft {};
}  // namespace batch_answer
using BatchAnswer = std::variant<batch_answer::Work, batch_answer::NothingLeft, Halt>;

struct BatchOps {
  // Reads the job's ledger again into the run's reading.
  std::function<asio::awaitable<std::optional<Halt>>()> read_ledger;
  std::function<asio::awaitable<read_back::Password>(std::int64_t password)> read_password;
  std::function<asio::awaitable<read_back::Batch>(ReadBackBatch batch)> read_batch;
};

// The passwords a run's read-back looks at: every password of the plan, and every password a
// frame of the plan is filed under.
std::set<std::int64_t> read_back_candidates(JobRun& run);

asio::awaitable<BatchAnswer> next_batch(JobRun& run, TransferState& state, ReadBackState& read_backs,
                                        const RunBoard& board, const BatchOps& ops);

}  // namespace pexa_upload::engine
