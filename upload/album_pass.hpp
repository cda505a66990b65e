#pragma once
// Two tasks of the transfer loop over the job's albums. The album step (`make_and_file_album`)
// makes sure the run knows an album's id, finding or making it under the album's lock so that no
// album is made twice in a run, then files the album with the lock let go. The album pass
// (`album_pass`) runs when an album's filing hands back photos it found in no album the run
// knows or possible duplicates gone from the album: it looks again for them, lists the albums
// afresh where it must, and records which photos moved, which are gone and which possible
// duplicates the photographer has seen to, then hands over to the adoptions (`adopt_listed`).
//
// The platform calls, the ledger appends, the filing and the adoption search are the run's
// (`AlbumStepOps`, `AlbumPassOps`); these tasks only order them and keep the run's tables.
//
// Threading: both run on the async runtime beside the run's other tasks. No blocking lock is held
// across a suspension; the ledger lock is taken before the held-listings lock, and that before
// the lock of the frames looked for again.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "upload/job_run.hpp"
#include "upload/listing_checks.hpp"

namespace pexa_upload::engine {

// ---- The album step ----

// One album of the run's queue of album names.
struct AlbumQueueEntry {
  std::string key;   // the name lower-cased
  std::string name;  // as written
};

// What filing one album came to.
struct AlbumFiling {
  std::optional<Halt> status;
  std::set<std::string> handed_back;  // frames to look for in the album pass
  std::vector<Vanished> vanished;
  bool incomplete = false;  // an album's listing failed
};

struct AlbumStepOps {
  // Finds or makes the album by its name as written (the album-for-everyone check included).
  std::function<asio::awaitable<pexa_core::Result<std::int64_t, Halt>>(const std::string& name)> confirm_sent;
  std::function<asio::awaitable<AlbumFiling>(std::int64_t album)> file_photos;
};

struct AlbumStepResult {
  std::string key;
  std::optional<std::int64_t> album;
  std::optional<Halt> status;         // of the finding or making
  std::optional<AlbumFiling> filing;  // when it ran
};

// Also named `after_send`: the album step of the transfer loop.
asio::awaitable<AlbumStepResult> make_and_file_album(AlbumQueueEntry entry, JobRun& run, AlbumStepOps ops);

// ---- The album pass ----

struct AlbumReRead {
  enum class Came { Agreed, Listed, WillNotList, Stopped };
  Came came = Came::Listed;
  std::vector<PhotoRow> rows;
  std::optional<Halt> halt;  // Stopped
};

struct AlbumPassOps {
  std::function<asio::awaitable<pexa_core::Result<std::vector<pexa_provider::AlbumRow>, Halt>>()> list_albums;
  // Re-reads an album until two listings agree (its waits forgotten first).
  std::function<asio::awaitable<AlbumReRead>(std::int64_t album)> reread_album;
  std::function<asio::awaitable<pexa_core::Result<std::vector<PhotoRow>, Halt>>(std::int64_t album)>
      list_album_photos;
  // Appends to the job's ledger and to the run's reading.
  std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)> append_events;
  // Adopts the frames without a photo whose bytes the albums the run read list (`adopt_listed`).
  std::function<asio::awaitable<std::optional<Halt>>()> adopt_listed;
};

struct AlbumPassInput {
  std::set<std::string> frames;  // handed back by the filings
  std::vector<Vanished> vanished;
  bool incomplete = false;
};

// A frame whose photo is not where the record says: (frame, photo, album).
using MissingPhoto = Vanished;

// The frames whose photo the held album no longer lists and no other held album does.
std::vector<MissingPhoto> missing_photos(const Record& reading, const HeldListings& held,
                                         const std::set<std::string>& frames);
// "moved" (with "adopted" unless it lies in `planned`), "gone" when the listing is complete, or
// nothing with the frame put in `again`.
std::optional<Event> missing_photo_event(const HeldListings& held, const MissingPhoto& item,
                                         std::optional<std::int64_t> planned, bool incomplete,
                                         std::set<std::string>& again);
std::optional<Event> vanished_photo_event(const HeldListings& held, const Vanished& item,
                                          const std::set<FramePhoto>& seen, bool incomplete);

asio::awaitable<std::optional<Halt>> album_pass(JobRun& run, AlbumPassOps ops, AlbumPassInput input);

}  // namespace pexa_upload::engine
