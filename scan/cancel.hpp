#pragma once
// The two file steps of cancelling a job's scan. The check of a running scan decides, before the
// scan is asked to stop, whether its ending may erase the job's scan directory or put the last
// finished scan back. The ending of a stopped (paused or interrupted) scan erases a first scan's
// directory or puts a rescan's held-aside last finished scan back, here and now, under the slot.
//
// Blocking; reads and writes only the job's scan directory and its ledgers through the seam.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "scan/endings.hpp"
#include "scan/ledgers.hpp"

namespace pexa_scan::cancel {

// Why a cancel may not erase: the upload's hold on the directory.
enum class UploadHold : std::uint8_t { None, InProgress, WillNotRead, LeftWork };

struct Verdict {
  enum class Arm : std::uint8_t {
    Go,  // the running check found nothing against it
    Canceled,
    CanceledAndKept,
    NotScanning,
    PhotosStillCarryCodes,
    OnlyContinues,
    CouldNotGoBack,
    CouldNotBeRemoved,
    UploadHeld,
  };
  Arm arm = Arm::NotScanning;
  UploadHold hold = UploadHold::None;      // UploadHeld
  ledgers::LeftWork left;                  // UploadHeld with LeftWork
  std::optional<std::string> fault;        // CouldNotGoBack, CouldNotBeRemoved: the system's words
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// A running scan of the job: Go, OnlyContinues, PhotosStillCarryCodes or UploadHeld. A rescan's
// check looks at neither the codes nor the upload: its cancel erases nothing of theirs.
Verdict check_running(const std::filesystem::path& scan_dir, const ledgers::Asked& warned,
                      const ledgers::Ledgers& ledgers);

// A stopped scan of the job, ended now: every arm but Go.
Verdict end_stopped(const std::filesystem::path& scan_dir, const ledgers::Asked& warned, const ledgers::Ledgers& ledgers,
                    const RemoveTree& remove = remove_tree);

}  // namespace pexa_scan::cancel
