#pragma once
// The scan's records as they cross the bridge: the progress steps, the three scan commands'
// replies, and the photo and camera records they carry, described to the page's bindings.
// Values, not sentences: the page words every arm.
#include "desktop/wire.hpp"
#include "scan/slot.hpp"
#include "scan/steps.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_desktop {

namespace scan_cmd {

inline constexpr std::string_view kModule = "pexa_desktop_lib::scan";

// The reply of `pause_scan`.
struct Paused {
  pexa_scan::AskAnswer answer = pexa_scan::AskAnswer::NotScanning;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Paused& p);
};

// The reply of `cancel_scan`.
struct Canceling {
  enum class Arm : std::uint8_t {
    Asked,
    Canceled,
    CanceledAndKept,
    NotScanning,
    AnotherJobs,
    PhotosStillCarryCodes,
    AnUploadIsInProgress,
    TheUploadRecordWillNotRead,
    TheUploadLeftWork,
    Unchanged,
    OnlyContinues,
    CouldNotGoBack,
    CouldNotBeRemoved,
  };
  Arm arm = Arm::NotScanning;
  pexa_upload::ledger::UploadLeftDto left;  // TheUploadLeftWork only
  std::string_view tag() const;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Canceling& c);
  friend bool operator==(const Canceling&, const Canceling&) = default;
};

}  // namespace scan_cmd

}  // namespace pexa_desktop

namespace pexa_core::wire {
template <>
struct Wire<pexa_scan::BodyCountDto> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_scan::BodyCountDto& b) { return pexa_scan::to_json(b); }
};

template <>
struct Wire<pexa_scan::PhotoRefDto> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_scan::PhotoRefDto& p) { return pexa_scan::to_json(p); }
};

template <>
struct Wire<pexa_scan::ScanStep> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_scan::ScanStep& s) { return pexa_scan::ScanStep::write(s); }
};

template <>
struct Wire<pexa_scan::Scanned> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_scan::Scanned& s) { return pexa_scan::Scanned::write(s); }
};
}  // namespace pexa_core::wire

