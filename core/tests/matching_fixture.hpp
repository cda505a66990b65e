#pragma once
// Small builders for the matcher's tests: taps, subjects, findings and a scene that runs the matcher.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/event.hpp"
#include "core/matching.hpp"

namespace pexa_core::matching::testing {

using event::Finding;
using event::IndexedTap;
using event::SubjectRef;
using event::SubjectSet;
using event::TapIndex;
using event::TapSubject;

inline std::vector<SubjectRef> issued(std::initializer_list<std::int64_t> ids) {
  std::vector<SubjectRef> out;
  for (auto id : ids) out.push_back(SubjectRef::issued(id));
  return out;
}

inline TapSubject named_refs(std::vector<SubjectRef> refs) {
  return TapSubject{TapSubject::Named{SubjectSet::from(std::move(refs)).value()}};
}
inline TapSubject named(std::initializer_list<std::int64_t> ids) { return named_refs(issued(ids)); }
inline TapSubject group(std::int64_t anchor, std::string field) {
  return TapSubject{TapSubject::Group{anchor, std::move(field)}};
}
inline TapSubject undone() { return TapSubject{TapSubject::Undone{}}; }
inline TapSubject unsettled() { return TapSubject{TapSubject::Unsettled{}}; }

inline IndexedTap tap(std::string device, std::uint64_t seq, std::int64_t wall_ms, TapSubject subject) {
  IndexedTap t;
  t.device = device;
  t.boot_id = "boot";
  t.id = event::EventId{std::move(device), seq};
  t.subject = std::move(subject);
  t.wall_ms = wall_ms;
  return t;
}

inline Finding seq_gap(std::int64_t job, std::string device, std::uint64_t from, std::uint64_t through) {
  return Finding{Finding::SeqGap{job, std::move(device), from, through}};
}
inline Finding truncated(std::int64_t job, std::string device, std::uint64_t from, std::uint64_t through) {
  return Finding{Finding::TruncatedSession{job, std::move(device), from, through}};
}

inline BodyCalibration calibrated(std::string body, std::string device, std::int64_t offset_ms) {
  return BodyCalibration{std::move(body), std::move(device), {OffsetSpan{0, offset_ms}}};
}

// One job's matcher input, built up by a test and run.
struct Scene {
  TapIndex index;
  std::vector<BodyCalibration> bodies;
  std::vector<std::string> calibration_photos;
  std::vector<Frame> frames;
  std::vector<Finding> findings;
  std::vector<CodeReading> codes;

  Scene() { index.job_id = 7; }

  // Adds taps of one phone; the index keeps every tap in instant order.
  Scene& taps(std::vector<IndexedTap> ts) {
    for (auto& t : ts) index.taps.push_back(std::move(t));
    std::stable_sort(index.taps.begin(), index.taps.end(),
                     [](const IndexedTap& a, const IndexedTap& b) { return a.wall_ms < b.wall_ms; });
    return *this;
  }
  // Photos of one body, named "{body}-{instant}".
  Scene& shots(const std::string& body, std::initializer_list<std::int64_t> instants) {
    for (auto t : instants) frames.push_back(Frame{body + "-" + std::to_string(t), body, t});
    return *this;
  }
  Scene& code(std::string photo, Tagged tagged) {
    codes.push_back(CodeReading{std::move(photo), std::move(tagged)});
    return *this;
  }

  MatchOutcome run() const {
    std::vector<std::string> cal = calibration_photos;
    std::sort(cal.begin(), cal.end());
    return match_frames(MatchInput{index, bodies, cal, frames, findings, codes});
  }
};

inline const FrameAssignment& find(const MatchOutcome& out, const std::string& photo) {
  for (const auto& a : out.assignments) {
    if (a.photo == photo) return a;
  }
  static const FrameAssignment none{};
  ADD_FAILURE() << "no assignment for " << photo;
  return none;
}

}  // namespace pexa_core::matching::testing
