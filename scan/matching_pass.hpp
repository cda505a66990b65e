#pragma once
// The matching pass: files every photo of a job from what its scan directory and the phones'
// journals hold now (photo table, device journals, clock calibration, held screens, names and
// codes, the operator's moves), through the photo matcher, into the photos view. It reads and
// writes no file: every reader hands it what it read. Runs on the caller's thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock/calibrate.hpp"
#include "core/matching.hpp"
#include "scan/assign.hpp"
#include "scan/held.hpp"
#include "scan/journals.hpp"
#include "scan/readiness.hpp"
#include "scan/thumb_key.hpp"
#include "store/scan/decisions.hpp"

namespace pexa_scan {

using pexa_core::Shared;
using pexa_core::clock::Calibration;
using pexa_core::clock::ClockError;
using pexa_core::clock::ClockEvidence;
using pexa_store::scan::Decision;

// The job's photo index joined to the source catalog and the hidden set, keyed by photo id.
struct PhotoTable {
  PhotoIndex all;
  std::set<std::string> hidden;
  // The rows of `all` whose photo is not hidden; those whose metadata reads, and those of them
  // showing a decoded clock screen; each in photo id order. They point into `all`: a copy of the
  // table points into its own.
  std::vector<const PhotoRow*> shown;
  std::vector<const PhotoRow*> readable;
  ScreenRows screens;
  // The image key of each readable row, in the same order: worked out once for the table rather
  // than on every pass over it.
  std::vector<pexa_photo::ImageKeyChars> readable_keys;
  // The photo ids of `all` whose file is neither a JPEG nor a PNG, in photo id order: found once
  // for the table rather than at every reading that looks for them.
  std::vector<const std::string*> not_jpeg;

