#pragma once
// The run record: the one value a survey of a job's upload, or an upload run of a job, works
// from. It holds the job's plan and the indexes its frames are looked up by, what the job's scan
// directory says of its files (catalog, copies of each logical photo, the commit ledger's digests
// of those copies, the hidden photos), the pacing state, the semaphores that bound work, the halt slot and
// the stop flag. `build_frames` makes it; the survey's set-up then gives it the survey's limits.
//
// Threading: after build the record is shared (std::shared_ptr) by the tasks of its survey or
// run. The parts that change (halt slot, pacing, kept digests) are each behind a lock of their
// own, taken alone and never across a wait; the rest is read-only after build.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/digest.hpp"
#include "core/domain.hpp"
#include "core/result.hpp"
#include "embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "platform/rounds.hpp"
#include "scan/catalog.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/content_seen.hpp"
#include "upload/ledger/kept_choices.hpp"
#include "upload/tasks/guarded.hpp"
#include "upload/ledger/kept_digest.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/ledger/password_fold.hpp"
#include "upload/tasks/semaphore.hpp"
#include "upload/ledger/stops.hpp"

namespace pexa_upload::pace {

// The transfer's pacing: the current concurrency (halved when the platform asks to wait, and the
// fan-out of the album reads), the one kept beside it, the throttles met and the rate window.
struct Concurrency {
  std::uint32_t current = 0;
  std::uint32_t kept = 0;
  std::uint32_t throttles = 0;
  std::int64_t rate_window_ms = 0;
  friend bool operator==(const Concurrency&, const Concurrency&) = default;
};

}  // namespace pexa_upload::pace

namespace pexa_upload::engine {

inline constexpr std::string_view kCodePrefix = "CODE=";

// The engine's compiled-in settings a record is built from.
struct Settings {
  std::uint32_t concurrency = 10;
  std::uint64_t rate_window_seconds = 5;
  std::uint32_t rate_window_nanos = 0;
  std::uint64_t byte_budget = 536'870'912;  // 512 MiB
};

// The rate window in whole milliseconds, saturating.
std::int64_t rate_window_ms(const Settings& settings);
// Permits of the byte budget: one per started KiB, at least 1, at most 4,294,967,295.
std::uint32_t budget_permits(std::uint64_t bytes);

struct CatalogUnreadable {
  std::string why;
  friend bool operator==(const CatalogUnreadable&, const CatalogUnreadable&) = default;
};
// "sources.json" as read: the catalog is held, not copied, from where this process keeps it parsed;
// never null.
using CatalogHeld = std::shared_ptr<const pexa_scan::sources::Catalog>;
// "sources.json": absent (monostate), could not be read, or the catalog.
using CatalogView = std::variant<std::monostate, CatalogUnreadable, CatalogHeld>;

struct HiddenUnreadable {
  friend bool operator==(const HiddenUnreadable&, const HiddenUnreadable&) = default;
};
using Hidden = std::variant<std::set<std::string>, HiddenUnreadable>;

// What the commit ledger's latest row of a catalog copy's file says of its content: its digest
// before the codes were written and after.
struct RecordedDigests {
  pexa_core::Digest before;
  pexa_core::Digest after;
  friend bool operator==(const RecordedDigests&, const RecordedDigests&) = default;
};
using RecordedByPath = std::map<std::filesystem::path, RecordedDigests, pexa_photo::file_stamp::PathLess>;

struct FramePlace {
  std::size_t position = 0;
  std::vector<std::int64_t> passwords;
  friend bool operator==(const FramePlace&, const FramePlace&) = default;
};

// The commit ledger's rows read from the ledger alone, as its last read holds them (shared, not
// copied, and not indexed: a record looks up only the rows of the catalog's copies); a failure's
// words.
using RecordedRows = pexa_core::Result<std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>>, std::string>;
using RecordedReader = std::function<RecordedRows(const std::filesystem::path& scan_dir)>;
// The reader of the job's own commit ledger.
RecordedReader commit_rows_reader();

// What the caller gives the build.
struct BuildInput {
  std::shared_ptr<void> token_source;  // the caller's handle, kept unchanged
  pexa_core::domain::Job job;
  std::any extra;
  ConfirmedPlan plan;
  std::shared_ptr<ledger::UploadLedger> handle;  // names the job's scan directory
  Settings settings;
  RecordedReader recorded;  // empty: nothing recorded
};

// The instants of a run's start, for the board's start timings.
struct RunClock {
  using Instant = std::chrono::steady_clock::time_point;
  std::optional<Instant> surveyed, began, albums_listed, left_settled, album_made;
  friend bool operator==(const RunClock&, const RunClock&) = default;
};

// How long a run took to send its first photo, and where the time went, in whole milliseconds
// from its start (the survey when it took one over, else the run's beginning): the press (a
// survey taken over only), the checks before the albums were known, the making of the first
// photo's album (0 when the run did not make it) and the rest.
struct StartedShown {
  std::optional<std::uint64_t> press_ms;
  std::int64_t job = 0;
  std::uint64_t before_ms = 0;
  std::uint64_t making_ms = 0;
  std::uint64_t listing_ms = 0;
  std::uint64_t total_ms = 0;
  friend bool operator==(const StartedShown&, const StartedShown&) = default;
};
// The timings of a run whose first sending line was appended at `first_sent`; none before it
// began. An instant before the start counts 0; each mark is kept between the one before and the
// total.
std::optional<StartedShown> started_shown(const RunClock& clock, RunClock::Instant first_sent, std::int64_t job);

// Bytes sent and active time as of the run's last "spent" line.
struct SpentMarks {
  std::uint64_t bytes = 0;
  std::uint64_t active_ms = 0;
  friend bool operator==(const SpentMarks&, const SpentMarks&) = default;
};

// Requests in flight: their count, when the count last left zero (none while it is zero), and the
// length of the earlier spells. Their sum up to now is the run's active time.
struct FlightClock {
  std::uint64_t in_flight = 0;
  std::optional<std::chrono::steady_clock::time_point> since;
  std::chrono::steady_clock::duration kept{};
  std::chrono::steady_clock::duration active(std::chrono::steady_clock::time_point now) const {
    return kept + (since && now > *since ? now - *since : std::chrono::steady_clock::duration{});
  }
};

// An instant written once: the first writer wins, later ones find it set.
class SetOnce {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // Answers whether this call set it.
  bool set(Instant at);
  std::optional<Instant> get() const;

