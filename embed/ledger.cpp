#include "embed/ledger.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "embed/carried.hpp"
#include "embed/find.hpp"
#include "embed/png.hpp"
#include "platform/file.hpp"
#include "platform/file_identity.hpp"
#include "platform/stamped.hpp"

namespace pexa_embed {

std::string WriteFault::text() const {
  switch (kind) {
    case Kind::ChangedSince: return "the file changed since it was last written";
    case Kind::NothingToRestore: return "nothing was written into this file";
    case Kind::BackupMissing: return "the backup of this file's header is missing";
    case Kind::BackupMismatch: return "the backup does not restore this file";
    case Kind::BackupExists: return "a backup of this file is already there and differs";
    case Kind::TailMoved: return "the write moved the picture data";
    case Kind::Embed: return std::string(fault_text(embed));
    case Kind::Gone: return "the file is not where it was";
    case Kind::Io: return io;
  }
  return io;
}

}  // namespace pexa_embed

namespace pexa_embed::ledger {

namespace {

namespace rows = pexa_store::ledger;
using pexa_core::err;
using pexa_core::Unit;

std::filesystem::path commit_file(const Ledger& l) { return l.scan_dir() / rows::kCommitFile; }

// The ledger's rows as its last read holds them, not copied.
pexa_core::Result<std::shared_ptr<const std::vector<LedgerRow>>, std::string> shared_rows(const Ledger& ledger) {
  auto r = rows::read_rows_shared(commit_file(ledger));
  if (!r) return err(r.error().message);
  return std::move(r).value();
}

bool is_png_backup(std::string_view b) {
  if (b.size() < 16 || b.substr(8, 8) != pexa_embed::png::kSignature) return false;
  std::uint64_t len = 0;
  for (int k = 0; k < 8; ++k) len = len << 8 | static_cast<std::uint8_t>(b[k]);
  return len <= b.size() - 8;
}

HeaderOrigin kept_or_unknown(const Ledger& l, const pexa_core::Digest& key) {
  auto b = open_backup(l.scan_dir(), key.text());
  if (!b) return {HeaderOrigin::Kind::Unknown, {}};
  return {HeaderOrigin::Kind::Kept, std::move(b).value()};
}

}  // namespace

Ledger::Ledger(const std::filesystem::path& scan_dir, std::optional<std::int64_t> review_ms)
    : Ledger(scan_dir, review_ms, pexa_photo::file_stamp::read_source_versions(scan_dir)) {}

Ledger::Ledger(const std::filesystem::path& scan_dir, std::optional<std::int64_t> review_ms,
               pexa_store::scan::SourceVersions versions)
    : scan_dir_(scan_dir),
      review_ms_(review_ms),
      versions_(std::move(versions)),
      appends_([this](std::string& lines) {
        std::lock_guard hold(lock_);
        return rows::append_row_lines(commit_file(*this), lines);
      }) {}

pexa_platform::IoStatus Ledger::append_lines(std::string_view lines) const {
  return appends_.join([&](std::string& batch) { batch.append(lines); });
}

pexa_platform::FolderFlush& Ledger::folder_flush(const std::filesystem::path& dir) const {
  std::lock_guard hold(folders_lock_);
  auto& slot = folders_[dir];
  if (!slot) slot = std::make_unique<pexa_platform::FolderFlush>(dir.empty() ? std::filesystem::path(".") : dir);
  return *slot;
}

std::mutex& Ledger::backup_lock(std::string_view key) const {
  return backup_locks_[std::hash<std::string_view>{}(key) % backup_locks_.size()];
}

std::optional<std::int64_t> Ledger::first_review_ms() const {
  auto rows = shared_rows(*this);
  if (!rows) return std::nullopt;
  for (const auto& r : **rows)
    if (r.review_ms) return r.review_ms;
  return std::nullopt;
}

std::string path_text(const std::filesystem::path& path) { return pexa_store::scan::version_key(path); }

std::filesystem::path backup_path(const std::filesystem::path& scan_dir, std::string_view key) {
  return scan_dir / rows::kHeadersFolder / (std::string(key) + ".bin");
}

Written<Unit> append_row(const Ledger& ledger, const LedgerRow& row) {
  if (auto r = ledger.append_lines(rows::row_line(row)); !r) return err(WriteFault::of_io(r.error().message()));
  return Unit{};
}

pexa_core::Result<std::vector<LedgerRow>, std::string> read_rows(const Ledger& ledger) {
  auto r = rows::read_rows(commit_file(ledger));
  if (!r) return err(r.error().message);
  return std::move(r).value();
}

void component_key(std::string_view s, std::string& key) {
  key.clear();
  if (!s.empty() && s[0] == '/') key.append("/\0", 2);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view c = s.substr(i, j - i);
    if (!c.empty() && c != ".") {
      key += c;
      key += '\0';
    }
    i = j + 1;
  }
}

