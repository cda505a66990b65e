#pragma once
// The read-backs of an upload run and the sending loop's bookkeeping around them.
//
// A filed photo is only trusted once the platform lists it under the password it was filed
// under. `read_photos_of_password` asks the platform (GET …/passwords/{p}/photos) for the photo
// ids under one password, asking again with the platform's own total when the first answer was
// short. `passwords_to_read_back` picks, over the run's locks, the passwords whose fold changed
// since their last settled read-back.
//
// `read_back_password` compares what the platform files under one password with what the run's
// ledger reading says of the plan's frames under it: every frame on which the two disagree gets
// a "read-back-due" line (with "mismatch" when the run has no other account of the
// disagreement). When no frame of the password moved while it was read, the password's fold is
// kept as its settled read-back. Each password looks up only its own frames and those whose photo
// its listing names, through the context's index of the reading, so many passwords over many
// frames cost about what their frames and listings hold. `read_back_passwords` confirms newly filed photos: the job's
// passwords are listed afresh, the kept photo lists of the passwords the photos concern are
// forgotten, every password without a kept list is read again, and each (frame, photo) asked
// about gets one "read-back" line naming every password the platform lists the photo under.
//
// The sending loop keeps the read-backs' queue (`ReadBackState`), starts them with
// `drain_when_clear` and folds what each answers back into work with `list_fold`. A frame read
// back as due is offered again with `retry_frame` (three times at most, then it did not settle);
// a frame handed back failed goes to the run's failures with `fail_frame` or
// `record_frame_failure`.
//
// Threading: the read-backs run on the async runtime inside the run's task; the password reads
// of a batch fan out to at most the run's concurrency. The bookkeeping functions are the sending
// loop's and touch its state alone. Run state is touched through the run's short locks, never
// across a wait: the ledger lock with the frames-in-flight, event-count and failed-filings locks
// inside it, one at a time; the read-back tables' locks alone (or inside the ledger lock when
// forgetting).
#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "provider/provider.hpp"
#include "upload/run/job_run.hpp"
#include "upload/ledger/password_fold.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::FailedWhy;

// The photo ids the platform lists under the password, each once: `count` rows are expected
// (one more is asked for); a short answer is asked again with the platform's total, at most 3
// requests in all. None when no answer settles (3 requests spent, a reply that will not read, a
// refusal other than 404); a 404 is the password gone; a spent request answers its halt.
asio::awaitable<pexa_core::Result<std::optional<std::vector<std::string>>, Halt>> read_photos_of_password(
    Requests& requests, const pexa_provider::Provider& provider, std::int64_t password, std::uint32_t count);

// The password's fold over the run: the ledger lock, then the event counts' lock.
Fold frames_under_password(const JobRun& run, std::int64_t password);
// The folds of the passwords over one reading, indexed once, under the same locks. `kept`: an
// index of the reading kept between calls (a read-back context's), used while it is current and
// built again in its place when not; none: one made for this call.
std::map<std::int64_t, Fold> frames_under_passwords(const JobRun& run, const std::set<std::int64_t>& passwords,
                                                    std::optional<FrameIndex>* kept = nullptr);
// The candidates (ascending) outside both sets whose fold holds a platform photo and differs
// from the fold of their last settled read-back; `kept` as above.
std::vector<std::int64_t> passwords_to_read_back(const JobRun& run, const std::set<std::int64_t>& candidates,
                                                 const std::set<std::int64_t>& queued,
                                                 const std::set<std::int64_t>& given_up,
                                                 std::optional<FrameIndex>* kept = nullptr);

// The engine's record of the running job, as the loop tells it: a frame left the queue; a frame
// failed (recorded under the engine's queue lock, the uploads watcher woken).
struct RunBoard {
  std::function<void(const std::string& frame)> left_queue;
  std::function<void(const std::string& frame, const FailedWhy& why)> failed;
};

// The loop's frames beside its work items: those waiting to be taken up, how often each was
// offered again, and the failures of the round.
struct TransferState {
  Waiting waiting;
  std::map<std::string, std::uint32_t> offered;
  std::vector<std::pair<std::string, FailedWhy>> failures;
};

// A work item to resume and the attempt it is at.
struct Resume {
  std::optional<WorkItem> key;
  std::uint32_t number = 0;
  friend bool operator==(const Resume&, const Resume&) = default;
};

// A filed photo waiting for its read-back, with the work item to resume after it.
struct ReadBackRequest {
  std::string frame;
  std::optional<WorkItem> key;
  std::uint32_t number = 0;
  std::string photo;
};

