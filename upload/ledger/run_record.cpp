#include "upload/ledger/run_record.hpp"
#include "upload/ledger/record_files.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "store/ledger/rows.hpp"
#include "store/scan/hidden.hpp"

namespace pexa_upload::engine {

namespace fs = std::filesystem;

std::int64_t rate_window_ms(const Settings& settings) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t nanos_ms = settings.rate_window_nanos / 1'000'000;
  if (settings.rate_window_seconds > (kMax - nanos_ms) / 1000) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(settings.rate_window_seconds * 1000 + nanos_ms);
}

std::uint32_t budget_permits(std::uint64_t bytes) {
  const std::uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  if (kib < 1) return 1;
  if (kib > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(kib);
}

pace::Concurrency RunRecord::pacing_copy() const {
  std::lock_guard hold(pacing_lock);
  return pacing;
}

pexa_platform::IoStatus append_round(RunRecord& record, LedgerRound& round) {
  namespace ul = pexa_store::upload_ledger;
  std::lock_guard hold(record.handle->lock());
  auto done = record.handle->append_lines(round.lines, true);
  if (!done) return pexa_core::err(done.error().code);
  auto reading = record.ledger_lock();
  auto counts = record.event_counts.lock();
  // A part's events come in their frames' order (a pass names its album's frames in key order):
  // each frame's state and count are looked for beside the last.
  auto near_state = reading->frame_states.end();
  auto near_count = counts->end();
  for (const LedgerPart& part : round.parts) {
    for (const auto& e : part.events) {
      if (e.kind == ul::Kind::Answered && part.answered)
        if (const auto* state = ul::find_frame(*reading, e.frame))
          if (const auto* open = std::get_if<ul::Pending>(&state->pending)) *part.answered += open->sent.size;
      reading->fold(e, part.at_ms, near_state);
      if (!e.frame.empty()) ++ul::slot_near(*counts, e.frame, near_count);
    }
  }
  return pexa_platform::io_ok();
}

namespace {

void index_frames(RunRecord& record) {
  const auto& frames = record.plan.upload.frames;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    record.frames_by_key.insert_or_assign(frames[i].frame, FramePlace{i, frames[i].passwords});
    for (std::int64_t password : frames[i].passwords) record.frames_by_password[password].push_back(frames[i].frame);
  }
}

using Copies = std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>;

// The copies of each logical photo a catalog value lists: those not held aside, under one of its
// roots.
std::shared_ptr<Copies> copies_of(const pexa_scan::sources::Catalog& catalog) {
  auto copies = std::make_shared<Copies>();
  for (const auto& [key, source] : catalog.sources) {
    if (source.held || !catalog.under_a_root(source.path)) continue;
    (*copies)[source.photo].push_back(source);
  }
  return copies;
}

// The copies last made, with the catalog value they were made from (held, so that no other value
// can take its place at the same address): a catalog read again while its file stands unchanged is
// the same value, and its copies are taken as made.
struct MadeCopies {
  std::mutex lock;
  std::shared_ptr<const pexa_scan::sources::Catalog> from;
  std::shared_ptr<Copies> copies;
};
MadeCopies& made_copies() {
  static MadeCopies made;
  return made;
}

std::shared_ptr<Copies> copies_from(const std::shared_ptr<const pexa_scan::sources::Catalog>& catalog) {
  MadeCopies& made = made_copies();
  {
    std::lock_guard hold(made.lock);
    if (made.from == catalog) return made.copies;
  }
  auto copies = copies_of(*catalog);
  std::shared_ptr<const pexa_scan::sources::Catalog> replaced_from;
  std::shared_ptr<Copies> replaced;
  {
    std::lock_guard hold(made.lock);
    replaced_from = std::exchange(made.from, catalog);
    replaced = std::exchange(made.copies, copies);
  }
  return copies;  // what it replaced is let go here, outside the lock
}

void read_catalog(const fs::path& scan_dir, RecordFiles& files) {
  auto read = pexa_scan::sources::read_catalog_kept(scan_dir);
  if (!read) {
    files.catalog = CatalogUnreadable{read.error()};
    return;
  }
  if (!*read) return;
  files.copies = copies_from(*read);
  files.catalog = std::move(*read);
}

}  // namespace