namespace {

// The first and the last row of each photo (paths the same component by component are one photo,
// named as its first row names it), in the order of the photos' paths; `each` is shown every row
// on the way.
struct PhotoRows {
  const LedgerRow* first;
  const LedgerRow* last;
};
template <class Each>
std::vector<std::pair<std::string_view, PhotoRows>> rows_of_photos(
    const std::vector<LedgerRow>& rows, std::unordered_map<std::string, PhotoRows>& latest, Each&& each) {
  latest.reserve(rows.size());
  std::string key;
  for (const auto& row : rows) {
    component_key(row.photo, key);
    const auto [at, fresh] = latest.try_emplace(key, PhotoRows{&row, &row});
    if (!fresh) at->second.last = &row;
    each(row);
  }
  std::vector<std::pair<std::string_view, PhotoRows>> photos(latest.begin(), latest.end());
  std::sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return photos;
}

// The latest row of each photo, copied: what `index_rows` points to, without the rest of its index.
LatestRows latest_rows(const std::vector<LedgerRow>& rows) {
  std::unordered_map<std::string, PhotoRows> latest;
  LatestRows out;
  for (const auto& [k, l] : rows_of_photos(rows, latest, [](const LedgerRow&) {}))
    out.emplace_hint(out.end(), std::filesystem::path(l.first->photo), *l.last);
  return out;
}

}  // namespace

RowIndex index_rows(const std::vector<LedgerRow>& rows) {
  RowIndex out;
  // The last row of each photo and of each written digest, then each photo copied once in order.
  std::unordered_map<std::string, PhotoRows> latest;
  const auto photos = rows_of_photos(rows, latest, [&out](const LedgerRow& row) {
    if (row.kind == RowKind::Rebased && row.backup_key) out.rebased.emplace(row.photo, row.backup_key->text());
    if (row.kind != RowKind::Committed) return;
    if (row.written_codes_sha256 && row.written_codes_sha256->empty()) return;
    out.by_digest.insert_or_assign(row.after.sha256, &row);
  });
  for (const auto& [k, l] : photos)
    out.latest.emplace_hint(out.latest.end(), std::filesystem::path(l.first->photo), l.last);
  return out;
}

