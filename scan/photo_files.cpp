#include "scan/photo_files.hpp"

#include <system_error>

#include "photo/images.hpp"
#include "scan/sheet.hpp"
#include "scan/source_of.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_photo::ImageKind;
namespace images = pexa_photo::images;

std::vector<fs::path> originals(const fs::path& scan_dir, const std::vector<std::string>& photos) {
  const auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return {};
  const auto table = read_photo_table(scan_dir);
  if (!table.ok()) return {};
  std::vector<fs::path> files;
  const sources::SourceFinder source_of(scan_dir, *scan);
  for (const auto& photo : photos) {
    if (!table->all.contains(photo)) continue;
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
  const auto table = read_photo_table(scan_dir);
  if (!table.ok()) return std::nullopt;
  const pexa_store::scan::PhotoRow* row = nullptr;
  for (const auto& [id, r] : table->shown) {
    if (pexa_photo::image_key(r) == key) {
      row = &r;
      break;
    }
  }
  if (!row || !row->meta.ok()) return std::nullopt;
  if (kind == ImageKind::Tile && !row->thumb.is<pexa_core::photo::ThumbState::Made>()) return std::nullopt;
  auto source = sources::source_of(scan_dir, *scan, row->id);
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
