#pragma once
// The diagnostics readout: what this build is, how this launch's roster-key mint and retention
// pass ended, this machine's device key, what it can name on other cameras, and what the scans
// passed over. It reads and copies; it changes nothing.
//
// Threading: the body runs on the async runtime; its file and keychain work on the blocking pool.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "desktop/command.hpp"
#include "desktop/retention.hpp"
#include "desktop/update.hpp"
#include "desktop/wire.hpp"
#include "scan/readouts.hpp"
#include "session/directory.hpp"
#include "store/caches/keychain.hpp"

namespace pexa_desktop {

// The managed state the roster-key thread publishes on.
struct Minted {
  pexa_store::keychain::RosterKeyReceiver receiver;
};

}  // namespace pexa_desktop

namespace pexa_core::wire {
template <>
struct Wire<pexa_store::keychain::RosterKeyStatus> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_store::keychain::RosterKeyStatus& s) { return s.wire(); }
};

template <>
struct Wire<pexa_scan::ScanCountsDto> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_scan::ScanCountsDto& c);
};
}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace scan {
// What the last walk of one job's folder passed over.
using ScanCountsDto = pexa_scan::ScanCountsDto;
}  // namespace scan

namespace diagnostics {

// This machine's device key, or why there is none to show.
struct DeviceKeyStatus {
  struct Filed {
    std::string key_text;
  };
  struct NotYet {};
  struct Refused {
    pexa_store::keychain::KeychainRefusal refusal;
  };
  std::variant<Filed, NotYet, Refused> arm;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const DeviceKeyStatus& s);
};

struct Diagnostics {
  std::string app_version;
  std::string core_version;
  update::UpdateChecking updates;
  std::string api_url;
  pexa_store::keychain::RosterKeyStatus roster_key;
  std::optional<retention::PassStatus> retention;
  DeviceKeyStatus device_key;
  std::optional<pexa_session::directory::DirectoryReading> colleagues;
  std::vector<scan::ScanCountsDto> scans;
  std::optional<std::string> last_scan_fault;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Diagnostics& d);
};

// Why the readout could not be put together at all.
struct DiagnosticsFault {
  enum class Kind { MintNeverAnswered };
  Kind kind = Kind::MintNeverAnswered;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const DiagnosticsFault& f);
};

inline constexpr std::string_view kCoreVersion = "0.1.0";
// The maker's backend service, where journals are left.
inline constexpr std::string_view kApiUrl = "https://service.pexa.photo";

// The per-login scan counts, replacing the scan's own read-out (for tests). Blocking; answers the
// jobs of the login whose scan directories lie under the folder, in ascending job order.
using ScanCounts = std::function<std::vector<scan::ScanCountsDto>(const std::filesystem::path& login_scans)>;
void set_scan_counts(App& app, ScanCounts counts);

// The readout, waiting first for the mint on `minted`.
Task<pexa_core::Result<Diagnostics, DiagnosticsFault>> readout(App& app, pexa_store::keychain::RosterKeyReceiver minted);

// The command: the readout over the launch's own `minted`.
Task<pexa_core::Result<Diagnostics, DiagnosticsFault>> diagnostics(const Invoke& ctx);

}  // namespace diagnostics
}  // namespace pexa_desktop
