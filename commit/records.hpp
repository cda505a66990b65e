#pragma once
// The commit's records toward the page: why no reading of a job could be made, what a commit of
// it would come to, the blockers and findings that stop it, and their JSON (camelCase members,
// kebab-case tags, counts saturating at the largest 32-bit value).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/output.hpp"
#include "scan/readiness.hpp"

namespace pexa_commit {

// A count as the page receives it.
std::uint32_t clamp32(std::uint64_t n);

// The per-photo limits a reading applies; an absent value is not known.
struct Ceilings {
  std::optional<std::uint32_t> code_limit;
  std::optional<std::uint32_t> subject_ceiling;
  friend bool operator==(const Ceilings&, const Ceilings&) = default;
};

// The photo platform's: 12 codes a photo, 50 people an uploaded photo.
inline constexpr Ceilings kPlatformCeilings{12, 50};

// Why no reading of a job could be made; internally tagged by "refusal".
struct CommitRefusal {
  enum class Kind : std::uint8_t {
    NoLogin,
    NoFolder,
    NotScanned,
    AScanIsRunning,
    NoNamesForThisJob,
    NoKey,
    NothingRecorded,
    CodesNotRead,
    CouldNotBeRead,
    NotCalibrated,
    NoCodes,
    NothingToWriteInto,
    WithoutACode,
    NotJpeg,
  };
  Kind kind = Kind::CouldNotBeRead;
  pexa_scan::CodeReadiness codes;     // CodesNotRead
  std::string body;                   // NotCalibrated
  std::vector<std::string> without;   // WithoutACode
  std::vector<std::string> several;   // WithoutACode
  std::vector<std::string> frames;    // NotJpeg

  static CommitRefusal of(Kind k) { return CommitRefusal{k, {}, {}, {}, {}, {}}; }
  static CommitRefusal codes_not_read(pexa_scan::CodeReadiness c) {
    auto r = of(Kind::CodesNotRead);
    r.codes = c;
    return r;
  }
  static CommitRefusal not_calibrated(std::string body) {
    auto r = of(Kind::NotCalibrated);
    r.body = std::move(body);
    return r;
  }
  friend bool operator==(const CommitRefusal&, const CommitRefusal&) = default;
};

std::string_view refusal_tag(CommitRefusal::Kind k);

// One photo held out of the commit for naming more people than its codes can reach.
struct OverLimitPhoto {
  std::string frame;
  std::uint32_t named = 0;
  friend bool operator==(const OverLimitPhoto&, const OverLimitPhoto&) = default;
};

struct OverCodeLimit {
  std::uint32_t limit = 0;
  std::vector<OverLimitPhoto> photos;
  bool upload_covers = false;
  std::uint32_t earlier = 0;
  friend bool operator==(const OverCodeLimit&, const OverCodeLimit&) = default;
};

// What a commit of the job would come to, counted.
struct CommitReadiness {
  std::uint32_t frames = 0;
  std::uint32_t deliveries = 0;
  std::uint32_t subjects = 0;
  std::uint32_t code_frames = 0;
  // Behind a pointer so a readiness carried inside a refused upload stays small.
  std::shared_ptr<const OverCodeLimit> over_code_limit;
  std::uint32_t adjudicated = 0;
  std::uint32_t devices = 0;
  std::vector<pexa_core::output::Blocker> blockers;  // sorted, without repeats
  std::vector<std::string> not_jpeg;
  std::uint32_t informational = 0;
  std::uint32_t committed = 0;
  std::uint32_t to_write = 0;
  std::uint32_t to_reset = 0;
  pexa_scan::CodeReadiness codes;
};

// A readiness reading, or the refusal in its place.
struct Reading {
  std::variant<CommitReadiness, CommitRefusal> arm;
  const CommitReadiness* read() const { return std::get_if<CommitReadiness>(&arm); }
  const CommitRefusal* refused() const { return std::get_if<CommitRefusal>(&arm); }
};

// The readiness command's reply: the reading, and beside it what a put-back would reach.
struct CommitReading {
  std::uint32_t committed = 0;
  Reading reading;
};


// Why one photo could not be written or put back, in the arms a person can act on.
enum class FrameWhy : std::uint8_t {
  ChangedSince,
  NoWayBack,
  NotWritable,
  CarriesAnotherCode,
  NotChecked,
  Gone,
  CouldNotBeWritten,
};
std::string_view why_tag(FrameWhy w);

// One photo a pass could not write or put back, named as the scan names it.
struct FrameRefusal {
  std::string frame;
  FrameWhy why = FrameWhy::CouldNotBeWritten;
  // Could not be written because the disk takes no writes at all (a card locked, a read-only
  // mount): said once for the whole answer rather than by the frame.
  bool read_only = false;
  // Left alone because a copy a cut-short write left beside it on a card may share its data:
  // said once for the whole answer, naming the photos.
  bool sharing = false;
  friend bool operator==(const FrameRefusal&, const FrameRefusal&) = default;
};
// Whether any of the refusals met a disk that takes no writes.
bool on_read_only_disk(const std::vector<FrameRefusal>& refused);

// What a commit that ran over the photos came to.
struct CommitWritten {
  std::uint32_t written = 0;
  std::uint32_t put_back = 0;
  std::vector<FrameRefusal> refused;
  std::optional<std::int64_t> codes_as_of_ms;
  std::shared_ptr<const OverCodeLimit> over_code_limit;
};

// A commit's answer: written, blocked with the readiness reading, or refused before anything.
struct CommitOutcome {
  std::variant<CommitWritten, CommitReadiness, CommitRefusal> arm;
  const CommitWritten* written() const { return std::get_if<CommitWritten>(&arm); }
  const CommitRefusal* refused() const { return std::get_if<CommitRefusal>(&arm); }
};

// A progress message of a commit or a put-back.
struct CommitStep {
  enum class Kind : std::uint8_t { Preparing, Written, PutBack };
  Kind kind = Kind::Preparing;
  std::uint32_t done = 0;
  std::uint32_t of = 0;
  friend bool operator==(const CommitStep&, const CommitStep&) = default;
};

// What a put-back run came to.
struct RestoreOutcome {
  struct Restored {
    std::uint32_t restored = 0;
    std::vector<FrameRefusal> refused;
    // Temporaries a writer that ended part-way left beside the job's photos, removed by the run.
    std::uint32_t removed_temporaries = 0;
    // Photos a rename cut short had left only as their temporary, renamed back onto the photo (in
    // their written form, which the run then put back); by frame.
    std::vector<std::string> recovered;
  };
  std::variant<Restored, CommitRefusal> arm;
};

namespace json = pexa_core::json;

json::Ordered to_json(const CommitRefusal& r);
json::Ordered to_json(const pexa_core::event::Finding& f);
json::Ordered to_json(const pexa_core::output::Blocker& b);
json::Ordered to_json(const OverCodeLimit& o);
json::Ordered to_json(const pexa_scan::CodeReadiness& c);
json::Ordered to_json(const CommitReadiness& r);
json::Ordered to_json(const Reading& r);
json::Ordered to_json(const CommitReading& r);
json::Ordered to_json(const FrameRefusal& r);
json::Ordered to_json(const CommitOutcome& o);
json::Ordered to_json(const CommitStep& s);
json::Ordered to_json(const RestoreOutcome& o);

}  // namespace pexa_commit
