#pragma once
// What one upload run of a job keeps of the job's albums beside its run record (which holds the
// ledger reading, the frames in flight, the statuses met and the other tallies): the albums it
// found or made, the listings it holds, the filings it knows and the album locks; and the small
// lookups every task of the run shares over them (which album a
// frame goes into, whether a photo belongs in an album, the particulars of a fix, the taking up
// of a waiting frame, the in-flight clock, the tally at the end), the album lock table and the
// stop the run's requests check after a wait.
//
// Threading: shared (std::shared_ptr) by the tasks of one run. Every field group is behind its
// own short lock, held for one lookup, copy or change and never across a wait. Where two are
// held together they are taken in this order: the record's ledger lock, the album-ids lock, the
// held-listings lock, the group photos' lock. The album locks are asynchronous locks held
// across the making or finding of one album, never while it is filed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "provider/albums.hpp"
#include "store/ledger/upload_record.hpp"
#include "upload/albums/album_making.hpp"
#include "upload/albums/listing_checks.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/queue/run_end.hpp"
#include "upload/tasks/semaphore.hpp"

namespace pexa_upload::engine {

using pexa_provider::PhotoRow;
using pexa_provider::PlannedFrame;
using pexa_store::upload_ledger::FixEntry;
using pexa_store::upload_ledger::FrameState;
using pexa_store::upload_ledger::Record;

// An album's rows in listing order, each photo id's rows found without a walk over the rest. A
// row put for a photo takes the place of that photo's rows at the end, as a new listing shows a
// photo sent again. A season's listing holds tens of thousands of rows and is looked up for
// every photo a run drives, so no lookup or put goes over the whole listing.
class HeldRows {
 public:
  HeldRows() = default;
  HeldRows(std::vector<PhotoRow> rows);  // NOLINT(google-explicit-constructor): a listing as read
  HeldRows(std::initializer_list<PhotoRow> rows) : HeldRows(std::vector<PhotoRow>(rows)) {}

  // The photo's first row, or null.
  const PhotoRow* find(std::string_view photo) const;
  // Replaces the rows of the row's photo id by the row, at the end.
  void put(PhotoRow row);
  // The rows in listing order.
  std::vector<PhotoRow> list() const;
  std::size_t size() const { return slots_.size() - dropped_; }
  bool empty() const { return size() == 0; }
  const PhotoRow& back() const { return *slots_.back(); }
  // Calls `f` with each photo id the rows carry, once each, in no particular order.
  template <class F>
  void each_photo(F f) const {
    for (const auto& [id, place] : places_) f(id);
  }
  template <class Pred>
  bool any_of(Pred pred) const {
    for (const auto& slot : slots_)
      if (slot && pred(*slot)) return true;
    return false;
  }

  friend bool operator==(const HeldRows& a, const HeldRows& b) { return a.list() == b.list(); }

 private:
  struct Place {
    std::size_t first = 0;  // the slot of the id's first row
    std::size_t rows = 0;   // how many rows carry the id
  };
  void index(std::size_t slot);
  void compact();

  std::vector<std::optional<PhotoRow>> slots_;  // a row put again leaves an empty slot behind
  std::size_t dropped_ = 0;                     // the empty slots
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, Place, IdHash, std::equal_to<>> places_;
};

// An album's listing the run holds, and whether a re-read agreed with the one held before.
struct HeldListing {
  HeldRows rows;
  bool agreed = false;
  friend bool operator==(const HeldListing&, const HeldListing&) = default;
};
struct HeldListings {
  std::map<std::int64_t, HeldListing> kept;  // by the album passes and re-reads
  std::map<std::int64_t, HeldRows> read;     // by the run's own album reads
};

// The run's latest sending of one frame: the tick it ended (0 while it goes on), the album and
// name it went under, and the photo it made or replaces once known.
struct OwnSending {
  std::uint64_t ended = 0;
  std::int64_t album = 0;
  std::string name;
  std::optional<std::string> photo;
};

struct JobRun {
  explicit JobRun(std::shared_ptr<RunRecord> built) : record(std::move(built)) {}
  std::shared_ptr<RunRecord> record;  // the plan, its indexes, the ledger reading and the tallies

  mutable std::mutex album_ids_lock;
  std::map<std::string, std::int64_t> album_ids;        // album key -> id
  std::map<std::string, std::int64_t> group_album_ids;  // album key -> id
  std::set<std::string> albums_to_make;                 // album keys

