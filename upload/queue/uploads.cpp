#include "upload/queue/uploads.hpp"

namespace pexa_upload::engine {

namespace fs = std::filesystem;
namespace seam = pexa_scan::ledgers;

namespace {

seam::UploadNow now_of(ledger::Hold hold) {
  return hold == ledger::Hold::InProgress ? seam::UploadNow::InProgress : seam::UploadNow::WillNotRead;
}

}  // namespace

seam::Ledgers with_upload_ledgers(seam::Ledgers base) {
  base.upload_in_progress = [](const fs::path& dir) {
    auto hold = ledger::in_progress(dir);
    return hold ? now_of(*hold) : seam::UploadNow::Idle;
  };
  base.left_beyond = [](const fs::path& dir, const seam::Asked& asked) -> seam::Left {
    const auto beyond = ledger::left_beyond(dir, ledger::Left{asked.to_fix, asked.failed});
    switch (beyond.arm) {
      case ledger::Beyond::Arm::Held: return now_of(beyond.hold);
      case ledger::Beyond::Arm::Left: return seam::LeftWork{beyond.left.to_fix, beyond.left.failed};
      case ledger::Beyond::Arm::Covered: break;
    }
    return seam::NothingBeyond{};
  };
  base.upload_frames = [](const fs::path& dir) -> pexa_core::Result<std::set<std::string>, std::string> {
    auto record = ledger::UploadLedger::at(dir)->read();
    if (!record) return pexa_core::err(record.error().message());
    return ledger::frames_with_entries(*record);
  };
  return base;
}

}  // namespace pexa_upload::engine
