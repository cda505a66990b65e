#include "scan/folders.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "scan/catalog.hpp"
#include "scan/files.hpp"
#include "scan/paths.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::sources {

namespace fs = std::filesystem;
using pexa_core::err;

namespace {

constexpr std::string_view kPrinted[] = {"sources.json",          "scan.json",       "photos.jsonl",
                                         "commit.jsonl",          "upload.jsonl",    "upload.confirmed.json",
                                         "decisions.jsonl",       "calibration.jsonl", "hidden.jsonl"};

std::uint32_t saturate(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

std::optional<std::int64_t> job_number(const fs::path& scan_dir) {
  const fs::path last = scan_dir.filename().empty() ? scan_dir.parent_path().filename() : scan_dir.filename();
  return paths::job_number(last.native());
}

bool directory_now(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec)) && !ec;
}

FolderFault other(std::string s) { return FolderFault::other(std::move(s)); }

// The scan record and its catalog (fresh where "sources.json" is missing).
struct Scope {
  pexa_store::scan::ScanFile record;
  Catalog catalog;
};

FolderResult<Scope> scope_of(const fs::path& scan_dir) {
  auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return err(FolderFault::sentence(kChooseFirst));
  auto catalog = catalog_or_fresh(scan_dir, *record);
  if (!catalog) return err(other(std::move(catalog).error()));
  return Scope{std::move(*record), std::move(catalog).value()};
}

}  // namespace

std::string folder_read_failed(const FolderFault& fault) {
  if (fault.fixed) return fault.text;
  std::cerr << "pexa-desktop: source folders: " << fault.text << std::endl;
  return std::string(kCouldNotRead);
}