namespace {

// The index last made for each of a few ledgers, with the rows it was made of: a reading that
// is handed the same rows again (the ledger unchanged since) shares it.
class KeptIndexes {
 public:
  std::shared_ptr<const IndexedRows> find(const std::string& key, const std::shared_ptr<const std::vector<LedgerRow>>& rows) {
    std::lock_guard hold(lock_);
    const auto it = kept_.find(key);
    return it != kept_.end() && it->second->rows == rows ? it->second : nullptr;
  }
  // Lets go of the ledger's index when it was made of rows other than these (the ledger has
  // changed since): its rows are held for nothing else.
  void drop_unless(const std::string& key, const std::shared_ptr<const std::vector<LedgerRow>>& rows) {
    std::lock_guard hold(lock_);
    if (const auto it = kept_.find(key); it != kept_.end() && it->second->rows != rows) kept_.erase(it);
  }
  void forget(const std::string& key) {
    std::lock_guard hold(lock_);
    kept_.erase(key);
  }
  void keep(const std::string& key, std::shared_ptr<const IndexedRows> indexed) {
    std::lock_guard hold(lock_);
    if (!kept_.contains(key) && kept_.size() >= kKept) kept_.erase(kept_.begin());
    kept_.insert_or_assign(key, std::move(indexed));
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<const IndexedRows>> kept_;
};

KeptIndexes& kept_indexes() {
  static KeptIndexes kept;
  return kept;
}

}  // namespace

ReadIndexed read_indexed(const std::filesystem::path& scan_dir) {
  auto rows = rows::read_rows_shared(scan_dir / rows::kCommitFile);
  if (!rows) return err(rows.error().message);
  return indexed(scan_dir, std::move(*rows));
}

std::shared_ptr<const IndexedRows> indexed(const std::filesystem::path& scan_dir,
                                           std::shared_ptr<const std::vector<LedgerRow>> rows) {
  if (!rows) rows = std::make_shared<const std::vector<LedgerRow>>();
  const std::string key = (scan_dir / rows::kCommitFile).string();
  if (auto same = kept_indexes().find(key, rows)) return same;
  auto made = std::make_shared<IndexedRows>();
  made->rows = std::move(rows);
  made->index = index_rows(*made->rows);
  std::shared_ptr<const IndexedRows> out = std::move(made);
  kept_indexes().keep(key, out);
  return out;
}

void let_go_of_index(const std::filesystem::path& scan_dir) {
  kept_indexes().forget((scan_dir / rows::kCommitFile).string());
}

namespace {

LatestRows copied_latest(const LatestRowRefs& latest) {
  LatestRows out;
  for (const auto& [path, row] : latest) out.emplace_hint(out.end(), path, *row);
  return out;
}

}  // namespace

pexa_core::Result<LatestRows, std::string> rows_by_photo(const Ledger& ledger) {
  auto r = shared_rows(ledger);
  if (!r) return err(r.error());
  return latest_rows(**r);
}

pexa_core::Result<LatestRows, std::string> rows_by_photo(const std::filesystem::path& scan_dir) {
  auto r = rows::read_rows_shared(scan_dir / rows::kCommitFile);
  if (!r) return err(r.error().message);
  if (const auto kept = kept_indexes().find((scan_dir / rows::kCommitFile).string(), *r)) return copied_latest(kept->index.latest);
  return latest_rows(**r);
}

pexa_core::Result<HeldLatestRows, std::string> held_rows_by_photo(const std::filesystem::path& scan_dir) {
  auto r = rows::read_rows_shared(scan_dir / rows::kCommitFile);
  if (!r) return err(r.error().message);
  const std::shared_ptr<const IndexedRows> kept = indexed(scan_dir, std::move(r).value());
  return HeldLatestRows(kept, &kept->index.latest);
}

pexa_core::Result<std::map<std::string, LedgerRow>, std::string> written_by_digest(const Ledger& ledger) {
  auto r = shared_rows(ledger);
  if (!r) return err(r.error());
  std::map<std::string, LedgerRow> out;
  for (const auto& [digest, row] : index_rows(**r).by_digest) out.emplace(digest.text(), *row);
  return out;
}

pexa_core::Result<std::set<std::pair<std::string, std::string>>, std::string> rebased_backups(const Ledger& ledger) {
  auto r = shared_rows(ledger);
  if (!r) return err(r.error());
  return std::move(index_rows(**r).rebased);
}

ReplayLookup::ReplayLookup(ReplayLookup&& other) noexcept {
  std::lock_guard hold(other.lock_);
  made_ = std::exchange(other.made_, {});
}

ReplayLookup& ReplayLookup::operator=(ReplayLookup&& other) noexcept {
  if (this == &other) return *this;
  std::scoped_lock hold(lock_, other.lock_);
  made_ = std::exchange(other.made_, {});
  return *this;
}

std::shared_ptr<const rows::RowLookup> ReplayLookup::of(const std::vector<LedgerRow>& rows,
                                                        const std::vector<Known>& known) const {
  std::lock_guard hold(lock_);
  if (!made_.lookup || made_.rows != rows.data() || made_.row_count != rows.size() || made_.known != known.data() ||
      made_.known_count != known.size())
    made_ = {rows.data(), rows.size(), known.data(), known.size(), std::make_shared<const rows::RowLookup>(rows, known)};
  return made_.lookup;
}

namespace {

// The replay, with the catalog's presence as the caller found it where it gives it; else the
// catalog's file is read for it.
pexa_core::Result<Replay, std::string> replay_with(const Ledger& ledger, std::optional<bool> catalog_present) {
  std::lock_guard hold(ledger.lock());
  Replay out;
  auto r = shared_rows(ledger);
  if (!r) return err(r.error());
  kept_indexes().drop_unless(commit_file(ledger).string(), *r);
  out.rows = std::move(r).value();
  const auto prov = ledger.scan_dir() / rows::kProvenanceFile;
  if (auto text = pexa_platform::read_file(prov)) {
    auto lines = rows::parse_known_lines(*text);
    if (lines.wants_compacting)
      (void)pexa_platform::replace_file(prov, rows::known_file_text(lines.records),
                                        {.temporary = std::filesystem::path(prov.string() + ".writing")});
    out.known = std::move(lines.records);
  }
  if (catalog_present) {
    out.catalog_present = *catalog_present;
    return out;
  }
  // The catalog's contents are the source folders' business; only its presence matters here.
  auto catalog = pexa_platform::read_file(ledger.scan_dir() / "sources.json");
  if (catalog) out.catalog_present = true;
  else if (catalog.error() != std::errc::no_such_file_or_directory) return err(catalog.error().message());
  return out;
}

}  // namespace

pexa_core::Result<Replay, std::string> replay(const Ledger& ledger) { return replay_with(ledger, std::nullopt); }

pexa_core::Result<Replay, std::string> replay(const Ledger& ledger, bool catalog_present) {
  return replay_with(ledger, catalog_present);
}

std::optional<Replay> replay_for_scan(const Ledger& ledger) {
  auto r = replay(ledger);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

Written<std::string> open_backup(const std::filesystem::path& scan_dir, std::string_view key) {
  auto b = pexa_platform::read_file(backup_path(scan_dir, key));
  if (b) return std::move(b).value();
  if (b.error() == std::errc::no_such_file_or_directory) return err(WriteFault::of(WriteFault::Kind::BackupMissing));
  return err(WriteFault::of_io(b.error().message()));
}

pexa_platform::FolderFlush& headers_flush(const Ledger& ledger) {
  return ledger.folder_flush(ledger.scan_dir() / rows::kHeadersFolder);
}

Written<StagedBackup> stage_backup(const Ledger& ledger, std::string_view key, std::string_view bytes) {
  StagedBackup out{std::string(key), std::string(bytes), std::nullopt};
  std::lock_guard hold(ledger.backup_lock(key));
  auto existing = open_backup(ledger.scan_dir(), key);
  // Kept by another write, whose flush of the folder may still be to come: the batch's flush of
  // the folder covers it.
  if (existing) {
    if (*existing != bytes) return err(WriteFault::of(WriteFault::Kind::BackupExists));
    return out;
  }
  if (existing.error().kind != WriteFault::Kind::BackupMissing) return err(existing.error());
  const auto target = backup_path(ledger.scan_dir(), key);
  for (int attempt = 0;; ++attempt) {
    auto temporary = pexa_platform::PhotoReplacement::write_new(target, bytes);
    if (temporary) {
      out.temporary.emplace(std::move(temporary).value());
      return out;
    }
    if (attempt > 0 || temporary.error() != std::errc::no_such_file_or_directory)
      return err(WriteFault::of_io(temporary.error().message()));
    // The first header of the scan makes the folder, and flushes the scan's folder for it. A
    // writer that finds it just made by another flushes too: the maker's flush may still be to
    // come, and no header goes into the folder before its name stands.
    std::error_code ec;
    std::filesystem::create_directory(target.parent_path(), ec);
    if (ec) return err(WriteFault::of_io(ec.message()));
    if (auto f = ledger.folder_flush(ledger.scan_dir()).flush(); !f) return err(WriteFault::of_io(f.error().message()));
  }
}

Written<Unit> place_backup(const Ledger& ledger, StagedBackup& staged) {
  if (!staged.temporary) return Unit{};
  if (auto f = staged.temporary->flush(); !f) return err(WriteFault::of_io(f.error().message()));
  std::lock_guard hold(ledger.backup_lock(staged.key));
  auto existing = open_backup(ledger.scan_dir(), staged.key);
  if (existing) {
    staged.temporary.reset();  // removes the temporary
    if (*existing != staged.bytes) return err(WriteFault::of(WriteFault::Kind::BackupExists));
    return Unit{};
  }
  if (existing.error().kind != WriteFault::Kind::BackupMissing) return err(existing.error());
  if (auto p = staged.temporary->put_in_place(); !p) return err(WriteFault::of_io(p.error().message()));
  return Unit{};
}

Written<Unit> store_backup(const Ledger& ledger, std::string_view key, std::string_view bytes) {
  auto staged = stage_backup(ledger, key, bytes);
  if (!staged) return err(staged.error());
  if (auto p = place_backup(ledger, *staged); !p) return p;
  if (auto f = headers_flush(ledger).flush(); !f) return err(WriteFault::of_io(f.error().message()));
  return Unit{};
}

pexa_embed::carried::Carried carried_by_backup(std::string_view backup, std::string_view prefix) {
  if (is_png_backup(backup)) return pexa_embed::carried::carried_by(backup.substr(8), prefix);
  return pexa_embed::carried::read_jpeg(backup, prefix);
}

namespace {

// Whether each kept header carries codes, by its job's scan folder and the prefix asked, then by its
// key (the file it is kept in follows from those), while the file's stamp is unchanged: every
// reading asks it of every photo put back.
class KeptHeaderCodes {
 public:
  std::optional<bool> find(const std::string& job, const pexa_core::Digest& key, const pexa_platform::Stamp& now) {
    std::lock_guard hold(lock_);
    const auto of_job = kept_.find(job);
    if (of_job == kept_.end()) return std::nullopt;
    const auto it = of_job->second.find(key);
    if (it == of_job->second.end() || !(it->second.first == now)) return std::nullopt;
    return it->second.second;
  }
  void keep(const std::string& job, const pexa_core::Digest& key, const pexa_platform::Stamp& stamp, bool carries) {
    std::lock_guard hold(lock_);
    if (count_ >= kKept) {
      kept_.clear();
      count_ = 0;
    }
    if (kept_[job].insert_or_assign(key, std::pair{stamp, carries}).second) ++count_;
  }

 private:
  static constexpr std::size_t kKept = 200'000;
  std::mutex lock_;
  std::unordered_map<std::string, std::unordered_map<pexa_core::Digest, std::pair<pexa_platform::Stamp, bool>>> kept_;
  std::size_t count_ = 0;
};

KeptHeaderCodes& kept_header_codes() {
  static KeptHeaderCodes kept;
  return kept;
}

}  // namespace

bool check_photo(const Ledger& ledger, const LedgerRow& row, std::string_view prefix) {
  const auto path = backup_path(ledger.scan_dir(), row.key().text());
  std::string job = ledger.scan_dir().string();
  job += '\0';
  job += prefix;
  if (const auto now = pexa_platform::stamp_of(path))
    if (const auto kept = kept_header_codes().find(job, row.key(), *now)) return *kept;
  auto b = pexa_platform::read_stamped(path, pexa_platform::file_clock_now_ns());
  if (!b) return true;
  const bool carries = carried_by_backup(b->bytes, prefix).kind != pexa_embed::carried::Carried::Kind::Nothing;
  if (b->settled) kept_header_codes().keep(job, row.key(), *b->settled, carries);
  return carries;
}

std::optional<std::string> scan_sample_sha256(const std::filesystem::path& path, std::uint64_t h) {
  auto f = pexa_platform::File::open(path, pexa_platform::File::Mode::ReadRegular);
  if (!f) return std::nullopt;
  auto s = f->size();
  if (!s || *s < h) return std::nullopt;
  const std::uint64_t n = *s - h, m = std::min<std::uint64_t>(n, 65536);
  auto first = f->read_at(h, m);
  auto last = f->read_at(*s - m, m);
  if (!first || !last || first->size() != m || last->size() != m) return std::nullopt;
  std::string len(8, '\0');
  for (int k = 0; k < 8; ++k) len[k] = static_cast<char>((n >> (8 * (7 - k))) & 0xFF);
  return pexa_embed::ifd0::sha256_parts({len, *first, *last});
}

Written<Unit> file_matches_sha256(const std::filesystem::path& path, std::string_view expected) {
  auto bytes = pexa_platform::read_file(path);
  if (!bytes) return err(WriteFault::of_io(bytes.error().message()));
  if (pexa_embed::ifd0::sha256_parts({*bytes}) != expected) return err(WriteFault::of(WriteFault::Kind::ChangedSince));
  return Unit{};
}

Written<Unit> file_matches(const std::filesystem::path& path, std::string_view bytes) {
  auto same = pexa_platform::file_holds(path, bytes);
  if (!same) return err(WriteFault::of_io(same.error().message()));
  if (!*same) return err(WriteFault::of(WriteFault::Kind::ChangedSince));
  return Unit{};
}

HeaderOrigin origin_of_committed(const std::optional<TagOrigin>& origin, const Ledger& ledger, const LedgerRow& row) {
  if (origin) {
    if (origin->unknown) return {};
    return kept_or_unknown(ledger, origin->backup_key);
  }
  return kept_or_unknown(ledger, row.key());
}

HeaderOrigin append_provenance(const Ledger& ledger, const Replay& replay, const std::filesystem::path& photo,
                               std::uint64_t size, std::int64_t mtime_ms, const std::optional<std::string>& header) {
  const std::string t = path_text(photo);
  const auto lookup = replay.lookup();
  std::optional<std::string> d;
  if (header) {
    const std::string h = pexa_embed::ifd0::sha256_parts({*header});
    const auto known = lookup->known_of(t);
    for (auto it = known.rbegin(); it != known.rend(); ++it) {
      const Known& k = **it;
      if (k.size != size || !pexa_platform::same_write_time(photo, k.mtime_ms, mtime_ms) || k.header_sha256 != h)
        continue;
      if (auto sample = scan_sample_sha256(photo, header->size()); sample && *sample == k.scan_sample_sha256)
        d = k.sha256;
      break;
    }
  }
  if (!d) {
    auto bytes = pexa_platform::read_file(photo);
    if (!bytes) return {};
    d = pexa_embed::ifd0::sha256_parts({*bytes});
    if (auto segs = pexa_embed::ifd0::jpeg_segments(*bytes)) {
      const std::string_view all = *bytes;
      Known k{t, bytes->size(), mtime_ms, pexa_embed::ifd0::sha256_parts({all.substr(0, segs->sos)}),
              pexa_embed::ifd0::sample_digest(all.substr(segs->sos)), *d};
      std::lock_guard hold(ledger.lock());
      // A record that does not land only costs a later whole read.
      (void)rows::append_known_line(ledger.scan_dir() / rows::kProvenanceFile, k);
    }
  }
  std::optional<std::size_t> found = lookup->provenance_row(replay.catalog_present, t, *d);
  if (!found) found = lookup->last_knowing(*d);
  if (!found) return {lookup->names(t) ? HeaderOrigin::Kind::Unknown : HeaderOrigin::Kind::Own, {}};
  const LedgerRow& r = replay.rows[*found];
  if (r.tag_origin) {
    if (r.tag_origin->unknown) return {};
    return kept_or_unknown(ledger, r.tag_origin->backup_key);
  }
  if (r.as_left_sha256() == *d) return kept_or_unknown(ledger, r.key());
  return {HeaderOrigin::Kind::Own, {}};
}

HeaderOrigin original_header(const Ledger& ledger, const Replay& replay, const std::filesystem::path& photo,
                             std::uint64_t size, std::int64_t mtime_ms, const std::optional<std::string>& header,
                             std::uint64_t header_length) {
  const std::string t = path_text(photo);
  const auto lookup = replay.lookup();
  const auto own = lookup->of_photo(t);
  const LedgerRow* last = own.empty() ? nullptr : &replay.rows[own.back()];
  if (last) {
    const auto& r = *last;
    // The time at the card's resolution: the header and a sample of the picture decide beside it.
    bool same = size == r.after.size && header && pexa_platform::same_write_time(photo, mtime_ms, r.after.mtime_ms) &&
                r.header_sha256 && *r.header_sha256 == pexa_embed::ifd0::sha256_parts({*header}) &&
                r.scan_sample_sha256;
    if (same) {
      auto sample = scan_sample_sha256(photo, header_length);
      same = sample && *sample == *r.scan_sample_sha256;
    }
    if (same) {
      if (r.kind == RowKind::Committed) return origin_of_committed(r.tag_origin, ledger, r);
      if (!r.tag_origin) return {HeaderOrigin::Kind::Own, {}};
      if (r.tag_origin->unknown) return {};
      return kept_or_unknown(ledger, r.tag_origin->backup_key);
    }
    return append_provenance(ledger, replay, photo, size, mtime_ms, header);
  }
  if (lookup->leaves_size(size)) return append_provenance(ledger, replay, photo, size, mtime_ms, header);
  return {HeaderOrigin::Kind::Own, {}};
}

}  // namespace pexa_embed::ledger
