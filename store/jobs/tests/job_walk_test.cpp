#include "store/jobs/job_walk.hpp"

#include <gtest/gtest.h>

#include "platform/faults.hpp"
#include "store/caches/jobs_cache.hpp"
#include "store/jobs/tests/job_files.hpp"
#include "store/tests/test_files.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

using namespace pexa_store::testing;

class JobWalkTest : public ::testing::Test {
 protected:
  // A job ended on this machine whose sealed files are all still there.
  void ended_with_files(std::int64_t job, int unanswered = 0) {
    files_.put_roster(job, 1700000000000 + job);
    files_.put_codes(job);
    files_.put_annex(job, unanswered);
    files_.put_closing(job);
  }
  JobWalk walk(const HoldCheck& hold = {}) const {
    return walk_account(files_.rosters(), kAccount, JobFiles::key(), files_.journals(), hold);
  }
  std::vector<std::string> names_of(std::int64_t job) const {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(job) + ".roster";
    for (const auto& n : names_in(files_.rosters())) {
      if (n.starts_with(prefix)) out.push_back(n);
    }
    return out;
  }
  static std::vector<std::string> record_only(std::int64_t job) {
    const std::string r = std::to_string(job) + ".roster";
    return {r + ".closing", r + ".generation", r + ".lock"};
  }

  JobFiles files_;
};

TEST_F(JobWalkTest, NoRostersFolder) {
  const auto w = walk_account(files_.rosters() / "none", kAccount, JobFiles::key(), files_.journals(), {});
  EXPECT_EQ(w, JobWalk{});
}

TEST_F(JobWalkTest, ErasesWhatAnEarlierCloseKeptOnceNothingHoldsIt) {
  ended_with_files(5);
  files_.put_peer(5, "phone-1", "");
  // One file cannot go yet: a folder that is not empty holds the name of a codes temporary.
  std::filesystem::create_directories(files_.beside(5, ".codes.writing.2") / "held");
  auto first = walk();
  ASSERT_EQ(first.not_erased.size(), 1u);
  EXPECT_EQ(first.not_erased[0].first, 5);
  const auto* faults = std::get_if<WalkFailure::Faults>(&first.not_erased[0].second.arm);
  ASSERT_TRUE(faults);
  ASSERT_EQ(faults->faults.size(), 1u);
  EXPECT_EQ(faults->faults[0].path, files_.beside(5, ".codes.writing.2"));
  EXPECT_TRUE(present(files_.journal_dir(5) / "peers"));

  std::filesystem::remove(files_.beside(5, ".codes.writing.2") / "held");  // released: it can go now
  auto second = walk();
  EXPECT_EQ(second.erased, std::vector<std::int64_t>{5});
  EXPECT_EQ(names_of(5), record_only(5));
  EXPECT_EQ(get(files_.beside(5, ".generation")), "2");
  EXPECT_FALSE(present(files_.journal_dir(5) / "peers"));
}

TEST_F(JobWalkTest, LeftoverTemporariesOfEveryKindGoWithTheJob) {
  // Each job is left one temporary an interrupted write stopped at, first or last of its names.
  const std::vector<std::string> leftovers = {".writing",          ".writing.63",       ".annex.writing",
                                              ".annex.writing.63", ".codes.writing.1", ".codes.writing.63",
                                              ".refresh-held.marking"};
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    const auto job = static_cast<std::int64_t>(20 + i);
    ended_with_files(job);
    JobFiles::write(files_.beside(job, leftovers[i]), "left over");
  }
  const auto w = walk();
  EXPECT_EQ(w.erased, (std::vector<std::int64_t>{20, 21, 22, 23, 24, 25, 26}));
  EXPECT_TRUE(w.held.empty());
  EXPECT_TRUE(w.not_erased.empty());
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    const auto job = static_cast<std::int64_t>(20 + i);
    EXPECT_EQ(names_of(job), record_only(job)) << leftovers[i];
  }
}

