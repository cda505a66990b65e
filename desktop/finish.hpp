#pragma once
// Ending a job on this machine from the Job menu: under the machine's one slot and the download
// lock, the job's upload ledger lets go of what its upload left (only as far as the operator was
// warned), the store closes the job's roster (closing marker, then its names come off), and the
// scan directory is cleared of what can be made again. Every refusal is an arm of `Finished`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "desktop/folders.hpp"
#include "desktop/wire.hpp"
#include "scan/ledgers.hpp"

namespace pexa_desktop::roster {

// The last scan fault a finish leaves when the job's upload record will not read.
inline constexpr std::string_view kUploadRecordFault =
    "the upload record in this job's scan directory will not read, so the directory is kept; "
    "upload::ledger::set_aside releases it";

struct Finished {
  enum class Arm : std::uint8_t {
    Removed,
    SubjectsStayForNow,
    Stale,
    EndedButHolding,
    CouldNotEndIt,
    ADownloadIsRunning,
    AScanIsRunning,
    AnUploadIsInProgress,
    TheUploadRecordWillNotRead,
    TheUploadLeftWork,
  };
  Arm arm = Arm::CouldNotEndIt;
  dto::CloseControlDto now = dto::CloseControlDto::Done;  // Stale
  folders::UploadLeftDto left;                            // TheUploadLeftWork
  friend bool operator==(const Finished& a, const Finished& b) {
    return a.arm == b.arm && a.now == b.now && a.left.to_fix == b.left.to_fix && a.left.failed == b.left.failed;
  }
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Finished& f);
};

// How the wait for a slot held by a re-tag or the upload survey sleeps; replaced by tests.
struct SlotSleep {
  std::function<void(std::chrono::milliseconds)> sleep;
};

Task<Finished> finish_job(const Invoke& ctx, dto::JobKey job, dto::CloseControlDto control,
                          std::optional<folders::UploadLeftDto> warned);

}  // namespace pexa_desktop::roster
