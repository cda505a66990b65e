#pragma once
// What the operator tells a job's clock calibration: the photos a body shot around a pass, a
// picked photo put through the harder screen reading, a time read off a screen by eye, a photo
// named as a screen that will not read, a held screen dismissed, and the whole set of screen
// photos of one body under one pass. Each input is kept as lines of "calibration.jsonl" or
// "screens.jsonl"; every later sheet folds them afresh. The steps here block and take no lock:
// the journal appender keeps each line whole. A journal a step appends to that will not read
// refuses the step, so that nothing is kept where no reader would see it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "photo/reader.hpp"
#include "photo/screen.hpp"
#include "scan/evidence.hpp"
#include "scan/journals.hpp"
#include "scan/ledgers.hpp"
#include "scan/steps.hpp"
#include "store/scan/photo_row.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan::calibration_input {

using pexa_core::json::Ordered;
using pexa_store::scan::PhotoRow;

// Why something the operator told the calibration was not taken.
struct Refusal {
  enum class Why : std::uint8_t {
    NoLogin,
    NoFolder,
    NoSuchPhoto,
    CouldNotBeRead,
    CouldNotBeKept,
    AScanIsRunning,
    ZoneUnknown,
    NotATime,
    NotAPhoneOnThisJob,
  };
  Why why = Why::CouldNotBeRead;
  std::string text;  // CouldNotBeKept: what the system said
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
std::string_view wire_name(Refusal::Why w);

struct Tried {
  struct Decoded {
    std::int64_t epoch_ms = 0;
    std::string session;
    std::optional<std::int64_t> offset_ms;
    friend bool operator==(const Decoded&, const Decoded&) = default;
  };
  struct StillUndecoded {
    friend bool operator==(const StillUndecoded&, const StillUndecoded&) = default;
  };
  std::variant<Decoded, StillUndecoded, Refusal> arm;
  friend bool operator==(const Tried&, const Tried&) = default;
};

struct ReadByEye {
  struct Kept {
    std::int64_t offset_ms = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
  };
  std::variant<Kept, Refusal> arm;
  friend bool operator==(const ReadByEye&, const ReadByEye&) = default;
};

struct Designated {
  struct Kept {
    friend bool operator==(const Kept&, const Kept&) = default;
  };
  std::variant<Kept, Refusal> arm;
  friend bool operator==(const Designated&, const Designated&) = default;
};

struct ScreenDismissed {
  struct Kept {
    friend bool operator==(const Kept&, const Kept&) = default;
  };
  struct HoldsNothing {
    friend bool operator==(const HoldsNothing&, const HoldsNothing&) = default;
  };
  std::variant<Kept, HoldsNothing, Refusal> arm;
  friend bool operator==(const ScreenDismissed&, const ScreenDismissed&) = default;
};

struct ChosenPhoto {
  struct Decoded {
    std::int64_t epoch_ms = 0;
    std::string session;
    friend bool operator==(const Decoded&, const Decoded&) = default;
  };
  struct Designated {
    friend bool operator==(const Designated&, const Designated&) = default;
  };
  struct Excluded {
    friend bool operator==(const Excluded&, const Excluded&) = default;
  };
  std::string photo;
  std::variant<Decoded, Designated, Excluded, Refusal> arm;
  friend bool operator==(const ChosenPhoto&, const ChosenPhoto&) = default;
};

struct SetPhotos {
  struct Set {
    std::vector<ChosenPhoto> outcomes;  // newly chosen in the order asked, then the set aside by id
    friend bool operator==(const Set&, const Set&) = default;
  };
  std::variant<Set, Refusal> arm;
  friend bool operator==(const SetPhotos&, const SetPhotos&) = default;
};

Ordered to_json(const Refusal& r);
Ordered to_json(const Tried& t);
Ordered to_json(const ReadByEye& r);
Ordered to_json(const Designated& d);
Ordered to_json(const ScreenDismissed& d);
Ordered to_json(const SetPhotos& s);

// ---- reading the job for an input ----

struct CalibrationRead {
  struct Read {
    pexa_store::scan::ScanFile scan;
    PhotoRow row;
  };
  struct NoFolder {};
  struct NoSuchPhoto {};
  struct Unreadable {};
  std::variant<Read, NoFolder, NoSuchPhoto, Unreadable> arm;
};

// "scan.json" first (none: NoFolder), then the index with its sources and hidden record (any
// failure: Unreadable), then the photo's row among all of them, hidden ones included.
CalibrationRead calibration_read(const std::filesystem::path& scan_dir, const std::string& photo);

// ---- the steps ----

// The photos of `body` within 900,000 ms of `at_ms` (or on its day, with `whole_day`), hidden
// ones included, by shutter instant then id; empty where the job's index will not read.
std::vector<PhotoRefDto> candidates(const std::filesystem::path& scan_dir, std::int64_t job, const std::string& body,
                                    std::int64_t at_ms, bool whole_day, std::string_view url_base);

// The harder reading of a picked photo: its large source (the large image made on the way; none
// when it cannot be had), then the screen read from it.
struct Picker {
  std::function<std::optional<std::string>(const std::filesystem::path& scan_dir,
                                           const pexa_store::scan::ScanFile& scan, const PhotoRow& row)>
      large;
  std::function<std::optional<pexa_photo::screen::ScreenReading>(std::string_view large)> decode;
};

// The offset a decoded screen gives the photo's body, in the display coordinate: screen minus
// shutter, plus half a second, plus the zone of the phone's pass nearest the screen (0 where the
// pass has none; the phone's zone where it has no pass). None where the photo has no metadata or
// the session is no phone's of this job.
std::optional<std::int64_t> screen_offset(const pexa_store::scan::PhotoIndex& index, const DeviceJournals& journals,
                                          const std::string& photo, std::int64_t epoch_ms, const std::string& session);

// The offset a time read by eye gives: screen minus shutter, plus half a second, plus the zone.
std::int64_t typed_offset(const TypedReading& reading);

Tried try_photo(const std::filesystem::path& scan_dir, const DeviceJournals& journals, const std::string& photo,
                std::int64_t at_ms, const Picker& picker);

ReadByEye read_by_eye(const std::filesystem::path& scan_dir, const DeviceJournals& journals, const std::string& photo,
                      const std::string& device, const std::string& hh_mm_ss, std::int64_t at_ms);

Designated designate(const std::filesystem::path& scan_dir, const std::string& photo, std::int64_t at_ms);

ScreenDismissed dismiss_screen(const std::filesystem::path& scan_dir, const DeviceJournals& journals,
                               const std::string& session, std::int64_t at_ms);

// The pass the page names by device and mark in the display coordinate: the first in journal
// order that matches.
std::optional<std::size_t> named_pass(const std::vector<Pass>& passes, const std::string& device,
                                      std::int64_t display_at_ms);

// The photos standing as `body`'s screen photos under the pass (none: no pass), by id.
std::vector<std::string> standing_choice(const pexa_store::scan::PhotoIndex& index, const ClockEvidence& evidence,
                                         const std::vector<Pass>& passes, const std::string& body,
                                         std::optional<std::size_t> pass);

struct SetRequest {
  std::string body;
  std::string device;
  std::int64_t pass_at_ms = 0;
  std::vector<std::string> photos;
};
SetPhotos set_photos(const std::filesystem::path& scan_dir, const DeviceJournals& journals, const SetRequest& request,
                     std::int64_t at_ms, const Picker& picker);

// The picker over the disk: the large image made through `reader` from the photo's source file,
// checked against its row and the job's commit ledger as `ledgers` reads it; the harder screen
// reading of the reader.
Picker disk_picker(std::shared_ptr<const pexa_photo::PhotoReader> reader, ledgers::Ledgers ledgers);

}  // namespace pexa_scan::calibration_input
