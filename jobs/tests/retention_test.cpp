// The names this machine holds per job, as the launch sweep asks again and again: each answer
// the one a fresh listing of the roster folders gives.
#include "jobs/retention.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "jobs/tests/data_machine.hpp"
#include "platform/faults.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "store/tests/test_keys.hpp"
#include "tests/support/forked.hpp"

namespace pexa_jobs::retention {
namespace {

namespace fs = std::filesystem;
using pexa_jobs::testing::put;
using Machine = pexa_jobs::testing::DataMachine;

TEST(HeldNames, TheOneJobReCheckAnswersAsTheWholeEnumeration) {
  const struct {
    std::string file;  // under account "acct"
    bool holds;        // for job 17
  } cases[] = {
      {"17.roster", true},          {"+17.roster.codes", true},  {"0017.roster.writing.3", true},
      {"17.roster.annex", true},    {"17.roster.codes.writing.1", true},
      {"17.roster.closing", false}, {"17.roster.lock", false},    {"170.roster", false},
      {"17a.roster", false},        {"-17.roster", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Machine m;
    put(m.folders.rosters / "acct" / c.file, "x");
    put(m.folders.rosters / "other" / "5.roster", "x");
    const auto all = scan_jobs(m.folders.rosters);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->contains(17), c.holds);
    EXPECT_EQ(HeldNames(m.folders.rosters).holds(17), std::optional<bool>(c.holds));
  }
  Machine m;
  EXPECT_EQ(HeldNames(m.folders.rosters).holds(17), std::optional<bool>(false));  // no Rosters folder
  put(m.folders.rosters / "acct", "a file where the folder should be");
  EXPECT_EQ(HeldNames(m.folders.rosters).holds(17), std::optional<bool>(false));  // not an account folder
  put(m.folders.rosters.parent_path() / "R", "x");
  EXPECT_EQ(HeldNames(m.folders.rosters.parent_path() / "R").holds(17), std::nullopt);  // will not list
}

// One held set asked again and again, as the orphan walks ask it: each answer is a fresh
// enumeration's, whatever changed on disk between the questions.
TEST(HeldNames, TheKeptListingsFollowTheFolders) {
  Machine m;
  const fs::path acct = m.folders.rosters / "acct";
  put(acct / "5.roster");
  put(m.folders.rosters / "other" / "6.roster");
  HeldNames names(m.folders.rosters);
  const auto agrees = [&](std::int64_t job, bool held) {
    SCOPED_TRACE(job);
    EXPECT_EQ(names.holds(job), std::optional<bool>(held));
    const auto fresh = scan_jobs(m.folders.rosters);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->contains(job), held);
    EXPECT_EQ(names.jobs(), fresh);
  };
  agrees(5, true);
  agrees(17, false);

  put(acct / "17.roster.writing.1", "a download's temporary");
  agrees(17, true);
  fs::remove(acct / "17.roster.writing.1");
  agrees(17, false);
  put(acct / "17.roster.closing", "a closing record alone holds no names");
  agrees(17, false);

  put(m.folders.rosters / "new-account" / "17.roster.codes");
  agrees(17, true);
  fs::remove_all(m.folders.rosters / "new-account");
  put(m.folders.rosters / "new-account", "a file where the folder was");
  agrees(17, false);

  fs::remove_all(m.folders.rosters / "other");
  put(m.folders.rosters / "other", "a file where the folder was");
  agrees(6, false);
  agrees(5, true);

  // An account folder renamed over by another: the new one's files count.
  put(m.folders.rosters.parent_path() / "incoming" / "18.roster");
  fs::remove_all(acct);
  fs::rename(m.folders.rosters.parent_path() / "incoming", acct);
  agrees(5, false);
  agrees(18, true);

  // A folder that stops listing fails the question; once it lists again, so does the answer.
  fs::remove_all(m.folders.rosters);
  put(m.folders.rosters, "a file where the folder was");
  EXPECT_EQ(names.holds(18), std::nullopt);
  EXPECT_EQ(names.jobs(), std::nullopt);
  fs::remove(m.folders.rosters);
  put(m.folders.rosters / "acct" / "19.roster.annex");
  agrees(19, true);
  agrees(18, false);
}

// Two jobs nobody here holds names for, each with a journal and a colleague's store: one under
// this machine's own journals, one under a journals folder of another device key.
struct Orphans {
  Machine m;
  fs::path own = m.folders.journals / "own-key";
  fs::path mine = own / "500";
  fs::path retired = m.folders.journals / "old-key" / "600";
  SweepSeams seams;

  Orphans() {
    for (const fs::path& job : {mine, retired}) {
      put(job / "journal.jsonl", "a journal of this machine's");
      const std::vector<pexa_store::RelayedBatch> batches{pexa_store::testing::journal_batch(1, "dev-a")};
      EXPECT_TRUE(pexa_store::append_peer_batch(job, "dev-a", "k", 1, 0, batches).ok());
    }
    seams.job_number = [](std::string_view name) -> std::optional<std::int64_t> {
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      return std::stoll(std::string(name));
    };
    seams.same_path = [](const fs::path& a, const fs::path& b) { return fs::equivalent(a, b); };
    seams.upload_holds = [](const fs::path&) { return false; };
    seams.clear_scan = [](const fs::path&) { return Clearing::Nothing; };
  }
  Pass walk() const { return walk_jobs(m.folders, own, pexa_store::testing::test_key(1), 0, seams); }
};

namespace faults = pexa_platform::faults;

// The power goes the moment a pass has answered: the colleagues' stores and the retired journal
// stay gone, though the job folders holding them stay.
TEST(LaunchPass, WhatItRemovedStaysRemovedThroughAPowerCut) {
  const Orphans o;
  const int status = pexa_test::run_in_child([&]() -> int {
    faults::arm({});
    const Pass pass = o.walk();
    if (pass.peers_removed != 2 || pass.peers_held != 0) return 1;
    faults::cut_power();
  });
  EXPECT_EQ(status, faults::kPowerCutExit);
  for (const fs::path& job : {o.mine, o.retired}) {
    SCOPED_TRACE(job.string());
    EXPECT_FALSE(fs::exists(job / "peers"));
    EXPECT_FALSE(fs::exists(job / "peers.lock"));
  }
  EXPECT_TRUE(fs::exists(o.mine / "journal.jsonl"));
  EXPECT_FALSE(fs::exists(o.retired / "journal.jsonl"));
}

// A job folder whose flush after the walk fails: its removals may come back, so its job counts as
// held.
TEST(LaunchPass, AJobWhoseRemovalsWereNotFlushedCountsAsHeld) {
  std::uint64_t flushes = 0;
  std::uint64_t of_mine = 0;
  {
    const Orphans o;
    faults::arm({});
    (void)o.walk();
    for (const auto& call : faults::disarm()) {
      if (call.call != faults::Call::FolderFlush) continue;
      ++flushes;
      if (call.path == o.mine) of_mine = flushes;
    }
  }
  ASSERT_GT(of_mine, 0u);
  const Orphans o;
  faults::arm({.kind = faults::Call::FolderFlush, .fail_at = of_mine, .error = std::errc::io_error});
  const Pass pass = o.walk();
  faults::disarm();
  EXPECT_EQ(pass.peers_removed, 1u);
  EXPECT_EQ(pass.peers_held, 1u);
}

}  // namespace
}  // namespace pexa_jobs::retention