  AlbumBook albums;  // names, albums for everyone, the listing window

  mutable std::mutex held_lock;
  HeldListings held;
  std::map<std::int64_t, std::set<std::string>> filings;  // password -> the photos filed under it

  // The photos the platform marks as group photos, as the albums were last looked over.
  mutable std::mutex group_photos_lock;
  std::set<std::string> group_photos;

  // The photo ids each album listed when the run last looked it over between batches.
  mutable std::mutex group_album_photos_lock;
  std::map<std::int64_t, std::set<std::string>> group_album_photos;

  mutable std::mutex album_locks_lock;
  std::map<std::string, std::shared_ptr<Semaphore>> album_locks;

  mutable std::mutex unplaced_lock;
  std::set<std::string> unplaced;

  mutable std::mutex unfound_lock;
  std::map<std::string, std::string> albums_unfound;  // album key -> name: lacking, not to be made

  // The last listing of the job's albums by name key, shared by the frames that wait for it.
  Semaphore listing_lock{1};
  std::atomic<std::uint64_t> listing_generation{0};
  std::optional<std::pair<std::uint64_t, std::map<std::string, std::int64_t>>> listing_cache;  // under listing_lock

  // The ends of the run's own sendings and the beginnings of album listings, on one counter:
  // frame -> its latest sending. A listing tells of a sending only when it began after the
  // sending ended.
  mutable std::mutex sendings_lock;
  std::uint64_t sendings_clock = 0;
  std::map<std::string, OwnSending> sendings;

  const std::vector<PlannedFrame>& frames() const { return record->plan.upload.frames; }
  const std::string& one_album() const { return record->plan.upload.one_album; }

  // The album key (`lower_key`) of an album name, and the plan's album names once each by key in
  // plan order, both worked out once at their first use from the plan, which stays as it is for
  // the run: every album pass looks a key up for each frame of the job, and the Unicode
  // lower-casing of tens of thousands of names made the passes of a day's job take seconds each.
  std::string key_of(const std::string& name) const;
  const std::vector<std::string>& album_names() const;
  // The positions in the plan of the frames whose album name has the key, in plan order.
  const std::vector<std::size_t>& frames_keyed(const std::string& key) const;
  // Which of `album_names` the frame at a plan position is filed under.
  std::size_t album_at(std::size_t position) const;
  // The key of `album_names()[place]`.
  const std::string& key_at(std::size_t place) const;

