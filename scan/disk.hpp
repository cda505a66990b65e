#pragma once
// Clearing what a job's scan directory can make again (thumbnails, digests, provenance, an
// interrupted write's temporaries) once the job's names are gone. Everything else in the
// directory (the scan index, the scan state, the ledgers) is the operator's own work and stays.
// The directory's upload ledger is asked first: an upload in progress, a ledger that will not
// read or work an upload left beyond what was warned keeps everything.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scan/ledgers.hpp"

namespace pexa_scan::disk {

struct ClearOutcome {
  enum class Arm : std::uint8_t { Cleared, Nothing, UploadBusy, UploadLeftWork, Refused };
  Arm arm = Arm::Nothing;
  bool ledger_unreadable = false;  // UploadBusy
  std::uint64_t to_fix = 0;        // UploadLeftWork
  std::uint64_t failed = 0;        // UploadLeftWork
  std::string message;             // Refused: the first failure's text
  friend bool operator==(const ClearOutcome&, const ClearOutcome&) = default;
};

// What the directory's upload ledger says beyond the warned counts.
using UploadGuard = std::function<ledgers::Left(const std::filesystem::path& scan_dir, const ledgers::Asked&)>;

// Whether an entry of a scan directory with this name is regenerable.
bool regenerable(std::string_view name);

// Blocking. `warned` none behaves as 0 and 0.
ClearOutcome clear_regenerable(const std::filesystem::path& scan_dir, const std::optional<ledgers::Asked>& warned,
                               const UploadGuard& guard);

}  // namespace pexa_scan::disk
