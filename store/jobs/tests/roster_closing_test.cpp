#include "store/jobs/roster_closing.hpp"

#include <gtest/gtest.h>

#include "platform/faults.hpp"
#include "store/jobs/tests/job_files.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

using namespace pexa_store::testing;

constexpr std::int64_t kJob = 4711;
constexpr std::int64_t kNow = 1717405200123;

class CloseRoster : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.put_roster(kJob, 1700000000000);
    files_.put_codes(kJob);
    files_.put_annex(kJob, 0);
    JobFiles::write(files_.beside(kJob, ".writing.4"), "leftover");
    std::filesystem::create_directories(files_.journal_dir(kJob));
  }
  CloseOutcome close(CloseControl act) const {
    return close_roster(files_.roster(kJob), kAccount, JobFiles::key(), files_.journal_dir(kJob), act, kNow);
  }
  std::vector<std::string> names() const { return names_in(files_.rosters()); }
  std::vector<std::string> all_names() const {
    const std::string r = std::to_string(kJob) + ".roster";
    return {r, r + ".annex", r + ".codes", r + ".writing.4"};
  }

  JobFiles files_;
};

TEST_F(CloseRoster, AJobWithoutWorkIsRemovedFromTheDevice) {
  files_.put_peer(kJob, "phone-1", line(event(1, "phone-1", kJob, clock_sync())));
  files_.put_own_journal(kJob, {clock_sync()});
  const auto outcome = close(CloseControl::RemoveFromDevice);
  EXPECT_TRUE(outcome.is<CloseOutcome::Removed>());
  EXPECT_EQ(get(files_.beside(kJob, ".closing")), "pexa.roster-closing\t2\t1717405200123\tremove-from-device\n");
  const std::string r = std::to_string(kJob) + ".roster";
  EXPECT_EQ(names(), (std::vector<std::string>{r + ".closing", r + ".generation", r + ".lock"}));
  EXPECT_EQ(get(files_.beside(kJob, ".generation")), "1");
  EXPECT_FALSE(present(files_.journal_dir(kJob) / "peers"));
  EXPECT_TRUE(present(files_.journal_dir(kJob) / "journal.jsonl"));
  EXPECT_EQ(read_closing_record(files_.roster(kJob)), (ClosingRecord{kNow, CloseControl::RemoveFromDevice}));
}

// The power goes the moment a close has answered removed: the sealed files and the colleagues'
// store stay gone.
TEST_F(CloseRoster, WhatARemovalTookStaysGoneThroughAPowerCut) {
  namespace faults = pexa_platform::faults;
  files_.put_peer(kJob, "phone-1", line(event(1, "phone-1", kJob, clock_sync())));
  files_.put_own_journal(kJob, {clock_sync()});
  const int status = pexa_test::run_in_child([&]() -> int {
    faults::arm({});
    if (!close(CloseControl::RemoveFromDevice).is<CloseOutcome::Removed>()) return 1;
    faults::cut_power();
  });
  EXPECT_EQ(status, faults::kPowerCutExit);
  const std::string r = std::to_string(kJob) + ".roster";
  EXPECT_EQ(names(), (std::vector<std::string>{r + ".closing", r + ".generation", r + ".lock"}));
  EXPECT_FALSE(present(files_.journal_dir(kJob) / "peers"));
  EXPECT_FALSE(present(files_.journal_dir(kJob) / "peers.lock"));
}

TEST_F(CloseRoster, TheActMustBeTheOneTheJobCallsFor) {
  auto before = names();
  auto stale = close(CloseControl::Done);
  ASSERT_TRUE(stale.is<CloseOutcome::Stale>());
  EXPECT_EQ(stale.get<CloseOutcome::Stale>()->now, CloseControl::RemoveFromDevice);
  before.push_back(std::to_string(kJob) + ".roster.lock");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(names(), before);

  // One tap of this device's own is work.
  files_.put_own_journal(kJob, {a_tap()});
  stale = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(stale.is<CloseOutcome::Stale>());
  EXPECT_EQ(stale.get<CloseOutcome::Stale>()->now, CloseControl::Done);
  EXPECT_FALSE(present(files_.beside(kJob, ".closing")));
  EXPECT_TRUE(close(CloseControl::Done).is<CloseOutcome::Removed>());
  EXPECT_EQ(read_closing_record(files_.roster(kJob))->act, CloseControl::Done);
}

