#include "commit/carried.hpp"

#include <vector>

#include "commit/plan.hpp"
#include "embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "scan/catalog.hpp"
#include "scan/paths.hpp"

namespace pexa_commit {

namespace fs = std::filesystem;
namespace ledger = pexa_embed::ledger;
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
  std::shared_ptr<const Catalog> read;
  const Catalog* catalog = nullptr;
  std::map<std::string, std::pair<std::string, const SourceEntry*>> by_path;

  // The catalog read now; none when it is missing or will not read.
  explicit Sources(const fs::path& scan_dir) {
    if (auto r = pexa_scan::sources::read_catalog_kept(scan_dir); r.ok()) read = std::move(*r);
    index(read.get());
  }
  explicit Sources(const Catalog* given) { index(given); }

 private:
  void index(const Catalog* given) {
    catalog = given;
    if (!catalog) return;
    for (const auto& [key, entry] : catalog->sources) by_path.try_emplace(path_id(entry.path), key, &entry);
  }

 public:
  // The live source at the path: its key and entry.
  const std::pair<std::string, const SourceEntry*>* live(const fs::path& path) const {
    const auto s = by_path.find(path_id(path));
    if (s == by_path.end() || !is_live(*catalog, *s->second.second)) return nullptr;
    return &s->second;
  }
};

}  // namespace

namespace {

// Whether each latest row's file may still carry its write, asked of the file once per reading
// (the committed count and the carried writes both ask it).
class MayCarry {
 public:
  explicit MayCarry(ledger::Ledger& handle) : handle_(handle) {}
  bool operator()(const fs::path& path, const LedgerRow& row) {
    const auto [it, fresh] = asked_.try_emplace(&row, false);
    if (fresh) it->second = pexa_photo::file_stamp::may_carry_codes(handle_.versions(), path, row);
    return it->second;
  }

 private:
  ledger::Ledger& handle_;
  std::map<const LedgerRow*, bool> asked_;
};

std::uint64_t count_committed(MayCarry& may_carry, const Sources& sources, const ledger::LatestRows& latest) {
  std::uint64_t n = 0;
  for (const auto& [path, row] : latest) {
    if (row.kind == RowKind::Rebased) continue;
    if (sources.catalog && !sources.live(path)) continue;
    if (may_carry(path, row)) ++n;
  }
  return n;
}

Carried walk_carried(ledger::Ledger& handle, MayCarry& may_carry, const Sources& sources,
                     const std::vector<LedgerRow>& rows, const ledger::RowIndex& index, const fs::path& folder,
                     const std::set<std::string>& hidden) {
  auto& versions = handle.versions();
  const bool lists_sources = sources.catalog && !sources.catalog->sources.empty();
  Carried out;
  std::set<std::pair<std::string, std::string>> backups;
  for (const auto& r : rows)
    if (r.backup_key) backups.emplace(r.photo, *r.backup_key);

  for (const auto& [path, row] : index.latest) {
    const auto* live = sources.catalog ? sources.live(path) : nullptr;
    if (sources.catalog && !live) continue;
    const std::string key = live ? live->first : folder_key(folder, path);
    const std::string photo = lists_sources && live ? live->second->photo : key;
    if (hidden.contains(photo)) continue;
    const bool carries = may_carry(path, row);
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
    for (const auto& [key, entry] : sources.catalog->sources) {
      if (!is_live(*sources.catalog, entry) || hidden.contains(entry.photo)) continue;
      const auto w = index.by_digest.find(entry.digest);
      if (entry.digest.empty() || w == index.by_digest.end()) continue;
      const auto digest = pexa_photo::file_stamp::stamp_source(versions, entry.path);
      if (!digest || *digest != entry.digest) continue;
      CarriedWrite c{std::nullopt, w->second.at_ms};
      if (w->second.subjects) c.subjects.emplace(w->second.subjects->begin(), w->second.subjects->end());
      out.insert_or_assign(key, std::move(c));
    }
  }
  return out;
}

// One handle, one reading of the rows; `folder` absent: the carried writes are not walked.
LedgerState walk(const fs::path& scan_dir, const Sources& sources, const std::optional<fs::path>& folder,
                 const std::set<std::string>& hidden) {
  ledger::Ledger handle(scan_dir);
  LedgerState out;
  if (auto rows = ledger::read_rows(handle); rows.ok()) {
    out.ledger_empty = rows->empty();
    const ledger::RowIndex index = ledger::index_rows(*rows);
    MayCarry may_carry(handle);
    out.committed = count_committed(may_carry, sources, index.latest);
    if (folder) out.carried = walk_carried(handle, may_carry, sources, *rows, index, *folder, hidden);
  }
  (void)handle.versions().write();
  return out;
}

}  // namespace

std::uint64_t commit_versions(const fs::path& scan_dir) {
  return walk(scan_dir, Sources(scan_dir), std::nullopt, {}).committed;
}

Carried versions_walk(const fs::path& scan_dir, const fs::path& folder, const std::set<std::string>& hidden) {
  return walk(scan_dir, Sources(scan_dir), folder, hidden).carried;
}

LedgerState ledger_state(const fs::path& scan_dir, const Catalog* catalog, const fs::path& folder,
                         const std::set<std::string>& hidden) {
  return walk(scan_dir, Sources(catalog), folder, hidden);
}

}  // namespace pexa_commit
