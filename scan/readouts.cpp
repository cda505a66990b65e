#include "scan/readouts.hpp"

#include <algorithm>
#include <charconv>

#include "scan/steps.hpp"
#include "scan/thumb_key.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;

std::optional<std::int64_t> job_number(std::string_view name) {
  std::string_view digits = name;
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  const std::string_view unsigned_part = !digits.empty() && digits.front() == '-' ? digits.substr(1) : digits;
  if (unsigned_part.empty() || !std::all_of(unsigned_part.begin(), unsigned_part.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (plus && digits.front() == '-') return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::optional<ScanCountsDto> diagnostics_counts(const fs::path& scan_dir, std::int64_t job) {
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return std::nullopt;
  ScanCountsDto row;
  row.job = job;
  row.photos = record->counts.photos;
  row.skipped_backups = record->counts.skipped_backups;
  row.skipped_other = record->counts.skipped_other;
  row.unreadable_dirs = record->counts.unreadable_dirs;
  if (auto rows = pexa_store::scan::read_photos(scan_dir)) {
    std::uint64_t unreadable = 0, full = 0;
    for (const auto& [id, r] : *rows) {
      unreadable += !r.meta.ok();
      if (const auto* made = r.thumb.get<pexa_core::photo::ThumbState::Made>())
        full += made->from == pexa_core::photo::ThumbFrom::FullDecode;
    }
    row.unreadable = capped(unreadable);
    row.tiles_from_full_decode = capped(full);
  }
  return row;
}

std::vector<ScanCountsDto> counts_blocking(const fs::path& login_scans, const ReviewOf& review_of) {
  std::vector<std::pair<std::int64_t, fs::path>> jobs;
  std::error_code ec;
  for (fs::directory_iterator it(login_scans, ec), end; !ec && it != end; it.increment(ec))
    if (auto n = job_number(it->path().filename().string())) jobs.emplace_back(*n, it->path());
  std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ScanCountsDto> rows;
  for (const auto& [job, dir] : jobs)
    if (auto row = diagnostics_counts(dir, job)) {
      if (review_of) row->review_ms = review_of(dir);
      rows.push_back(*row);
    }
  return rows;
}

void upload_photo_ids(const std::vector<std::string>& frame_photos, const pexa_store::scan::PhotoIndex& index,
                      std::int64_t job, std::string_view url_base, const std::function<bool(FrameTileRef)>& take) {
  for (const std::string& photo : frame_photos) {
    const auto row = index.find(photo);
    if (row == index.end()) continue;
    if (!take(FrameTileRef{photo, thumb_url(url_base, job, thumb_key(row->second), ImageKind::Tile)})) return;
  }
}

}  // namespace pexa_scan