namespace {

// Each copy's path's key and its latest row among `rows` (none where no row names it), found by one
// walk of the rows in their order: only the copies' rows are ever looked up, and only for their
// digests. The copies are keyed by their paths' keys, and each row found among them by its path's
// key: a copy's latest row is the last found for it (paths the same part by part are one path
// however spelled). A path spelled as its own key is found by its text as it stands, the others by
// a key written into `respelled`. Each path's first copy is also listed in the order listed.
struct LatestOfCopies {
  struct Copy {
    const fs::path* path;
    const pexa_store::ledger::LedgerRow* latest = nullptr;
  };
  std::unordered_map<std::string_view, Copy> copies;
  std::vector<const Copy*> in_order;
};

void latest_of_copies(const std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>& listed,
                      const std::vector<pexa_store::ledger::LedgerRow>& rows, std::deque<std::string>& respelled,
                      LatestOfCopies& out) {
  using pexa_photo::file_stamp::path_key;
  using pexa_photo::file_stamp::spelled_as_key;
  std::size_t count = 0;
  for (const auto& [photo, entries] : listed) count += entries.size();
  out.copies.reserve(count);
  // The map's entries stay where they are made.
  out.in_order.reserve(count);
  for (const auto& [photo, entries] : listed)
    for (const auto& entry : entries) {
      std::string_view key = entry.path.native();
      if (!spelled_as_key(key)) key = respelled.emplace_back(path_key(entry.path));
      if (const auto [at, fresh] = out.copies.try_emplace(key, LatestOfCopies::Copy{&entry.path}); fresh)
        out.in_order.push_back(&at->second);
    }
  std::string row_key;
  for (const auto& row : rows) {
    std::string_view key = row.photo;
    if (!spelled_as_key(key)) key = row_key = path_key(row.photo);
    const auto copy = out.copies.find(key);
    if (copy != out.copies.end()) copy->second.latest = &row;
  }
}

}  // namespace

// The copies found are put in the map in the order they are listed, under the first copy's
// spelling of its path: the catalog lists a job's copies in their paths' order but for a few, so
// each mostly goes at the map's end in a step, and only one listed out of that order is searched
// for its place (a day's shoot has tens of thousands of both, and sorting them by their paths,
// compared part by part, took a season's survey a tenth of a second). The rows stay where they
// were read: only the digests of the copies' rows are taken from them.
RecordedByPath recorded_of_copies(const std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>& listed,
                                  const std::vector<pexa_store::ledger::LedgerRow>& rows) {
  std::deque<std::string> respelled;
  LatestOfCopies latest;
  latest_of_copies(listed, rows, respelled, latest);
  RecordedByPath recorded;
  for (const LatestOfCopies::Copy* copy : latest.in_order)
    if (copy->latest)
      recorded.emplace_hint(recorded.end(), *copy->path,
                            RecordedDigests{copy->latest->before.sha256, copy->latest->after.sha256});
  return recorded;
}

void recorded_by_key_of_copies(const std::map<std::string, std::vector<pexa_scan::sources::SourceEntry>>& listed,
                               const std::vector<pexa_store::ledger::LedgerRow>& rows, RecordedByKey& out) {
  LatestOfCopies latest;
  latest_of_copies(listed, rows, out.respelled, latest);
  out.digests.reserve(latest.copies.size());
  for (const auto& [key, copy] : latest.copies)
    if (copy.latest) out.digests.emplace(key, RecordedDigests{copy.latest->before.sha256, copy.latest->after.sha256});
}

const RecordedByPath& RunRecord::recorded_digests() const {
  // Taken once, by whichever look asks first; the copies and the rows do not change after build.
  std::call_once(recorded_taken, [this] {
    if (recorded_from) recorded = recorded_of_copies(copies, *recorded_from);
  });
  return recorded;
}

RecordFiles read_catalog_files(const fs::path& scan_dir) {
  RecordFiles files;
  read_catalog(scan_dir, files);
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (hidden) {
    files.hidden = std::move(*hidden);
  } else {
    files.hidden = HiddenUnreadable{};
  }
  return files;
}

std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>> read_recorded_rows(const fs::path& scan_dir,
                                                                                    const RecordedReader& recorded) {
  if (!recorded) return nullptr;
  auto rows = recorded(scan_dir);
  if (!rows) return nullptr;
  return std::move(*rows);
}

RecordFiles read_record_files(const fs::path& scan_dir, const RecordedReader& recorded) {
  RecordFiles files = read_catalog_files(scan_dir);
  files.recorded_from = read_recorded_rows(scan_dir, recorded);
  return files;
}

RecordedReader commit_rows_reader() {
  return [](const fs::path& scan_dir) -> RecordedRows {
    auto rows = pexa_store::ledger::read_rows_shared(scan_dir / pexa_store::ledger::kCommitFile);
    if (!rows) return pexa_core::err(std::move(rows).error().message);
    return std::move(rows).value();
  };
}

