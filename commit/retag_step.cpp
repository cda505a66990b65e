#include "commit/retag_step.hpp"

#include <mutex>
#include <optional>

#include "commit/scan_ledger.hpp"
#include "jobs/rosters.hpp"
#include "scan/bind.hpp"

namespace pexa_commit {

pexa_scan::RetagStep retag_step(const RetagFolders& folders, const pexa_scan::PhotoIo& reader,
                                const pexa_scan::OwedRetag& owed) {
  using Kind = pexa_scan::RetagStep::Kind;
  // The login names a folder only as a checked account handle.
  const auto account = pexa_session::account::AccountHandle::parse(owed.login);
  if (!account) return {Kind::NoScan, 0, {}};
  const auto dir = pexa_scan::sources::scan_directory(pexa_jobs::roster::account_folder(folders.scans, *account), owed.job);
  // The names and codes are opened only once the scan state has read.
  return pexa_scan::retag_blocking(dir, [&]() -> pexa_scan::RetagReading {
    pexa_scan::tag::TagContext tags;
    tags.prefix = owed.code_prefix;
    auto opened = pexa_jobs::roster::open_sealed_roster(folders.rosters, *account, owed.job, owed.code_prefix, owed.roster_key);
    if (opened.table) tags.codes = std::make_shared<const pexa_core::CodeIndex>(std::move(*opened.table));
    const std::shared_ptr<const pexa_core::CodeIndex> held = tags.codes;
    // The ledger's handle (which reads the job's source versions) is made and its rows replayed
    // for the check at the first reading made again, not before: a re-tag with nothing stale
    // reads neither. Nothing else writes them while the re-tag holds the slot.
    struct Checked {
      std::once_flag made;
      std::optional<pexa_embed::ledger::Ledger> kept;
      pexa_scan::HeaderCheck check;
    };
    auto checked = std::make_shared<Checked>();
    const pexa_scan::PhotoIo* io = &reader;
    return {held, [dir, checked, io, tags = std::move(tags)](const pexa_scan::PhotoRow& row,
                                                            const std::filesystem::path& file) {
              std::call_once(checked->made, [&] {
                checked->kept.emplace(dir);
                checked->check = header_check(*checked->kept, *io, tags);
              });
              return checked->check(row, file);
            }};
  });
}

}  // namespace pexa_commit