// Clock syncs, coverage and flags are no work, a session's end is; an annex that may still be
// written, or will not open, keeps the files with its own words, and a close again replaces the
// record.
TEST_F(CloseRoster, WhatCountsAsWorkAndWhatTheAnnexKeeps) {
  namespace ev = pexa_core::event;
  const LogEventKind coverage = ev::LogEventKind::Coverage{ev::SubjectRef::issued(4), ev::CoverageState::Settled};
  const LogEventKind flag = ev::LogEventKind::SubjectFlag{ev::SubjectRef::issued(4), ev::FlagKind::Absent,
                                                            ev::FlagState::Raised, std::nullopt};
  files_.put_own_journal(kJob, {clock_sync(), coverage, flag});
  auto stale = close(CloseControl::Done);
  ASSERT_TRUE(stale.is<CloseOutcome::Stale>());
  EXPECT_EQ(stale.get<CloseOutcome::Stale>()->now, CloseControl::RemoveFromDevice);
  files_.put_own_journal(kJob, {ev::LogEventKind::SessionEnd{3}});
  stale = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(stale.is<CloseOutcome::Stale>());
  EXPECT_EQ(stale.get<CloseOutcome::Stale>()->now, CloseControl::Done);

  // An interrupted annex write that will not go (a folder holds its name).
  std::filesystem::create_directories(files_.beside(kJob, ".annex.writing.5") / "x");
  auto held = close(CloseControl::Done);
  ASSERT_TRUE(held.is<CloseOutcome::EndedButHolding>());
  EXPECT_EQ(held.get<CloseOutcome::EndedButHolding>()->faults,
            (std::vector<FileFault>{{files_.beside(kJob, ".annex"),
                                     "an interrupted walk-up annex write stands beside this job, so its rows count as unanswered"}}));
  std::filesystem::remove_all(files_.beside(kJob, ".annex.writing.5"));
  JobFiles::write(files_.beside(kJob, ".annex"), "not sealed\n");
  held = close(CloseControl::Done);
  ASSERT_TRUE(held.is<CloseOutcome::EndedButHolding>());
  ASSERT_EQ(held.get<CloseOutcome::EndedButHolding>()->faults.size(), 1u);
  EXPECT_TRUE(held.get<CloseOutcome::EndedButHolding>()->faults[0].text.ends_with(", so its rows count as unanswered"))
      << held.get<CloseOutcome::EndedButHolding>()->faults[0].text;
  EXPECT_TRUE(held.get<CloseOutcome::EndedButHolding>()->faults[0].text.starts_with("the walk-up annex is unreadable: "))
      << held.get<CloseOutcome::EndedButHolding>()->faults[0].text;
  // A second close replaces the record.
  EXPECT_EQ(read_closing_record(files_.roster(kJob)), (ClosingRecord{kNow, CloseControl::Done}));
}

TEST_F(CloseRoster, AColleagueStoreThatWillNotReadIsWork) {
  files_.put_peer(kJob, "phone-1", "");
  JobFiles::write(files_.journal_dir(kJob) / "peers" / (peer_stem("phone-1") + ".state"), "[");
  auto stale = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(stale.is<CloseOutcome::Stale>());
  EXPECT_EQ(stale.get<CloseOutcome::Stale>()->now, CloseControl::Done);
}

