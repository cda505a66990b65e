// Properties: shifting a body's offset by any amount inside its clearance leaves every filing of that
// body unchanged; taking the frames' photo ids and leaving out the clearances files every frame as
// the plain call does. Random phones, taps, bodies, photos and codes from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>

#include "core/matching.hpp"
#include "core/tests/matching_fixture.hpp"

namespace pexa_core::matching {
namespace {

using namespace testing;

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  // Uniform in [lo, hi], both inclusive.
  std::int64_t in(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return in(1, 100) <= percent; }

 private:
  std::mt19937_64 rng_;
};

TapSubject random_subject(Gen& g, const std::string& device, std::uint64_t seq) {
  const auto roll = g.in(1, 100);
  if (roll <= 8) return group(g.in(1, 6), "Class");
  if (roll <= 14) return undone();
  if (roll <= 18) return unsettled();
  std::vector<event::SubjectRef> refs = issued({g.in(1, 6)});
  if (g.chance(15)) refs.push_back(event::SubjectRef::issued(g.in(1, 6)));
  if (g.chance(5)) refs.push_back(event::SubjectRef::provisional(device, seq));
  return named_refs(refs);
}

Tagged random_code(Gen& g) {
  if (g.chance(10)) return Tagged::unknown();
  return Tagged::of(issued({g.in(1, 6)}));
}

// Every third scene is crowded: one phone whose bodies all burst around the same taps.
Scene random_scene(Gen& g) {
  Scene s;
  const bool crowded = g.chance(33);
  const int phones = crowded ? 1 : static_cast<int>(g.in(1, 3));
  std::vector<std::vector<std::int64_t>> walls(phones);
  for (int p = 0; p < phones; ++p) {
    const std::string device = "p" + std::to_string(p + 1);
    const int m = static_cast<int>(g.in(0, 12));
    std::int64_t t = g.in(-20000, 20000);
    std::uint64_t seq = 1;
    std::vector<IndexedTap> taps;
    for (int i = 0; i < m; ++i) {
      t += g.chance(25) ? g.in(0, 2500) : g.in(2500, 20000);
      if (g.chance(8)) {
        // A position that never arrived.
        const std::uint64_t skip = static_cast<std::uint64_t>(g.in(1, 3));
        s.findings.push_back(seq_gap(s.index.job_id, device, seq, seq + skip - 1));
        seq += skip;
      }
      taps.push_back(tap(device, seq, t, random_subject(g, device, seq)));
      walls[p].push_back(t);
      ++seq;
    }
    s.taps(std::move(taps));
  }

  const int bodies = static_cast<int>(crowded ? g.in(2, 3) : g.in(1, 4));
  for (int b = 0; b < bodies; ++b) {
    const std::string body = "b" + std::to_string(b + 1);
    const int phone = static_cast<int>(g.in(0, phones - 1));
    const std::int64_t offset = g.in(-5000, 5000);
    BodyCalibration cal{body, "p" + std::to_string(phone + 1), {OffsetSpan{0, offset}}};
    if (g.chance(20)) cal.spans.push_back(OffsetSpan{g.in(0, 150000), g.chance(20) ? std::nullopt
                                                                                    : std::optional(offset + g.in(-3000, 3000))});
    s.bodies.push_back(cal);

    const int photos = static_cast<int>(g.in(0, 24));
    std::int64_t last = g.in(-20000, 150000);
    for (int i = 0; i < photos; ++i) {
      std::int64_t corrected;
      const auto roll = g.in(1, 100);
      if (roll <= (crowded ? 60 : 45) && !walls[phone].empty()) {
        corrected = walls[phone][static_cast<std::size_t>(g.in(0, static_cast<std::int64_t>(walls[phone].size()) - 1))] +
                    g.in(-4500, 4500);
      } else if (roll <= 80) {
        corrected = last + (g.chance(70) ? g.in(0, crowded ? 400 : 1200) : g.in(1200, 9000));  // bursts and pauses
      } else {
        corrected = g.in(-30000, 200000);
      }
      last = corrected;
      const std::string photo = body + "-" + std::to_string(i);
      s.frames.push_back(Frame{photo, body, corrected - offset});
      if (g.chance(4)) s.calibration_photos.push_back(photo);
      if (g.chance(15)) {
        s.code(photo, random_code(g));
        if (g.chance(20)) s.code(photo, random_code(g));
      }
    }
  }
  return s;
}

// What "filed the same" compares: the status, the filing tap and subject, and the code's weight.
// Boundary and Assigned are one filing: a photo settled onto the tap before it may move clear of
// the next tap's edge and be Assigned to the same tap. The instants, gaps and offers move with the
// offset.
std::string filing(const FrameAssignment& a) {
  std::ostringstream o;
  const FrameStatus status = a.status == FrameStatus::Boundary ? FrameStatus::Assigned : a.status;
  o << a.photo << " status=" << static_cast<int>(status);
  if (a.tap) o << " tap=" << a.tap->device << ":" << a.tap->seq;
  o << " subject=" << (a.subject ? (a.subject->arm.index() + 1) : 0);
  if (a.subject) {
    if (auto* n = std::get_if<TapSubject::Named>(&a.subject->arm)) {
      for (const auto& r : n->subjects) o << "," << r.subject_id().value_or(-1);
    }
  }
  o << " tagged=" << (a.tagged ? (a.tagged->is_unknown() ? 2 : 1) : 0);
  o << " device=" << a.device.value_or("-");
  return o.str();
}

std::vector<std::string> filings_of(const MatchOutcome& out, const std::string& body) {
  std::vector<std::string> v;
  for (const auto& a : out.assignments) {
    if (a.body == body) v.push_back(filing(a));
  }
  return v;
}

TEST(BodyClearanceProperty, ShiftingInsideTheWindowKeepsEveryFiling) {
  Gen g(0x5eed2024u);
  int cases = 0, shifted = 0, nonzero_windows = 0;
  const int want = std::getenv("PEXA_PROPERTY_CASES") ? std::atoi(std::getenv("PEXA_PROPERTY_CASES")) : 600;
  for (int round = 0; cases < want; ++round) {
    Scene s = random_scene(g);
    ++cases;
    const MatchOutcome base = s.run();
    for (const auto& part : base.partitions) {
      for (const auto& c : part.clearances) {
        const std::int64_t lo = c.earliest_shift_ms.value_or(-g.in(0, 30000));
        const std::int64_t hi = c.latest_shift_ms.value_or(g.in(0, 30000));
        if (lo > hi) continue;  // no shift is safe
        if (lo < hi) ++nonzero_windows;
        const auto before = filings_of(base, c.body);
        for (std::int64_t delta : {lo, hi, g.in(lo, hi), g.in(lo, hi)}) {
          if (delta == 0) continue;
          Scene moved = s;
          for (auto& b : moved.bodies) {
            if (b.body != c.body) continue;
            for (auto& span : b.spans) {
              if (span.offset_ms) *span.offset_ms += delta;
            }
          }
          // The photos keep their shutter instants; only the body's offset moves.
          const auto after = filings_of(moved.run(), c.body);
          ++shifted;
          ASSERT_EQ(before, after) << "case " << round << " body " << c.body << " shift " << delta << " window ["
                                   << lo << ", " << hi << "]";
        }
      }
    }
  }
  EXPECT_GE(cases, 500);
  EXPECT_GT(shifted, 1000);
  EXPECT_GT(nonzero_windows, 300);
}

TEST(MatchFramesProperty, TakingThePhotoIdsFilesAsCopyingThem) {
  Gen g(0x7a4e2026u);
  for (int round = 0; round < 200; ++round) {
    const Scene s = random_scene(g);
    MatchOutcome copied = s.run();
    std::vector<std::string> cal = s.calibration_photos;
    std::sort(cal.begin(), cal.end());
    std::vector<Frame> frames = s.frames;
    const MatchOutcome taken =
        match_frames(MatchInput{s.index, s.bodies, cal, frames, s.findings, s.codes}, frames, Figures::FilingsOnly);
    copied.partitions.clear();
    ASSERT_EQ(taken, copied) << "case " << round;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(frames[i].photo.empty()) << "case " << round;
      EXPECT_EQ(frames[i].body, s.frames[i].body) << "case " << round;
    }
  }
}

}  // namespace
}  // namespace pexa_core::matching
