#include "scan/retag.hpp"

#include <algorithm>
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

// Whether a row's decision weighs the names and codes held (unresolved, subjects, unknown): the
// other readings are left whatever is held.
bool weighs_held(const TagState& tag) {
  return std::holds_alternative<TagState::Unresolved>(tag.arm) || std::holds_alternative<TagState::Subjects>(tag.arm) ||
         std::holds_alternative<TagState::Unknown>(tag.arm);
}

// Whether a row's reading is to be made again against what is held now.
bool stale(const TagState& tag, const pexa_core::CodeIndex* held) {
  if (!weighs_held(tag)) return false;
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
  // Whether a row of the index weighs what is held: only such a row can be stale, so only then
  // are the catalog and the names and codes needed.
  bool weighs = false;
  std::shared_ptr<const sources::Catalog> catalog;
};

bool any_weighs_held(const PhotoIndex& rows) {
  return std::any_of(rows.begin(), rows.end(), [](const auto& r) { return weighs_held(r.second.tag); });
}

KeptRows read_index(const fs::path& scan_dir) {
  KeptRows out{pexa_store::scan::read_photos_kept(scan_dir), false, nullptr};
  out.weighs = out.index && any_weighs_held(**out.index);
  return out;
}

// A catalog that will not read counts as none: files are then looked for under the folder.
void read_catalog_into(const fs::path& scan_dir, KeptRows& out) {
  if (out.weighs)
    if (auto c = sources::read_catalog_kept(scan_dir); c.ok()) out.catalog = std::move(*c);
}

KeptRows read_kept(const fs::path& scan_dir) {
  KeptRows out = read_index(scan_dir);
  read_catalog_into(scan_dir, out);
  return out;
}

// What the rows are read against, asked for only by an index one of whose rows weighs it.
using ReadingFor = std::function<const RetagReading&()>;

pexa_core::Result<std::uint32_t, std::string> rows_again(const fs::path& scan_dir, const pexa_store::scan::ScanFile& record,
                                                         const ReadingFor& reading_for, KeptRows read) {
  // The index as last read, shared: it is copied only once a reading in it is replaced, so that a
  // re-tag with nothing stale copies and frees none of its rows.
  if (!read.index) return pexa_core::err(read.index.error().text());
  const std::shared_ptr<const PhotoIndex> kept = std::move(read.index).value();
  const std::shared_ptr<const sources::Catalog> catalog = std::move(read.catalog);
  // No row weighs what is held: every row is left, whatever that is.
  if (!read.weighs) return std::uint32_t{0};
  const RetagReading& reading = reading_for();
  const pexa_core::CodeIndex* held = reading.held.get();
  const HeaderCheck& check = reading.check;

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

RetagStep retag_blocking(const fs::path& scan_dir, const std::function<RetagReading()>& open) {
  using Kind = RetagStep::Kind;
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return {Kind::NoScan, 0, {}};
  // The names and codes are opened only for an index holding a row that weighs them: a job whose
  // photos carry no codes in their headers (as a first write finds them) opens neither. Where the
  // job's own index holds one, they are opened beside the catalog's read.
  const auto opened = [&open] { return open ? open() : RetagReading{}; };
  std::optional<RetagReading> reading;
  const ReadingFor reading_for = [&]() -> const RetagReading& {
    if (!reading) reading = opened();
    return *reading;
  };
  KeptRows kept = read_index(scan_dir);
  {
    std::optional<pexa_platform::Ahead<RetagReading>> opening;
    if (kept.weighs) opening.emplace("retag-open", opened);
    read_catalog_into(scan_dir, kept);
    if (opening) reading = std::move(opening->get());
  }
  auto own = rows_again(scan_dir, *record, reading_for, std::move(kept));
  if (!own) return {Kind::Failed, 0, std::move(own).error()};
  // The last finished scan held aside is read again too, so that a cancel putting it back
  // brings back readings made against what is held now.
  if (const auto copy = last_scan::held_dir(scan_dir, *record)) {
    if (const auto copy_record = pexa_store::scan::read_scan_file(*copy)) {
      auto held_rows = rows_again(*copy, *copy_record, reading_for, read_kept(*copy));
      if (!held_rows) return {Kind::Failed, 0, std::move(held_rows).error()};
    }
  }
  return {Kind::Done, own.value(), {}};
}

}  // namespace pexa_scan
