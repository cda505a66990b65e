#pragma once
// upload/albums/: the job's albums as a survey and a run both see them: the album book (listing,
// reads by id, making), the decisions over listings and the upload record, the filing plan of
// an album and the names a frame is uploaded under.
// Calls upload/requests/, upload/ledger/ and upload/tasks/.
//
// The job's albums as one run sees them: the listing by name, reads by id, and the making of an
// album, whose create is never sent twice without first looking at the listing (a lost reply
// may have made the album). Every lookup in the map of the platform's albums goes through the
// platform's own name key ("/" and "\" made "-", at most 120 characters, lower-cased), so an
// album whose name the platform cleaned is found again and never made twice.
//
// Threading: the book's maps are behind its lock, held for one lookup or change, never across
// a wait; callers make sure two makes of one album name do not run at once.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "provider/confirm.hpp"
#include "provider/provider.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

// The platform's naming rules, then the full Unicode lower case.
std::string album_key(std::string_view name);
// The full Unicode lower case alone: the run's own album maps.
std::string lower_key(std::string_view name);

// What the run learned of the job's albums.
struct AlbumBook {
  mutable std::mutex lock;
  std::map<std::int64_t, std::string> names;
  std::set<std::int64_t> for_everyone;
  std::map<std::int64_t, std::pair<std::vector<pexa_provider::PhotoRow>, std::int64_t>> listing_cache;
  // Listings read before the run started sending (the survey's), with their instants: a first
  // listing that agrees with a still fresh one is taken as settled.
  std::map<std::int64_t, std::pair<std::vector<pexa_provider::PhotoRow>, std::int64_t>> prior_listings;
  std::map<std::int64_t, std::int64_t> settled_at, made_at;
  // The listing window: when the last full listing started, the ids it and later reads saw,
  // the ids found gone.
  std::optional<std::int64_t> listing_started;
  std::set<std::int64_t> seen, gone;

  // Known to exist in the listing window: seen, or made since the listing started (or made
  // before any listing was taken).
  bool lookup_by_id(std::int64_t album) const;
  // Takes a full listing of the job's albums, begun at `started` (monotonic ms): its names, its
  // albums for everyone and a new listing window.
  void take_listing(const std::vector<pexa_provider::AlbumRow>& rows, std::int64_t started);
};

// Album listings read before a run started sending (by a survey), and when (monotonic ms).
struct SurveyListings {
  std::map<std::int64_t, std::vector<pexa_provider::PhotoRow>> rows;
  std::int64_t at_ms = 0;
};

// Where the run's requests go: the layer, the platform client, the job and the book.
struct AlbumContext {
  Requests& requests;
  const pexa_provider::Provider& provider;
  pexa_provider::JobRecord job;
  AlbumBook& book;
};

asio::awaitable<pexa_core::Result<std::vector<pexa_provider::AlbumRow>, Halt>> list_albums(AlbumContext ctx);

struct AlbumGone {
  friend bool operator==(const AlbumGone&, const AlbumGone&) = default;
};
using AlbumRead = std::variant<pexa_provider::AlbumRow, AlbumGone>;
asio::awaitable<pexa_core::Result<AlbumRead, Halt>> read_album(AlbumContext ctx, std::int64_t album);

// The run's own sendings as a walk of an album's pages sees them: `mark` is taken as a walk
// begins, `ended_since` tells whether a sending of the run into the album ended after a mark.
// Both empty outside a run.
struct WalkMarks {
  std::function<std::uint64_t()> mark;
  std::function<bool(std::uint64_t mark)> ended_since;
};

// The album's photos, each once, walked in pages of 100 until a walk adds up to the count the
// platform reports; after 4 walks that do not, AlbumWillNotList. A walk during which one of the
// run's own sendings into the album ended does not count toward the 4: its photo may have
// landed between two pages (each ending spares at most the one walk it fell in). A 404 is the
// album gone when the run sends into it (`own`), else none: no such album. Another refusal
// stops the job.
asio::awaitable<pexa_core::Result<std::optional<std::vector<pexa_provider::PhotoRow>>, Halt>> list_album_photos(
    AlbumContext ctx, std::int64_t album, bool own, WalkMarks marks = {});

// album key -> id: the listed albums (the first listed wins a key), then the albums the ledger
// names that the listing omits, read one by one.
asio::awaitable<pexa_core::Result<std::map<std::string, std::int64_t>, Halt>> album_ids_by_name(
    AlbumContext ctx, std::set<std::int64_t> ledger_albums);

// Refuses a person's photo into an album for everyone: `key` is the album name lower-cased,
// `frames` and `one_album` the plan's.
std::optional<JobStop> check_album_for_everyone(const AlbumBook& book,
                                                const std::vector<pexa_provider::PlannedFrame>& frames,
                                                const std::string& one_album, const std::string& key,
                                                std::int64_t album);

// Makes the album (or finds the one a lost reply made) and answers its id; `frames` and
// `one_album` are the plan's.
asio::awaitable<pexa_core::Result<std::int64_t, Halt>> make_album(AlbumContext ctx,
                                                                  const std::vector<pexa_provider::PlannedFrame>& frames,
                                                                  const std::string& one_album, std::string name,
                                                                  std::set<std::int64_t> ledger_albums);

}  // namespace pexa_upload::engine
