#pragma once
// Binding folders to a job and letting a job's folders go. Binding checks each folder, makes sure
// no other live job of the login already claims it (stale claimants are set aside beside
// themselves as "<job>.set-aside-<ms>"), records it in the job's "scan.json" and "sources.json",
// and answers the job's scan record. Several folders bind in turn; a refusal after the first puts
// both files back byte for byte. Letting go erases the job's whole scan directory, refused while
// photos may still carry codes or the upload ledger holds it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scan/ledgers.hpp"
#include "scan/slot.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::sources {

inline constexpr std::string_view kUploadRecordFault =
    "the upload record in this job's scan directory will not read, so the directory is kept; "
    "upload::ledger::set_aside releases it";

struct BindRefusal {
  enum class Why : std::uint8_t {
    NoLogin,
    SeveralDropped,
    NotAFolder,
    CouldNotBeRead,
    AScanIsRunning,
    PhotosStillCarryCodes,
    AnUploadIsInProgress,
    TheUploadRecordWillNotRead,
    TheUploadLeftWork,
    BoundToAnotherJob,
    NoNamesForThisJob,
    CouldNotBeKept,
  };
  Why why = Why::NotAFolder;
  std::int64_t job = 0;             // BoundToAnotherJob
  std::string text;                 // CouldNotBeKept: why; TheUploadLeftWork: the folder
  ledgers::LeftWork left;           // TheUploadLeftWork

  static BindRefusal of(Why w) { return BindRefusal{w, 0, {}, {}}; }
  static BindRefusal kept(std::string why) { return BindRefusal{Why::CouldNotBeKept, 0, std::move(why), {}}; }
  static BindRefusal another(std::int64_t job) { return BindRefusal{Why::BoundToAnotherJob, job, {}, {}}; }
  friend bool operator==(const BindRefusal& a, const BindRefusal& b) {
    return a.why == b.why && a.job == b.job && a.text == b.text && a.left.to_fix == b.left.to_fix &&
           a.left.failed == b.left.failed;
  }
};

using Bound = pexa_core::Result<pexa_store::scan::ScanFile, BindRefusal>;

// What one binding needs: the login's folders and the job.
struct BindInput {
  std::filesystem::path scans;    // the login's folder under "Scans"
  std::filesystem::path rosters;  // the login's folder under "Rosters"
  std::int64_t job = 0;
  std::vector<std::string> paths;
  std::int64_t now_ms = 0;
};

std::filesystem::path scan_directory(const std::filesystem::path& scans, std::int64_t job);

// Binds one folder (blocking, under the slot).
Bound list_folder(const BindInput& in, const std::string& path, const ledgers::Ledgers& ledgers);
// Binds every path in turn, putting both files back when a later one is refused.
Bound bind_blocking(const BindInput& in, const ledgers::Ledgers& ledgers);
// The whole step: no paths is not-a-folder; then waits, takes the slot, binds and gives it back.
// `sleep` is passed to the slot's wait.
Bound bind_step(Scans& scans, const BindInput& in, const ledgers::Ledgers& ledgers,
                const std::function<void(std::chrono::milliseconds)>& sleep = {});

enum class UnboundWhy : std::uint8_t {
  Unbound,
  AScanIsRunning,
  PhotosStillCarryCodes,
  AnUploadIsInProgress,
  TheUploadRecordWillNotRead,
  TheUploadLeftWork,
  CouldNotBeRemoved,
  NoLogin,
};
struct Unbound {
  UnboundWhy why = UnboundWhy::Unbound;
  ledgers::LeftWork left;
  std::string text;  // CouldNotBeRemoved
};

Unbound unbind_blocking(const std::filesystem::path& scan_dir, const ledgers::Asked& warned, const ledgers::Ledgers& ledgers);
Unbound unbind_step(Scans& scans, const std::filesystem::path& scan_dir, std::int64_t job, const ledgers::Asked& warned,
                    const ledgers::Ledgers& ledgers, const std::function<void(std::chrono::milliseconds)>& sleep = {});

}  // namespace pexa_scan::sources