TEST_F(JobWalkTest, SortsJobsIntoTheirLists) {
  ended_with_files(1);                                    // erased
  ended_with_files(2, 1);                                 // held: one unanswered walk-up
  ended_with_files(3);                                    // busy: an upload holds it
  files_.put_closing(4);                                  // ended, nothing held: no list
  files_.put_roster(6, 1);                                // open: never a candidate
  files_.put_codes(6);
  ended_with_files(7);                                    // held: an annex temporary that will not go
  std::filesystem::create_directories(files_.beside(7, ".annex.writing.3") / "held");
  const auto w = walk([](std::int64_t job) { return job == 3; });
  EXPECT_EQ(w.erased, std::vector<std::int64_t>{1});
  ASSERT_EQ(w.held.size(), 2u);
  EXPECT_EQ(w.held[0], (std::pair<std::int64_t, WalkHold>{2, WalkHold{WalkHold::Unanswered{1, 0}}}));
  EXPECT_EQ(w.held[1], (std::pair<std::int64_t, WalkHold>{7, WalkHold{WalkHold::InterruptedAnnexWrite{}}}));
  EXPECT_EQ(w.busy, std::vector<std::int64_t>{3});
  EXPECT_TRUE(w.not_erased.empty());
  EXPECT_FALSE(w.fault);

  EXPECT_EQ(names_of(1), record_only(1));
  EXPECT_EQ(names_of(2).size(), 5u);  // roster, annex, codes, closing, lock
  EXPECT_FALSE(present(files_.beside(3, ".lock")));
  EXPECT_TRUE(present(files_.roster(3)));
  EXPECT_EQ(names_of(4), std::vector<std::string>{"4.roster.closing"});
  EXPECT_EQ(names_of(6).size(), 2u);
}

TEST_F(JobWalkTest, ARosterPublishedSinceTheHoldingsIsKept) {
  ended_with_files(8);
  const auto w = walk([&](std::int64_t job) {
    files_.put_roster(job, 1800000000000);  // a download publishes between the holdings and the lock
    return false;
  });
  ASSERT_EQ(w.not_erased.size(), 1u);
  EXPECT_EQ(w.not_erased[0], (std::pair<std::int64_t, WalkFailure>{8, WalkFailure{WalkFailure::RosterChanged{}}}));
  EXPECT_TRUE(present(files_.roster(8)));
  EXPECT_TRUE(present(files_.beside(8, ".codes")));
}

// The roster cache read again under the lock is compared with the holdings' reading: none on both
// sides is the same roster, one on one side only is another.
TEST_F(JobWalkTest, ThePullInstantIsComparedOnBothSides) {
  // No roster on either side: equal, erased.
  files_.put_codes(3);
  files_.put_annex(3, 0);
  files_.put_closing(3);
  // Roster gone since the holdings: differs.
  ended_with_files(4);
  const auto w = walk([&](std::int64_t job) {
    if (job == 4) std::filesystem::remove(files_.roster(job));
    return false;
  });
  EXPECT_EQ(w.erased, (std::vector<std::int64_t>{3}));
  ASSERT_EQ(w.not_erased.size(), 1u);
  EXPECT_EQ(w.not_erased[0], (std::pair<std::int64_t, WalkFailure>{4, WalkFailure{WalkFailure::RosterChanged{}}}));
  EXPECT_EQ(names_of(3), record_only(3));
}

TEST_F(JobWalkTest, AJobReopenedSinceTheHoldingsIsNeverErased) {
  ended_with_files(9);
  const auto w = walk([&](std::int64_t job) {
    EXPECT_TRUE(lift_closing_record(files_.roster(job)));  // re-opened, before its roster is pulled again
    return false;
  });
  EXPECT_EQ(w, JobWalk{});
  EXPECT_TRUE(present(files_.roster(9)));
  EXPECT_TRUE(present(files_.beside(9, ".codes")));
  EXPECT_TRUE(present(files_.beside(9, ".annex")));
}

// The power goes the moment a walk has answered: what it erased stays erased, the last job's
// files as well as the first's, and the colleagues' store beside a journal that stays is gone
// with its lock.
TEST_F(JobWalkTest, WhatAWalkErasedStaysErasedThroughAPowerCut) {
  namespace faults = pexa_platform::faults;
  for (const std::int64_t job : {5, 6}) {
    ended_with_files(job);
    files_.put_own_journal(job, {clock_sync()});
    files_.put_peer(job, "phone-1", "");
  }
  const int status = pexa_test::run_in_child([&]() -> int {
    faults::arm({});
    if (walk().erased != std::vector<std::int64_t>{5, 6}) return 1;
    faults::cut_power();
  });
  EXPECT_EQ(status, faults::kPowerCutExit);
  for (const std::int64_t job : {5, 6}) {
    SCOPED_TRACE(job);
    EXPECT_EQ(names_of(job), record_only(job));
    EXPECT_EQ(get(files_.beside(job, ".generation")), "1");
    EXPECT_TRUE(present(files_.journal_dir(job) / "journal.jsonl"));
    EXPECT_FALSE(present(files_.journal_dir(job) / "peers"));
    EXPECT_FALSE(present(files_.journal_dir(job) / "peers.lock"));
  }
}