namespace {

// The print, with the catalog's bytes taken as given where the caller has just read them.
FolderResult<std::string> print_over(const fs::path& scan_dir, std::shared_ptr<const std::string> catalog_bytes) {
  pexa_core::crypto::Sha256Stream digest;
  for (std::string_view name : kPrinted) {
    digest.update(name);
    if (name == kCatalogFile && catalog_bytes) {
      digest.update(*catalog_bytes);
      continue;
    }
    auto bytes = pexa_platform::read_file(scan_dir / name);
    if (bytes) digest.update(bytes.value());
    else if (bytes.error() == std::errc::no_such_file_or_directory) digest.update(std::string_view("\0", 1));
    else return err(other(std::string(name) + ": " + bytes.error().message()));
  }
  const auto d = digest.finish();
  return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace

FolderResult<Folders> folders_reading(const fs::path& scan_dir, const ledgers::Ledgers& ledgers, const TileAddress& tile) {
  auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return err(FolderFault::sentence(kChooseFirst));
  // The catalog is the one this process keeps, not a copy, and where it had to be read afresh its
  // bytes serve the print as well: a reading reads "sources.json" once.
  std::shared_ptr<const std::string> catalog_bytes;
  auto kept = read_catalog_kept(scan_dir, &catalog_bytes);
  if (!kept) return err(other(std::move(kept).error()));
  const Catalog fresh = kept.value() ? Catalog{} : Catalog::fresh(record->folder);
  const Catalog& catalog = kept.value() ? *kept.value() : fresh;
  auto ledger = ledgers.rows_by_photo(scan_dir);
  if (!ledger) return err(other(std::move(ledger).error()));
  Folders out;
  auto print = print_over(scan_dir, std::move(catalog_bytes));
  if (!print) return err(std::move(print).error());
  out.print = std::move(print).value();
  // The index this process keeps, looked into, not copied: at a season's size a copy is some
  // eighty thousand rows made and let go for the few held copies' tiles.
  auto kept_index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!kept_index) return err(other("photos.jsonl: " + kept_index.error().text()));
  const pexa_store::scan::PhotoIndex& index = **kept_index;
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (!hidden) return err(other("hidden.jsonl: " + hidden.error().text()));

  const std::size_t roots = catalog.roots.size();
  std::vector<std::uint64_t> files(roots, 0), recovery(roots, 0);
  for (const auto& [path, row] : ledger.value()) {
    for (std::size_t r = 0; r < roots; ++r)
      if (paths::under(path, catalog.roots[r])) ++recovery[r];
  }

  const auto job = job_number(scan_dir);
  std::vector<std::string_view> photos;
  std::uint64_t physical = 0;
  for (const auto& [key, s] : catalog.sources) {
    bool kept_by_a_root = false;
    for (std::size_t r = 0; r < roots; ++r)
      if (paths::under(s.path, catalog.roots[r])) {
        ++files[r];
        kept_by_a_root = true;
      }
    if (!kept_by_a_root) continue;
    ++physical;
    if (!s.held && !hidden.value().contains(s.photo)) photos.push_back(s.photo);
    if (!s.held) continue;
    HeldSource h;
    h.id = key;
    h.path = paths::display_text(s.path);
    if (auto row = index.find(key); row != index.end() && job && tile) h.thumbnail = tile(*job, row->second);
    out.holds.push_back(std::move(h));
  }

  for (std::size_t r = 0; r < roots; ++r) {
    const fs::path& root = catalog.roots[r];
    Folder f;
    f.path = paths::display_text(root);
    f.available = directory_now(root);
    if (catalog.sources.empty() && paths::same_path(root, record->folder)) files[r] = index.size();
    f.files = saturate(files[r]);
    f.recovery = saturate(recovery[r]);
    out.roots.push_back(std::move(f));
  }
  std::sort(photos.begin(), photos.end());
  out.physical_files = saturate(physical);
  out.logical_photos = saturate(static_cast<std::uint64_t>(std::unique(photos.begin(), photos.end()) - photos.begin()));
  return out;
}

pexa_core::Status<FolderFault> remove_root(const fs::path& scan_dir, const std::string& path, const std::string& shown,
                                           const ledgers::Ledgers& ledgers) {
  if (ledgers.upload_in_progress(scan_dir) != ledgers::UploadNow::Idle)
    return err(FolderFault::sentence(kRemoveWhileUploading));
  auto reading = folders_reading(scan_dir, ledgers);
  if (!reading) return err(std::move(reading).error());
  if (reading.value().print != shown) return err(FolderFault::sentence(kRemoveChanged));
  auto scope = scope_of(scan_dir);
  if (!scope) return err(std::move(scope).error());
  Catalog& catalog = scope.value().catalog;
  if (!catalog.any_root_is(path)) return err(FolderFault::sentence(kNoLongerAttached));
  catalog.drop_root(path);
  if (auto w = write_catalog(catalog, scan_dir); !w) return err(other(std::move(w).error()));
  return pexa_core::Unit{};
}

pexa_core::Status<FolderFault> review_photo(const fs::path& scan_dir, const std::string& source, const std::string& shown,
                                            std::int64_t now_ms, const ledgers::Ledgers& ledgers) {
  if (ledgers.upload_in_progress(scan_dir) != ledgers::UploadNow::Idle)
    return err(FolderFault::sentence(kReviewWhileUploading));
  auto reading = folders_reading(scan_dir, ledgers);
  if (!reading) return err(std::move(reading).error());
  if (reading.value().print != shown) return err(FolderFault::sentence(kReviewChanged));
  auto scope = scope_of(scan_dir);
  if (!scope) return err(std::move(scope).error());
  Catalog& catalog = scope.value().catalog;
  auto found = catalog.sources.find(source);
  if (found == catalog.sources.end()) return err(FolderFault::sentence(kNoLongerAvailable));
  SourceEntry& entry = found->second;
  if (!entry.held || !entry.available || !catalog.under_a_root(entry.path)) return err(FolderFault::sentence(kRescanFirst));
  auto digest = content_digest(entry.path, [] { return true; });
  if (!digest) return err(other(entry.path.native() + ": " + digest.error()));
  if (digest.value() != entry.digest) return err(FolderFault::sentence(kRescanFirst));
  const std::string former = entry.photo;
  const std::string content = entry.digest;

  for (const auto& [photo, digests] : catalog.equivalents) {
    if (photo == former || !digests.contains(content)) continue;
    entry.photo = photo;
    entry.held = false;
    ++catalog.revision;
    if (auto w = write_catalog(catalog, scan_dir); !w) return err(other(std::move(w).error()));
    return pexa_core::Unit{};
  }

  const std::string split = "@" + content + "/" + source;
  entry.photo = split;
  entry.held = false;
  catalog.equivalents[split] = {content};
  ++catalog.revision;
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (!hidden) return err(other("hidden.jsonl: " + hidden.error().text()));
  if (hidden.value().contains(former))
    if (auto a = pexa_store::scan::append_hidden(scan_dir, {{split, true, now_ms}}); !a)
      return err(other("hidden.jsonl: " + a.error().message()));
  pexa_store::scan::Decision unnamed;
  unnamed.photo = split;
  if (auto a = pexa_store::scan::append_decision(scan_dir, unnamed); !a)
    return err(other("decisions.jsonl: " + a.error().message()));
  if (auto w = write_catalog(catalog, scan_dir); !w) return err(other(std::move(w).error()));
  return pexa_core::Unit{};
}

FolderResult<fs::path> root_to_open(const fs::path& scan_dir, const std::string& path, const ledgers::Ledgers& ledgers) {
  auto reading = folders_reading(scan_dir, ledgers);
  if (!reading) return err(std::move(reading).error());
  for (const Folder& f : reading.value().roots) {
    if (f.path != path || !f.available) continue;
    const fs::path root(path);
    if (!root.is_absolute()) return err(FolderFault::sentence(kCouldNotOpen));
    return root;
  }
  return err(FolderFault::sentence(kRootUnavailable));
}

}  // namespace pexa_scan::sources
