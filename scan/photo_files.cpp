#include "scan/photo_files.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>

#include "photo/images.hpp"
#include "scan/kept_jobs.hpp"
#include "scan/matching_pass.hpp"
#include "scan/sheet.hpp"
#include "scan/source_of.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_photo::ImageKind;
namespace images = pexa_photo::images;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;

namespace {

// A job's shown rows whose metadata reads, by image key, pointing into the job's shared photo
// table, and the finder of their files, with what they were made from: the index and the catalog
// as this process keeps them, the table's hidden set and the bound folder. While the same are
// read again, the same rows answer; any change makes them again.
struct KeyedRows {
  std::shared_ptr<const PhotoIndex> index;
  std::shared_ptr<const sources::Catalog> catalog;
  fs::path folder;
  std::shared_ptr<const PhotoTable> table;
  std::unordered_map<std::string_view, const PhotoRow*> by_key;
  std::unique_ptr<const sources::SourceFinder> source_of;

  bool made_from(const std::shared_ptr<const PhotoIndex>& i, const std::shared_ptr<const sources::Catalog>& c,
                 const std::set<std::string>& h, const fs::path& f) const {
    return index == i && catalog == c && table->hidden == h && folder == f;
  }
};

// Every image the page shows of a job not yet made asks for one photo by key: looking through
// every row each time made a sheet's images grow with the square of its photos. The rows are the
// photo table's, which the sheet has read just before and which keeps each one's image key.
std::shared_ptr<const KeyedRows> keyed_rows(const fs::path& scan_dir, const pexa_store::scan::ScanFile& scan) {
  auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index.ok()) return nullptr;
  auto catalog = sources::read_catalog_kept(scan_dir);
  if (!catalog.ok()) return nullptr;
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (!hidden.ok()) return nullptr;

  static KeptJobs<KeyedRows> kept;
  const std::string name = scan_dir.string();
  if (auto rows = kept.find(name, [&](const KeyedRows& r) { return r.made_from(*index, *catalog, *hidden, scan.folder); }))
    return rows;
  auto table = read_photo_table(scan_dir);
  if (!table.ok()) return nullptr;
  auto rows = std::make_shared<KeyedRows>();
  rows->index = *index;
  rows->catalog = *catalog;
  rows->folder = scan.folder;
  rows->table = std::move(*table);
  const PhotoTable& t = *rows->table;
  rows->by_key.reserve(t.readable.size());
  for (std::size_t i = 0; i < t.readable.size(); ++i)
    if (!t.hidden.contains(t.readable[i]->id))
      rows->by_key.emplace(std::string_view(t.readable_keys[i].data(), t.readable_keys[i].size()), t.readable[i]);
  rows->source_of = std::make_unique<const sources::SourceFinder>(scan_dir, scan);
  kept.keep(name, rows);
  return rows;
}

}  // namespace

std::vector<fs::path> originals(const fs::path& scan_dir, const std::vector<std::string>& photos) {
  const auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return {};
  const auto table = read_photo_table(scan_dir);
  if (!table.ok()) return {};
  std::vector<fs::path> files;
  const sources::SourceFinder source_of(scan_dir, *scan);
  for (const auto& photo : photos) {
    if (!(*table)->all.contains(photo)) continue;
    auto file = source_of(photo);
    if (file) files.push_back(std::move(file).value());
  }
  return files;
}

std::optional<std::string> thumb_for(const fs::path& scan_dir, const fs::path& roster_file, const std::string& key,
                                     ImageKind kind, const pexa_photo::PhotoReader& reader,
                                     const ledgers::Ledgers& ledgers) {
  const fs::path target = images::image_path(scan_dir, key, kind);
  if (auto made = images::image_file(target)) return made;

  std::error_code ec;
  if (!fs::is_regular_file(roster_file, ec)) return std::nullopt;
  const auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return std::nullopt;
  const auto rows = keyed_rows(scan_dir, *scan);
  if (!rows) return std::nullopt;
  const auto found = rows->by_key.find(key);
  if (found == rows->by_key.end()) return std::nullopt;
  const PhotoRow* row = found->second;
  if (kind == ImageKind::Tile && !row->thumb.is<pexa_core::photo::ThumbState::Made>()) return std::nullopt;
  auto source = (*rows->source_of)(row->id);
  if (!source) return std::nullopt;
  if (!sources::same_file(scan_dir, *source, *row, ledgers)) return std::nullopt;

  bool made = false;
  if (kind == ImageKind::Tile) {
    auto header = reader.header_thumbnail(*source, row->container);
    made = header.ok() && header->has_value() && images::tile_on_request(scan_dir, reader, *row, **header, target);
  }
  if (!made) {
    auto large = reader.large_source(*source, row->container);
    if (!large.ok()) return std::nullopt;
    fs::create_directories(scan_dir / "thumbs", ec);
    if (ec) return std::nullopt;
    if (!reader.make_thumbnail(*large, row->meta->orientation, target, kind)) return std::nullopt;
  }
  auto bytes = images::image_file(target);
  if (!bytes) return std::nullopt;
  if (!pexa_store::scan::read_scan_file(scan_dir)) {
    images::remove_thumbs(scan_dir);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace pexa_scan
