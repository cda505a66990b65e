#pragma once
// upload/ledger/: a job's upload ledger and the files beside it, and what is read from them:
// the shared ledger handles and their readers, the confirmed plan, the kept digests, a login's
// queue file, the engine's stops and remedies, and the run record a survey or a run works from.
// Calls upload/tasks/ only.
//
// The upload ledger as the rest of the system shares it: one handle per job's scan directory
// (from the registry), whose lock orders every writer of that job's "upload.jsonl"; the change
// notifier that wakes the uploads watcher after an append; and the summaries that the scan,
// folder, finish and retention code ask before they erase what an upload depends on.
//
// Threading: every operation here blocks on file I/O; run it on the blocking pool. A handle's
// operations may be called from any thread. Reads never take the writers' lock; writers that
// decide on a read hold it from the read to the end of their append. A handle's reads take its
// reading lock (taken after the writers' lock, never before it), so they run one at a time.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "store/ledger/upload_file.hpp"

namespace pexa_upload::ledger {

using namespace pexa_store::upload_ledger;  // the line format and the record

// The change notifier, one per upload engine: the scan directories whose ledgers changed since
// the watcher last took them, and a single-permit wake (a wake while nobody waits is kept for the
// next wait; several wakes before it come to one).
class Changed {
 public:
  void mark(const std::filesystem::path& dir);
  // Wakes the watcher without a folder (one wake-up is stored when nobody waits).
  void wake();
  // Waits for the permit (up to `timeout`) and takes it; answers whether there was one.
  bool wait_for(std::chrono::milliseconds timeout);
  // Takes the whole set, leaving it empty.
  std::set<std::filesystem::path> take();

 private:
  std::mutex dirs_lock_;
  std::set<std::filesystem::path> dirs_;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  bool permit_ = false;
};

void mark_changed(Changed& changed, const std::filesystem::path& dir);

// What end_by_read_back came to.
enum class Ending { Appended, AnotherPress, LedgerMoved, NotInProgress };

struct Expectation {
  std::optional<std::uint64_t> lines;
  std::uint32_t press = 0;
};

class UploadLedger;

// Which of a registry's handles keeps the record of a ledger no longer in progress: the one read
// last. A finished job's record is kept while its file stays as it was read, for the reads that
// follow one another on the job a person works on (the board's, a survey's, a write's); reading
// another finished ledger lets the earlier record go, so one finished record at most is held.
class FinishedKept {
 public:
  // `handle` keeps its finished record now: answers the handle that kept one before, when that
  // is another still alive, for the caller to let its record go.
  std::shared_ptr<const UploadLedger> take(std::weak_ptr<const UploadLedger> handle);

 private:
  std::mutex lock_;
  std::weak_ptr<const UploadLedger> holder_;
};

// The handle on one job's ledger.
class UploadLedger : public std::enable_shared_from_this<UploadLedger> {
 public:
  UploadLedger(std::filesystem::path dir, std::shared_ptr<Changed> changed,
               std::shared_ptr<FinishedKept> finished = nullptr)
      : dir_(std::move(dir)), changed_(std::move(changed)), finished_(std::move(finished)) {}
  // A handle with no change notifier and a lock of its own: for reads.
  static std::shared_ptr<UploadLedger> at(const std::filesystem::path& dir);

  const std::filesystem::path& dir() const { return dir_; }
  // Held by a writer from its read to the end of its append.
  std::mutex& lock() { return lock_; }

  // With `lock()` held by the caller.
  FileResult<pexa_core::Unit> append(const std::vector<Event>& events, std::int64_t at_ms, bool mark);
  // Lines made by event_lines, appended in one write and flush.
  FileResult<pexa_core::Unit> append_lines(std::string_view lines, bool mark);
  // The record as a whole read of the file answers it. While an upload is in progress the handle
  // keeps the record between reads and folds only the lines appended since (see KeptRecord); a
  // record no longer in progress is let go, unless the handle's registry keeps it as the one
  // finished record it holds (see FinishedKept).
  FileResult<Record> read() const;
  // The same record handed to `use` under the reading lock, without a copy; answers what `use`
  // answers. `use` must not read this handle.
  //
  // Check::Growth is for readers that only show the ledger (the board, after every append): the
  // kept lines are not read again while the file is the one kept (see KeptRecord::read_growth).
  // Writers, who decide on what they read, check the whole file.
  enum class Check { Whole, Growth };
  template <class Use>
  auto read_with(Use&& use, Check check = Check::Whole) const
      -> FileResult<decltype(use(std::declval<const Record&>()))> {
    using Answer = FileResult<decltype(use(std::declval<const Record&>()))>;
    std::shared_ptr<const UploadLedger> earlier;
    Answer answer = [&]() -> Answer {
      std::lock_guard guard(reading_);
      auto read = check == Check::Growth ? kept_.read_growth(dir_) : kept_.read(dir_);
      if (!read) {
        finished_kept_ = false;
        return pexa_core::err(std::move(read).error());
      }
      auto used = use(**read);
      earlier = after_read((*read)->in_progress);
      return used;
    }();
    // Another handle's finished record is let go outside this handle's reading lock.
    if (earlier) earlier->let_go_finished();
    return answer;
  }