 private:
  struct AlbumKeys {
    std::map<std::string, std::string, std::less<>> by_name;  // album name -> its key
    std::vector<std::string> names;
    std::vector<std::string> keys;  // beside `names`: each one's key
    std::map<std::string, std::vector<std::size_t>, std::less<>> positions;  // album key -> frames
    std::vector<std::size_t> name_at;  // plan position -> its album's place in `names`
  };
  const AlbumKeys& album_keys() const;
  mutable std::once_flag keys_made_;
  mutable AlbumKeys keys_;
};

// A frame's album name: its own, or the plan's one album.
const std::string& album_name_of(const JobRun& run, const PlannedFrame& frame);
// Its album key.
std::string album_key_of(const JobRun& run, const PlannedFrame& frame);

// ---- Lookups ----

std::optional<std::int64_t> planned_album(const JobRun& run, const PlannedFrame& frame);
// The albums the plan's frames resolve to, each once: those of the frames' album names in plan
// order, then the run's group albums.
std::vector<std::int64_t> album_list(const JobRun& run);
std::optional<std::int64_t> planned_album_by_name(const JobRun& run, const std::string& frame);
bool album_to_make(const JobRun& run, const PlannedFrame& frame);
bool belongs_in_album(const JobRun& run, const std::string& frame, std::int64_t album);
// The albums `belongs_in_album` answers true for: the frame's planned album, the album of its
// photo on the platform and that of its open sending, where it has them.
std::vector<std::int64_t> albums_of_frame(const JobRun& run, const std::string& frame);

// A frame to drive: its position in the plan's frames, or a name the plan does not hold.
using WorkItem = std::variant<std::size_t, std::string>;
std::string item_frame_name(const JobRun& run, const WorkItem& item);

std::uint16_t last_status(const JobRun& run, const std::string& frame);
// Attempts strictly after `t_ms`: the earlier ones, and an open sending under way since then.
std::uint64_t attempts_since(const FrameState& state, std::int64_t t_ms);
// The wall clock in ms since 1970; the smallest 64-bit value before 1970.
std::int64_t now_ms();

pexa_store::upload_ledger::FixAbout fix_about(const JobRun& run, const std::string& frame,
                                              const pexa_store::upload_ledger::Fix& fix, const PlannedFrame* planned);

std::optional<std::set<std::string>> copy_in_flight(const JobRun& run);

// ---- Sendings against listings ----

// A sending of the frame into the album under `name` opens (called before its "sending" line is
// appended; `replacing` the photo it replaces): the listing read before the run sent anything no
// longer tells what the album holds.
void sending_opens(JobRun& run, const std::string& frame, std::int64_t album, const std::string& name,
                   const std::optional<std::string>& replacing);
// The frame's sending ended: answered (with the photo the platform made or replaced), refused,
// cut off or given up.
void sending_ends(JobRun& run, const std::string& frame, const std::optional<std::string>& photo = std::nullopt);
// A listing begins: its tick, for `sent_since`.
std::uint64_t listing_begins(JobRun& run);
// The frames whose latest sending of this run still goes on or ended after the listing of
// tick `began` began: that listing cannot show whether the platform made their photo.
std::set<std::string> sent_since(const JobRun& run, std::uint64_t began);
// The run's sendings into the album that still go on or ended after the listing of tick `began`
// began: their photos may land in the album between that listing and a later one.
OwnLandings landing_since(const JobRun& run, std::int64_t album, std::uint64_t began);

// The marks a walk of the album's pages takes on the run's sendings (`list_album_photos`).
WalkMarks walk_marks(JobRun& run, std::int64_t album);

// The transfer loop's waiting frames.
struct Waiting {
  std::map<std::string, std::uint32_t> frames;  // frame -> attempts
  std::vector<std::string> order;
  std::set<std::int64_t> albums;
};
// Takes the frame off the waiting frames (none when it was not waiting); `left_queue` tells the
// engine's record of the running job that the frame left its queue.
std::optional<WorkItem> take_up_frame(const JobRun& run, Waiting& waiting, const std::string& frame,
                                      const std::function<void(const std::string&)>& left_queue);

// One more request in flight; the clock's instant is set when the count leaves zero. Its end
// adds the spell to the run's active time when the count comes back to zero.
void flight_begins(JobRun& run, std::chrono::steady_clock::time_point now);
void flight_ends(JobRun& run, std::chrono::steady_clock::time_point now);

Tally tally_run(const JobRun& run,
                const std::vector<std::pair<std::string, pexa_store::upload_ledger::FailedWhy>>& handed_back);

// ---- Album guards ----

// The asynchronous lock of one album key, the same for names that lower-case alike.
std::shared_ptr<Semaphore> album_lock(JobRun& run, const std::string& key);
// A person's photo bound for an album for everyone stops the job.
std::optional<JobStop> check_album_for_everyone(const JobRun& run, const std::string& key, std::int64_t album);

// ---- The stop after a wait ----

// The run's Stop, or a discarded press; none otherwise.
HaltCheck stop_after_wait(const JobRun& run, std::function<bool()> discarded);

// ---- Held listings ----

// The album's held row of the photo (the kept table first, then the run's own reads), or null.
const PhotoRow* held_row(const HeldListings& held, std::int64_t album, const std::string& photo);
// 1 when the album's held listing lists the photo, 0 when it is held without it, 2 when not held.
int listing_has_photo(const HeldListings& held, std::int64_t album, const std::string& photo);
std::optional<std::int64_t> album_holding_photo(const HeldListings& held, const std::string& photo,
                                                std::int64_t leave_out);
void keep_listing(HeldListings& held, std::int64_t album, std::vector<PhotoRow> rows);
// Whether the album's kept listing lists the photo.
bool held_listing_has(const HeldListings& held, std::int64_t album, std::string_view photo);
// Replaces the kept listing's rows of that photo id by the row; an album not kept is left alone.
void put_held_row(HeldListings& held, std::int64_t album, PhotoRow row);
void keep_agreed_listing(HeldListings& held, std::int64_t album, std::vector<PhotoRow> rows);

}  // namespace pexa_upload::engine
