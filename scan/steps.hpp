#pragma once
// What a scan shows the page: its progress steps and its outcome, with the small records they
// carry (a photo, a camera body). Values, not sentences: the page words each arm itself. Wire
// form: camelCase fields; "step" and "outcome" tag adjacently with the fields under "detail" (a
// unit arm has no "detail"); a refusal tags internally by "refusal"; counts are u32.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace pexa_scan {

inline constexpr std::uint32_t kCountCap = 4294967295u;
// A count for the page, held at 4294967295 rather than wrapped.
inline std::uint32_t capped(std::uint64_t n) { return n > kCountCap ? kCountCap : static_cast<std::uint32_t>(n); }

struct BodyCountDto {
  std::string body;  // the serial, or the model where the body stamps none
  std::string model;
  std::uint32_t photos = 0;
  friend bool operator==(const BodyCountDto&, const BodyCountDto&) = default;
};

struct PhotoRefDto {
  std::string id;
  std::string tile;
  std::string thumbnail;
  std::string body;
  std::string model;
  std::int64_t shot_at_ms = 0;
  friend bool operator==(const PhotoRefDto&, const PhotoRefDto&) = default;
};

struct ScanStep {
  struct Counting {};
  struct Found {
    std::uint32_t photos = 0, skipped_backups = 0, skipped_other = 0, unreadable_dirs = 0;
  };
  struct Read {
    std::uint32_t done = 0, of = 0;
    std::vector<BodyCountDto> bodies;
  };
  struct Thumbnailed {
    std::uint32_t done = 0, of = 0;
    std::vector<PhotoRefDto> recent;
  };
  struct Pausing {};
  struct Canceling {};
  std::variant<Counting, Found, Read, Thumbnailed, Pausing, Canceling> arm;

  std::string_view tag() const;
  static pexa_core::json::Ordered write(const ScanStep& s);
};

struct ScanRefusal {
  enum class Why : std::uint8_t { NoLogin, NoFolder, FolderNotThere, AScanIsRunning, CouldNotBeKept };
  Why why = Why::CouldNotBeKept;
  std::string text;  // CouldNotBeKept: what the file system, the writer or a worker said
  friend bool operator==(const ScanRefusal&, const ScanRefusal&) = default;
};

struct Scanned {
  struct Finished {
    std::uint32_t photos = 0;
    std::vector<BodyCountDto> bodies;
    std::uint32_t unreadable = 0;
    // Photos given back from the temporary a rename cut short left, and photos that codes were
    // written into that are missing, and photos on a card left beside a temporary holding their
    // very bytes (both names may share the card's clusters): by the bound folder's key.
    std::vector<std::string> recovered;
    std::vector<std::string> missing;
    std::vector<std::string> sharing;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  struct Paused {
    std::uint32_t done = 0, of = 0;
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  struct Canceled {
    friend bool operator==(const Canceled&, const Canceled&) = default;
  };
  struct CanceledAndKept {
    friend bool operator==(const CanceledAndKept&, const CanceledAndKept&) = default;
  };
  struct CouldNotGoBack {
    friend bool operator==(const CouldNotGoBack&, const CouldNotGoBack&) = default;
  };
  // The canceled scan's directory is only partly removed; the reading stays paused.
  struct CouldNotBeRemoved {
    friend bool operator==(const CouldNotBeRemoved&, const CouldNotBeRemoved&) = default;
  };
  using Refused = ScanRefusal;
  std::variant<Finished, Paused, Canceled, CanceledAndKept, CouldNotGoBack, CouldNotBeRemoved, Refused> arm;

  static Scanned kept_fault(std::string why) { return {ScanRefusal{ScanRefusal::Why::CouldNotBeKept, std::move(why)}}; }
  static Scanned folder_not_there() { return {ScanRefusal{ScanRefusal::Why::FolderNotThere, {}}}; }
  std::string_view tag() const;
  static pexa_core::json::Ordered write(const Scanned& s);
  friend bool operator==(const Scanned&, const Scanned&) = default;
};

pexa_core::json::Ordered to_json(const BodyCountDto& b);
pexa_core::json::Ordered to_json(const PhotoRefDto& p);

}  // namespace pexa_scan
