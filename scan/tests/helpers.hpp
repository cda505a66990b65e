#pragma once
// Small fixture helpers for the folder tests: files written and read whole, and an index row
// standing for a file exactly as it is on disk.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "photo/file_stamp.hpp"
#include "platform/photo_file.hpp"
#include "store/scan/photo_row.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::testing {

// The job the scan tests read and write.
inline constexpr std::int64_t kJob = 1;

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::optional<std::string> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The row of `id` for `file` as it stands: its size, modification time and content stamp.
inline pexa_store::scan::PhotoRow row_on_disk(const std::string& id, const std::filesystem::path& file,
                                              pexa_core::photo::TagState tag) {
  pexa_store::scan::PhotoRow r;
  r.id = id;
  r.size = std::filesystem::file_size(file);
  r.mtime_ms = *pexa_platform::mtime_ms(file);
  r.stamp = pexa_photo::file_stamp::sha256_file(file);
  r.tag = std::move(tag);
  return r;
}

// The scan state of `folder` bound at 5 and scanned once, finished at 6.
inline pexa_store::scan::ScanFile scanned_once(const std::filesystem::path& folder) {
  auto record = pexa_store::scan::ScanFile::bound(folder, 5);
  record.state = pexa_store::scan::Persisted::Scanned{6};
  record.first_scanned_at_ms = 6;
  record.first_scan = false;
  return record;
}

}  // namespace pexa_scan::testing
