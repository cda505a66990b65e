#include "commit/pass.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/ahead.hpp"
#include "commit/plan.hpp"
#include "embed/write.hpp"
#include "photo/file_stamp.hpp"
#include "embed/leftovers.hpp"
#include "platform/photo_file.hpp"
#include "platform/threads.hpp"
#include "provider/commit.hpp"
#include "scan/attach.hpp"
#include "scan/catalog.hpp"
#include "scan/refresh.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_commit {

namespace fs = std::filesystem;
namespace ledger = embed::ledger;
namespace stamp = pexa_photo::file_stamp;
using Kind = embed::WriteFault::Kind;
using pexa_embed::EmbedFault;
using pexa_store::ledger::LedgerRow;
using pexa_store::ledger::RowKind;

inline constexpr std::size_t kWorkerStack = 2u << 20;
// Photos the put-back run puts back together.
inline constexpr std::size_t kPutBackBatch = 32;
// Photos of the run's first batch: its first step goes out once one photo is back and recorded,
// rather than once a whole batch is.
inline constexpr std::size_t kFirstPutBacks = 1;
// Photos of the write leg's first batch: its first step goes out once one photo is written and
// recorded, rather than once a whole batch's temporaries, kept headers, row and renames are.
inline constexpr std::size_t kFirstWrites = 1;

unsigned worker_count(unsigned processors, std::size_t items) {
  const unsigned n = std::clamp(processors, 2u, 6u);
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, items)));
}

FrameWhy why_of(const embed::WriteFault& fault) {
  switch (fault.kind) {
    case Kind::ChangedSince: return FrameWhy::ChangedSince;
    case Kind::NothingToRestore:
    case Kind::BackupMissing:
    case Kind::BackupMismatch:
    case Kind::BackupExists:
    case Kind::TailMoved: return FrameWhy::NoWayBack;
    case Kind::Gone: return FrameWhy::Gone;
    case Kind::Io: return FrameWhy::CouldNotBeWritten;
    case Kind::Embed: break;
  }
  switch (fault.embed) {
    case EmbedFault::ValueNotAscii:
    case EmbedFault::ValueHoldsNul: return FrameWhy::CouldNotBeWritten;
    case EmbedFault::CodeUncut: return FrameWhy::CarriesAnotherCode;
    case EmbedFault::Unchecked: return FrameWhy::NotChecked;
    default: return FrameWhy::NotWritable;
  }
}

PassProgress::PassProgress(StepSink sink, CommitStep::Kind kind, std::uint64_t of)
    : sink_(std::move(sink)), kind_(kind), of_(clamp32(of)) {}

void PassProgress::tick() {
  std::lock_guard lock(lock_);
  if (done_ < std::numeric_limits<std::uint32_t>::max()) ++done_;
  if (!sink_) return;
  try {
    sink_(CommitStep{kind_, done_, of_});
  } catch (...) {
    // A step that cannot be sent is dropped.
  }
}

namespace {

using pexa_scan::sources::Catalog;
using pexa_scan::sources::SourceEntry;

// The catalog's files by path key (the first file of a path wins), each file's key made once for
// the many looks a pass takes: the stamps the scan took, as the write leg's check finds them, and
// the entries, pointing into the catalog; and each file's key in the catalog's order.
class CatalogPaths {
 public:
  explicit CatalogPaths(const Catalog* catalog) {
    if (!catalog) return;
    const std::size_t n = catalog->sources.size();
    stamps_.reserve(n);
    entries_.reserve(n);
    keys_.reserve(n);
    for (const auto& [key, e] : catalog->sources) {
      // A node's key stays where it is while the map grows: the views below point into it.
      const auto [at, fresh] = stamps_.try_emplace(stamp::path_key(e.path), &e.stamp);
      const std::string_view k = at->first;
      if (fresh) entries_.emplace(k, &e);
      keys_.push_back(k);
    }
  }
  CatalogPaths(const CatalogPaths&) = delete;
  CatalogPaths& operator=(const CatalogPaths&) = delete;

