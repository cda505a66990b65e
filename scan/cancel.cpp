#include "scan/cancel.hpp"

#include "scan/last_scan.hpp"

namespace pexa_scan::cancel {

namespace fs = std::filesystem;
using pexa_store::scan::Persisted;
using pexa_store::scan::ScanFile;

namespace {

Verdict of(Verdict::Arm arm) { return Verdict{arm, UploadHold::None, {}, std::nullopt}; }

Verdict held(UploadHold hold, ledgers::LeftWork left = {}) { return Verdict{Verdict::Arm::UploadHeld, hold, left, std::nullopt}; }

std::optional<Verdict> upload_hold(const ledgers::Left& left) {
  if (const auto* now = std::get_if<ledgers::UploadNow>(&left)) {
    if (*now == ledgers::UploadNow::InProgress) return held(UploadHold::InProgress);
    if (*now == ledgers::UploadNow::WillNotRead) return held(UploadHold::WillNotRead);
  }
  if (const auto* work = std::get_if<ledgers::LeftWork>(&left)) return held(UploadHold::LeftWork, *work);
  return std::nullopt;
}

// A rescan can go back only to a last finished scan held aside for it that still reads.
bool rescan_restorable(const fs::path& scan_dir, const ScanFile& record) {
  if (!record.first_scanned_at_ms) return false;
  if (record.state.is<Persisted::Scanned>()) return true;
  return last_scan::restorable(scan_dir, record).ok();
}

}  // namespace

Verdict check_running(const fs::path& scan_dir, const ledgers::Asked& warned, const ledgers::Ledgers& ledgers) {
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (record && !record->first_scan) return rescan_restorable(scan_dir, *record) ? of(Verdict::Arm::Go) : of(Verdict::Arm::OnlyContinues);
  if (ledgers::codes_still_carried(ledgers, scan_dir)) return of(Verdict::Arm::PhotosStillCarryCodes);
  if (auto hold = upload_hold(ledgers.left_beyond(scan_dir, warned))) return *hold;
  return of(Verdict::Arm::Go);
}

Verdict end_stopped(const fs::path& scan_dir, const ledgers::Asked& warned, const ledgers::Ledgers& ledgers,
                    const RemoveTree& remove) {
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return of(Verdict::Arm::NotScanning);
  if (!record->state.is<Persisted::Scanning>() && !record->state.is<Persisted::Paused>()) return of(Verdict::Arm::NotScanning);
  if (record->first_scan) {
    if (ledgers::codes_still_carried(ledgers, scan_dir)) return of(Verdict::Arm::PhotosStillCarryCodes);
    const EraseVerdict erase = upload_holds_directory(scan_dir, warned, ledgers, remove);
    if (const auto* h = std::get_if<EraseVerdict::Held>(&erase.arm))
      return held(h->reason == 0 ? UploadHold::InProgress : UploadHold::WillNotRead);
    if (const auto* work = std::get_if<EraseVerdict::LeftWork>(&erase.arm))
      return held(UploadHold::LeftWork, {work->to_fix, work->failed});
    if (const auto* failed = std::get_if<EraseVerdict::RemovalFailed>(&erase.arm)) {
      Verdict v = of(Verdict::Arm::CouldNotBeRemoved);
      v.fault = failed->text;
      return v;
    }
    return of(Verdict::Arm::Canceled);
  }
  if (!record->first_scanned_at_ms || !last_scan::restorable(scan_dir, *record)) return of(Verdict::Arm::OnlyContinues);
  const last_scan::PutBack back = last_scan::restore(scan_dir, *record);
  if (back.how == last_scan::PutBack::How::Restored) return of(Verdict::Arm::CanceledAndKept);
  Verdict v = of(Verdict::Arm::CouldNotGoBack);
  v.fault = back.failure;
  return v;
}

}  // namespace pexa_scan::cancel
