#include "scan/ledgers.hpp"

#include "platform/file.hpp"

namespace pexa_scan::ledgers {

namespace fs = std::filesystem;

StagedFile::~StagedFile() {
  (void)pexa_platform::remove_if_present(path_);
}

pexa_core::Result<std::shared_ptr<const LatestRowRefs>, std::string> held_rows_by_photo(const Ledgers& ledgers,
                                                                                        const fs::path& scan_dir) {
  if (ledgers.held_rows_by_photo) return ledgers.held_rows_by_photo(scan_dir);
  auto rows = ledgers.rows_by_photo(scan_dir);
  if (!rows) return pexa_core::err(std::move(rows).error());
  struct Copied {
    LatestRows rows;
    LatestRowRefs refs;
  };
  auto copied = std::make_shared<Copied>();
  copied->rows = std::move(rows).value();
  for (const auto& [path, row] : copied->rows) copied->refs.emplace_hint(copied->refs.end(), path, &row);
  return std::shared_ptr<const LatestRowRefs>(copied, &copied->refs);
}

bool codes_still_carried(const Ledgers& ledgers, const fs::path& scan_dir) {
  SourceVersions versions = pexa_photo::file_stamp::read_source_versions(scan_dir);
  bool carried = true;
  if (auto rows = ledgers.rows_by_photo(scan_dir)) {
    carried = false;
    for (const auto& [path, row] : rows.value())
      if (pexa_photo::file_stamp::may_carry_codes(versions, path, row)) {
        carried = true;
        break;
      }
  }
  (void)pexa_photo::file_stamp::write_source_versions(versions);
  return carried;
}

}  // namespace pexa_scan::ledgers
