#include "scan/retag.hpp"

#include <functional>
#include <optional>
#include <utility>

#include "photo/file_stamp.hpp"
#include "platform/ahead.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "scan/last_scan.hpp"
#include "scan/readiness.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_core::photo::TagState;

namespace {

// Whether a row's reading is to be made again against what is held now.
bool stale(const TagState& tag, const pexa_core::CodeIndex* held) {
  if (std::holds_alternative<TagState::Unresolved>(tag.arm)) return held != nullptr;
  const pexa_core::photo::Against* against = nullptr;
  if (const auto* s = std::get_if<TagState::Subjects>(&tag.arm)) against = &s->against;
  if (const auto* u = std::get_if<TagState::Unknown>(&tag.arm)) against = &u->against;
  if (!against) return false;
  if (!held) return true;
  const pexa_core::Against& a = held->against;
  return !reading_current(*against, RosterState::Held{a.codes_at_ms, a.roster_at_ms, a.codes, a.roster, {}, {}});
}

// The file is the one the scan read: same size, modification time and content.
bool unchanged(const fs::path& file, const PhotoRow& row) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size != row.size) return false;
  const auto mtime = pexa_platform::mtime_ms(file);
  if (!mtime || *mtime != row.mtime_ms) return false;
  if (!row.stamp) return false;
  const auto fresh = pexa_photo::file_stamp::sha256_file(file);
  return fresh && *fresh == *row.stamp;
}


// The index as last read and the catalog, as the rows' look at what is stale reads them.
struct KeptRows {
  decltype(pexa_store::scan::read_photos_kept(std::declval<const fs::path&>())) index;
  std::shared_ptr<const sources::Catalog> catalog;
};

KeptRows read_kept(const fs::path& scan_dir) {
  KeptRows out{pexa_store::scan::read_photos_kept(scan_dir), nullptr};
  // A catalog that will not read counts as none: files are then looked for under the folder.
  if (out.index)
    if (auto c = sources::read_catalog_kept(scan_dir); c.ok()) out.catalog = std::move(*c);
  return out;
}

pexa_core::Result<std::uint32_t, std::string> rows_again(const fs::path& scan_dir, const pexa_store::scan::ScanFile& record,
                                                         const pexa_core::CodeIndex* held, const HeaderCheck& check,
                                                         KeptRows read) {
  // The index as last read, shared: it is copied only once a reading in it is replaced, so that a
  // re-tag with nothing stale copies and frees none of its rows.
  if (!read.index) return pexa_core::err(read.index.error().text());
  const std::shared_ptr<const PhotoIndex> kept = std::move(read.index).value();
  const std::shared_ptr<const sources::Catalog> catalog = std::move(read.catalog);

  std::optional<PhotoIndex> index;
  std::uint32_t count = 0;
  for (const auto& [id, row] : *kept) {
    if (!stale(row.tag, held)) continue;
    fs::path file = record.folder / id;
    if (catalog) {
      if (auto entry = catalog->sources.find(id); entry != catalog->sources.end()) file = entry->second.path;
    }
    if (!unchanged(file, row)) continue;
    auto tag = check ? check(row, file) : std::nullopt;
    if (!tag) continue;
    if (!index) index.emplace(*kept);
    index->find(id)->second.tag = std::move(*tag);
    bump(count);
  }
  if (count == 0) return count;
  if (auto written = pexa_store::scan::write_photos(scan_dir, *index); !written) return pexa_core::err(written.error().text());
  return count;
}

}  // namespace

pexa_core::Result<std::uint32_t, std::string> retag_rows(const fs::path& scan_dir, const pexa_store::scan::ScanFile& record,
                                                         const pexa_core::CodeIndex* held, const HeaderCheck& check) {
  return rows_again(scan_dir, record, held, check, read_kept(scan_dir));
}

RetagStep retag_blocking(const fs::path& scan_dir, const std::function<RetagReading()>& open) {
  using Kind = RetagStep::Kind;
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return {Kind::NoScan, 0, {}};
  // The names and codes are opened beside the reads of the index and the catalog, which the look
  // at what is stale needs first (opened on this thread where no other starts).
  pexa_platform::Ahead<RetagReading> opening("retag-open", [&open] { return open ? open() : RetagReading{}; });
  KeptRows kept = read_kept(scan_dir);
  const RetagReading reading = std::move(opening.get());
  const pexa_core::CodeIndex* held = reading.held.get();
  const HeaderCheck& check = reading.check;
  auto own = rows_again(scan_dir, *record, held, check, std::move(kept));
  if (!own) return {Kind::Failed, 0, std::move(own).error()};
  // The last finished scan held aside is read again too, so that a cancel putting it back
  // brings back readings made against what is held now.
  if (const auto copy = last_scan::held_dir(scan_dir, *record)) {
    if (const auto copy_record = pexa_store::scan::read_scan_file(*copy)) {
      auto held_rows = retag_rows(*copy, *copy_record, held, check);
      if (!held_rows) return {Kind::Failed, 0, std::move(held_rows).error()};
    }
  }
  return {Kind::Done, own.value(), {}};
}

}  // namespace pexa_scan
