#include "scan/source_of.hpp"

#include <system_error>
#include <utility>

#include "photo/file_stamp.hpp"
#include "platform/file_identity.hpp"
#include "platform/photo_file.hpp"
#include "scan/attach.hpp"
#include "scan/catalog.hpp"

namespace pexa_scan::sources {

namespace fs = std::filesystem;

bool id_stays_inside(std::string_view photo) {
  if (photo.empty() || photo.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    const auto slash = photo.find('/', start);
    const std::string_view part = photo.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

pexa_core::Result<fs::path, std::string> source_of(const fs::path& scan_dir, const pexa_store::scan::ScanFile& scan,
                                                   const std::string& photo) {
  return SourceFinder(scan_dir, scan)(photo);
}

SourceFinder::SourceFinder(const fs::path& scan_dir, const pexa_store::scan::ScanFile& scan)
    : SourceFinder(scan_dir, scan, read_catalog_kept(scan_dir)) {}

SourceFinder::SourceFinder(const fs::path& scan_dir, const pexa_store::scan::ScanFile& scan,
                           pexa_core::Result<std::shared_ptr<const Catalog>, std::string> catalog)
    : folder_(scan.folder), catalog_(std::move(catalog)) {
  if (catalog_ && *catalog_) sources_ = photo_sources_kept(scan_dir, *catalog_);
}

pexa_core::Result<fs::path, std::string> SourceFinder::operator()(const std::string& photo) const {
  std::size_t from = 0;
  return (*this)(photo, from);
}

pexa_core::Result<fs::path, std::string> SourceFinder::operator()(const std::string& photo, std::size_t& from) const {
  const auto none = [] { return pexa_core::err(std::string(kNoAttachedSource)); };
  if (!id_stays_inside(photo)) return none();
  if (!catalog_) return pexa_core::err(catalog_.error());
  if (!*catalog_) return folder_ / fs::path(photo);
  const Catalog& c = **catalog_;
  if (!c.sources.empty()) {
    const SourceEntry* source = source_entry_for_photo(*sources_, photo, from);
    if (!source) return none();
    return source->path;
  }
  fs::path joined = folder_ / fs::path(photo);
  if (!c.under_a_root(joined)) return none();
  return joined;
}

bool same_file(const fs::path& scan_dir, const fs::path& file, const pexa_store::scan::PhotoRow& row,
               const ledgers::Ledgers& ledgers) {
  // Size and modification time as they are now, or none where the metadata does not read.
  const auto facts = [&]() -> std::optional<std::pair<std::uint64_t, std::int64_t>> {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto mtime = pexa_platform::mtime_ms(file);
    if (ec || !mtime) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(size), *mtime};
  };
  const auto now = facts();
  if (now && now->first == row.size && now->second == row.mtime_ms) {
    if (!row.stamp) return true;
    const auto fresh = pexa_photo::file_stamp::sha256_file(file);
    if (fresh && *fresh == *row.stamp) return true;
  }
  // Otherwise it may be the file this program's latest write over it left.
  if (!ledgers.rows_by_photo) return false;
  const auto rows = ledgers.rows_by_photo(scan_dir);
  if (!rows) return false;
  const auto latest = rows->find(file);
  if (latest == rows->end()) return false;
  const auto& after = latest->second.after;
  const auto again = facts();
  // The time the write read back may be finer than the one a card keeps: the content decides beside it.
  if (!again || again->first != after.size || !pexa_platform::same_write_time(file, again->second, after.mtime_ms))
    return false;
  // The versions only once the file may be the written one: at a large job they are a long file.
  auto versions = pexa_photo::file_stamp::read_source_versions(scan_dir);
  const auto sha256 = pexa_photo::file_stamp::stamp_source(versions, file);
  return sha256 && pexa_core::Digest(*sha256) == after.sha256;
}

}  // namespace pexa_scan::sources