  PhotoTable() = default;
  PhotoTable(PhotoTable&&) = default;
  PhotoTable& operator=(PhotoTable&&) = default;
  PhotoTable(const PhotoTable& other) : PhotoTable(of(other.all, other.hidden)) {}
  PhotoTable& operator=(const PhotoTable& other) {
    if (this != &other) *this = of(other.all, other.hidden);
    return *this;
  }
  static PhotoTable of(PhotoIndex all, std::set<std::string> hidden);
};

// Built by every placement reader in this order: evidence, then calibration and held screens.
struct PlacementInputs {
  std::variant<Calibration, ClockError> calibration;
  ClockEvidence evidence;
  HeldScreens held;
  const Calibration* calibrated() const { return std::get_if<Calibration>(&calibration); }
};

PlacementInputs placement_inputs(const PhotoIndex& all, const std::vector<pexa_store::scan::OperatorInput>& inputs,
                                 const std::vector<pexa_store::scan::ScreenLine>& screens,
                                 const DeviceJournals& journals);
// The same over a table, whose screen rows are already picked out.
PlacementInputs placement_inputs(const PhotoTable& table, const std::vector<pexa_store::scan::OperatorInput>& inputs,
                                 const std::vector<pexa_store::scan::ScreenLine>& screens,
                                 const DeviceJournals& journals);

// Who is behind a device, and the key the open names list draws a person by.
using DeviceNames = std::function<std::optional<std::string>(const std::string& device)>;
using ListKeys = std::function<std::optional<std::string>(const pexa_core::event::SubjectRef& who)>;

// The names list the operator has open for the job: when it was pulled and how it reads a group.
struct NamesView {
  std::int64_t pulled_at_ms = 0;
  std::function<assign::GroupReadingDto(const assign::GroupAnchor&)> read_group;
};

struct Lookups {
  DeviceNames device_names;
  ListKeys list_keys;
  std::optional<NamesView> names;
  // Where the page loads the photos' images from.
  std::string url_base = kThumbBase;
};

// One photo as the matcher sees it.
using FrameRow = pexa_core::matching::Frame;
using CodeReadings = std::vector<std::pair<std::string, std::optional<SubjectRefs>>>;

struct MatchInput {
  std::vector<FrameRow> shown_frames;
  std::vector<FrameRow> hidden_frames;
  CodeReadings code_readings;
  const pexa_core::event::MergedLog* log = nullptr;
  // The binder `log` was built with, if any.
  const pexa_core::event::OwnBinder* binder = nullptr;
  const Calibration* calibration = nullptr;
  std::int64_t job = 0;
  std::set<std::string> being_re_read;
  std::map<std::string, std::optional<SubjectRefs>> held_readings;
};

// Why a job is not matched.
struct NotMatched {
  enum class Why : std::uint8_t { NothingToMatch, JournalsUnreadable, Calibration };
  Why why = Why::NothingToMatch;
  std::string body{};  // Calibration: the body calibrated against two phones
  friend bool operator==(const NotMatched&, const NotMatched&) = default;
};

// The matcher's argument with what it borrows.
struct MatcherInput {
  pexa_core::event::TapIndex index;
  std::vector<pexa_core::matching::BodyCalibration> bodies;
  std::vector<std::string> calibration_photos;
  std::vector<FrameRow> frames;
  std::vector<pexa_core::event::Finding> findings;
  std::vector<pexa_core::matching::CodeReading> codes;
  pexa_core::matching::MatchInput view() const { return {index, bodies, calibration_photos, frames, findings, codes}; }
};

// One phone's part of the tap index, as the photo entries read it.
struct DeviceTaps {
  std::vector<const pexa_core::event::IndexedTap*> taps;              // by sequence number
  std::vector<std::pair<std::uint64_t, std::int64_t>> marks;          // every event: (seq, instant)
  std::vector<std::uint64_t> stops;                                   // sequence numbers of session ends
  std::vector<std::pair<std::uint64_t, std::int64_t>> resumes;        // (seq, instant)
};

struct Matched {
  pexa_core::matching::MatchOutcome outcome;
  std::map<std::string, std::optional<SubjectRefs>> held_readings;
  std::map<std::string, DeviceTaps> devices;
  MatcherInput input;  // owns the taps `devices` points into
};

std::vector<FrameRow> frame_rows(const PhotoIndex& rows);
std::vector<FrameRow> matching_rows(const PhotoIndex& all, const PlacementInputs& placement);

std::variant<MatchInput, NotMatched> matching_pass_rows(std::int64_t job, const PhotoTable& table,
                                                        const DeviceJournals& journals,
                                                        const PlacementInputs& placement, const RosterState& roster);

MatcherInput matcher_input(const MatchInput& input);
// The same, taking the frames out of `input`.
MatcherInput matcher_input(MatchInput&& input);

// The decision that stands for each photo.
std::map<std::string, Decision> decisions_by_photo(const std::vector<Decision>& lines);

// Every readable shown photo's entry, in photo id order, and the job-wide facts. Given `only`,
// the entries (and matched targets) of those photos alone, each as the whole pass makes it, the
// job-wide facts unchanged: the matcher still files every photo, but no entry is made for the rest
// (for a step that reads a few photos' filings).
assign::PhotosView matching_pass(std::int64_t job, const PhotoTable& table, const DeviceJournals& journals,
                                 const PlacementInputs& placement, const RosterState& roster,
                                 const std::vector<Decision>& decisions, const Lookups& lookups,
                                 const std::set<std::string>* only = nullptr);

// The part of the pass the photo entries read.
struct EntryContext {
  std::int64_t job = 0;
  const DeviceJournals& journals;
  const PlacementInputs& placement;
  const std::set<std::string>& designated;
  const std::map<std::string, Decision>& decisions;
  const RosterState& roster;
  const Matched* matched;
  const Lookups& lookups;
  // "<url base>/<job>/", shared by every image address of the pass.
  Shared<std::string> image_prefix;
  // `zone_terms` of the pass.
  std::vector<std::vector<std::int64_t>> zone_terms;
  // What each of the matched index's taps names, by its place in the index, made the first time an
  // entry shows the tap and shared by every entry after.
  struct TapShown {
    Shared<assign::TapNamesDto> names;
    assign::SubjectRefList named;  // the people of a named tap
  };
  mutable std::vector<std::optional<TapShown>> taps_shown;
};

// The zone term each calibration record's offset entries are shown with, by record and entry; a
// record without entries has one, its phone's.
std::vector<std::vector<std::int64_t>> zone_terms(const DeviceJournals& journals, const PlacementInputs& placement);

// Fills a freshly made entry with one readable shown row's and its image key (`screen` when the clock evidence holds
// it as a screen photo: a reading window's, a foreign session's or a designated one) and the
// matcher's answer for it, if any; adds the group it is filed under to `matched_targets`.
void photo_entry(const EntryContext& ctx, const PhotoRow& row, const pexa_photo::ImageKeyChars& image_key, bool screen,
                 const pexa_core::matching::FrameAssignment* a, assign::PhotoDto& entry,
                 std::map<std::string, assign::GroupAnchor>& matched_targets);

}  // namespace pexa_scan