  FileResult<pexa_core::Unit> append_locked(const std::vector<Event>& events, std::int64_t at_ms);
  // Appends `events`, then `further` when the record is still under `press` and in progress;
  // answers whether `further` was appended.
  FileResult<bool> record(const std::vector<Event>& events, const Event& further, std::uint32_t press,
                          std::int64_t at_ms);
  FileResult<Ending> end_by_read_back(How how, const std::vector<FailedFrame>& failures, Expectation expected,
                                      std::int64_t at_ms);
  // A ledger that will not read drops the stop: answered as nothing appended.
  FileResult<bool> record_stop(const Remedy& remedy, const StopCause& cause, std::uint32_t press, std::int64_t at_ms);
  FileResult<bool> clear(std::int64_t at_ms);
  // The set-aside file's path, or none when there is nothing to set aside. The name is the
  // stamp's, or with "-{n}" before ".jsonl" where that is taken; after kSetAsideNames taken names
  // the answer is file_exists and the ledger stays.
  static constexpr int kSetAsideNames = 100;
  pexa_core::Result<std::optional<std::filesystem::path>, std::error_code> set_aside(std::int64_t stamp);

 private:
  // Under the reading lock, after a read that answered: a finished record is let go, or kept as
  // the registry's one finished record; answers the handle that kept one before.
  std::shared_ptr<const UploadLedger> after_read(bool in_progress) const;
  // Lets the kept record go when it is a finished one (a read since found it in progress: kept).
  void let_go_finished() const;

  std::filesystem::path dir_;
  std::shared_ptr<Changed> changed_;
  std::shared_ptr<FinishedKept> finished_;
  std::mutex lock_;
  mutable std::mutex reading_;  // orders the reads of `kept_`
  mutable KeptRecord kept_;
  mutable bool finished_kept_ = false;  // under `reading_`: `kept_` holds a finished record
};

// One handle per scan directory for the whole process.
class Registry {
 public:
  Registry() : changed_(std::make_shared<Changed>()), finished_(std::make_shared<FinishedKept>()) {}
  std::shared_ptr<UploadLedger> get(const std::filesystem::path& dir);
  Changed& changed() { return *changed_; }

 private:
  std::shared_ptr<Changed> changed_;
  std::shared_ptr<FinishedKept> finished_;
  std::mutex lock_;
  std::map<std::filesystem::path, std::shared_ptr<UploadLedger>> handles_;
};

// What the board shows of one job.
struct LedgerRow {
  Snapshot snapshot;
  std::shared_ptr<const std::map<std::int64_t, std::int64_t>> passwords;
  std::uint32_t press = 0;
  bool cleared = false;
};
struct WillNotRead {};
// Nothing (no ledger, or no upload ever pressed), WillNotRead, or the row.
using ForRows = std::variant<std::monostate, WillNotRead, LedgerRow>;
ForRows read_for_rows(Registry& registry, const std::filesystem::path& dir);

// Reads the job's ledger through a share of its handle, without the lock, then lets the share go.
FileResult<Record> read_blocking(std::shared_ptr<UploadLedger> handle);
// The watcher's re-read of the directories whose ledgers changed: each one's row for the board.
std::map<std::filesystem::path, ForRows> read_changed_blocking(Registry& registry,
                                                               const std::set<std::filesystem::path>& dirs);

// ---- Summaries ----

enum class Hold { InProgress, Unreadable };

struct Left {
  std::uint64_t to_fix = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const Left&, const Left&) = default;
};
// What the photographer was warned of: none, or the warned counts.
using Asked = std::optional<Left>;

struct Beyond {
  enum class Arm { Held, Left, Covered };
  Arm arm = Arm::Covered;
  Hold hold = Hold::InProgress;  // Held
  Left left;                     // Left: the whole counts left
  friend bool operator==(const Beyond&, const Beyond&) = default;
};

// What the record leaves: open fixes plus done fixes not seen since, and the failed frames.
Left left_of(const Record& record);

std::optional<Hold> in_progress(const std::filesystem::path& dir);
Beyond left_beyond(const std::filesystem::path& dir, const Asked& asked);
FileResult<Beyond> let_go(UploadLedger& handle, std::uint64_t warned_to_fix, std::uint64_t warned_failed,
                          std::int64_t at_ms);

// A Left as the page is told it, each count saturated to 32 bits.
struct UploadLeftDto {
  std::uint32_t to_fix = 0;
  std::uint32_t failed = 0;
  static UploadLeftDto of(const Left& left);
  Left widened() const { return Left{to_fix, failed}; }
  friend bool operator==(const UploadLeftDto&, const UploadLeftDto&) = default;
};

// The counts as the page hands them back: {"toFix","failed"}, or the two as an array.
pexa_core::json::Read<UploadLeftDto> read_left(const pexa_core::json::Value& v);
// The optional "warned" argument. `args` is null when the arguments were not sent as JSON.
pexa_core::json::Read<std::optional<UploadLeftDto>> read_warned(const pexa_core::json::Value* args);

}  // namespace pexa_upload::ledger
