#include "photo/images.hpp"

#include <system_error>

#include "platform/file.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_photo::images {

namespace fs = std::filesystem;

namespace {

std::uint8_t orientation_of(const Row& row) { return row.meta ? row.meta->orientation : 1; }

bool make_thumbs_folder(const fs::path& scan_dir) {
  std::error_code ec;
  fs::create_directories(scan_dir / "thumbs", ec);
  return !ec;
}

}  // namespace

fs::path image_path(const fs::path& scan_dir, std::string_view key, ImageKind kind) {
  return scan_dir / "thumbs" / (std::string(key) + std::string(image_suffix(kind)));
}

void remove_images(const fs::path& scan_dir, const Row& row) {
  const std::string key = image_key(row);
  for (ImageKind kind : {ImageKind::Tile, ImageKind::Thumbnail, ImageKind::Large})
    (void)pexa_platform::remove_if_present(image_path(scan_dir, key, kind));
}

std::optional<std::string_view> key_of_image(std::string_view file_name) {
  const auto dot = file_name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  for (ImageKind kind : {ImageKind::Tile, ImageKind::Thumbnail, ImageKind::Large})
    if (file_name.substr(dot) == image_suffix(kind)) return file_name.substr(0, dot);
  return std::nullopt;
}

bool tile_on_request(const fs::path& scan_dir, const PhotoReader& reader, const Row& row, std::string_view header_jpeg,
                     const fs::path& target) {
  if (!make_thumbs_folder(scan_dir)) return false;
  return static_cast<bool>(reader.tile_from_header(header_jpeg, orientation_of(row), target));
}

std::optional<std::string> make_large(const fs::path& scan_dir, const JobFiles& job, const Row& row,
                                      const PhotoReader& reader) {
  if (!row.meta) return std::nullopt;
  const auto source = job.source_of(row.id);
  if (!source) return std::nullopt;
  if (!job.same_file(*source, row)) return std::nullopt;
  auto bytes = reader.large_source(*source, row.container);
  if (!bytes) return std::nullopt;
  if (!make_thumbs_folder(scan_dir)) return std::nullopt;
  if (!reader.make_thumbnail(*bytes, orientation_of(row), image_path(scan_dir, image_key(row), ImageKind::Large),
                             ImageKind::Large)) {
    return std::nullopt;
  }
  const bool state_reads =
      job.state_reads ? job.state_reads(scan_dir) : pexa_store::scan::read_scan_file(scan_dir).has_value();
  if (!state_reads) {
    remove_thumbs(scan_dir);
    return std::nullopt;
  }
  return std::move(*bytes);
}

std::vector<pexa_store::scan::ScreenLine> screen_seen_lines(const Row& row,
                                                            const std::optional<screen::ScreenReading>& reading,
                                                            std::int64_t at_ms) {
  if (!reading || !row.meta) return {};
  return {pexa_store::scan::ScreenLine::Seen{reading->session, row.meta->body, row.meta->shot_at_ms, at_ms}};
}

void remove_thumbs(const fs::path& scan_dir) {
  std::error_code ec;
  (void)pexa_platform::remove_tree(scan_dir / "thumbs");
  if (fs::is_empty(scan_dir, ec) && !ec) (void)pexa_platform::remove_if_present(scan_dir);
}

std::optional<std::string> image_file(const fs::path& path) {
  auto bytes = pexa_platform::read_file(path);
  if (!bytes) return std::nullopt;
  const std::string_view b = *bytes;
  if (!(b.starts_with("\xFF\xD8") || thumbs::is_png(b))) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace pexa_photo::images
