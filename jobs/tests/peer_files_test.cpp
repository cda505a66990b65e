// What this machine has read back from other cameras: the counts off its journal tree and the two
// folds of the passes since launch.
#include <gtest/gtest.h>

#include "jobs/peer_files.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/peers/peer_append.hpp"
#include "store/decimal.hpp"
#include "store/peers/peer_holdings.hpp"
#include "store/peers/pull_state.hpp"
#include "store/peers/tests/peer_fixtures.hpp"

namespace pexa_jobs::roster {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_session::pull::PullReport;
using pexa_session::pull::StrandedPeer;

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  pexa_store::testing::put(p, bytes);
}

void file_peer(const fs::path& job, const std::string& device) {
  const std::vector<pexa_store::RelayedBatch> batches{pexa_store::testing::journal_batch(1, device)};
  ASSERT_TRUE(pexa_store::append_peer_batch(job, device, "k", 1, 0, batches).ok());
}

// The tree's job folders named as the store names a job.
PeerHoldings count_holdings(const fs::path& tree) { return roster::count_holdings(tree, pexa_store::parse_job_id); }

TEST(PeerFilesCount, CountsJobDirectoriesAndTheirPeers) {
  TempDir dir;
  const fs::path tree = dir / "tree";
  EXPECT_EQ(count_holdings(tree), (PeerHoldings{PeerHoldings::State::Counted, {}}));

  for (const char* job : {"0042", "+42", "-7"}) fs::create_directories(tree / job);
  for (const char* not_job : {"42a", "+", "-", "99999999999999999999"}) fs::create_directories(tree / not_job);
  put(tree / "43", "a file");
  fs::create_directory_symlink(tree / "-7", tree / "44");
  file_peer(tree / "0042", "dev-a");
  file_peer(tree / "0042", "dev-b");
  file_peer(tree / "-7", "dev-c");
  ASSERT_TRUE(pexa_store::freeze_peer(tree / "-7", "dev-c", "k", {"foreign_framing", 2, "x"}));
  file_peer(tree / "42a", "dev-d");
  EXPECT_EQ(count_holdings(tree), (PeerHoldings{PeerHoldings::State::Counted, {3, 3, 1, false}}));

  // A damaged cursor still counts its job, and says state was lost.
  put(tree / "+42" / "peers" / "pull.state", "damaged");
  EXPECT_EQ(count_holdings(tree), (PeerHoldings{PeerHoldings::State::Counted, {3, 3, 1, true}}));

  // A tree that is a file will not list.
  EXPECT_EQ(count_holdings(tree / "43").state, PeerHoldings::State::CouldNotBeRead);
}

LastPass read(std::int64_t at, bool whole = true, bool ceiling = false, std::vector<StrandedPeer> stranded = {}) {
  PullReport r;
  r.resume_was_whole = whole;
  r.ended_at_the_page_ceiling = ceiling;
  r.stranded = std::move(stranded);
  return LastPass{Journals{r}, at};
}
LastPass not_opened(std::int64_t at) { return LastPass{Journals{MailboxNotOpened::AlreadyBeingRead}, at}; }
LastPass not_asked(std::int64_t at) { return LastPass{Journals{NotAsked::TheRosterNamesNoStudio}, at}; }

TEST(PeerFilesFolds, LastPassAndUnopenable) {
  EXPECT_EQ(fold_last_pass({}), std::nullopt);
  EXPECT_EQ(fold_unopenable({}).state, Unopenable::State::NoPassSinceLaunch);

  // Only failures: no last pass; the latest press is named, a tie to the higher job.
  const std::map<JobId, LastPass> failed{{3, not_asked(900)}, {5, not_opened(800)}, {7, not_opened(900)}};
  EXPECT_EQ(fold_last_pass(failed), std::nullopt);
  EXPECT_EQ(fold_unopenable(failed), (Unopenable{Unopenable::State::WouldNotOpen, 7, MailboxNotOpened::AlreadyBeingRead, 900}));
  const std::map<JobId, LastPass> later_lower{{3, not_asked(950)}, {7, not_opened(900)}};
  EXPECT_EQ(fold_unopenable(later_lower), (Unopenable{Unopenable::State::WouldNotOpen, 3, NotAsked::TheRosterNamesNoStudio, 950}));

  // Reads fold pessimistically each way; stranded in job order; the oldest press.
  const std::map<JobId, LastPass> reads{
      {9, read(1'430, true, true, {{"dev-z", 4}})},
      {-2, read(900, false, false, {{"dev-b", 7}, {"dev-a", 1}})},
      {4, read(1'000)},
  };
  const PassesFold folded = *fold_last_pass(reads);
  EXPECT_FALSE(folded.resumed_whole);
  EXPECT_TRUE(folded.ended_at_the_page_ceiling);
  EXPECT_EQ(folded.observed_at_ms, 900);
  EXPECT_EQ(folded.stranded, (std::vector<StrandedInJob>{{-2, "dev-b", 7}, {-2, "dev-a", 1}, {9, "dev-z", 4}}));
  EXPECT_EQ(fold_unopenable(reads).state, Unopenable::State::EveryOneOpened);
  const PassesFold whole = *fold_last_pass({{4, read(1'000)}, {5, read(2'000)}});
  EXPECT_TRUE(whole.resumed_whole);
  EXPECT_FALSE(whole.ended_at_the_page_ceiling);
}

}  // namespace
}  // namespace pexa_jobs::roster