  const stamp::CatalogByPath& stamps() const { return stamps_; }
  const SourceEntry* at_key(std::string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }
  // A path spelled as its own key is looked up as it stands, its key not made again.
  const SourceEntry* at(const fs::path& path) const {
    const std::string_view text = path.native();
    return stamp::spelled_as_key(text) ? at_key(text) : at_key(stamp::path_key(path));
  }
  // The key of the catalog's `i`-th file, in the catalog's order.
  std::string_view key(std::size_t i) const { return keys_[i]; }

 private:
  stamp::CatalogByPath stamps_;
  std::unordered_map<std::string_view, const SourceEntry*> entries_;
  std::vector<std::string_view> keys_;
};

// The paths' keys, each made once (and only where a path is not spelled as its key), in the
// paths' order.
template <class Paths, class PathOf>
std::vector<std::string_view> path_keys(PathKeys& made, const Paths& paths, PathOf path_of) {
  std::vector<std::string_view> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(made.add(path_of(p)));
  return out;
}

std::unordered_set<std::string_view> key_set(const std::vector<std::string_view>& keys) {
  return {keys.begin(), keys.end()};
}

// Whether a path names its file directly: a file that is not there passes (its write answers
// gone); one whose folder will not answer (a card pulled out, an I/O error) could not be written,
// which says nothing of the photo having changed. None where it does; else the fault that stands
// for the photo.
std::optional<embed::WriteFault> stat_source(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return std::nullopt;
  if (ec) return embed::WriteFault::of_io(ec.message());
  if (pexa_scan::sources::resolves_to_itself(path)) return std::nullopt;
  return embed::WriteFault::of(Kind::ChangedSince);
}

// Whether nothing is at the path (an error reading it is not taken for that).
bool not_there(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// The written form the ledger's latest row records for a photo.
embed::WrittenForm written_form(const ledger::LatestRowRefs& latest) {
  return [&latest](const fs::path& photo) -> std::optional<pexa_core::Digest> {
    const auto row = latest.find(photo);
    if (row == latest.end()) return std::nullopt;
    return row->second->after.sha256;
  };
}

// The frame a photo is named by: the catalog's photo id for its file, else its path relative to
// the bound folder.
std::string frame_name(const CatalogPaths& sources, const fs::path& folder, const fs::path& path) {
  if (const auto* e = sources.at(path)) return e->photo;
  return folder_key(folder, path);
}

struct LegResult {
  enum class Kind : std::uint8_t { Done, HeldOut, Nothing, Refused };
  Kind kind = Kind::Done;
  FrameRefusal refusal;
};

// Runs `body` over items 0 … n-1 on the leg's threads, handed out `batch` at a time (the body
// answers one result for each item of its batch, in order); results in item order. The first
// batch holds `lead` items where that is fewer: its results, and whatever the body reports of
// them, come before a whole batch's could. The threads that start take every item between them,
// and where none starts the calling thread takes them all, so a thread that cannot be started
// costs only speed. Rethrows the first abnormal failure once every worker has ended.
std::vector<LegResult> run_leg(const PassInput& in, const char* name, std::size_t n, std::size_t batch,
                               const std::function<std::vector<LegResult>(std::size_t, std::size_t)>& body,
                               std::size_t lead = std::numeric_limits<std::size_t>::max()) {
  std::vector<LegResult> out(n);
  lead = std::clamp<std::size_t>(lead, 1, batch);
  // The first batch's items, then whole batches after it.
  const std::size_t batches = n <= lead ? (n > 0 ? 1 : 0) : 1 + (n - lead + batch - 1) / batch;
  pexa_platform::share_out(
      batches, worker_count(in.processors, batches), name, kWorkerStack,
      [&](std::size_t b) {
        const std::size_t first = b == 0 ? 0 : lead + (b - 1) * batch;
        const std::size_t count = std::min(b == 0 ? lead : batch, n - first);
        std::vector<LegResult> r = body(first, count);
        for (std::size_t k = 0; k < count && k < r.size(); ++k) out[first + k] = std::move(r[k]);
      },
      in.start_thread);
  return out;
}

std::vector<LegResult> run_leg(const PassInput& in, const char* name, std::size_t n,
                               const std::function<LegResult(std::size_t)>& body) {
  return run_leg(in, name, n, 1, [&](std::size_t i, std::size_t) { return std::vector<LegResult>{body(i)}; });
}

// Items a worker takes at once: up to `most`, fewer where that would leave threads without work.
std::size_t batch_size(unsigned workers, std::size_t items, std::size_t most) {
  return std::clamp<std::size_t>(items / std::max(1u, workers) / 2, 1, most);
}

LegResult refused(std::string frame, FrameWhy why) { return {LegResult::Kind::Refused, {std::move(frame), why}}; }
LegResult refused(std::string frame, const embed::WriteFault& fault) {
  return {LegResult::Kind::Refused, {std::move(frame), why_of(fault), fault.read_only, fault.sharing}};
}

using PathSet = std::set<fs::path, stamp::PathLess>;

// The folders of many paths, most of them in a few folders and coming folder by folder: a path
// spelled up to its last separator as the one before it is in that one's folder, which is not
// made again. The paths outlive it.
class Folders {
 public:
  void add(const fs::path& path) {
    const std::string_view text = path.native();
    const std::size_t cut = text.rfind('/');
    const std::string_view spelled = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut + 1);
    if (spelled_ && spelled == *spelled_) return;
    spelled_ = spelled;
    set_.insert(path.parent_path());
  }
  const PathSet& all() const { return set_; }

 private:
  PathSet set_;
  std::optional<std::string_view> spelled_;
};

// Photos a card may hold on one chain of clusters with the copy a cut-short write left beside
// them: writing them anew, or putting them back, would free the data the copy still names.
PathSet sharing_of(const embed::Leftovers& left) { return {left.sharing.begin(), left.sharing.end()}; }

// Why a photo is not to be touched now: it shares its data with a copy beside it, or its folder
// does not answer (with `stat`); none where it may be written.
std::optional<embed::WriteFault> held_back(const PathSet& sharing, const fs::path& path, bool stat) {
  if (sharing.contains(path)) {
    auto fault = embed::WriteFault::of_io("a copy beside it may share its data on the card");
    fault.sharing = true;
    return fault;
  }
  return stat ? stat_source(path) : std::nullopt;
}

CommitRefusal could_not_be_read() { return CommitRefusal::of(CommitRefusal::Kind::CouldNotBeRead); }

// A job's catalog as kept (null where the job has none) with its files by path.
struct ReadCatalog {
  std::shared_ptr<const Catalog> catalog;
  std::unique_ptr<const CatalogPaths> sources;
};
using CatalogRead = pexa_core::Result<ReadCatalog, std::string>;

// The job's catalog and its files by path, made on a thread of their own (`name`) while the
// caller reads the ledger: nothing writes the catalog while the run holds the job's slot.
class CatalogAhead {
 public:
  CatalogAhead(const char* name, const fs::path& scan_dir)
      : ahead_(name, [&scan_dir]() -> CatalogRead {
          auto read = pexa_scan::sources::read_catalog_kept(scan_dir);
          if (!read) return pexa_core::err(std::move(read.error()));
          ReadCatalog out{std::move(read).value(), nullptr};
          out.sources = std::make_unique<const CatalogPaths>(out.catalog.get());
          return out;
        }) {}
  CatalogRead get() { return std::move(ahead_.get()); }

