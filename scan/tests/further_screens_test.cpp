// Cameras whose clock screen the search near the passes misses, shot as small JPEGs with Exif
// and a drawn QR screen, scanned with the disk reader, then filed by the placement read the photo
// sheet uses against a phone journal with the passes and one tap a minute.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "photo/reader.hpp"
#include "scan/sheet.hpp"
#include "scan/tests/clock_shoot.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "scan/tests/scan_fixture.hpp"
#include "store/journal/journal_framing.hpp"

namespace pexa_scan {
namespace {

namespace fx = pexa_core::event::fixture;
using namespace pexa_scan::testing;

constexpr std::int64_t kMinute = 60'000;
// 2026-03-10T09:00:00Z
constexpr std::int64_t kNine = 1'773'133'200'000;
const std::string kPhone = "phone-1";
const std::string kSerial = "SN-1";

// A photo of the body at camera instant `stamp`: a plain picture, or the phone's screen showing `screen_at`.
std::string photo(std::int64_t stamp, std::optional<std::int64_t> screen_at) {
  return clock_photo(stamp, screen_at, kSerial, kPhone, kJob);
}

// One shoot: the phone's zone, its passes, the camera's clock against the phone's local time at
// each instant (UTC), and when the camera shot, each screen a few seconds after its pass.
struct Shoot {
  const char* what;
  std::int32_t zone;
  std::vector<std::int64_t> passes;
  std::function<std::int64_t(std::int64_t)> camera_off;
  std::vector<std::int64_t> shots;
  std::int64_t further;  // the photos the search beyond the first reads
  // When the camera shot the phone's screen (UTC); none: a few seconds after each pass.
  std::vector<std::int64_t> screens{};
  // The screen photos read beside an answer of their pass and not kept: filed as the photos they
  // are, under whoever was tapped before.
  std::set<std::size_t> not_kept{};
};

std::vector<std::int64_t> every(std::int64_t from, std::int64_t step, int n) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(from + i * step);
  return out;
}

std::vector<std::int64_t> operator+(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr std::int64_t kScreenAfterPass = 5'000;
// A tap a minute from half a minute before the first pass to an hour after the last; tap i names
// subject 100 + i.
constexpr std::int64_t kTapsFrom = kNine - 30'000;

std::int64_t subject_at(std::int64_t utc) { return 100 + (utc - kTapsFrom) / kMinute; }

std::string journal_of(const Shoot& s) {
  const auto line = [](const pexa_store::Record& r) { return *pexa_store::serialize_journal_record(r); };
  std::string bytes = line(pexa_store::Header{"pexa.device-journal", 5, kJob, 77, kPhone, "actor-1"});
  std::uint64_t seq = 0;
  for (std::int64_t at = kTapsFrom; at < s.passes.back() + kHour; at += kMinute) {
    pexa_core::event::LogEvent e = fx::Ev(kPhone, ++seq, fx::tap({fx::I(subject_at(at))}), at, "op", kJob);
    e.wall_offset_minutes = s.zone;
    e.monotonic_ms = static_cast<std::uint64_t>(at - kTapsFrom + 1'000);
    e.boot_id = "boot";
    bytes += line(e);
  }
  for (const auto p : s.passes) {
    const pexa_store::MarkClock clock{s.zone, static_cast<std::uint64_t>(p - kTapsFrom + 1'000), "boot"};
    bytes += line(pexa_store::CalibrationMark{kPhone, p, clock});
  }
  return bytes;
}

// Shoots, scans twice and files each shoot: every photo filed under the subject tapped before it,
// every screen photo a calibration frame.
void file_shoots(const std::vector<Shoot>& shoots) {
  const pexa_photo::DiskPhotoReader disk;
  for (const auto& s : shoots) {
    SCOPED_TRACE(s.what);
    Job job;
    job.reader = &disk;
    job.header_check = [](const PhotoRow&, const std::filesystem::path&) {
      return std::optional<pexa_core::photo::TagState>(pexa_core::photo::TagState::Untagged{});
    };
    for (const auto p : s.passes) job.passes.push_back({p, s.zone, pexa_core::clock::session_code(kPhone, kJob)});
    const auto stamp = [&](std::int64_t utc) { return utc + s.zone * kMinute + s.camera_off(utc); };
    std::map<std::string, std::int64_t> truth;  // photo → the subject tapped before it
    std::vector<std::int64_t> screens = s.screens;
    if (screens.empty())
      for (const auto p : s.passes) screens.push_back(p + kScreenAfterPass);
    for (std::size_t i = 0; i < screens.size(); ++i) {
      const std::string name = "screen" + std::to_string(i) + ".jpg";
      put(job.folder / name, photo(stamp(screens[i]), screens[i]));
      if (s.not_kept.contains(i)) truth[name] = subject_at(screens[i]);
    }
    for (std::size_t i = 0; i < s.shots.size(); ++i) {
      const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
      put(job.folder / name, photo(stamp(s.shots[i]), std::nullopt));
      truth[name] = subject_at(s.shots[i]);
    }
    ASSERT_EQ(job.scan().tag(), "finished");
    EXPECT_EQ(job.figures.further_reads, static_cast<std::uint64_t>(s.further));
    const std::uint64_t first = job.figures.further_reads;
    ASSERT_EQ(job.scan().tag(), "finished");
    EXPECT_EQ(job.figures.further_reads, first) << "a scan over the same photos reads nothing new";

    const std::string journal = journal_of(s);
    SheetRequest r;
    r.journals = read_journals_for_scan(job.tmp.path() / "own", kJob, [&](const std::filesystem::path&) {
      return pexa_store::PeerJournalList{std::vector<pexa_store::PeerJournal>{{kPhone, journal, 0, 1}}};
    });
    r.scan_dir = job.scan_dir;
    r.job = kJob;
    std::set<std::int64_t> subjects;
    for (const auto& [name, subject] : truth) subjects.insert(subject);
    r.roster.held = RosterState::Held{std::nullopt, std::nullopt, 11, 12, subjects, subjects};
    const auto sheet = photo_sheet_blocking(std::move(r));
    std::map<std::string, std::int64_t> filed;
    for (const auto& p : sheet.photos.photos) {
      if (!truth.contains(p.id)) {
        EXPECT_EQ(p.status, assign::FrameStatusDto::CalibrationFrame) << p.id;
        continue;
      }
      if (p.matched->size() == 1)
        if (const auto id = p.matched->at(0).ref.subject_id()) filed[p.id] = *id;
    }
    EXPECT_EQ(filed, truth);
  }
}

TEST(FurtherScreens, CamerasTheSearchNearThePassesMissesEndCalibratedAndFiledAsTapped) {
  const std::int64_t kSecondPass = kNine + 3 * kHour;
  const std::vector<Shoot> shoots = {
      {"a body 8 minutes slow that shoots 50 photos in the ten minutes after the pass", 60, {kNine},
       [](std::int64_t) { return -8 * kMinute; }, every(kNine + 12'000, 12'000, 50), 11},
      {"a body on UTC at a shoot at UTC+2", 120, {kNine}, [](std::int64_t) { return -2 * kHour; },
       every(kNine + 12'000, 12'000, 30), 8},
      {"a body on UTC at a shoot at UTC-4", -240, {kNine}, [](std::int64_t) { return 4 * kHour; },
       every(kNine + 12'000, 12'000, 30), 8},
      {"a body whose clock jumps 20 minutes forward before the second pass", 60, {kNine, kSecondPass},
       [&](std::int64_t utc) { return utc < kSecondPass - 30'000 ? 0 : 20 * kMinute; },
       every(kNine + 12'000, 12'000, 20) + every(kSecondPass - 10 * kMinute, 12'000, 45) +
           every(kSecondPass + 12'000, 12'000, 50),
       8},
  };
  file_shoots(shoots);
}

// The camera's clock against the phone's local time: forward by each jump from its instant (UTC) on.
std::function<std::int64_t(std::int64_t)> jumps(std::vector<std::pair<std::int64_t, std::int64_t>> at_by) {
  return [at_by](std::int64_t utc) {
    std::int64_t off = 0;
    for (const auto& [at, by] : at_by) off += utc >= at ? by : 0;
    return off;
  };
}

// A camera whose clock jumps shortly before a later pass, shooting a photo a minute (between two
// taps) from the morning's pass on. The morning's screen is found near its pass; the later screen
// only by the search around that pass, which walks past the morning's screen, and whose answer is
// the first screen it meets.
TEST(FurtherScreens, ABodyWhoseClockJumpedIsCalibratedAgainFromTheScreenOfItsNextPass) {
  constexpr std::int64_t kBefore = 10'000;  // a jump this long before the pass
  const auto shots = [](int n) { return every(kNine + 45'000, kMinute, n); };
  const std::int64_t p10 = kNine + 10 * kMinute, p20 = kNine + 20 * kMinute, p38 = kNine + 38 * kMinute,
                     p60 = kNine + kHour, p70 = p60 + 10 * kMinute, p120 = kNine + 2 * kHour;
  const std::vector<Shoot> shoots = {
      {"20 minutes fast from a pass 20 minutes after the first: the morning screen lies as near", 60, {kNine, p20},
       jumps({{p20 - kBefore, 20 * kMinute}}), shots(40), 6},
      {"40 minutes fast from a pass 38 minutes after the first: the screen lies past a batch", 60, {kNine, p38},
       jumps({{p38 - kBefore, 40 * kMinute}}), shots(80), 16},
      {"90 minutes fast from a pass an hour after the first, which lies nearer the morning screen", 60, {kNine, p60},
       jumps({{p60 - kBefore, 90 * kMinute}}), shots(100), 32},
      {"15 minutes fast from a pass ten minutes after the first", 60, {kNine, p10}, jumps({{p10 - kBefore, 15 * kMinute}}),
       shots(50), 8},
      {"16 minutes fast, then set 20 seconds on between two shots of the screen", 60, {kNine, p120},
       jumps({{p120 - kBefore, 16 * kMinute}, {p120 + 40'000, 20'000}}), shots(150), 8,
       {kNine + kScreenAfterPass, p120 + kScreenAfterPass, p120 + kMinute}, {2}},
      {"20 minutes fast from a pass, 12 more from a pass ten minutes later", 60, {kNine, p60, p70},
       jumps({{p60 - kBefore, 20 * kMinute}, {p70 - kBefore, 12 * kMinute}}), shots(125), 8},
  };
  file_shoots(shoots);
}

}  // namespace
}  // namespace pexa_scan
