#include "scan/endings.hpp"

#include "platform/clock.hpp"
#include "platform/file.hpp"
#include "scan/last_scan.hpp"

namespace pexa_scan {

namespace fs = std::filesystem;
using pexa_core::photo::TagState;
using pexa_store::scan::Persisted;
using pexa_store::scan::ScanFile;

std::error_code remove_tree(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
  if (auto removed = pexa_platform::remove_tree(dir); !removed) return removed.error();
  return {};
}

std::int64_t RunInputs::now() const {
  if (now_ms) return now_ms();
  return pexa_platform::wall_clock_ms().value_or(0);
}

EraseVerdict upload_holds_directory(const fs::path& scan_dir, const std::optional<ledgers::Asked>& warned,
                                    const ledgers::Ledgers& ledgers, const RemoveTree& remove) {
  const ledgers::Left left = ledgers.left_beyond(scan_dir, warned.value_or(ledgers::Asked{}));
  if (const auto* now = std::get_if<ledgers::UploadNow>(&left)) {
    if (*now == ledgers::UploadNow::WillNotRead) return {EraseVerdict::Held{1}};
    if (*now == ledgers::UploadNow::InProgress) return {EraseVerdict::Held{0}};
  }
  if (const auto* work = std::get_if<ledgers::LeftWork>(&left)) return {EraseVerdict::LeftWork{work->to_fix, work->failed}};
  const std::error_code ec = remove(scan_dir);
  if (!ec) return {EraseVerdict::Erased{}};
  if (ec == std::errc::no_such_file_or_directory) return {EraseVerdict::AlreadyGone{}};
  return {EraseVerdict::RemovalFailed{ec.message()}};
}

MayErase may_erase_directory(const RunInputs& in) {
  if (ledgers::codes_still_carried(in.ledgers, in.scan_dir)) return {};
  const EraseVerdict v = upload_holds_directory(in.scan_dir, in.warned.get(), in.ledgers, in.remove);
  if (const auto* failed = std::get_if<EraseVerdict::RemovalFailed>(&v.arm)) return {true, failed->text};
  return {std::holds_alternative<EraseVerdict::Erased>(v.arm) || std::holds_alternative<EraseVerdict::AlreadyGone>(v.arm), {}};
}

namespace tag {
bool is_stale(const PhotoRow& row, const std::optional<pexa_core::photo::Against>& codes) {
  const auto against_stale = [&](const pexa_core::photo::Against& a) { return !codes || a != *codes; };
  return std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, TagState::NotRead>) return true;
        else if constexpr (std::is_same_v<T, TagState::Unresolved>) return codes.has_value();
        else if constexpr (std::is_same_v<T, TagState::Subjects> || std::is_same_v<T, TagState::Unknown>)
          return against_stale(t.against);
        else return false;
      },
      row.tag.arm);
}
}  // namespace tag

pexa_core::Result<PausedCounts, std::string> save_paused(const RunInputs& in, ScanFile& file, const PhotoIndex& index,
                                                        const ListedIds* listed) {
  const std::uint32_t done = capped(listed ? pass_results(index, *listed) : index.size());
  const std::uint32_t of = file.counts.photos;
  file.state = Persisted::Paused{done, of};
  if (auto r = reconcile_screens(in.scan_dir, index, in.now()); !r) return pexa_core::err(r.error());
  if (auto w = pexa_store::scan::write_photos(in.scan_dir, index); !w) return pexa_core::err(w.error().text());
  if (auto w = pexa_store::scan::write_scan_file(in.scan_dir, file); !w) return pexa_core::err(w.error());
  return PausedCounts{done, of};
}

Scanned keep_paused(const RunInputs& in, ScanFile& file, const PhotoIndex& index, const ListedIds* listed) {
  auto saved = save_paused(in, file, index, listed);
  if (!saved) return Scanned::kept_fault(saved.error());
  return {Scanned::Paused{saved->done, saved->of}};
}

std::optional<Scanned> end_cancel(const RunInputs& in, ScanFile& file, const PhotoIndex& index, const ListedIds* listed,
                                  std::optional<MayErase> tried_erase) {
  const std::uint8_t request = in.stop.load();
  if (request == kPause) return keep_paused(in, file, index, listed);
  if (request != kCancel) return std::nullopt;
  if (!tried_erase) {
    const auto on_disk = pexa_store::scan::read_scan_file(in.scan_dir);
    if (on_disk && on_disk->first_scan) tried_erase = may_erase_directory(in);
  }
  if (tried_erase && tried_erase->allowed) {
    if (!tried_erase->removal_failed) return Scanned{Scanned::Canceled{}};
    // Part of the directory may be gone: the reading is kept as paused over what is left.
    note_run_state(in.fault, *tried_erase->removal_failed);
    Scanned kept = keep_paused(in, file, index, listed);
    if (std::holds_alternative<Scanned::Refused>(kept.arm)) return kept;
    return Scanned{Scanned::CouldNotBeRemoved{}};
  }
  if (file.first_scanned_at_ms && last_scan::restorable(in.scan_dir, file)) {
    const last_scan::PutBack put = last_scan::restore(in.scan_dir, file);
    switch (put.how) {
      case last_scan::PutBack::How::Restored: return Scanned{Scanned::CanceledAndKept{}};
      case last_scan::PutBack::How::Untouched: {
        Scanned kept = keep_paused(in, file, index, listed);
        const auto* refused = std::get_if<Scanned::Refused>(&kept.arm);
        note_run_state(in.fault, refused ? put.failure + "; " + refused->text : put.failure);
        return Scanned{Scanned::CouldNotGoBack{}};
      }
      case last_scan::PutBack::How::IndexBack:
        note_run_state(in.fault, put.failure);
        return Scanned{Scanned::CouldNotGoBack{}};
    }
  }
  return keep_paused(in, file, index, listed);
}

}  // namespace pexa_scan