 private:
  pexa_platform::Ahead<CatalogRead> ahead_;
};

}  // namespace

namespace {

// The pass with the job's catalog and its files by path made on a thread of their own
// (`catalog_ahead`), started by the caller.
CommitOutcome pass_with(const PassInput& in, CatalogAhead& catalog_ahead) {
  ledger::Ledger handle(in.scan_dir, in.review_ms,
                        in.versions ? in.versions() : pexa_photo::file_stamp::read_source_versions(in.scan_dir));
  auto& versions = handle.versions();

  // The delivered files by path: the keys the write list made of them where it did, else made here.
  PathKeys made_keys;
  std::unordered_set<std::string_view> made_delivered;
  if (!in.delivered)
    made_delivered = key_set(path_keys(made_keys, in.entries, [](const WriteEntry& e) -> const fs::path& { return e.path; }));
  const std::unordered_set<std::string_view>& delivered = in.delivered ? *in.delivered : made_delivered;

  // One read of the ledger: the write leg's replay, and the latest rows, the rebased pairs and
  // the written digests taken from its rows (the index the reading made of the same rows, where
  // it did).
  const auto replayed = [&] { return in.catalog_present ? ledger::replay(handle, *in.catalog_present) : ledger::replay(handle); };
  auto first_replay = replayed();
  if (!first_replay) return {could_not_be_read()};
  // The write leg asks the first replay about every file it looks at, through one lookup of all
  // its rows by photo, digest and size: it is made on a thread of its own while the sets below are
  // made, rather than by the leg's first writers while the others wait for it.
  pexa_platform::Ahead<std::shared_ptr<const pexa_store::ledger::RowLookup>> first_lookup(
      "commit-lookup", [&replay = *first_replay] { return replay.lookup(); });
  std::shared_ptr<const ledger::IndexedRows> first_index = ledger::indexed(in.scan_dir, first_replay->rows.shared());
  const ledger::RowIndex& index = first_index->index;
  const ledger::LatestRowRefs& latest = index.latest;
  // Temporaries a writer that ended part-way left beside the photos (whole copies carrying codes),
  // swept on a thread of their own while the code-bearing originals, the catalog and the ledger's
  // keys are made: those look at no file, and everything after them that does waits for the sweep.
  pexa_platform::Ahead<PathSet> swept("commit-leftovers", [&in, &latest] {
    embed::Leftovers left;
    Folders folders;
    for (const auto& e : in.entries) folders.add(e.path);
    for (const auto& [path, row] : latest) folders.add(path);
    for (const auto& f : folders.all()) left.add(embed::sweep_leftovers(f, written_form(latest)));
    return sharing_of(left);
  });
  PathSet code_bearing;
  for (const auto& [path, row] : latest)
    if (stamp::tagged_or_listed(index.rebased, *row)) code_bearing.insert(code_bearing.end(), path);
  // The catalog as kept for the job, shared rather than copied, and its files by path.
  auto catalog_read = catalog_ahead.get();
  if (!catalog_read) return {could_not_be_read()};
  const ReadCatalog read_catalog = std::move(catalog_read).value();
  const std::shared_ptr<const Catalog>& catalog = read_catalog.catalog;
  const CatalogPaths& sources = *read_catalog.sources;
  // The ledger's files by path: each path's key made once.
  const stamp::CatalogByPath& entry_at = sources.stamps();
  const auto latest_keys = path_keys(made_keys, latest, [](const auto& row) -> const fs::path& { return row.first; });
  const auto in_ledger = key_set(latest_keys);
  const PathSet sharing = std::move(swept.get());

  // Byte copies of a written file that the ledger does not know under their own path.
  std::vector<fs::path> copies;
  if (catalog) {
    std::size_t i = 0;
    for (const auto& [key, e] : catalog->sources) {
      // The sets first: a look in them is cheaper than the catalog's test of a file's roots.
      const std::string_view k = sources.key(i++);
      if (in_ledger.contains(k) || delivered.contains(k)) continue;
      if (!is_live(*catalog, e)) continue;
      if (e.digest.empty() || !index.by_digest.contains(e.digest)) continue;
      const auto now = stamp::stamp_source(versions, e.path);
      if (!now || *now != e.digest || in.hidden.contains(e.photo)) continue;
      copies.push_back(e.path);
      code_bearing.insert(e.path);
    }
  }

  // Files that may carry a write the plan no longer delivers.
  std::vector<fs::path> put_back;
  if (!catalog || !catalog->sources.empty()) {
    PathSet hidden_paths;
    if (catalog)
      for (const auto& [key, e] : catalog->sources)
        if (in.hidden.contains(e.photo)) hidden_paths.insert(e.path);
    const stamp::PhotosInSet hidden_files(catalog && !catalog->sources.empty(), std::move(hidden_paths), in.hidden,
                                          in.folder);
    std::size_t i = 0;
    for (const auto& [path, row] : latest) {
      // A delivered file is passed by its key first, before the catalog's test of its roots.
      const std::string_view k = latest_keys[i++];
      if (delivered.contains(k)) continue;
      if (catalog) {
        const auto* e = sources.at_key(k);
        if (!e || !is_live(*catalog, *e)) continue;
      }
      if (hidden_files.contains(path)) continue;
      const bool carries = stamp::may_carry_codes(versions, path, *row) ||
                           (code_bearing.contains(path) && ledger::check_photo(handle, *row, in.prefix));
      if (!carries) continue;
      if (stamp::reset_untouched(versions, code_bearing, path, *row)) continue;
      put_back.push_back(path);
    }
  }
  put_back.insert(put_back.end(), copies.begin(), copies.end());
  // The latest rows the put-back leg asks about, taken out of the first read so that it can be let
  // go before the second.
  std::vector<std::optional<LedgerRow>> put_back_latest(put_back.size());
  for (std::size_t i = 0; i < put_back.size(); ++i)
    if (code_bearing.contains(put_back[i]))
      if (const auto row = latest.find(put_back[i]); row != latest.end()) put_back_latest[i] = *row->second;

  PassProgress progress(in.progress, CommitStep::Kind::Written,
                        static_cast<std::uint64_t>(in.entries.size()) + put_back.size());

  (void)first_lookup.get();
  // A refused photo is named against the bound folder, as the job's frames are; only those refused
  // are named.
  const FolderKey frame_of(in.folder);
  // The write leg in batches: each worker's photos of a batch are flushed, recorded and renamed
  // together; the first batch is of one photo, so that the first step does not wait for a batch.
  const std::size_t batch = batch_size(worker_count(in.processors, in.entries.size()), in.entries.size(),
                                       embed::kBatchPhotos);
  const auto written = run_leg(in, "commit-write", in.entries.size(), batch, [&](std::size_t first, std::size_t count) {
    std::vector<LegResult> r(count);
    std::vector<embed::CodeWrite> jobs;
    std::vector<std::size_t> at;  // the batch's item of each job
    for (std::size_t k = 0; k < count; ++k) {
      const WriteEntry& e = in.entries[first + k];
      const auto row = latest.find(e.path);
      if (catalog && stamp::changed_outside(versions, entry_at, row == latest.end() ? nullptr : row->second, e.path)) {
        r[k] = refused(frame_of(e.path), FrameWhy::ChangedSince);
      } else if (const auto fault = held_back(sharing, e.path, catalog != nullptr)) {
        r[k] = refused(frame_of(e.path), *fault);
      } else {
        jobs.push_back({e.path, code_text(in.prefix, e.codes), embed::sorted_subjects(e.subjects)});
        at.push_back(k);
      }
    }
    const auto done = embed::write_codes_batch(handle, *first_replay, jobs, in.prefix, in.at_ms);
    for (std::size_t j = 0; j < done.size(); ++j)
      if (!done[j]) r[at[j]] = refused(frame_of(in.entries[first + at[j]].path), done[j].error());
    for (std::size_t k = 0; k < count; ++k) progress.tick();
    return r;
  }, kFirstWrites);

  std::set<std::string> held_out;
  if (in.over_code_limit)
    for (const auto& p : in.over_code_limit->photos) held_out.insert(p.frame);
  // The write leg's work is on disk from here on: a ledger that no longer reads still answers
  // with it, and refuses every photo the put-back leg cannot reach.
  std::vector<LegResult> taken_out;
  first_index.reset();
  first_replay = pexa_core::err(std::string());
  // A ledger the write leg added to is indexed afresh by the next reading: the index kept of it
  // goes now, and with it the last hold on the first read's rows, which the second then moves.
  if (std::any_of(written.begin(), written.end(), [](const LegResult& r) { return r.kind == LegResult::Kind::Done; }))
    ledger::let_go_of_index(in.scan_dir);
  auto second = replayed();
  if (!second) {
    for (const auto& path : put_back)
      taken_out.push_back(refused(frame_name(sources, in.folder, path), FrameWhy::CouldNotBeWritten));
  } else {
    taken_out = run_leg(in, "commit-putback", put_back.size(), [&](std::size_t i) {
      const fs::path& path = put_back[i];
      const std::string frame = frame_name(sources, in.folder, path);
      LegResult r;
      embed::Written<pexa_core::Unit> done = pexa_core::Unit{};
      if (auto fault = held_back(sharing, path, catalog != nullptr)) {
        done = pexa_core::err(std::move(*fault));
      } else {
        bool reset = false;
        if (code_bearing.contains(path)) {
          const auto& row = put_back_latest[i];
          reset = !row || ledger::check_photo(handle, *row, in.prefix);
        }
        if (reset) {
          auto w = embed::write_codes(handle, *second, path, in.prefix, "", {}, in.at_ms);
          if (!w) done = pexa_core::err(w.error());
        } else {
          auto w = embed::put_back(handle, *second, path, in.at_ms);
          if (!w) done = pexa_core::err(w.error());
        }
      }
      if (!done) {
        r = done.error().kind == Kind::NothingToRestore ? LegResult{LegResult::Kind::Nothing, {}}
                                                         : refused(frame, done.error());
      } else if (held_out.contains(frame)) {
        r.kind = LegResult::Kind::HeldOut;
      }
      progress.tick();
      return r;
    });
  }

  (void)stamp::write_source_versions(versions);

  CommitWritten out;
  std::uint64_t n_written = 0, n_put_back = 0, earlier = 0;
  for (const auto& r : written) {
    if (r.kind == LegResult::Kind::Done) ++n_written;
    if (r.kind == LegResult::Kind::Refused) out.refused.push_back(r.refusal);
  }
  for (const auto& r : taken_out) {
    if (r.kind == LegResult::Kind::Done) ++n_put_back;
    if (r.kind == LegResult::Kind::HeldOut) ++earlier;
    if (r.kind == LegResult::Kind::Refused) out.refused.push_back(r.refusal);
  }
  std::stable_sort(out.refused.begin(), out.refused.end(),
                   [](const FrameRefusal& a, const FrameRefusal& b) { return a.frame < b.frame; });
  out.written = clamp32(n_written);
  out.put_back = clamp32(n_put_back);
  out.codes_as_of_ms = in.codes_as_of_ms;
  if (in.over_code_limit) {
    auto over = std::make_shared<OverCodeLimit>(*in.over_code_limit);
    over->earlier = clamp32(earlier);
    out.over_code_limit = std::move(over);
  }
  return {std::move(out)};
}

}  // namespace

