#pragma once
// The calibration section of the photo sheet: for every day with a calibration pass, the passes
// of that day on each phone, and under each pass every camera body with something to say about
// it with what the search for its photographs of the phone's clock screen came to. Built afresh
// from the placement inputs on every sheet; written to the page as JSON (camelCase members, every
// member written, absent values as null).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "scan/matching_pass.hpp"
#include "scan/steps.hpp"
#include "scan/thumb_key.hpp"

namespace pexa_scan::calibration {

// A photo searched for a clock screen lies at most this far from the pass's mark.
inline constexpr std::int64_t kSearchMs = 900'000;
// A second unread photo is looked for at most this far from the only reading.
inline constexpr std::int64_t kSecondMs = 10'000;
inline constexpr std::size_t kNearest = 6;

using pexa_scan::PhotoRefDto;

struct BodyOutcomeDto {
  struct Found {
    std::vector<PhotoRefDto> photos;
    std::int64_t offset_ms = 0;
    std::int64_t window_ms = 0;
    bool typed = false;
    std::optional<PhotoRefDto> second_undecoded;
    friend bool operator==(const Found&, const Found&) = default;
  };
  struct Contradicted {
    std::vector<PhotoRefDto> photos;
    friend bool operator==(const Contradicted&, const Contradicted&) = default;
  };
  struct NoneDecoded {
    std::uint32_t looked_at = 0;
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
    std::vector<PhotoRefDto> nearest;
    friend bool operator==(const NoneDecoded&, const NoneDecoded&) = default;
  };
  struct NothingShotNearby {
    friend bool operator==(const NothingShotNearby&, const NothingShotNearby&) = default;
  };
  struct ForeignCode {
    PhotoRefDto photo;
    std::string session;
    friend bool operator==(const ForeignCode&, const ForeignCode&) = default;
  };
  struct NoPassOnThisPhone {
    std::uint32_t photos = 0;
    friend bool operator==(const NoPassOnThisPhone&, const NoPassOnThisPhone&) = default;
  };
  std::variant<Found, Contradicted, NoneDecoded, NothingShotNearby, ForeignCode, NoPassOnThisPhone> arm;
  friend bool operator==(const BodyOutcomeDto&, const BodyOutcomeDto&) = default;
};

struct BodyRowDto {
  std::string body;
  std::string model;
  BodyOutcomeDto outcome;
  std::vector<PhotoRefDto> designated;
  friend bool operator==(const BodyRowDto&, const BodyRowDto&) = default;
};

struct PassDto {
  std::string device;
  std::optional<std::string> phone;
  std::int64_t at_ms = 0;
  bool zone_known = false;
  std::vector<BodyRowDto> bodies;
  friend bool operator==(const PassDto&, const PassDto&) = default;
};

struct DayDto {
  std::string day;
  std::vector<PassDto> passes;
  friend bool operator==(const DayDto&, const DayDto&) = default;
};

struct BodyOnTwoDevicesDto {
  std::string body;
  std::vector<std::string> devices;
  friend bool operator==(const BodyOnTwoDevicesDto&, const BodyOnTwoDevicesDto&) = default;
};

struct CalibrationView {
  std::vector<DayDto> days;
  std::optional<BodyOnTwoDevicesDto> refused;
  std::uint32_t attention = 0;
  friend bool operator==(const CalibrationView&, const CalibrationView&) = default;
};

CalibrationView view(std::int64_t job, const PhotoIndex& all, const DeviceJournals& journals,
                     const PlacementInputs& placement, const DeviceNames& phone_names,
                     std::string_view url_base = kThumbBase);

pexa_core::json::Ordered to_json(const BodyOutcomeDto& o);
pexa_core::json::Ordered to_json(const CalibrationView& v);

}  // namespace pexa_scan::calibration
