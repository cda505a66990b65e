// Cameras whose clock screen the search near the passes misses, shot as small JPEGs with Exif
// and a drawn QR screen, scanned with the disk reader, then filed by the placement read the photo
// sheet uses against a phone journal with the passes and one tap a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "photo/reader.hpp"
#include "photo/tests/synth.hpp"
#include "scan/sheet.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "scan/tests/scan_fixture.hpp"
#include "store/journal/journal_framing.hpp"

namespace pexa_scan {
namespace {

namespace fx = pexa_core::event::fixture;
namespace synth = pexa_photo::synth;
using namespace pexa_scan::testing;

constexpr std::int64_t kMinute = 60'000;
// 2026-03-10T09:00:00Z
constexpr std::int64_t kNine = 1'773'133'200'000;
const std::string kPhone = "phone-1";
const std::string kSerial = "SN-1";

// "YYYY:MM:DD HH:MM:SS" and the milliseconds of a camera instant.
std::pair<std::string, std::string> exif_time(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{ms}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char date[32], sub[8];
  std::snprintf(date, sizeof date, "%04d:%02u:%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  std::snprintf(sub, sizeof sub, "%03d", static_cast<int>(hms.subseconds().count()));
  return {date, sub};
}

// The phone's clock screen at `at_ms`: "1", the instant in 13 digits, the session, then those 18
// digits modulo 97 in two.
std::string screen_text(std::int64_t at_ms) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "1%013lld%s", static_cast<long long>(at_ms),
                pexa_core::clock::session_code(kPhone, kJob).c_str());
  char check[4];
  std::snprintf(check, sizeof check, "%02llu", std::stoull(digits) % 97);
  return std::string(digits) + check;
}

// A photo of the body at camera instant `stamp`: a plain picture, or the phone's screen showing `screen_at`.
std::string photo(std::int64_t stamp, std::optional<std::int64_t> screen_at) {
  synth::Camera c;
  const auto [date, sub] = exif_time(stamp);
  c.date = date;
  c.sub_sec = sub;
  c.serial = kSerial;
  const std::string picture = screen_at
                                  ? synth::picture_jpeg(600, 500, synth::qr_paint(screen_text(*screen_at), 300, 150, 100))
                                  : synth::picture_jpeg(48, 32, synth::gradient);
  return "\xFF\xD8" + synth::app1_exif(synth::tiff(synth::camera_tiff(c))) + picture.substr(2);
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
    for (std::size_t i = 0; i < s.passes.size(); ++i) {
      const std::int64_t at = s.passes[i] + kScreenAfterPass;
      put(job.folder / ("screen" + std::to_string(i) + ".jpg"), photo(stamp(at), at));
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

}  // namespace
}  // namespace pexa_scan
