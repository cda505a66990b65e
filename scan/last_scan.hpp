#pragma once
// Putting a job's held-aside last finished scan ("last-scan") back when a later scan is canceled:
// whether the copy belongs to the current scan and can be put back, and the put-back itself
// (index, then catalog, then scan state). Runs under the machine's one slot.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "scan/catalog.hpp"
#include "scan/files.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::last_scan {

inline constexpr std::string_view kNoneHeld = "no finished scan is held aside for this scan";
inline constexpr std::string_view kNoneAttached = "none of the folders the job's last finished scan read is still attached";

struct HeldScan {
  std::string state_bytes;
  pexa_store::scan::PhotoIndex index;
  std::optional<sources::Catalog> catalog;  // roots narrowed to those still attached, revision raised
  std::uint32_t cancel_takes_off = 0;
};

// The copy's scan state when it is the finished scan held for `held_finished_at_ms`.
std::optional<pexa_store::scan::ScanFile> read_state(const std::filesystem::path& scan_dir,
                                                     std::optional<std::int64_t> held_finished_at_ms);
std::optional<std::filesystem::path> held_dir(const std::filesystem::path& scan_dir, const pexa_store::scan::ScanFile& record);

// Reads only.
pexa_core::Result<HeldScan, std::string> restorable(const std::filesystem::path& scan_dir,
                                                    const pexa_store::scan::ScanFile& record);

struct PutBack {
  enum class How : std::uint8_t { Restored, Untouched, IndexBack };
  How how = How::Restored;
  std::string failure;  // Untouched, IndexBack
};
PutBack restore(const std::filesystem::path& scan_dir, const pexa_store::scan::ScanFile& record);

// Removes the images of the rows going away whose key no staying row with a made tile has.
void restore_thumbs(const std::filesystem::path& scan_dir, const pexa_store::scan::PhotoIndex& going,
                    const pexa_store::scan::PhotoIndex& staying);

// A finished scan gives its held copy up: the copy's "scan.json" is removed, so that nothing
// counts it as held any more, and the folder is renamed "dropped-scan"; the images of its rows that
// no row of `staying` with a made tile names are removed after, with the folder last, on a thread
// of their own: the scan's answer does not wait on thousands of removals. Where the folder will not
// rename, the copy is discarded and its images removed before this returns. A failure is the
// discard's.
pexa_core::Status<std::string> give_up(const std::filesystem::path& scan_dir, const pexa_store::scan::PhotoIndex& staying);
// Waits for the images of a copy this process gave up to be removed.
void wait_given_up(const std::filesystem::path& scan_dir);
// Before a scan touches the job's images: waits for a giving-up of its copy begun in this process,
// then clears one that a process which ended left, keeping the images `staying` names.
void end_giving_up(const std::filesystem::path& scan_dir, const pexa_store::scan::PhotoIndex& staying);

}  // namespace pexa_scan::last_scan
