#include "store/jobs/job_holdings.hpp"

#include <gtest/gtest.h>

#include "store/jobs/tests/job_files.hpp"

namespace pexa_store {
namespace {

using namespace pexa_store::testing;
namespace ev = pexa_core::event;

TEST(ClosingRecord, LineAndReading) {
  EXPECT_EQ(closing_record_line(1717405200123, CloseControl::RemoveFromDevice),
            "pexa.roster-closing\t2\t1717405200123\tremove-from-device\n");
  EXPECT_EQ(closing_record_line(-5, CloseControl::Done), "pexa.roster-closing\t2\t-5\tdone\n");
  struct Case {
    const char* what;
    std::string text;
    std::optional<ClosingRecord> want;
  };
  const std::vector<Case> cases = {
      {"as written", "pexa.roster-closing\t2\t17\tdone\n", ClosingRecord{17, CloseControl::Done}},
      {"signs", "pexa.roster-closing\t+2\t-17\tremove-from-device", ClosingRecord{-17, CloseControl::RemoveFromDevice}},
      {"a fifth field", "pexa.roster-closing\t2\t17\tdone\tlater\n", ClosingRecord{17, CloseControl::Done}},
      {"trailing white space", "pexa.roster-closing\t2\t17\tdone \r\n\u3000", ClosingRecord{17, CloseControl::Done}},
      {"act in capitals", "pexa.roster-closing\t2\t17\tDONE\n", std::nullopt},
      {"version 1", "pexa.roster-closing\t1\t17\tdone\n", std::nullopt},
      {"other magic", "pexa.roster-closed\t2\t17\tdone\n", std::nullopt},
      {"leading space", " pexa.roster-closing\t2\t17\tdone\n", std::nullopt},
      {"instant past i64", "pexa.roster-closing\t2\t9223372036854775808\tdone\n", std::nullopt},
      {"three fields", "pexa.roster-closing\t2\t17\n", std::nullopt},
      {"not text", "pexa.roster-closing\t2\t17\tdone\n\xff", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_closing_record(c.text), c.want) << c.what;
}

TEST(ScanDevice, MissingOrUnlistableFolder) {
  JobFiles files;
  auto none = scan_device(files.rosters() / "nowhere");
  EXPECT_TRUE(none.jobs.empty());
  EXPECT_FALSE(none.fault);
  JobFiles::write(files.rosters() / "a-file", "");
  auto broken = scan_device(files.rosters() / "a-file");
  EXPECT_TRUE(broken.jobs.empty());
  ASSERT_TRUE(broken.fault);
  EXPECT_EQ(*broken.fault, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(ScanDevice, JobsAndTheirStates) {
  JobFiles files;
  // 7: held and ended, with an annex.
  files.put_roster(7, 1700000000111);
  files.put_closing(7, CloseControl::Done);
  files.put_annex(7, 0);
  // 9: nothing but its closing record, which does not read.
  JobFiles::write(files.beside(9, ".closing"), "pexa.roster-closing\t2\t5\tDONE\n");
  // 10: only leftover temporaries; the smallest name's preamble is the one read.
  files.put_roster(10, 1700000000222, ".writing.3");
  files.put_roster(10, 1700000000333, ".writing.10");
  // 11: a roster cache over the size limit.
  JobFiles::write(files.roster(11), std::string(kRosterCacheLimit + 1, 'x'));
  // 12: a roster cache that cannot be read (a folder in its place), ended.
  std::filesystem::create_directory(files.roster(12));
  files.put_closing(12);
  // -5 and +6: signed names; 13: held and open, with codes.
  files.put_roster(-5, 1);
  files.put_roster(6, 2, "");
  std::filesystem::rename(files.roster(6), files.rosters() / "+6.roster");
  files.put_roster(13, 1700000000444);
  files.put_codes(13);
  // Not job files.
  for (std::string name : std::vector<std::string>{"8.roster.generation", "8.roster.refresh-held", "8.roster.lock",
                                                   "x.roster", "7.rosterx", "+.roster", ".roster", "\xff.roster",
                                                   "9.roster.closing.marking"}) {
    JobFiles::write(files.rosters() / name, "");
  }

  const auto scan = scan_device(files.rosters());
  ASSERT_FALSE(scan.fault);
  std::vector<std::int64_t> ids;
  for (const auto& j : scan.jobs) ids.push_back(j.job);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{-5, 6, 7, 9, 10, 11, 12, 13}));
  auto job = [&](std::int64_t id) {
    for (const auto& j : scan.jobs) {
      if (j.job == id) return j;
    }
    return DeviceJob{};
  };

  const DeviceJob seven = job(7);
  EXPECT_EQ(seven.state, RosterState::Closed);
  EXPECT_TRUE(seven.holds_files);
  EXPECT_EQ(seven.pulled_at_ms, 1700000000111);
  EXPECT_EQ(seven.pull_seen_ms, 1700000000111);
  EXPECT_EQ(seven.subjects, 2u);
  EXPECT_EQ(seven.closed_by, CloseControl::Done);
  EXPECT_EQ(seven.closed_at_ms, 1700000000000);

  const DeviceJob nine = job(9);
  EXPECT_EQ(nine.state, RosterState::Closed);
  EXPECT_FALSE(nine.holds_files);
  EXPECT_FALSE(nine.closed_by);

  const DeviceJob ten = job(10);
  EXPECT_EQ(ten.state, RosterState::Missing);
  EXPECT_TRUE(ten.holds_files);
  EXPECT_FALSE(ten.pulled_at_ms);
  EXPECT_EQ(ten.pull_seen_ms, 1700000000333);  // ".writing.10" sorts before ".writing.3"

  EXPECT_EQ(job(11).state, RosterState::Missing);
  const DeviceJob twelve = job(12);
  EXPECT_EQ(twelve.state, RosterState::Unreadable);
  EXPECT_TRUE(twelve.holds_files);
  EXPECT_EQ(twelve.closed_by, CloseControl::RemoveFromDevice);
  EXPECT_EQ(job(13).state, RosterState::Held);
  EXPECT_EQ(job(-5).state, RosterState::Held);
  // "+6.roster" is a file of job 6, whose roster cache is named "6.roster".
  EXPECT_EQ(job(6).state, RosterState::Missing);
  EXPECT_TRUE(job(6).holds_files);
}

TEST(ScanPeersDir, WhatCountsAsAColleaguesTap) {
  const auto own = [](std::uint64_t seq, const std::string& device, LogEventKind kind) {
    return line(event(seq, device, kPeerJob, std::move(kind)));
  };
  const LogEventKind coverage = ev::LogEventKind::Coverage{ev::SubjectRef::issued(4), ev::CoverageState::Settled};
  const LogEventKind flag = ev::LogEventKind::SubjectFlag{ev::SubjectRef::issued(4), ev::FlagKind::Absent,
                                                            ev::FlagState::Raised, std::nullopt};
  {
    JobFiles files;
    EXPECT_EQ(scan_peers_dir(files.journal_dir(kPeerJob)), ColleagueTaps::NoTaps);
    files.put_peer(kPeerJob, "phone-1",
                   own(1, "phone-1", clock_sync()) + own(2, "phone-1", coverage) + own(3, "phone-1", flag));
    files.put_peer(kPeerJob, "phone-2", own(1, "phone-9", a_tap()));  // another device's tap
    EXPECT_EQ(scan_peers_dir(files.journal_dir(kPeerJob)), ColleagueTaps::NoTaps);

    // An unreadable sidecar: will not read, unless another peer holds taps.
    JobFiles::write(files.journal_dir(kPeerJob) / "peers" / (peer_stem("broken") + ".state"), "{");
    EXPECT_EQ(scan_peers_dir(files.journal_dir(kPeerJob)), ColleagueTaps::WillNotRead);
    files.put_peer(kPeerJob, "phone-3", own(1, "phone-3", a_tap()));
    EXPECT_EQ(scan_peers_dir(files.journal_dir(kPeerJob)), ColleagueTaps::HoldsTaps);
  }
  {
    // A file shorter than its sidecar vouches.
    JobFiles files;
    files.put_peer(kPeerJob, "phone-1", own(1, "phone-1", clock_sync()));
    const auto path = files.journal_dir(kPeerJob) / "peers" / peer_file_name("phone-1", 0);
    const std::string text = get(path);
    JobFiles::write(path, text.substr(0, text.size() - 3));
    EXPECT_EQ(scan_peers_dir(files.journal_dir(kPeerJob)), ColleagueTaps::WillNotRead);
  }
  {
    // A tap past the vouched length does not count.
    JobFiles files;
    files.put_peer(kPeerJob, "phone-1", own(1, "phone-1", clock_sync()));
    const auto path = files.journal_dir(kPeerJob) / "peers" / peer_file_name("phone-1", 0);
    JobFiles::write(path, get(path) + own(2, "phone-1", a_tap()));
    EXPECT_EQ(scan_peers_dir(files.journal_dir(kPeerJob)), ColleagueTaps::NoTaps);
  }
}

TEST(JobHoldings, CarriesTheSummaryAndColleagueReading) {
  JobFiles files;
  files.put_roster(21, 5);
  files.put_own_journal(21, {clock_sync(), a_tap()});
  files.put_roster(22, 6);
  files.put_peer(22, "phone-1", line(event(1, "phone-1", 22, a_tap())));
  // A journal directory without a roster file is not a job here.
  files.put_own_journal(23, {a_tap()});

  auto held = job_holdings(files.rosters(), files.journals());
  ASSERT_TRUE(held.ok());
  ASSERT_EQ(held->size(), 2u);
  EXPECT_EQ((*held)[0].job.job, 21);
  EXPECT_EQ((*held)[0].summary.work_events, 1u);
  EXPECT_EQ((*held)[0].colleagues_taps, ColleagueTaps::NoTaps);
  EXPECT_EQ((*held)[1].job.job, 22);
  EXPECT_EQ((*held)[1].summary.work_events, 0u);
  EXPECT_EQ((*held)[1].colleagues_taps, ColleagueTaps::HoldsTaps);

  JobFiles::write(files.rosters() / "a-file", "");
  EXPECT_FALSE(job_holdings(files.rosters() / "a-file", files.journals()).ok());
}

}  // namespace
}  // namespace pexa_store
