#pragma once
// Two small read-outs of what the scans left, for other screens: one row of counts per scanned
// job of a login for Diagnostics, and the tile of each upload frame's photo for the upload sheet.
// Neither writes anything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/scan/photo_index.hpp"

namespace pexa_scan {

// One job's scan as Diagnostics counts it.
struct ScanCountsDto {
  std::int64_t job = 0;
  std::uint32_t photos = 0;
  std::uint32_t unreadable = 0;
  std::uint32_t skipped_backups = 0;
  std::uint32_t skipped_other = 0;
  std::uint32_t unreadable_dirs = 0;
  std::uint32_t tiles_from_full_decode = 0;
  std::optional<std::int64_t> review_ms;  // none before the job's first commit
  friend bool operator==(const ScanCountsDto&, const ScanCountsDto&) = default;
};

// A folder name read as a job number: an optional sign, then decimal digits, nothing else and no
// overflow.
std::optional<std::int64_t> job_number(std::string_view name);

// The counts of one job's scan directory; none where its "scan.json" does not read. Blocking.
std::optional<ScanCountsDto> diagnostics_counts(const std::filesystem::path& scan_dir, std::int64_t job);

// How long a job's photos were looked over before its first commit, asked of its scan directory.
using ReviewOf = std::function<std::optional<std::int64_t>(const std::filesystem::path& scan_dir)>;

// Every job under the login's scans folder ("Scans"/login), in ascending job order; none where the
// folder does not list. `review_of`, when given, fills each row's review time. Blocking.
std::vector<ScanCountsDto> counts_blocking(const std::filesystem::path& login_scans, const ReviewOf& review_of = {});

// The tile of a frame's photo on the upload sheet.
struct FrameTileRef {
  std::string photo;
  std::string tile;
  friend bool operator==(const FrameTileRef&, const FrameTileRef&) = default;
};

// For each photo id in order that the index holds (compared byte for byte), its tile address;
// ids it does not hold are passed over. `take` answers whether it wants another.
void upload_photo_ids(const std::vector<std::string>& frame_photos, const pexa_store::scan::PhotoIndex& index,
                      std::int64_t job, std::string_view url_base, const std::function<bool(FrameTileRef)>& take);

}  // namespace pexa_scan
