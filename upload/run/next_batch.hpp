#pragma once
// The step between a run's batches: what comes after the work list ran empty. Before a job may
// be called done its filings are read back, password by password, in at most four passes per
// call; a password that still needs reading after that is given up and the waiting frames filed
// under it fail with filings-will-not-read (each once). Waiting frames whose fix the
// photographer marked done are offered again. When nothing else is left, every album of the
// plan and every album a group photo of the job went into is looked over once in the run: its
// listing is kept as the run's group album photos, the platform's group marks update the run's
// group photos, and a frame whose photo the album does not show as expected (a group mark other
// than the plan's, a waiting frame's photo missing, a photo under a name the frame was sent under
// that the ledger does not account for) is offered again. The answer is the next batch (with
// the albums that offered frames again), nothing left, or the halt that ended the step.
//
// Threading: one task of the run. The read-backs it starts run beside it on the same executor
// (never more than the run's concurrency) and hand their answers back over a channel, which it
// takes one at a time; it waits for every one it started before it answers. The albums are
// read and listed one after another. Run state is read through the run's short locks, one at a
// time and never across a wait.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "upload/run/read_back.hpp"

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
  // The read-backs' index of the reading, which the step's folds go through too (touched under the
  // run's ledger lock only); none: each fold of the step indexes the reading for itself.
  std::optional<FrameIndex>* frames = nullptr;
  std::function<asio::awaitable<read_back::Password>(std::int64_t password)> read_password;
  std::function<asio::awaitable<read_back::Batch>(ReadBackBatch batch)> read_batch;
  // Reads one album by id; AlbumGone when the platform has no such album.
  std::function<asio::awaitable<pexa_core::Result<AlbumRead, Halt>>(std::int64_t album)> read_album;
  // The album's photos. `own`: the run sends into it, so an album gone is a halt; otherwise a
  // missing album answers none.
  std::function<asio::awaitable<pexa_core::Result<std::optional<std::vector<PhotoRow>>, Halt>>(std::int64_t album,
                                                                                               bool own)>
      list_album_photos;
};

// The passwords a run's read-back looks at: every password of the plan, and every password a
// frame of the plan is filed under.
std::set<std::int64_t> read_back_candidates(JobRun& run);

asio::awaitable<BatchAnswer> next_batch(JobRun& run, TransferState& state, ReadBackState& read_backs,
                                        const RunBoard& board, const BatchOps& ops);

}  // namespace pexa_upload::engine
