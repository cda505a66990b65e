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

seam::Ledgers with_upload_ledgers(seam::Ledgers base, std::function<std::shared_ptr<Uploads>()> engine) {
  seam::Ledgers ledgers = with_upload_ledgers(std::move(base));
  ledgers.upload_frames = [engine = std::move(engine), own = std::move(ledgers.upload_frames)](
                              const fs::path& dir) -> pexa_core::Result<std::set<std::string>, std::string> {
    // A job with no ledger makes no handle: a shared handle would keep its empty record as the one
    // finished record and let the kept one go.
    std::error_code ec;
    const auto uploads = engine && fs::exists(dir / ledger::kLedgerName, ec) && !ec ? engine() : nullptr;
    if (!uploads) return own(dir);
    auto frames = uploads->ledger_for(dir)->read_with([](const ledger::Record& r) { return ledger::frames_with_entries(r); });
    if (!frames) return pexa_core::err(frames.error().message());
    return std::move(frames).value();
  };
  return ledgers;
}

}  // namespace pexa_upload::engine