std::shared_ptr<RunRecord> build_frames(BuildInput input) {
  auto files = read_record_files(input.handle->dir(), input.recorded);
  return build_frames(std::move(input), std::move(files));
}

std::shared_ptr<RunRecord> build_frames(BuildInput input, RecordFiles files) {
  auto record = files.copies ? std::make_shared<RunRecord>(std::move(files.copies)) : std::make_shared<RunRecord>();
  record->token_source = std::move(input.token_source);
  record->job = std::move(input.job);
  record->extra = std::move(input.extra);
  record->plan = std::move(input.plan);
  record->handle = std::move(input.handle);

  index_frames(*record);
  record->catalog = std::move(files.catalog);
  record->recorded = std::move(files.recorded);
  record->recorded_from = std::move(files.recorded_from);
  record->hidden = std::move(files.hidden);

  record->started = std::chrono::steady_clock::now();
  const std::uint32_t concurrency = input.settings.concurrency == 0 ? 1 : input.settings.concurrency;
  record->pacing.current = concurrency;
  record->pacing.kept = concurrency;
  record->pacing.rate_window_ms = rate_window_ms(input.settings);
  record->budget_total = budget_permits(input.settings.byte_budget);
  record->byte_budget = std::make_unique<Semaphore>(record->budget_total);
  return record;
}

ConfirmedPlan job_key(std::int64_t job) {
  ConfirmedPlan plan;
  plan.upload.job = job;
  plan.upload.one_album = std::to_string(job);
  return plan;
}

std::shared_ptr<RunRecord> survey_record(BuildInput input, std::shared_ptr<std::atomic<bool>> stop_flag) {
  const std::uint32_t concurrency = input.settings.concurrency == 0 ? 1 : input.settings.concurrency;
  auto record = build_frames(std::move(input));
  record->refresh_limit = 3;
  record->hashing = std::make_shared<Semaphore>(3);
  record->stop_flag = std::move(stop_flag);
  record->requests = std::make_shared<Semaphore>(concurrency);
  return record;
}

std::optional<StartedShown> started_shown(const RunClock& clock, RunClock::Instant first_sent, std::int64_t job) {
  if (!clock.began) return std::nullopt;
  const RunClock::Instant start = clock.surveyed.value_or(*clock.began);
  auto since = [&](RunClock::Instant at) -> std::uint64_t {
    if (at <= start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
  };
  auto between = [](std::uint64_t v, std::uint64_t low, std::uint64_t high) { return std::clamp(v, low, std::max(low, high)); };
  const std::uint64_t total = since(first_sent);
  const std::uint64_t began = std::min(since(*clock.began), total);
  const std::uint64_t listed = clock.albums_listed ? between(since(*clock.albums_listed), began, total) : began;
  const std::uint64_t settled = clock.left_settled ? between(since(*clock.left_settled), listed, total) : total;
  const std::uint64_t made = clock.album_made ? between(since(*clock.album_made), settled, total) : settled;
  StartedShown shown;
  if (clock.surveyed) shown.press_ms = began;
  shown.job = job;
  shown.before_ms = listed - began;
  shown.making_ms = made - settled;
  shown.listing_ms = (settled - listed) + (total - made);
  shown.total_ms = total;
  return shown;
}

bool SetOnce::set(Instant at) {
  std::lock_guard hold(lock_);
  if (at_) return false;
  at_ = at;
  return true;
}

std::optional<SetOnce::Instant> SetOnce::get() const {
  std::lock_guard hold(lock_);
  return at_;
}

std::optional<ledger::FrameState> clone_frame(RunRecord& record, const std::string& frame) {
  auto held = record.ledger_lock();
  const auto* state = ledger::find_frame(*held, frame);
  if (!state) return std::nullopt;
  return *state;
}

bool holds_frame(RunRecord& record, const std::string& frame) {
  auto held = record.ledger_lock();
  return ledger::find_frame(*held, frame) != nullptr;
}

std::optional<std::string> recorded_sha256(RunRecord& record, const std::string& frame) {
  auto held = record.ledger_lock();
  const auto* state = ledger::find_frame(*held, frame);
  if (!state || !state->copy) return std::nullopt;
  return state->copy->sha256;
}

void halt_state(RunRecord& record, Halt halt) { record.halt.record(std::move(halt)); }

std::optional<Halt> clone_reading(const RunRecord& record) { return record.halt.copy(); }

}  // namespace pexa_upload::engine