// A rosters folder whose flush after the last job fails leaves the jobs erased in it unsure to
// stay erased: they are answered not erased, with the folder's fault.
TEST_F(JobWalkTest, AJobWhoseRemovalsWereNotFlushedIsNotAnsweredErased) {
  namespace faults = pexa_platform::faults;
  JobFiles twin;
  for (const JobFiles* f : {&files_, &twin}) {
    f->put_roster(5, 1700000000005);
    f->put_codes(5);
    f->put_closing(5);
  }
  faults::arm({});
  EXPECT_EQ(walk().erased, std::vector<std::int64_t>{5});
  std::uint64_t flushes = 0;
  std::uint64_t last_of_rosters = 0;
  for (const auto& call : faults::disarm()) {
    if (call.call != faults::Call::FolderFlush) continue;
    ++flushes;
    if (call.path == files_.rosters()) last_of_rosters = flushes;
  }
  ASSERT_GT(last_of_rosters, 0u);
  faults::arm({.kind = faults::Call::FolderFlush, .fail_at = last_of_rosters, .error = std::errc::io_error});
  const auto w = walk_account(twin.rosters(), kAccount, JobFiles::key(), twin.journals(), {});
  faults::disarm();
  EXPECT_TRUE(w.erased.empty());
  const WalkFailure unflushed{WalkFailure::Faults{{{twin.rosters(), std::make_error_code(std::errc::io_error).message()}}}};
  EXPECT_EQ(w.not_erased, (std::vector<std::pair<std::int64_t, WalkFailure>>{{5, unflushed}}));
}

TEST_F(JobWalkTest, AnUnlistableRostersFolderIsTheOnlyAnswer) {
  JobFiles::write(files_.rosters() / "a-file", "");
  const auto w = walk_account(files_.rosters() / "a-file", kAccount, JobFiles::key(), files_.journals(), {});
  EXPECT_TRUE(w.fault);
  EXPECT_TRUE(w.erased.empty() && w.held.empty() && w.not_erased.empty() && w.busy.empty());
}

}  // namespace
}  // namespace pexa_store

namespace pexa_store {
namespace {

TEST_F(JobWalkTest, NamesThatCannotBeDatedGoAndAnOpenRosterStays) {
  using namespace pexa_store::testing;
  files_.put_codes(1);                           // no roster, no journal: erased
  files_.put_codes(2);                           // no roster, a journal dated 2024: kept
  files_.put_own_journal(2, {clock_sync()});
  files_.put_roster(3, 0);                       // an open roster pulled at 1970: kept
  files_.put_roster(4, 1700000000000);           // an open roster: kept
  const auto w = walk();
  EXPECT_EQ(w.erased, std::vector<std::int64_t>{1});
  EXPECT_TRUE(w.not_erased.empty());
  EXPECT_FALSE(present(files_.beside(1, ".codes")));
  EXPECT_FALSE(present(files_.beside(1, ".closing")));
  EXPECT_TRUE(present(files_.beside(2, ".codes")));
  EXPECT_TRUE(present(files_.roster(3)));
  EXPECT_TRUE(present(files_.roster(4)));
}

TEST_F(JobWalkTest, AJobWhoseJobsCacheEntryChangedSinceTheWalkBeganIsKept) {
  const auto cache = files_.rosters().parent_path() / "jobs.json";
  pexa_core::domain::Job spring;
  spring.id = 8;
  spring.name = "Spring";
  pexa_core::domain::Job autumn = spring;
  autumn.id = 9;
  ASSERT_TRUE(write_jobs_cache(cache, {spring, autumn}, 1700000000000).ok());
  ended_with_files(8);
  ended_with_files(9);
  // A job list pull lands between the walk's start and job 8's lock, renaming job 8 only.
  const auto w = walk_account(files_.rosters(), kAccount, JobFiles::key(), files_.journals(),
                              [&](std::int64_t job) {
                                if (job == 8) {
                                  pexa_core::domain::Job renamed = spring;
                                  renamed.name = "Spring (moved)";
                                  EXPECT_TRUE(write_jobs_cache(cache, {renamed, autumn}, 1700000000001).ok());
                                }
                                return false;
                              },
                              cache);
  EXPECT_EQ(w.not_erased,
            (std::vector<std::pair<std::int64_t, WalkFailure>>{{8, WalkFailure{WalkFailure::JobsCacheChanged{}}}}));
  EXPECT_EQ(w.erased, std::vector<std::int64_t>{9});
  EXPECT_TRUE(present(files_.roster(8)));
  EXPECT_FALSE(present(files_.roster(9)));

  // A cache that is missing at both reads changes nothing.
  std::filesystem::remove(cache);
  EXPECT_EQ(walk_account(files_.rosters(), kAccount, JobFiles::key(), files_.journals(), {}, cache).erased,
            std::vector<std::int64_t>{8});
}

}  // namespace
}  // namespace pexa_store