// All waiting requests at once: the (frame, photo) pairs to read back, each once, and the
// work items to resume in request order.
struct ReadBackBatch {
  std::set<std::pair<std::string, std::string>> pairs;
  std::vector<Resume> bookkeeping;
  friend bool operator==(const ReadBackBatch&, const ReadBackBatch&) = default;
};

namespace read_back {
// The frames that got a "read-back-due" line, in the order the lines were written.
struct Read {
  std::vector<std::string> frames;
};
// The platform's list did not settle; nothing was written.
struct NoAnswer {};
struct Password {
  std::int64_t password = 0;
  std::variant<Read, NoAnswer, Halt> outcome;
};
struct Batch {
  std::vector<Resume> bookkeeping;
  std::optional<Halt> halt;
};
}  // namespace read_back
using ReadBackAnswer = std::variant<read_back::Password, read_back::Batch>;

// The loop's read-backs: the password queue (first in, first out) with the sets of passwords
// queued and given up, the requests waiting for a batch, and what runs.
struct ReadBackState {
  std::deque<std::int64_t> queue;
  std::set<std::int64_t> queued;
  std::set<std::int64_t> given_up;
  std::vector<ReadBackRequest> requests;
  bool batch_in_flight = false;
  std::uint32_t in_flight = 0;  // read-back operations running, a batch among them
  std::vector<Resume> kept;     // the work items of a batch that ended in a halt
};

// How the loop starts one read-back operation of each kind.
struct ReadBackStarters {
  std::function<void(ReadBackBatch batch)> batch;
  std::function<void(std::int64_t password)> password;
};

// Takes a waiting frame out of the waiting frames and records it failed; a frame not waiting is
// left alone (so a frame fails once). Answers whether it recorded it.
bool record_frame_failure(TransferState& state, const RunBoard& board, const std::string& frame, const FailedWhy& why);

// Offers the frame again: its next work item on the first to third offer (none when it was not
// waiting); from the fourth on none, and the frame did not settle unless a fix of its photo is
// open.
std::optional<WorkItem> retry_frame(const JobRun& run, TransferState& state, const RunBoard& board,
                                    const std::string& frame);

// A frame handed back: with no reason it waits again; with one it joins the run's failures.
void fail_frame(const JobRun& run, TransferState& state, const RunBoard& board, const WorkItem& item,
                const std::optional<FailedWhy>& why);

// While the run holds no halt: the waiting requests as one batch when none is in flight, then
// queued passwords while fewer operations run than the run's concurrency (at least 1).
void drain_when_clear(const JobRun& run, ReadBackState& read_backs, const ReadBackStarters& start);

// One finished read-back folded into the loop: the work items it gives, or the halt it carries.
pexa_core::Result<std::vector<Resume>, Halt> list_fold(const JobRun& run, TransferState& state,
                                                       ReadBackState& read_backs, const RunBoard& board,
                                                       ReadBackAnswer answer);

// A batch's work item that has been read back this often fails its frame instead.
inline constexpr std::uint32_t kReadBackRounds = 10;


using pexa_store::upload_ledger::Event;

using AppendEvents = std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)>;
// The job's password ids as the platform lists them now, in listing order.
using ListPasswords = std::function<asio::awaitable<pexa_core::Result<std::vector<std::int64_t>, Halt>>()>;

struct ReadBackContext {
  Requests& requests;
  const pexa_provider::Provider& provider;
  AppendEvents append_events;
  ListPasswords list_passwords;
  // The reading's plan frames by password and by photo: built by the first read-back that needs
  // it, kept whole by reindexing the frames of every line the read-backs append, and built again
  // once the reading holds lines it has not seen (a sending's). Touched under the run's ledger
  // lock only. A read of the ledger again forgets it with `forget_frames`.
  std::optional<FrameIndex> frames;
};

// Drops the context's index of the reading, under the ledger lock.
void forget_frames(ReadBackContext& ctx, JobRun& run);

// How many rows a batch's password read asks for.
inline constexpr std::uint32_t kBatchReadRows = 50;

asio::awaitable<read_back::Password> read_back_password(ReadBackContext& ctx, JobRun& run, std::int64_t password);

// Answers the halt that ended it, or none (also when a password's list did not settle and
// nothing was written).
asio::awaitable<std::optional<Halt>> read_back_passwords(ReadBackContext& ctx, JobRun& run,
                                                         const std::set<std::pair<std::string, std::string>>& pairs);
// The batch read-back as the sending loop starts it: its work items handed back with the outcome.
asio::awaitable<read_back::Batch> start_read_back(ReadBackContext& ctx, JobRun& run, ReadBackBatch batch);

}  // namespace pexa_upload::engine