CommitOutcome run_pass(const PassInput& in) {
  // The catalog and its files by path are made on a thread of their own while the ledger is read
  // and the delivered files and the leftovers beside them are looked at: nothing writes the
  // catalog while the commit holds the job's slot. A catalog that does not read still refuses
  // where it did, after the leftovers are swept.
  CatalogAhead catalog_ahead("commit-catalog", in.scan_dir);
  return pass_with(in, catalog_ahead);
}

namespace {

std::vector<pexa_provider::Delivery> person_deliveries(const Rows& rows) {
  std::vector<pexa_provider::Delivery> out;
  for (const auto& r : rows) out.push_back({r.photo, r.subject_id, r.photo, 0});
  return out;
}

std::vector<std::string> names_of(const std::set<std::int64_t>& ids, const JobReading& reading) {
  std::vector<std::string> out;
  for (const auto id : ids) {
    const auto n = reading.drawn_names.find(id);
    out.push_back(n != reading.drawn_names.end() ? n->second : std::to_string(id));
  }
  return out;
}

}  // namespace

CommitOutcome pass_step(const PassJob& job) {
  // The committed count and the carried writes are the readiness's, which only a blocked job
  // answers with; the pass's own legs look at every file they touch.
  auto read = commit_read(*job.reading, false, LedgerCounts::WhenAsked);
  if (!read) return {std::move(read.error())};
  JobReading& reading = *read;
  if (reading.plan.blocked()) {
    count_ledger(reading);
    return {commit_readiness(std::move(reading))};
  }

  // The catalog and its files by path are made on a thread of their own from here, beside the
  // routing and the write list's making rather than after them: the reading above read the same
  // kept catalog, and nothing writes it while the commit holds the slot. A catalog that does not
  // read still refuses where the pass did, after the leftovers are swept.
  CatalogAhead catalog_ahead("commit-catalog", reading.scan_dir);
  const HeldOut held = hold_out_over_limit(std::move(std::get_if<pexa_core::output::MatchPlan>(&reading.plan.arm)->deliveries),
                                           reading.ceilings);
  if (auto raws = raw_frames(held.subjects, *reading.table); !raws.empty()) {
    auto r = CommitRefusal::of(CommitRefusal::Kind::NotJpeg);
    r.frames = std::move(raws);
    return {std::move(r)};
  }
  auto routed = pexa_provider::commit::route_frames(person_deliveries(held.rows), job.codes);
  if (!routed) {
    auto r = CommitRefusal::of(CommitRefusal::Kind::WithoutACode);
    r.without = names_of(routed.error().without_code, reading);
    r.several = names_of(routed.error().more_than_one, reading);
    return {std::move(r)};
  }

  // The source versions, which the ledger's handle opens on, are read beside the write list's
  // making: nothing writes them while the commit holds the slot.
  auto versions = std::make_shared<pexa_platform::Ahead<pexa_store::scan::SourceVersions>>(
      "commit-versions", [dir = reading.scan_dir] { return pexa_photo::file_stamp::read_source_versions(dir); });

  std::optional<std::int64_t> review_ms;
  if (reading.ledger_empty && job.at_ms >= reading.first_scanned_at_ms) {
    std::int64_t d = 0;
    if (!__builtin_sub_overflow(job.at_ms, reading.first_scanned_at_ms, &d)) review_ms = d;
  }

  const SubjectsByFrame& subjects = held.subjects;
  // The catalog's sources by photo as the job's sheet gathered them from this same kept catalog,
  // where it did; else gathered now and kept for the next look.
  const auto gathered =
      reading.catalog ? pexa_scan::sources::photo_sources_kept(reading.scan_dir, reading.catalog) : nullptr;
  auto list = commit_write_list(reading.catalog.get(), reading.folder, *routed, subjects, gathered.get());
  PassInput in;
  in.scan_dir = reading.scan_dir;
  in.folder = reading.folder;
  // Each entry's path, codes and people are copied once, out of the catalog and the routed photos
  // the list points into.
  in.entries.reserve(list.files.size());
  for (const auto& [key, file] : list.files) {
    WriteEntry& e = in.entries.emplace_back();
    e.path = *file.path;
    e.codes = file.codes();
    if (file.subjects) e.subjects.assign(file.subjects->begin(), file.subjects->end());
  }
  if (!list.file_keys.empty()) in.delivered = &list.file_keys;
  in.over_code_limit = over_code_limit(held.over, reading.ceilings);
  in.prefix = job.prefix;
  in.codes_as_of_ms = job.codes_as_of_ms;
  in.hidden = reading.table->hidden;
  in.review_ms = review_ms;
  in.at_ms = job.at_ms;
  in.processors = job.processors;
  in.progress = job.progress;
  in.versions = [versions] { return std::move(versions->get()); };
  // The reading read the catalog under the slot the pass still holds.
  in.catalog_present = reading.catalog != nullptr;
  return pass_with(in, catalog_ahead);
}

