#include "commit/carried.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "commit/plan.hpp"
#include "embed/ledger.hpp"
#include "photo/file_stamp.hpp"
#include "platform/threads.hpp"
#include "scan/catalog.hpp"

namespace pexa_commit {

namespace fs = std::filesystem;
namespace ledger = pexa_embed::ledger;
using pexa_scan::sources::Catalog;
using pexa_scan::sources::SourceEntry;
using pexa_store::ledger::LedgerRow;
using pexa_store::ledger::RowKind;

namespace {

// The catalog with its live sources found by path.
struct Sources {
  struct Live {
    const std::string* key;
    const SourceEntry* entry;
  };
  std::shared_ptr<const Catalog> read;
  const Catalog* catalog = nullptr;
  // The first source of each path, none where that source is not live.
  std::unordered_map<std::string, std::optional<Live>> by_path;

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
    by_path.reserve(catalog->sources.size());
    for (const auto& [key, entry] : catalog->sources) {
      const auto [at, fresh] = by_path.try_emplace(path_id(entry.path));
      if (fresh && is_live(*catalog, entry)) at->second = Live{&key, &entry};
    }
  }

 public:
  // The live source at the path.
  const Live* live(const fs::path& path) const {
    const auto s = by_path.find(path_id(path));
    return s == by_path.end() || !s->second ? nullptr : &*s->second;
  }
};

// The latest row of each photo the reading looks at, with its live source when the catalog lists
// one (a photo outside a present catalog's live sources is left out) and what its file says.
struct LatestRow {
  const fs::path* path = nullptr;
  const LedgerRow* row = nullptr;
  const Sources::Live* live = nullptr;
  // With the carried writes walked: the file's key and photo, and whether the photo is hidden.
  std::string key;
  std::string photo;
  bool hidden = false;
  // Whether the file may still carry its write; for one that does not, whether the header its
  // row kept carries codes (asked only where the carried writes need it).
  bool carries = false;
  bool kept_header_codes = false;
};

std::vector<LatestRow> latest_rows(const Sources& sources, const ledger::LatestRowRefs& latest,
                                   const std::optional<fs::path>& folder, const std::set<std::string>& hidden) {
  const bool lists_sources = sources.catalog && !sources.catalog->sources.empty();
  std::vector<LatestRow> out;
  out.reserve(latest.size());
  for (const auto& [path, row] : latest) {
    const auto* live = sources.catalog ? sources.live(path) : nullptr;
    if (sources.catalog && !live) continue;
    LatestRow l;
    l.path = &path;
    l.row = row;
    l.live = live;
    if (folder) {
      l.key = live ? *live->key : folder_key(*folder, path);
      l.photo = lists_sources && live ? live->entry->photo : l.key;
      l.hidden = hidden.contains(l.photo);
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Asks every latest row's file once for the reading, the files shared out among worker threads
// (each file is stamped, and hashed when its stamp changed); `headers`: the carried writes are
// walked and need the kept headers' answers.
// `body` for each of n files, shared out among worker threads.
void each_file(std::size_t n, const std::function<void(std::size_t)>& body) {
  constexpr std::size_t kStack = 2u << 20;
  const unsigned workers = std::clamp(pexa_platform::processor_count(), 1u, 6u);
  pexa_platform::share_out(n, workers, "commit-read", kStack, body);
}

void ask_files(ledger::Ledger& handle, std::vector<LatestRow>& latest, bool headers) {
  each_file(latest.size(), [&](std::size_t i) {
    LatestRow& l = latest[i];
    l.carries = pexa_photo::file_stamp::may_carry_codes(handle.versions(), *l.path, *l.row);
    if (headers && !l.hidden && !l.carries && l.row->backup_key)
      l.kept_header_codes = ledger::check_photo(handle, *l.row, kCodePrefix);
  });
}

std::uint64_t count_committed(const std::vector<LatestRow>& latest) {
  std::uint64_t n = 0;
  for (const auto& l : latest)
    if (l.row->kind != RowKind::Rebased && l.carries) ++n;
  return n;
}

Carried walk_carried(ledger::Ledger& handle, const Sources& sources, const std::vector<LatestRow>& latest,
                     const ledger::RowIndex& index, const std::set<std::string>& hidden) {
  auto& versions = handle.versions();
  Carried out;
  for (const auto& l : latest) {
    if (l.hidden) continue;
    const LedgerRow& row = *l.row;
    // A row with a kept header has its way back: the header it kept.
    const bool way_back = row.backup_key.has_value();
    if (!l.carries && !(way_back && l.kept_header_codes)) continue;
    const bool undone = row.kind != RowKind::Committed;
    if (l.carries && way_back && !undone && row.written_codes_sha256 && row.written_codes_sha256->empty() &&
        row.subjects && row.subjects->empty()) {
      // A write for nobody that took every code out: carried only once the file changed since.
      const auto digest = pexa_photo::file_stamp::stamp_source(versions, *l.path);
      if (digest && *digest == row.after.sha256) continue;
    }
    CarriedWrite w{std::nullopt, row.at_ms};
    if (undone)
      w.subjects.emplace();
    else if (row.subjects)
      w.subjects.emplace(row.subjects->begin(), row.subjects->end());
    out.insert_or_assign(l.key, std::move(w));
  }

  if (sources.catalog) {
    // The live sources holding a content some row wrote, each file stamped on the workers, then
    // taken in the catalog's order.
    struct Written {
      const std::string* key;
      const SourceEntry* entry;
      const LedgerRow* row;
      bool still = false;  // the file still holds that content
    };
    std::vector<Written> written;
    for (const auto& [key, entry] : sources.catalog->sources) {
      if (entry.digest.empty() || !is_live(*sources.catalog, entry) || hidden.contains(entry.photo)) continue;
      const auto w = index.by_digest.find(entry.digest);
      if (w != index.by_digest.end()) written.push_back(Written{&key, &entry, w->second});
    }
    each_file(written.size(), [&](std::size_t i) {
      const auto digest = pexa_photo::file_stamp::stamp_source(versions, written[i].entry->path);
      written[i].still = digest && *digest == written[i].entry->digest;
    });
    for (const auto& w : written) {
      if (!w.still) continue;
      CarriedWrite c{std::nullopt, w.row->at_ms};
      if (w.row->subjects) c.subjects.emplace(w.row->subjects->begin(), w.row->subjects->end());
      out.insert_or_assign(*w.key, std::move(c));
    }
  }
  return out;
}

// One handle, one reading of the rows; `folder` absent: the carried writes are not walked.
LedgerState walk(const fs::path& scan_dir, const ledger::ReadIndexed& indexed, const Sources& sources,
                 const std::optional<fs::path>& folder, const std::set<std::string>& hidden) {
  ledger::Ledger handle(scan_dir);
  LedgerState out;
  if (indexed.ok()) {
    out.ledger_empty = (*indexed)->rows->empty();
    const ledger::RowIndex& index = (*indexed)->index;
    std::vector<LatestRow> latest = latest_rows(sources, index.latest, folder, hidden);
    ask_files(handle, latest, folder.has_value());
    out.committed = count_committed(latest);
    if (folder) out.carried = walk_carried(handle, sources, latest, index, hidden);
  }
  (void)handle.versions().write();
  return out;
}

}  // namespace

std::uint64_t commit_versions(const fs::path& scan_dir) {
  return walk(scan_dir, ledger::read_indexed(scan_dir), Sources(scan_dir), std::nullopt, {}).committed;
}

Carried versions_walk(const fs::path& scan_dir, const fs::path& folder, const std::set<std::string>& hidden) {
  return walk(scan_dir, ledger::read_indexed(scan_dir), Sources(scan_dir), folder, hidden).carried;
}

LedgerState ledger_state(const fs::path& scan_dir, const ledger::ReadIndexed& rows, const Catalog* catalog,
                         const fs::path& folder, const std::set<std::string>& hidden) {
  return walk(scan_dir, rows, Sources(catalog), folder, hidden);
}

}  // namespace pexa_commit
