#pragma once
// The album pass of the transfer loop (`album_pass`): it runs when an album's filing hands back
// photos it found in no album the run knows or possible duplicates gone from the album: it looks
// again for them, lists the albums the run holds no listing of, and records which photos moved,
// which are gone and which possible duplicates the photographer has seen to, then hands over to
// the adoptions (`adopt_listed`). A frame whose photo it cannot place while a listing failed gets
// no line: its filing handed it back to the loop, which offers it again.
//
// The platform calls, the ledger appends and the adoption search are the run's (`AlbumPassOps`);
// the pass only orders them and keeps the run's held listings.
//
// Threading: it runs on the async runtime beside the run's other tasks. No blocking lock is held
// across a suspension; the ledger lock is taken before the held-listings lock.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "upload/run/job_run.hpp"
#include "upload/albums/listing_checks.hpp"

namespace pexa_upload::engine {

struct AlbumPassOps {
  std::function<asio::awaitable<pexa_core::Result<std::vector<pexa_provider::AlbumRow>, Halt>>()> list_albums;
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
// nothing.
std::optional<Event> missing_photo_event(const HeldListings& held, const MissingPhoto& item,
                                         std::optional<std::int64_t> planned, bool incomplete);
std::optional<Event> vanished_photo_event(const HeldListings& held, const Vanished& item,
                                          const std::set<FramePhoto>& seen, bool incomplete);

asio::awaitable<std::optional<Halt>> album_pass(JobRun& run, AlbumPassOps ops, AlbumPassInput input);

}  // namespace pexa_upload::engine
