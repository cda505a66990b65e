#pragma once
// The sending loop of one round of an upload run. It keeps the frames still to settle as work
// items, tests each waiting one with `may_start` and drives those that may start (`drive_item`:
// one `upload_item` step per attempt), never more tasks at once than the run's current
// concurrency (at least 1; it drops when the platform asks to wait). Before anything else it
// makes the albums still to be made, several at once, each with an album step of its own (their
// frames wait for the album's id, then for the next round, which lists the album first). Beside
// the sending it runs the passes over the albums the rounds marked (their frames wait
// meanwhile), a settling pass over an album whose settled listing is missing or stale before its
// frames ask, and the album checks that keep a settled listing from going stale. A frame that
// asks for its album's pass or listing (a new photo into an unsettled album, a sending never
// answered) is handed back: the rounds mark the album, wait as they must, and the next round
// passes over it first.
//
// The album steps, the passes and the check are handed in (`TransferOps`); the loop only orders
// them and keeps its own sets.
//
// Threading: the loop is one task of the async runtime; the tasks it starts run on the same
// executor and hand their outcomes back over a channel, so the loop's sets are touched by the
// loop alone. Run state is read through the run's own short locks.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "upload/run/album_check.hpp"
#include "upload/run/job_run.hpp"
#include "upload/run/next_step.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

// The loop's sets that hold frames back.
struct LoopSets {
  std::set<std::int64_t> under_check;  // albums under a pass: their frames wait
  std::set<std::int64_t> watched;      // with `released`: a watched album holds its frames until released
  std::set<std::int64_t> released;
  std::set<std::string> held_frames;
  bool start_all = false;  // only albums under a pass, and albums to list, hold frames back
  // Albums a frame of this round was told to list before anything goes in: a plan frame with no
  // photo and no open sending in the ledger, planned into one of them, would be told the same,
  // and waits for the next round, which lists the album first.
  std::set<std::int64_t> to_list{};
  // The keys of the album names an album step of the loop is making: their plan frames are held
  // with the held frames until the step answers. The step puts the album's id in place before its
  // answer reaches the loop, which then has the album listed first (`to_list`).
  std::set<std::string> making{};
};

// Whether a waiting item may start now.
bool may_start(const JobRun& run, const WorkItem& item, const LoopSets& sets);

// One step of a frame (`upload_item` with the run's context bound).
using ItemStep = std::function<asio::awaitable<StepEnd>(const PlannedFrame& frame)>;

struct Driven {
  StepEnd end;
  std::uint32_t attempts = 0;  // the attempt it ended at
  friend bool operator==(const Driven&, const Driven&) = default;
};
// Steps the item while it answers `Again` and its budget lasts (then did-not-settle); a `Halt`
// goes into the run's halt slot and the slot's halt is answered. A name the plan does not hold
// is unplaced.
asio::awaitable<Driven> drive_item(JobRun& run, WorkItem item, std::uint32_t budget, const ItemStep& step);

// What an album's pass tells the loop: the halt that ended it, or the frames of the album whose
// photo the platform, listed and settled, holds in no album the run knows (sent again unless
// they are under way).
struct PassAnswer {
  std::optional<Halt> halt;
  std::vector<std::string> missing;
};
// `settle`: the listing is settled by a second, agreeing one (and listed afresh, not taken from
// the cache); `own`: the plan sends into the album (else a gone or unreadable album reads empty).
using PassOp = std::function<asio::awaitable<PassAnswer>(std::int64_t album, bool settle, bool own)>;

// Album id -> whether its pass settles the listing afresh: the albums the rounds marked.
using AlbumMarks = std::map<std::int64_t, bool>;

// How often one round offers a frame again for a photo gone missing before it gives the frame up.
inline constexpr std::uint32_t kOfferedAgain = 3;

// Digests read ahead for frames about to take their step: each is taken once, by that frame's
// next step in the round it was read for. Shared by the loop, which fills it, and the steps.
class DigestsAhead {
 public:
  // Keeps those of `digests` that have one.
  void put(std::map<std::string, std::optional<FileDigest>> digests);
  std::optional<FileDigest> take(const std::string& frame);
  // The frame's digest, left for its step.
  std::optional<FileDigest> peek(const std::string& frame);
  void clear();

 private:
  std::mutex lock_;
  std::map<std::string, FileDigest> held_;
};

// How many frames one read-ahead looks at, and how many reads may be out at once beside the walk.
inline constexpr std::size_t kReadAhead = 256;
inline constexpr std::size_t kReadsOut = 4;

struct TransferOps {
  ItemStep step;
  // The digests of frames about to start, read together (none for a frame that needs a read of
  // its own), kept in `ahead` for their steps. Empty: each step reads its own.
  std::function<asio::awaitable<std::map<std::string, std::optional<FileDigest>>>(std::vector<std::string> frames)>
      read_ahead;
  std::shared_ptr<DigestsAhead> ahead;
  // Whether the frame's step would settle it well with nothing to send, write or wait for, its
  // digest read ahead (which it then takes). Such a frame is answered by the loop itself, without
  // a task: a day's round of settled frames spent more on their tasks than on their steps.
  // Empty: every frame takes its step.
  std::function<bool(const PlannedFrame&)> settles_at_once;
  // The pass over a marked album, with the album's mark as `settle`.
  PassOp pass_album;
  // `photo_pass` over the album, with the settled-at instant it started from.
  std::function<asio::awaitable<AlbumCheck>(std::int64_t album, std::optional<std::int64_t> started)> check_album;
  // A settling pass over an album the waiting frames go into, started before they ask: while
  // no frame in flight goes into it and its settled-at instant is missing or older than the
  // listing freshness, once per instant. Empty: the frames ask for their albums' passes.
  PassOp settle_album;
  // The album step of an album name the run is still to make (`find_or_make_album`): the halt that
  // ended it, if any. Empty: the frames make their albums themselves.
  std::function<asio::awaitable<std::optional<Halt>>(std::string name)> make_album;
};

struct RoundEnd {
  // Settled, recorded or failed frames, and those that asked for their album's pass or listing.
  std::vector<std::pair<WorkItem, StepEnd>> handed_back;
  std::vector<WorkItem> unsent;  // left for a later round
  std::optional<Halt> halt;
  // Some frame settled well (or was recorded): the round made headway and does not count
  // toward the run's retried rounds.
  bool reset = false;
  // The albums the round's album steps made or found that no listing is held of: their new frames
  // waited, and the next round lists and files them first, as for a frame that asked for its
  // album's listing.
  std::vector<std::int64_t> to_list;
};

// One round over `work`. The albums still to be made that its frames go into are made first, in
// the order of their keys, as many at once as the concurrency allows (album steps, passes, checks
// and frames all count toward it); a frame waits until its album has an id. Then the marked
// albums are passed over, as the concurrency allows; their frames wait for the pass. Each item is
// driven at most `budget` attempts; one that never settles is handed back as did-not-settle. A
// frame that asks for an album pass puts the album under check for the rest of the round (its
// other frames are left unsent). A frame a pass finds missing is driven again in the round (its
// earlier answer dropped), at most `kOfferedAgain` times; after that it is handed back as
// did-not-settle.
asio::awaitable<RoundEnd> transfer_loop(Requests& requests, JobRun& run, std::vector<WorkItem> work, AlbumMarks marks,
                                        const TransferOps& ops, std::uint32_t budget);

}  // namespace pexa_upload::engine
