#include "desktop/commit/carried.hpp"

#include <vector>

#include "desktop/commit/plan.hpp"
#include "desktop/embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "scan/catalog.hpp"
#include "scan/paths.hpp"

namespace pexa_desktop::commit {

namespace fs = std::filesystem;
namespace ledger = pexa_desktop::embed::ledger;
using pexa_scan::sources::Catalog;
using pexa_scan::sources::SourceEntry;
using pexa_store::ledger::LedgerRow;
using pexa_store::ledger::RowKind;

namespace {

std::string path_id(const fs::path& p) {
  std::string out;
  for (auto c : pexa_scan::paths::components(p)) {
    out += c;
    out += '\0';
  }
  return out;
}

// The catalog with its sources found by path.
struct Sources {
  std::optional<Catalog> catalog;
  std::map<std::string, std::pair<std::string, const SourceEntry*>> by_path;

  explicit Sources(const fs::path& scan_dir) {
    auto read = pexa_scan::sources::read_catalog(scan_dir);
    if (!read.ok() || !*read) return;
    catalog = std::move(**read);
    for (const auto& [key, entry] : catalog->sources) by_path.try_emplace(path_id(entry.path), key, &entry);
  }
  // The live source at the path: its key and entry.
  const std::pair<std::string, const SourceEntry*>* live(const fs::path& path) const {
    const auto s = by_path.find(path_id(path));
    if (s == by_path.end() || !is_live(*catalog, *s->second.second)) return nullptr;
    return &s->second;
  }
};

}  // namespace

std::uint64_t commit_versions(const fs::path& scan_dir) {
  ledger::Ledger handle(scan_dir);
  const Sources sources(scan_dir);
  std::uint64_t n = 0;
  if (auto latest = ledger::rows_by_photo(handle); latest.ok()) {
    for (const auto& [path, row] : *latest) {
      if (row.kind == RowKind::Rebased) continue;
      if (sources.catalog && !sources.live(path)) continue;
      if (pexa_photo::file_stamp::may_carry_codes(handle.versions(), path, row)) ++n;
    }
  }
  (void)handle.versions().write();
  return n;
}

Carried versions_walk(const fs::path& scan_dir, const fs::path& folder, const std::set<std::string>& hidden) {
  ledger::Ledger handle(scan_dir);
  auto& versions = handle.versions();
  const Sources sources(scan_dir);
  const bool lists_sources = sources.catalog && !sources.catalog->sources.empty();
  Carried out;
  auto latest = ledger::rows_by_photo(handle);
  if (!latest.ok()) {
    (void)versions.write();
    return out;
  }
  std::set<std::pair<std::string, std::string>> backups;
  if (auto rows = ledger::read_rows(handle); rows.ok())
    for (const auto& r : *rows)
      if (r.backup_key) backups.emplace(r.photo, *r.backup_key);

  for (const auto& [path, row] : *latest) {
    const auto* live = sources.catalog ? sources.live(path) : nullptr;
    if (sources.catalog && !live) continue;
    const std::string key = live ? live->first : folder_key(folder, path);
    const std::string photo = lists_sources && live ? live->second->photo : key;
    if (hidden.contains(photo)) continue;
    const bool carries = pexa_photo::file_stamp::may_carry_codes(versions, path, row);
    const bool way_back = row.backup_key && backups.contains({row.photo, *row.backup_key});
    if (!carries && !(way_back && ledger::check_photo(handle, row, kCodePrefix))) continue;
    const bool undone = row.kind != RowKind::Committed;
    if (carries && way_back && !undone && row.backup_key && row.written_codes_sha256 &&
        row.written_codes_sha256->empty() && row.subjects && row.subjects->empty()) {
      // A write for nobody that took every code out: carried only once the file changed since.
      const auto digest = pexa_photo::file_stamp::stamp_source(versions, path);
      if (digest && *digest == row.after.sha256) continue;
    }
    CarriedWrite w{std::nullopt, row.at_ms};
    if (undone)
      w.subjects.emplace();
    else if (row.subjects)
      w.subjects.emplace(row.subjects->begin(), row.subjects->end());
    out.insert_or_assign(key, std::move(w));
  }

  if (sources.catalog) {
    if (auto written = ledger::written_by_digest(handle); written.ok()) {
      for (const auto& [key, entry] : sources.catalog->sources) {
        if (!is_live(*sources.catalog, entry) || hidden.contains(entry.photo)) continue;
        const auto w = written->find(entry.digest);
        if (entry.digest.empty() || w == written->end()) continue;
        const auto digest = pexa_photo::file_stamp::stamp_source(versions, entry.path);
        if (!digest || *digest != entry.digest) continue;
        CarriedWrite c{std::nullopt, w->second.at_ms};
        if (w->second.subjects) c.subjects.emplace(w->second.subjects->begin(), w->second.subjects->end());
        out.insert_or_assign(key, std::move(c));
      }
    }
  }
  (void)versions.write();
  return out;
}

}  // namespace pexa_desktop::commit
