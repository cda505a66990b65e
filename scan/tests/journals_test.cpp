#include "scan/journals.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "store/journal/journal_framing.hpp"

namespace pexa_scan {
namespace {

namespace fx = pexa_core::event::fixture;
using testing::kJob;
using pexa_store::Record;

// 2026-03-10T23:30:00Z
constexpr std::int64_t k2330 = 1'773'185'400'000;

std::string journal(const std::vector<Record>& records) {
  std::string out;
  for (const auto& r : records) out += *pexa_store::serialize_journal_record(r);
  return out;
}

Record header(std::string device, std::int64_t job = kJob, std::int64_t studio = 77) {
  return pexa_store::Header{"pexa.device-journal", 5, job, studio, std::move(device), "actor-" + std::to_string(job)};
}

Record event(std::string device, std::int32_t zone, std::int64_t job = kJob) {
  pexa_core::event::LogEvent e = fx::Ev(device, 1, fx::tap({fx::I(5)}), std::nullopt, "op", job);
  e.wall_offset_minutes = zone;
  return e;
}

Record sample(std::string device, std::optional<std::int32_t> zone, std::int64_t at = k2330) {
  return pexa_store::ClockSample{std::move(device), at, zone, 100, "boot"};
}

Record mark(std::string device, std::int64_t at, std::optional<std::int32_t> zone) {
  std::optional<pexa_store::MarkClock> c;
  if (zone) c = pexa_store::MarkClock{*zone, 5, "boot"};
  return pexa_store::CalibrationMark{std::move(device), at, c};
}

TEST(Journals, DayOfAnInstant) {
  EXPECT_EQ(day_of(0), "1970-01-01");
  EXPECT_EQ(day_of(-1), "1969-12-31");
  EXPECT_EQ(day_of(k2330), "2026-03-10");
  EXPECT_EQ(day_of(951'782'400'000), "2000-02-29");
}

TEST(Journals, TwoPhonesSharingACodeTieToNeither) {
  std::map<std::string, std::string> seen;
  std::string a, b;
  for (int i = 0; a.empty(); ++i) {
    const std::string d = "phone-" + std::to_string(i);
    auto [it, fresh] = seen.emplace(pexa_core::clock::session_code(d, kJob), d);
    if (!fresh) a = it->second, b = d;
  }
  const std::string code = pexa_core::clock::session_code(a, kJob);
  const std::string third = code == pexa_core::clock::session_code("desk", kJob) ? "desk-2" : "desk";
  const auto j = journal_sessions(kJob, {}, {{a, journal({header(a)})}, {third, ""}, {b, journal({header(b)})}});
  EXPECT_TRUE(j.codes.contains(code));
  EXPECT_FALSE(j.sessions.contains(code));
  EXPECT_EQ(j.sessions.at(pexa_core::clock::session_code(third, kJob)), third);
  EXPECT_EQ(j.devices, (std::set<std::string>{a, b, third}));
  EXPECT_EQ(j.codes.size(), 2u);
}

TEST(Journals, FirstRecordWithAZoneWins) {
  const auto j = journal_sessions(
      kJob, {},
      {{"p", journal({header("p"), event("p", 60, 2), event("p", 60), sample("p", 120), sample("p", 120)})},
       {"q", journal({sample("q", std::nullopt), sample("q", -300)})}});
  EXPECT_EQ(j.zones, (std::map<std::string, std::int32_t>{{"p", 60}, {"q", -300}}));
  EXPECT_EQ(j.clock_samples.size(), 3u) << "a repeated sample counts once";
  EXPECT_EQ(j.studio, 77);
  EXPECT_EQ(j.actors.at("p"), "actor-1");
  EXPECT_FALSE(j.actors.contains("q")) << "no header, no actor";
}

TEST(Journals, PassesTakeTheirDayInThePhonesLocalTime) {
  const auto j = journal_sessions(
      kJob, {},
      {{"p", journal({mark("p", k2330, 120), mark("p", k2330, 120), mark("p", k2330 + 1, std::nullopt)})},
       {"q", journal({mark("q", k2330, std::nullopt), mark("other", k2330, 60)})}});
  ASSERT_EQ(j.passes.size(), 3u);
  EXPECT_EQ(j.passes[0].day, "2026-03-11");
  EXPECT_EQ(j.passes[0].zone, 120);
  EXPECT_EQ(j.passes[1].day, "2026-03-11") << "a mark without a reading takes the phone's zone";
  EXPECT_EQ(j.passes[1].zone, 120);
  EXPECT_EQ(j.passes[2].device, "q");
  EXPECT_EQ(j.passes[2].day, "2026-03-10");
  EXPECT_EQ(j.passes[2].zone, std::nullopt);
}

TEST(Journals, AMarksOwnReadingWinsOverThePhonesZone) {
  const auto j = journal_sessions(kJob, {}, {{"p", journal({event("p", 60), mark("p", k2330, -120), mark("p", k2330, std::nullopt)})}});
  ASSERT_EQ(j.passes.size(), 2u);
  EXPECT_EQ(j.zones.at("p"), 60);
  EXPECT_EQ(j.passes[0].zone, -120);
  EXPECT_EQ(j.passes[0].day, "2026-03-10");
  EXPECT_EQ(j.passes[1].zone, 60);
  EXPECT_EQ(j.passes[1].day, "2026-03-11");
}

TEST(Journals, AFileOfAnotherJobIsDroppedWhole) {
  const auto j = journal_sessions(kJob, {}, {{"p", journal({header("p", 2), mark("p", k2330, 60)})},
                                             {"q", journal({header("someone-else"), sample("q", 30)})}});
  EXPECT_EQ(j.devices, std::set<std::string>{"q"});
  EXPECT_TRUE(j.passes.empty());
  EXPECT_TRUE(j.actors.empty()) << "a header naming another device sets no actor";
  EXPECT_EQ(j.zones.at("q"), 30);
}

TEST(Journals, ReadsTheJobsPeerFolder) {
  const pexa_platform::testing::TempDir tmp;
  const auto dir = tmp / "journals";
  pexa_store::PeerJournalSource none = [](const std::filesystem::path&) { return pexa_store::PeerJournalList{{}}; };
  const auto empty = read_journals_for_scan(dir, kJob, none);
  EXPECT_TRUE(empty.log.nothing_here());
  EXPECT_TRUE(empty.sessions.empty());

  const std::string bytes = journal({header("p"), event("p", 60)});
  pexa_store::PeerJournalSource one = [&](const std::filesystem::path&) {
    return pexa_store::PeerJournalList{std::vector<pexa_store::PeerJournal>{{"p", bytes, bytes.size(), 1}}};
  };
  const auto read = read_journals(dir, kJob, one);
  ASSERT_NE(read.log.log(), nullptr);
  EXPECT_EQ(read.log.log()->events.size(), 1u);
  EXPECT_EQ(read.zones.at("p"), 60);

  pexa_store::PeerJournalSource broken = [](const std::filesystem::path&) {
    return pexa_store::PeerJournalList{pexa_core::err(pexa_store::JournalFault{pexa_store::JournalFault::Io{"listing failed"}})};
  };
  EXPECT_TRUE(read_journals(dir, kJob, broken).log.could_not_be_read());
  EXPECT_EQ(read_journals(std::nullopt, kJob, one), DeviceJournals{}) << "no identity: nothing here";
}

}  // namespace
}  // namespace pexa_scan
