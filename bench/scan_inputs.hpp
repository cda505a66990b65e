#pragma once
// A scan of a job as the scan command's body runs it once the slot is held: the job's record
// read, its list of folders read (a job with none is refused), then the scan with the inputs the
// command hands it on a machine that holds no codes for the job, with the program's own ledgers.
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/ledgers.hpp"
#include "scan/catalog.hpp"
#include "scan/run.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_bench {

struct ScanAsked {
  std::int64_t job = 1;
  // The calibration passes of the job's phone journals; none where this machine holds none.
  std::vector<pexa_scan::PassInstant> passes;
  pexa_scan::ScreenFigures* figures = nullptr;
  pexa_scan::StepSender progress = [](pexa_scan::ScanStep) {};
};

inline pexa_scan::Scanned scan_job(const std::filesystem::path& scan_dir, const pexa_scan::PhotoIo& reader,
                                   ScanAsked asked) {
  auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return pexa_scan::Scanned::kept_fault("the job's record would not read");
  {
    auto catalog = pexa_scan::sources::catalog_or_fresh(scan_dir, *record);
    if (!catalog) return pexa_scan::Scanned::kept_fault(std::move(catalog).error());
    if (catalog->roots.empty()) return pexa_scan::Scanned::folder_not_there();
  }
  pexa_scan::StopRequest stop{0};
  pexa_scan::Warned warned;
  pexa_scan::FaultNote fault;
  pexa_scan::RunInputs in{.scan_dir = scan_dir,
                          .reader = reader,
                          .stop = stop,
                          .warned = warned,
                          .progress = std::move(asked.progress),
                          .fault = fault,
                          .header_check = {},
                          .start_ms = 1,
                          .job = asked.job,
                          .figures = asked.figures,
                          .ledgers = pexa_desktop::program_ledgers(),
                          .url_base = "pexa-thumb://localhost",
                          .beside = [passes = std::move(asked.passes)] {
                            return pexa_scan::ReadBeside{std::nullopt, passes, {}};
                          }};
  return pexa_scan::run(in, *record);
}

}  // namespace pexa_bench
