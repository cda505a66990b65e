#pragma once
// "scan.json": a job's scan state record, one JSON object pretty-printed with a two-space indent
// and no final line feed, keys in this order:
//   "version" (1 or 2), "folder", "bound_at_ms",
//   "state": {"state":"bound"} | {"state":"scanning","started_at_ms":…}
//            | {"state":"paused","done":…,"of":…} | {"state":"scanned","finished_at_ms":…},
//   "counts": {"photos","skipped_backups","skipped_other","unreadable_dirs"},
//   "first_scanned_at_ms" and "held_finished_at_ms" (only when set), "first_scan" (only as true).
// A job has a bound folder exactly when its record reads. The record keeps the version it was
// read with (1: an earlier build wrote it); every write says 2.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/arms.hpp"
#include "core/result.hpp"

namespace pexa_store::scan {

inline constexpr std::string_view kScanFile = "scan.json";
inline constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";

// Where a job's scan stands.
struct Persisted : pexa_core::arms::Access<Persisted> {
  struct Bound {
    friend bool operator==(const Bound&, const Bound&) = default;
  };
  // Started then and not ended; found at a later launch, a scan a quit cut off.
  struct Scanning {
    std::int64_t started_at_ms = 0;
    friend bool operator==(const Scanning&, const Scanning&) = default;
  };
  struct Paused {
    std::uint32_t done = 0;
    std::uint32_t of = 0;
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  struct Scanned {
    std::int64_t finished_at_ms = 0;
    friend bool operator==(const Scanned&, const Scanned&) = default;
  };
  using Arm = std::variant<Bound, Scanning, Paused, Scanned>;
  Arm arm;

  Persisted() = default;
  template <pexa_core::arms::ArmValue<Persisted, Arm> A>
  Persisted(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const Persisted&, const Persisted&) = default;
};

// What the last walk of the folder counted.
struct ScanCounts {
  std::uint32_t photos = 0;
  std::uint32_t skipped_backups = 0;
  std::uint32_t skipped_other = 0;
  std::uint32_t unreadable_dirs = 0;
  friend bool operator==(const ScanCounts&, const ScanCounts&) = default;
};

struct ScanFile {
  std::uint32_t version = 2;
  std::filesystem::path folder;
  std::int64_t bound_at_ms = 0;
  Persisted state;
  ScanCounts counts;
  std::optional<std::int64_t> first_scanned_at_ms;
  // The finish of the last finished scan held aside for the scan in progress.
  std::optional<std::int64_t> held_finished_at_ms;
  // The scan in progress is the job's first: a cancel may erase what it read.
  bool first_scan = false;

  // The record a binding writes: version 2, state bound, counts 0, first scan.
  static ScanFile bound(std::filesystem::path folder, std::int64_t bound_at_ms);
  friend bool operator==(const ScanFile&, const ScanFile&) = default;
};

// The record of a text, brought in line with its rules (a scanned record has its first-scanned
// instant and no first-scan mark), or none when the text is not a record of version 1 or 2.
std::optional<ScanFile> parse_scan_file(std::string_view text);

// The text written for a record: a scanned record loses its held-aside instant and first-scan
// mark; a folder that is not valid UTF-8 is refused with kInvalidUtf8Path.
pexa_core::Result<std::string, std::string> scan_file_text(const ScanFile& record);

// The record of `scan_dir`/"scan.json", or none where it is missing or will not read.
std::optional<ScanFile> read_scan_file(const std::filesystem::path& scan_dir);

// Creates the scan directory (and its parents) where missing and replaces "scan.json" through
// "scan.json.writing", flushed and renamed. A failure answers the system's words (or
// kInvalidUtf8Path) and leaves the old file as it was.
pexa_core::Status<std::string> write_scan_file(const std::filesystem::path& scan_dir, const ScanFile& record);

}  // namespace pexa_store::scan
