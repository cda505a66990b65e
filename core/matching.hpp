#pragma once
// The photo matcher: files each photo of a job under a subject, a group or a status from the
// taps of the phone its camera body was calibrated against, the photos around it and the code
// in its header; and the commit's gate over those filings (`run_matching`, plan in output.hpp).
// Pure functions: no file, no clock, no state between calls.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/event.hpp"
#include "core/event_log.hpp"
#include "core/tap_index.hpp"

namespace pexa_core::output {
struct GateOutcome;
}

namespace pexa_core::matching {

using event::EventId;
using event::Finding;
using event::IndexedTap;
using event::SubjectRef;
using event::TapIndex;
using event::TapSubject;

// A photo less than this far from an adjacent tap is near that tap's edge; exactly this far is clear.
inline constexpr std::int64_t BOUNDARY_MS = 2000;
// Photos at most this far apart belong to one run.
inline constexpr std::int64_t RUN_GAP_MS = 3000;
// From one finding, the first missing position and at most this many after it are taken.
inline constexpr std::uint64_t MISSING_SPAN_CAP = 4096;

// What a photo's own code names.
struct Tagged {
  struct Subjects {
    std::vector<SubjectRef> subjects;
    friend bool operator==(const Subjects&, const Subjects&) = default;
  };
  // A code that names nobody this machine can name, or readings of one photo that disagree.
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Subjects, Unknown> arm;

