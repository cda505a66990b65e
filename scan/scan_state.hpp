#pragma once
// Where a job's scan stands, as the page draws it: the bound folder, the phase with its counts,
// the bodies and the unreadable files the index holds, the last walk's skips, and whether a
// cancel can end the scan and what it takes off. Built afresh from "scan.json", the photo index,
// the source catalog and the hidden record on every call; never fails. Blocking; reads only.
//
// Wire form: {"folder","state","bodies","unreadable","skippedBackups","skippedOther",
// "unreadableDirs","tilesFromFullDecode","kept","cancelable","cancelTakesOff"}, the phase
// tagged by "phase" with its counts under "detail"; counts are u32.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/photo.hpp"
#include "scan/matching_pass.hpp"
#include "scan/steps.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

// A file the scan accepted that yielded no reading.
struct UnreadableDto {
  std::string id;
  pexa_core::photo::Container container = pexa_core::photo::Container::Jpeg;
  pexa_core::photo::Unreadable why;
  friend bool operator==(const UnreadableDto&, const UnreadableDto&) = default;
};

struct ScanPhaseDto {
  struct NoFolder {
    friend bool operator==(const NoFolder&, const NoFolder&) = default;
  };
  struct Bound {
    friend bool operator==(const Bound&, const Bound&) = default;
  };
  // done so far, of the walk's total where that total is known and not below done.
  struct Progress {
    std::uint32_t done = 0;
    std::optional<std::uint32_t> of;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  struct Scanning : Progress {};
  struct Paused : Progress {};
  struct Interrupted : Progress {};
  struct Scanned {
    std::uint32_t photos = 0;
    std::uint32_t bodies = 0;
    std::int64_t finished_at_ms = 0;
    friend bool operator==(const Scanned&, const Scanned&) = default;
  };
  std::variant<NoFolder, Bound, Scanning, Paused, Interrupted, Scanned> arm;
  std::string_view tag() const;
  friend bool operator==(const ScanPhaseDto&, const ScanPhaseDto&) = default;
};

struct ScanStateDto {
  std::optional<std::string> folder;
  ScanPhaseDto state;
  std::vector<BodyCountDto> bodies;
  std::vector<UnreadableDto> unreadable;
  std::uint32_t skipped_backups = 0;
  std::uint32_t skipped_other = 0;
  std::uint32_t unreadable_dirs = 0;
  std::uint32_t tiles_from_full_decode = 0;
  bool kept = false;
  bool cancelable = false;
  std::uint32_t cancel_takes_off = 0;
  friend bool operator==(const ScanStateDto&, const ScanStateDto&) = default;
};

// Those of the rows whose reading failed, in their order.
std::vector<UnreadableDto> unreadable_rows(const std::vector<const PhotoRow*>& rows);

// The state of the directory. `running`: a scan of this job holds the slot now.
ScanStateDto read_scan_state(const std::filesystem::path& scan_dir, bool running);

// The same over a photo table the caller has read already (an unreadable one handed in empty).
ScanStateDto scan_state_of(const std::filesystem::path& scan_dir, const PhotoTable& table, bool running);

pexa_core::json::Ordered to_json(const UnreadableDto& u);
pexa_core::json::Ordered to_json(const ScanPhaseDto& p);
pexa_core::json::Ordered to_json(const ScanStateDto& s);

}  // namespace pexa_scan
