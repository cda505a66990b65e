#pragma once
// The album check of the transfer loop (`photo_pass`): before an album's settled listing grows
// stale, the album is listed until two listings in a row agree (at most five listings, with waits
// of base, 2 × base and 4 × base between the later ones). When every photo the run counts as its
// own is still there and the album's other photos are still those the run held, the photos sent
// into the album get their stored check ("stored" lines) and the album's settled-at instant is
// stamped anew. A check never stops the run: its own failures come back as a code.
//
// Also here: the guard a sending task holds on the run's frames in flight, which the check reads
// to count a photo being sent right now as the run's own.
//
// Threading: runs as a task of the transfer loop beside the sending tasks. Each lock is taken for
// one copy or one stamp; none is held across a listing, a wait or an append.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "upload/run/job_run.hpp"
#include "upload/albums/listing_checks.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine {

enum class AlbumCheck : std::uint8_t {
  OursMissing = 0,
  OthersChanged = 1,
  Settled = 2,
  StillChanging = 4,
  CheckFailed = 5,
  NoSettledListing = 255,
};

// One photo of the run's in the album as the ledger knows it.
struct ExpectedPhoto {
  std::optional<SizeCrc> stored;
  std::string name;
  SizeCrc sent;
  bool awaiting = false;  // its stored check is still to come
};
std::map<std::string, ExpectedPhoto> expected_photos(const Record& reading, std::int64_t album,
                                                     const std::set<std::string>& awaiting);
// The names the frames in flight are being sent under into the album.
std::set<std::string> names_in_flight(const Record& reading, const std::set<std::string>& in_flight,
                                      std::int64_t album);

struct Expectations {
  std::map<std::string, ExpectedPhoto> photos;
  std::set<std::string> sending;  // names in flight
  bool is_ours(const PhotoRow& row) const;
};
// 0 ours missing, 1 others changed, 2 settled, 4 still changing.
int settle_verdict(const Expectations& expected, const std::vector<PhotoRow>& held,
                   const std::vector<PhotoRow>& first, const std::vector<PhotoRow>& second);

// The "stored" lines the album's rows call for; the photos found leave the stored check.
std::vector<Event> record_filing(JobRun& run, std::int64_t album, const std::vector<PhotoRow>& rows);

struct CheckOps {
  // The album's photos; none when there is no such album.
  std::function<asio::awaitable<pexa_core::Result<std::optional<std::vector<PhotoRow>>, Halt>>(std::int64_t album)>
      list_album_photos;
  std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)> append_events;
};

// `started`: the album's settled-at instant when the loop started the check.
asio::awaitable<AlbumCheck> photo_pass(Requests& requests, JobRun& run, const CheckOps& ops, std::int64_t album,
                                       std::optional<std::int64_t> started);

// A sending task's place among the run's frames in flight: the name leaves the set when the guard
// goes, however the task ends. It holds the run's record itself: a task's frame may be taken down
// after the run (when the executor is, at shutdown).
class InFlight {
 public:
  InFlight(JobRun& run, std::string frame);
  ~InFlight() { release_in_flight(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void release_in_flight();

 private:
  std::shared_ptr<RunRecord> record_;
  std::string frame_;
};

}  // namespace pexa_upload::engine