TEST_F(CloseRoster, NothingIsDoneWithoutAJournalDirectoryOrTheRecord) {
  auto before = names();
  EXPECT_TRUE(close_roster(files_.roster(kJob), kAccount, JobFiles::key(), std::nullopt, CloseControl::RemoveFromDevice, kNow)
                  .is<CloseOutcome::NoJournalDirectory>());
  EXPECT_EQ(names(), before);

  // The marking file cannot be made (a folder holds its name).
  std::filesystem::create_directory(files_.beside(kJob, ".closing.marking"));
  const auto outcome = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(outcome.is<CloseOutcome::MarkerNotWritten>());
  EXPECT_EQ(outcome.get<CloseOutcome::MarkerNotWritten>()->text,
            "the roster cache could not be written: " + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_FALSE(present(files_.beside(kJob, ".closing")));
  EXPECT_TRUE(present(files_.roster(kJob)));

  // The rosters folder cannot be made.
  JobFiles::write(files_.rosters() / "blocked", "");
  EXPECT_TRUE(close_roster(files_.rosters() / "blocked" / "1.roster", kAccount, JobFiles::key(), files_.journal_dir(kJob),
                           CloseControl::RemoveFromDevice, kNow)
                  .is<CloseOutcome::LockNotTaken>());
}

TEST_F(CloseRoster, OutstandingWalkUpsKeepTheFilesButTheJobIsEnded) {
  files_.put_annex(kJob, 2);
  const auto outcome = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(outcome.is<CloseOutcome::EndedButHolding>());
  EXPECT_EQ(outcome.get<CloseOutcome::EndedButHolding>()->faults,
            (std::vector<FileFault>{{files_.beside(kJob, ".annex"),
                                     "the job still holds 2 walk-ups the provider has not answered for, and 0 it has "
                                     "answered for that this device has not retired"}}));
  EXPECT_TRUE(present(files_.beside(kJob, ".closing")));
  EXPECT_TRUE(present(files_.roster(kJob)));
  EXPECT_FALSE(present(files_.beside(kJob, ".generation")));
}

TEST_F(CloseRoster, AFileThatWillNotGoIsAFaultAndTheRestGo) {
  // A roster cache that cannot be deleted: a folder that is not empty holds its name.
  std::filesystem::remove(files_.roster(kJob));
  std::filesystem::create_directories(files_.roster(kJob) / "inside");
  const auto outcome = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(outcome.is<CloseOutcome::EndedButHolding>());
  const auto& faults = outcome.get<CloseOutcome::EndedButHolding>()->faults;
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].path, files_.roster(kJob));
  EXPECT_FALSE(present(files_.beside(kJob, ".codes")));
  EXPECT_FALSE(present(files_.beside(kJob, ".annex")));
  EXPECT_FALSE(present(files_.beside(kJob, ".writing.4")));
}

TEST_F(CloseRoster, AnEraseCounterThatWillNotMoveKeepsTheFiles) {
  JobFiles::write(files_.beside(kJob, ".generation"), "not a number");
  const auto outcome = close(CloseControl::RemoveFromDevice);
  ASSERT_TRUE(outcome.is<CloseOutcome::EndedButHolding>());
  const auto& faults = outcome.get<CloseOutcome::EndedButHolding>()->faults;
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].path, files_.beside(kJob, ".generation"));
  EXPECT_EQ(faults[0].text, "the erase counter beside the roster cache could not be read");
  EXPECT_TRUE(present(files_.roster(kJob)));
}

TEST_F(CloseRoster, ReopeningLiftsOnlyTheRecord) {
  ASSERT_TRUE(lift_closing_record(files_.roster(kJob)));
  files_.put_annex(kJob, 1);
  ASSERT_TRUE(close(CloseControl::RemoveFromDevice).is<CloseOutcome::EndedButHolding>());
  JobFiles::write(files_.beside(kJob, ".closing.marking"), "left over");
  auto before = names();
  ASSERT_TRUE(lift_closing_record(files_.roster(kJob)));
  before.erase(std::find(before.begin(), before.end(), std::to_string(kJob) + ".roster.closing"));
  EXPECT_EQ(names(), before);
}

TEST(EraseSealedFiles, RemovesEveryNameInItsOrder) {
  JobFiles files;
  const auto r = files.roster(3);
  const std::vector<std::string> suffixes = {"", ".writing", ".writing.63", ".refresh-held", ".refresh-held.marking",
                                             ".annex.writing.1", ".annex", ".codes.writing", ".codes"};
  for (const auto& s : suffixes) JobFiles::write(files.beside(3, s), "x");
  JobFiles::write(files.beside(3, ".writing.64"), "not a temporary name");
  const auto erased = erase_sealed_files(r);
  EXPECT_TRUE(erased.faults.empty());
  std::vector<std::filesystem::path> want;
  for (const auto& s : suffixes) want.push_back(files.beside(3, s));
  EXPECT_EQ(erased.removed, want);
  EXPECT_EQ(names_in(files.rosters()), std::vector<std::string>{"3.roster.writing.64"});
}

}  // namespace
}  // namespace pexa_store