  static Tagged of(std::vector<SubjectRef> subjects) { return Tagged{Subjects{std::move(subjects)}}; }
  static Tagged unknown() { return Tagged{Unknown{}}; }
  bool is_unknown() const { return std::holds_alternative<Unknown>(arm); }
  // The subjects named, or null for Unknown.
  const std::vector<SubjectRef>* subjects() const {
    auto* s = std::get_if<Subjects>(&arm);
    return s ? &s->subjects : nullptr;
  }
  friend bool operator==(const Tagged&, const Tagged&) = default;
};

// One tap a photo near an edge could be filed under. `vouched` holds the tap's subjects where the
// log can vouch for the tap as the photo's neighbour.
struct NearbyTap {
  EventId tap;
  std::optional<std::vector<SubjectRef>> vouched;
  friend bool operator==(const NearbyTap&, const NearbyTap&) = default;
};

// The filing of one photo; the order is also the order of the statuses on the page.
enum class FrameStatus : std::uint8_t {
  Assigned,
  Boundary,
  Tagged,
  Undecided,
  TagDisagrees,
  UnknownTag,
  BeforeFirstTap,
  Uncalibrated,
  VoidedSubject,
  UnresolvedSubject,
  MissingTaps,
  CalibrationFrame,
};

// Assigned, Boundary and Tagged photos are filed with somebody.
bool is_filed(FrameStatus s);

// From `from_ms` (on the camera's own clock) on, `offset_ms` is in force, or no offset is.
struct OffsetSpan {
  std::int64_t from_ms = 0;
  std::optional<std::int64_t> offset_ms;
  friend bool operator==(const OffsetSpan&, const OffsetSpan&) = default;
};

// One camera body and the phone it was calibrated against; spans ascend by `from_ms`.
struct BodyCalibration {
  std::string body;
  std::string device;
  std::vector<OffsetSpan> spans;
  friend bool operator==(const BodyCalibration&, const BodyCalibration&) = default;
};

// One photo: its camera body and its shutter instant on the camera's own clock.
struct Frame {
  std::string photo;
  std::string body;
  std::int64_t shot_at_ms = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// One code reading of one physical file of a photo.
struct CodeReading {
  std::string photo;
  Tagged tagged;
  friend bool operator==(const CodeReading&, const CodeReading&) = default;
};

// The matcher's argument, borrowed. The index lists its taps by ascending `wall_ms`;
// `calibration_photos` is sorted bytewise.
struct MatchInput {
  const TapIndex& index;
  std::span<const BodyCalibration> bodies;
  std::span<const std::string> calibration_photos;
  std::span<const Frame> frames;
  std::span<const Finding> findings;
  std::span<const CodeReading> codes;
};

// The answer for one photo.
struct FrameAssignment {
  std::optional<std::int64_t> corrected_ms;
  std::optional<std::int64_t> gap_before_ms;
  std::optional<std::int64_t> gap_after_ms;
  std::string photo;
  std::string body;
  std::vector<NearbyTap> nearby;
  std::optional<std::string> device;
  std::optional<EventId> tap;
  // Only ever Named or Group.
  std::optional<TapSubject> subject;
  std::optional<Tagged> tagged;
  std::int64_t shot_at_ms = 0;
  FrameStatus status = FrameStatus::Uncalibrated;
  friend bool operator==(const FrameAssignment&, const FrameAssignment&) = default;
};

// Nearest-rank figures over a body's gaps before (ms).
struct GapFigures {
  std::uint64_t count = 0;
  std::int64_t min_ms = 0;
  std::int64_t p50_ms = 0;
  std::int64_t p95_ms = 0;
  std::int64_t max_ms = 0;
  friend bool operator==(const GapFigures&, const GapFigures&) = default;
};

// How far a body's offset can move either way before any of its photos is filed differently by
// the taps, and the gaps before of its photos the taps filed.
struct BodyClearance {
  std::optional<std::int64_t> earliest_shift_ms;
  std::optional<std::int64_t> latest_shift_ms;
  std::optional<GapFigures> gaps;
  std::string body;
  std::uint64_t photos = 0;
  friend bool operator==(const BodyClearance&, const BodyClearance&) = default;
};

// One phone with calibrated bodies: its bodies in input order and one clearance per body.
struct PartitionSummary {
  std::string device;
  std::vector<std::string> bodies;
  std::vector<BodyClearance> clearances;
  friend bool operator==(const PartitionSummary&, const PartitionSummary&) = default;
};

struct MatchOutcome {
  // Sorted by body, shutter instant, photo id.
  std::vector<FrameAssignment> assignments;
  // For each assignment, the index of the frame it answers in the input's frames.
  std::vector<std::size_t> frame_of;
  // By phone id, bytewise.
  std::vector<PartitionSummary> partitions;
  // Bodies of frames that sit in no partition, sorted, without repeats.
  std::vector<std::string> unplaced_bodies;
  std::int64_t job_id = 0;
  // Bodies listed under more than one phone, sorted, without repeats. Such a body is matched
  // against the taps of the phone that sorts last with the spans of its first listing; the
  // commit refuses it, and this list says so rather than leaving the mix unseen.
  std::vector<std::string> multi_phone_bodies;
  friend bool operator==(const MatchOutcome&, const MatchOutcome&) = default;
};

// What `match_frames` works out beside the filings: everything, or the filings alone (then
// `partitions` is left empty), for a reader that shows where each photo went and no more.
enum class Figures : std::uint8_t { All, FilingsOnly };

// Files every frame. Never fails on input that meets the orderings stated above.
MatchOutcome match_frames(const MatchInput& input, Figures figures = Figures::All);
// The same, moving each frame's photo id into its answer instead of copying it: `frames` are the
// input's frames, and are left with empty photo ids.
MatchOutcome match_frames(const MatchInput& input, std::span<Frame> frames, Figures figures);

// The per-body shift window and gap figures of one body against one phone's taps. `timeline`
// and `timeline_bodies` are the phone's photos with a corrected instant, in timeline order
// (instant, photo id, assignment index), and each one's body. `assignments` are all the
// assignments of the match, in the matcher's order.
BodyClearance body_clearance(std::span<const IndexedTap* const> taps, std::span<const std::int64_t> timeline,
                             std::span<const std::string* const> timeline_bodies,
                             std::span<const FrameAssignment> assignments, const std::string& body);

// The commit's gate: builds the tap index from the log (with the binder the log was built with,
// if any), files the frames and either refuses the job with every blocker at once or answers with
// the plan. Declared here; the outcome's types are in core/output.hpp.
output::GateOutcome run_matching(const event::MergedLog& log, std::int64_t job_id,
                                 std::span<const BodyCalibration> bodies,
                                 std::span<const std::string> calibration_photos, std::span<const Frame> frames,
                                 std::span<const Frame> held_frames, std::span<const CodeReading> codes,
                                 bool check_ceiling, std::uint32_t ceiling,
                                 const event::OwnBinder* binder = nullptr);

}  // namespace pexa_core::matching
