#pragma once
// A photo's images worked from its index row: their files in the scan directory's "thumbs"
// folder, removing them, cutting a missing tile again, making the large image of a photo picked
// as a calibration photo, and the screens line such a pick records.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "photo/image_key.hpp"
#include "photo/reader.hpp"
#include "store/scan/photo_row.hpp"
#include "store/scan/screens.hpp"

namespace pexa_photo::images {

using Row = pexa_store::scan::PhotoRow;

// scan directory / "thumbs" / key + suffix.
std::filesystem::path image_path(const std::filesystem::path& scan_dir, std::string_view key, ImageKind kind);

// Deletes the row's tile, thumbnail and large image; every failure, a missing file included, is
// ignored.
void remove_images(const std::filesystem::path& scan_dir, const Row& row);

// The key of an image file's name (the key followed by a kind's suffix); none for any other name.
std::optional<std::string_view> key_of_image(std::string_view file_name);

// Writes the tile from the header thumbnail, making the "thumbs" folder first; whether it was
// written. The row's recorded thumb state is not changed.
bool tile_on_request(const std::filesystem::path& scan_dir, const PhotoReader& reader, const Row& row,
                     std::string_view header_jpeg, const std::filesystem::path& target);

// What making a large image needs of the job: where the photo's file is, whether that file is
// still the one the row describes, and whether the job's scan state record still reads (by
// default: "scan.json" of the scan directory reads).
struct JobFiles {
  std::function<std::optional<std::filesystem::path>(const std::string& photo_id)> source_of;
  std::function<bool(const std::filesystem::path& file, const Row& row)> same_file;
  std::function<bool(const std::filesystem::path& scan_dir)> state_reads;
};

// Makes the row's large image and answers the large-source bytes it was made from; none when
// any step fails. Where the scan state record went away meanwhile, the "thumbs" folder (and an
// emptied scan directory) is removed again and the answer is none.
std::optional<std::string> make_large(const std::filesystem::path& scan_dir, const JobFiles& job, const Row& row,
                                      const PhotoReader& reader);

// One Seen line when a screen was read and the row's metadata is readable, else none.
std::vector<pexa_store::scan::ScreenLine> screen_seen_lines(const Row& row,
                                                            const std::optional<screen::ScreenReading>& reading,
                                                            std::int64_t at_ms);

// Removes the "thumbs" folder with everything in it, then the scan directory when it is empty.
void remove_thumbs(const std::filesystem::path& scan_dir);

// The bytes of an image file when it holds an image: not empty and beginning with FF D8 or the
// PNG signature. A missing, unreadable, empty or foreign file answers none (it counts as not
// made).
std::optional<std::string> image_file(const std::filesystem::path& path);

}  // namespace pexa_photo::images