 private:
  mutable std::mutex lock_;
  std::optional<Instant> at_;
};

// One task's share of the run's gathered appends: its events stamped `at_ms`, and where the
// bytes of the sendings they answer are added up (none: not counted).
struct LedgerPart {
  std::vector<ledger::Event> events;
  std::int64_t at_ms = 0;
  std::atomic<std::uint64_t>* answered = nullptr;
};
// The tasks' parts of one append, in the order written, and the lines they make.
struct LedgerRound {
  std::string lines;
  std::vector<LedgerPart> parts;
};

struct RunRecord;
// Each frame's copies to choose among, made by the survey's files from what the record read at its
// build (defined there).
struct CopyChoices;
// The commit ledger's digests of a record's copies by their paths' keys (defined with the record's
// files).
struct RecordedByKey;
// Appends the round's lines under the handle's lock in one write and flush, then folds its parts
// into the reading in that order (each frame's events counted, the answered bytes added up).
pexa_platform::IoStatus append_round(RunRecord& record, LedgerRound& round);

struct RunRecord {
  RunRecord() = default;
  // A record whose copies are those another record read from the same catalog value.
  explicit RunRecord(std::shared_ptr<std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>> held)
      : copies_held(std::move(held)) {}

  // Given by the caller.
  std::shared_ptr<void> token_source;
  pexa_core::domain::Job job;
  std::any extra;
  ConfirmedPlan plan;
  std::shared_ptr<ledger::UploadLedger> handle;

  // Read from the scan directory.
  CatalogView catalog;
  // Held apart from the record, so that copy choices pointing into them may outlive it.
  std::shared_ptr<std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>> copies_held =
      std::make_shared<std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>>();
  std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>& copies = *copies_held;
  // The commit ledger's digests of the catalog's copies, those its latest rows name; the rest of
  // the rows is not kept. Where the build left them in the rows, taken from there at their first
  // use (`recorded_digests`): a record that takes the copy choices another made never uses them.
  mutable RecordedByPath recorded;
  // The commit ledger's rows the recorded digests are taken from, as this process keeps them
  // (none where none were read, and `recorded` is then as it was set): with the catalog, what the
  // copy choices are made from.
  std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>> recorded_from;
  mutable std::once_flag recorded_taken;
  const RecordedByPath& recorded_digests() const;
  Hidden hidden;

  // The plan's frames.
  std::map<std::string, FramePlace> frames_by_key;
  std::map<std::int64_t, std::vector<std::string>> frames_by_password;

  std::string code_prefix{kCodePrefix};
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<std::atomic<std::uint64_t>> shared_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint32_t budget_total = 0;
  std::unique_ptr<Semaphore> byte_budget;

  mutable std::mutex pacing_lock;
  pace::Concurrency pacing;

  mutable std::mutex kept_lock;
  KeptDigests kept;
  // Under kept_lock: how many times a refresh added a kept digest or replaced one with another,
  // so that a survey tells whether its read changed them without keeping a copy to compare.
  std::uint64_t kept_changes = 0;

