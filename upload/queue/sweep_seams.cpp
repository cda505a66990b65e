#include "upload/queue/sweep_seams.hpp"

#include "scan/disk.hpp"
#include "scan/paths.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::engine {

namespace fs = std::filesystem;
using pexa_jobs::retention::Clearing;

pexa_jobs::retention::SweepSeams sweep_seams() {
  pexa_jobs::retention::SweepSeams seams;
  seams.job_number = pexa_scan::paths::job_number;
  seams.same_path = pexa_scan::paths::same_path;
  seams.upload_holds = [](const fs::path& scan_dir) {
    return ledger::left_beyond(scan_dir, std::nullopt).arm != ledger::Beyond::Arm::Covered;
  };
  seams.clear_scan = [upload_guard = with_upload_ledgers({}).left_beyond](const fs::path& scan_dir) {
    using Arm = pexa_scan::disk::ClearOutcome::Arm;
    switch (pexa_scan::disk::clear_regenerable(scan_dir, std::nullopt, upload_guard).arm) {
      case Arm::Cleared: return Clearing::Cleared;
      case Arm::Nothing: return Clearing::Nothing;
      case Arm::UploadBusy:
      case Arm::UploadLeftWork:
      case Arm::Refused: break;
    }
    return Clearing::Held;
  };
  return seams;
}

}  // namespace pexa_upload::engine
