#pragma once
// Hiding photos and showing them again: each press is checked against the job's index and hidden
// record and kept as "hidden.jsonl" lines, one per distinct photo, in one write. And the listing of
// what a job hides. Blocking; the caller holds the scans' write lock around a hide, so that hides,
// reviews and upload presses read and write one after another.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "scan/ledgers.hpp"
#include "scan/scan_state.hpp"
#include "scan/slot.hpp"

namespace pexa_scan::hiding {

struct HideRefusal {
  enum class Why : std::uint8_t {
    NoLogin,
    NoFolder,
    NoSuchPhoto,
    CouldNotBeRead,
    CouldNotBeKept,
    SlotHeld,
    Uploading,
  };
  Why why = Why::CouldNotBeRead;
  std::string text;                      // NoSuchPhoto: the photo; CouldNotBeKept: what the system said
  SlotHolder by = SlotHolder::ThisScan;  // SlotHeld
  friend bool operator==(const HideRefusal&, const HideRefusal&) = default;
};

struct Hid {
  struct Done {
    std::uint32_t count = 0;
    friend bool operator==(const Done&, const Done&) = default;
  };
  std::variant<Done, HideRefusal> arm;
  friend bool operator==(const Hid&, const Hid&) = default;
};

Hid refused(HideRefusal::Why why, std::string text = {});

// The refusal a hide of `job` meets while the slot is held as `held`: every holding of this job
// but its upload refuses; a free slot, another job's work or this job's upload lets it on.
std::optional<HideRefusal> slot_refusal(const std::optional<Holder>& held, std::int64_t job);

// Checks every named photo (hiding: indexed and shown; showing again: indexed and hidden) and
// appends one line per distinct id, ascending, all stamped `at_ms`, in one write.
Hid hide_append(const std::filesystem::path& scan_dir, const std::vector<std::string>& photos, bool hidden,
                std::int64_t at_ms);

// The blocking body of a hide: refused while the job's upload runs or its record will not read,
// else `hide_append`.
using UploadNow = std::function<ledgers::UploadNow(const std::filesystem::path& scan_dir)>;
Hid hide_blocking(const std::filesystem::path& scan_dir, const std::vector<std::string>& photos, bool hidden,
                  std::int64_t at_ms, const UploadNow& upload_now);

// The photos a job hides that its index still holds: those that read, by shutter instant (ties
// by id); those that yielded no reading, by id.
struct HiddenPhotos {
  std::vector<PhotoRefDto> photos;
  std::vector<UnreadableDto> unreadable;
  friend bool operator==(const HiddenPhotos&, const HiddenPhotos&) = default;
};
// A failure answers whether the hidden record itself is what will not read.
pexa_core::Result<HiddenPhotos, bool> hidden_blocking(const std::filesystem::path& scan_dir, std::int64_t job,
                                                      std::string_view url_base);

std::string_view wire_name(HideRefusal::Why w);
pexa_core::json::Ordered to_json(const Hid& h);
pexa_core::json::Ordered to_json(const HiddenPhotos& h);

}  // namespace pexa_scan::hiding