RestoreOutcome restore_pass(const fs::path& scan_dir, const StepSink& progress, std::int64_t at_ms, unsigned processors,
                            std::function<decltype(pexa_platform::start_thread)> start_thread) {
  const auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return {CommitRefusal::of(CommitRefusal::Kind::NoFolder)};
  // The catalog is read beside the source versions, the ledger's rows and their index: nothing
  // writes any of them while the run holds the slot, and a catalog that does not read refuses as
  // a ledger that does not read does.
  // The catalog's files by path are made on the catalog's thread too.
  CatalogAhead catalog_ahead("restore-catalog", scan_dir);
  ledger::Ledger handle(scan_dir);
  auto& versions = handle.versions();
  // One replay for the whole run: each put-back reads only its own photo's rows, which no
  // earlier put-back of the run touches.
  auto replay = ledger::replay(handle);
  if (!replay) return {could_not_be_read()};
  // The index kept of these same rows (as a reading of the job leaves it), else made now.
  const std::shared_ptr<const ledger::IndexedRows> indexed = ledger::indexed(scan_dir, replay->rows.shared());
  const ledger::LatestRowRefs& latest = indexed->index.latest;
  auto catalog_read = catalog_ahead.get();
  if (!catalog_read) return {could_not_be_read()};
  const ReadCatalog read_catalog = std::move(catalog_read).value();
  const std::shared_ptr<const Catalog>& catalog = read_catalog.catalog;
  const CatalogPaths& sources = *read_catalog.sources;
  RestoreOutcome::Restored out;
  PathSet sharing;
  // Temporaries a writer that ended part-way left beside the job's photos: beside those written,
  // and beside those it had not recorded yet.
  {
    Folders folders;
    for (const auto& [path, row] : latest) folders.add(path);
    if (catalog)
      for (const auto& [key, e] : catalog->sources) folders.add(e.path);
    embed::Leftovers left;
    for (const auto& f : folders.all()) left.add(embed::sweep_leftovers(f, written_form(latest)));
    out.removed_temporaries = clamp32(left.removed);
    for (const auto& photo : left.recovered) out.recovered.push_back(frame_name(sources, scan->folder, photo));
    sharing = sharing_of(left);
  }

  // The paths to put back, pointing into the latest rows' keys.
  std::vector<const fs::path*> chosen;
  for (const auto& [path, row] : latest) {
    if (row->kind == RowKind::Rebased) continue;
    if (catalog) {
      const auto* e = sources.at(path);
      if (!e || !is_live(*catalog, *e)) continue;
    }
    // A photo the ledger knows that is not there is named, whatever it last held.
    if (stamp::may_carry_codes(versions, path, *row) || not_there(path)) chosen.push_back(&path);
  }

  PassProgress ticks(progress, CommitStep::Kind::PutBack, chosen.size());
  // Put back a batch at a time on the leg's threads, as the pass writes: the batch's renames are
  // made durable by one flush of each folder (and its rows by one append) before any of its photos
  // is counted or reported. Each photo's put-back reads only its own rows, which no other photo's
  // touches, so the one replay serves every thread. On one thread the run waits out every photo's
  // flush in turn; the threads' flushes overlap.
  PassInput leg;
  leg.processors = processors;
  leg.start_thread = std::move(start_thread);
  const unsigned workers = worker_count(processors, chosen.size());
  const std::size_t batch = batch_size(workers, chosen.size(), kPutBackBatch);
  const auto put = run_leg(leg, "commit-put-back", chosen.size(), batch, [&](std::size_t first, std::size_t count) {
    std::vector<LegResult> r(count);
    std::vector<fs::path> paths;
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < count; ++k) {
      const fs::path& path = *chosen[first + k];
      if (auto fault = held_back(sharing, path, catalog != nullptr)) {
        r[k] = refused(folder_key(scan->folder, path), *fault);
        continue;
      }
      paths.push_back(path);
      at.push_back(k);
    }
    auto done = embed::put_back_batch(handle, *replay, paths, at_ms);
    for (std::size_t j = 0; j < done.size(); ++j) {
      if (done[j]) continue;
      if (done[j].error().kind == Kind::NothingToRestore)
        r[at[j]].kind = LegResult::Kind::Nothing;
      else
        r[at[j]] = refused(folder_key(scan->folder, *chosen[first + at[j]]), done[j].error());
    }
    for (std::size_t k = 0; k < count; ++k) ticks.tick();
    return r;
  }, kFirstPutBacks);
  // The refusals stand in the order of the photos.
  std::uint64_t restored = 0;
  for (auto& r : put) {
    if (r.kind == LegResult::Kind::Done) ++restored;
    else if (r.kind == LegResult::Kind::Refused) out.refused.push_back(std::move(r.refusal));
  }
  // A ledger the put-backs added to is indexed afresh by the next reading: the index kept of its
  // earlier rows goes now.
  if (!chosen.empty()) ledger::let_go_of_index(scan_dir);
  (void)stamp::write_source_versions(versions);
  out.restored = clamp32(restored);
  return {std::move(out)};
}

}  // namespace pexa_commit
