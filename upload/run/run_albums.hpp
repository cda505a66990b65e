#pragma once
// The job's albums as an upload run reads them before and while it sends.
//
// `album_state` answers which photos the platform holds in one album. A single listing is not
// taken at its word: unless a fresh cached listing is at hand, the album is listed until two
// listings in a row agree (at most five listings, with waits of base, 2 × base and 4 × base
// between the later ones), and the album's settled-at instant is stamped. For an album the plan
// sends into ("own") every failure stops; for another album a job-level failure answers Nothing.
//
// `plan_left` reads every album the run could touch (those the platform lists and those the
// ledger remembers), appends what the listings contradict in the ledger, and works out from the
// files' digests what is left to send, which albums are to be made and into which albums group
// photos go. `frames_gather` sorts the run's album names into the albums the platform holds, the
// ones to be made and the ones lacking otherwise.
//
// `file_photos` is the album filing pass: it reads the album, records the sizes the platform
// stores sent photos under ("stored"), the photos of the run that now sit in another album than
// the ledger has them in ("moved"; a photo of this album held nowhere is reported missing, or its
// frame left unplaced when the album will not read), holds the listing for the frames' next steps
// and, on a settled listing, records the possible duplicates seen to ("fix-seen") and gives every
// frame planned into the album its name ("named") or recognises its photo ("adopted"); last,
// `adopt_listed` recognises the photo-less frames of the album among the albums as last listed.
//
// Threading: each operation runs on the async runtime inside the run's task; the album reads of
// `plan_left` fan out to at most the run's concurrency. Every lock of the run is held for one
// lookup, copy or change, never across a request, a wait or an append.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "upload/albums/album_making.hpp"
#include "upload/run/job_run.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::Event;

// A settled listing, a fresh cached one, or the empty listing of an album the platform lacks.
struct Listed {
  std::vector<PhotoRow> rows;
};
// The first listing, when no settling was asked for.
struct Unsettled {
  std::vector<PhotoRow> rows;
};
// The album could not be read and it is not the run's own.
struct Nothing {};
using AlbumState = std::variant<Listed, Unsettled, Nothing, Halt>;

// How many listings past the second one an album may take to agree.
inline constexpr std::uint32_t kSettleAttempts = 3;

asio::awaitable<AlbumState> album_state(AlbumContext ctx, JobRun& run, std::int64_t album, bool settle, bool own);

// The run's album names: each plan frame's album name (the plan's one album where it names
// none), the first spelling of each lower-cased name, in plan order.
const std::vector<std::string>& frame_list(const JobRun& run);
// The albums the ledger reading records the run's frames in (photos on the platform, open
// sendings and open fixes).
std::set<std::int64_t> ledger_snapshot(const JobRun& run);

struct LeftToSendRead {
  std::uint64_t to_send = 0;
  std::set<std::string> with_work;  // the plan's frames the platform does not hold as planned
  std::vector<std::string> into_album_for_everyone;
  std::map<std::string, std::int64_t> album_ids_by_key;  // the platform's albums by name key
};

// Appends ledger events and folds them into the run's reading.
using AppendRunEvents = std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)>;

// `album_ids_by_key` is the platform's albums as `album_ids_by_name` answered them; `survey`, when
// given, the listings a fresh survey read, against which the albums' first listings are settled.
asio::awaitable<pexa_core::Result<LeftToSendRead, Halt>> plan_left(AlbumContext ctx, JobRun& run,
                                                                   asio::any_io_executor blocking,
                                                                   AppendRunEvents append,
                                                                   std::map<std::string, std::int64_t> album_ids_by_key,
                                                                   std::optional<SurveyListings> survey);

// Sorts the run's album names by the platform's albums (`by_key`: name key -> id): found names
// become the run's album ids (a person's photo bound for an album for everyone stops the job),
// names to be made wait, the rest are unfound.
std::optional<Halt> frames_gather(JobRun& run, const std::map<std::string, std::int64_t>& by_key);

struct AlbumPassReport {
  std::vector<std::string> missing;  // frames of the album whose photo no album the run knows holds
  std::vector<Vanished> duplicates_gone;  // possible duplicates the settled listing no longer shows
  bool unreadable = false;
};

// 1 when the frame belongs in the album a pass is about, 2 otherwise.
using BelongsHere = std::function<int(const PlannedFrame& frame)>;

// "adopted" (not ours) for the frames without a photo that `belongs_here` takes whose bytes the
// job's other albums list as last listed (a listing kept by a pass or re-read, else the run's own
// read; a frame's own album, the one its album name resolves to, is never searched); nothing at
// all (not a digest) when no album was listed.
// `refreshed`: digests the caller has just brought up to date, not refreshed again. `among`: the
// plan positions (ascending) of the only frames `belongs_here` can take, where the caller knows
// them; none, the whole plan.
asio::awaitable<std::optional<Halt>> adopt_listed(JobRun& run, asio::any_io_executor blocking, AppendRunEvents append,
                                                  BelongsHere belongs_here,
                                                  std::map<std::string, FileDigest> refreshed = {},
                                                  const std::vector<std::size_t>* among = nullptr);

asio::awaitable<pexa_core::Result<AlbumPassReport, Halt>> file_photos(AlbumContext ctx, JobRun& run,
                                                                      asio::any_io_executor blocking,
                                                                      AppendRunEvents append,
                                                                      std::int64_t album, bool settle, bool own);

}  // namespace pexa_upload::engine