  // Each frame's copies to choose among, with what the commit ledger recorded of each, in the order
  // they are looked at: made once, by the first look at many frames, from the copies, the recorded
  // digests and the plan, which stay as the build read them; shared by the looks after it, each of
  // which still looks at the files as they are then.
  Guarded<std::shared_ptr<const CopyChoices>> copy_choices;
  // Where the job's records hand each other the copy choices made from the same catalog, rows and
  // plan (none: this record's are its own).
  std::shared_ptr<KeptChoices> choices_kept;
  // The recorded digests by their copies' keys, where they were made before the first look at many
  // frames (`index_recorded`); that look makes the copy choices from them and lets them go.
  Guarded<std::shared_ptr<const RecordedByKey>> recorded_by_key;
  // The contents its copy choices read, reused while each file stands as it was read.
  std::shared_ptr<ContentSeen> seen = std::make_shared<ContentSeen>();
  // The file each frame sends as a survey's pass over the files found it: the files the kept
  // digests were brought up to date from.
  Guarded<std::map<std::string, std::filesystem::path>> found;

  std::uint32_t refresh_limit = 1;
  std::shared_ptr<Semaphore> hashing = std::make_shared<Semaphore>(1);
  std::shared_ptr<Semaphore> requests;  // absent until a survey attaches one

  HaltSlot halt;
  std::shared_ptr<std::atomic<bool>> stop_flag;  // absent until a survey attaches its own
  std::atomic<bool> run_mark{false};  // set by an upload run right after build: it keeps the ledger

  // The frames: the job's upload record as last read or appended, behind the ledger lock. Its
  // frame states hold the SHA-256 each frame was last sent or adopted under; its open and done
  // fixes are the run's to-fix records and the earlier ones.
  Guarded<ledger::Record> reading;
  Guarded<ledger::Record>::Held ledger_lock() { return reading.lock(); }
  // How often the reading was put in place whole (a read of the ledger that differed from it),
  // changed and read under the ledger lock. Between two looks that find it alike, every frame
  // state and event count entry found at the first still stands where it was: lines only add
  // entries and change them in place.
  std::uint64_t readings_put_whole = 0;

  // The run's tallies, each behind a lock of its own, all empty at build.
  std::atomic<std::uint32_t> press{0};  // set once before the run's tasks start; 0 until then
  Guarded<RunClock> clock;
  SetOnce first_sent;
  Guarded<SpentMarks> spent_marks;
  Guarded<FlightClock> flight;
  Guarded<std::set<std::string>> frames_in_flight;                  // a sending task alive
  Guarded<std::map<std::string, std::uint32_t>> did_not_settle;      // frame -> count
  Guarded<std::set<std::pair<std::string, std::int64_t>>> failed_filings;  // (frame, password) given up
  Guarded<std::map<std::string, std::uint16_t>> last_status;         // frame -> its last send's status
  Guarded<std::set<std::string>> awaiting_stored_check;              // photo ids
  Guarded<std::map<std::int64_t, std::vector<std::string>>> photos_read_back;    // password -> photo ids
  Guarded<std::map<std::int64_t, Fold>> settled_read_backs;  // password -> its fold when last read back whole
  Guarded<std::map<std::string, std::uint64_t>> event_counts;        // frame -> events appended

  // The run's tasks' appends: those that ask while one round is being written share the next
  // round's write and flush.
  pexa_platform::Rounds<LedgerRound> appends{[this](LedgerRound& round) { return append_round(*this, round); }};

  const std::filesystem::path& scan_dir() const { return handle->dir(); }
  bool stop_asked() const { return stop_flag && stop_flag->load(); }
  pace::Concurrency pacing_copy() const;
};

// Builds the record, reading "sources.json", "source-versions.json" with the commit ledger, and
// "hidden.jsonl" from the job's scan directory on the calling thread. Never fails: a read that
// fails leaves its part empty or marked unreadable.
std::shared_ptr<RunRecord> build_frames(BuildInput input);

// The plan a survey starts from when the job has none: the job, its one album named by the
// job's id in decimal, nothing else.
ConfirmedPlan job_key(std::int64_t job);

// A survey's record: built, then given its stop flag, a refresh limit of 3, a hashing semaphore
// of 3 permits and a request semaphore of the configured concurrency (at least 1).
std::shared_ptr<RunRecord> survey_record(BuildInput input, std::shared_ptr<std::atomic<bool>> stop_flag);

// A frame's state as the reading holds it, copied under the ledger lock; none when it holds none.
std::optional<ledger::FrameState> clone_frame(RunRecord& record, const std::string& frame);
// Whether the reading holds a state for the frame, looked up under the ledger lock (nothing copied).
bool holds_frame(RunRecord& record, const std::string& frame);
// The SHA-256 the ledger last sent or adopted the frame under, read under the ledger lock.
std::optional<std::string> recorded_sha256(RunRecord& record, const std::string& frame);

// Records the stop in the record's halt slot; a copy of what the slot holds.
void halt_state(RunRecord& record, Halt halt);
std::optional<Halt> clone_reading(const RunRecord& record);

}  // namespace pexa_upload::engine
