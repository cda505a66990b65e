#include "jobs/roster_peers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_dir.hpp"
#include "session/tests/pull_fixture.hpp"
#include "store/peers/peer_sidecar.hpp"
#include "store/peers/peer_files.hpp"
#include "store/peers/pull_state.hpp"

namespace pexa_jobs::roster {
namespace {

using pexa_platform::testing::TempDir;
using pexa_session::pull::testing::batch;
using pexa_session::pull::testing::page_json;
using Reason = PeersNotOpened::Reason;

TEST(PeersReading, OpensCursorAndPeersUnderTheLock) {
  TempDir dir;
  const auto job_dir = dir / "81234";
  {
    auto opened = peers_reading(job_dir, 81234, 5521, "me");
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->resume_not_whole);
    EXPECT_FALSE(opened->epoch);
    // A second opening while the first holds the store: already being read, nothing written.
    auto second = peers_reading(job_dir, 81234, 5521, "me");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().reason, Reason::AlreadyBeingRead);
    EXPECT_EQ(not_opened_tag(second.error().reason), "already-being-read");
    // File two batches of a peer and the cursor through the merge step.
    auto& pull = *opened;
    pull.epoch = "epoch-one";
    const auto out = pexa_session::pull::merge_batches(pull, 200, page_json({batch("a", 1, 1, 1), batch("a", 2, 2, 2)}, 2));
    ASSERT_EQ(out.appended, 2u);
  }
  auto again = peers_reading(job_dir, 81234, 5521, "me");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->resume_not_whole);
  EXPECT_EQ(again->epoch, std::optional<std::string>("epoch-one"));
  EXPECT_EQ(again->request_cursor, 2u);
  ASSERT_EQ(again->peers.count("a"), 1u);
  const auto& peer = again->peers.at("a");
  EXPECT_EQ(peer.filed.size(), 2u);
  EXPECT_EQ(peer.next_index(), 3u);
  EXPECT_TRUE(peer.anchor);
  EXPECT_EQ(peer.anchor, pexa_session::pull::anchor_digest(batch("a", 1, 1, 1).bytes));
}

TEST(PeersReading, DamageResetsTheCursorAndMarksTheResume) {
  TempDir dir;
  const auto job_dir = dir / "81234";
  {
    auto opened = peers_reading(job_dir, 81234, 5521, "me");
    ASSERT_TRUE(opened);
    opened->epoch = "epoch-one";
    (void)pexa_session::pull::merge_batches(*opened, 200, page_json({batch("a", 1, 1, 1), batch("a", 2, 2, 2)}, 9));
  }
  // The peer file loses its tail: it is cut back, the cursor starts over, the resume is not whole.
  const auto file = pexa_store::peers_dir_of(job_dir) / pexa_store::peer_file_name("a", 0);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  {
    auto opened = peers_reading(job_dir, 81234, 5521, "me");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->resume_not_whole);
    EXPECT_EQ(opened->request_cursor, 0u);
    EXPECT_EQ(opened->epoch, std::optional<std::string>("epoch-one"));
    EXPECT_EQ(opened->peers.at("a").filed.size(), 1u);
    EXPECT_EQ(pexa_store::read_pull_state(job_dir).state.after, 0u);
  }
  // An unreadable cursor: no cursor, not whole.
  std::ofstream(pexa_store::pull_state_path(job_dir), std::ios::trunc) << "garbage";
  auto opened = peers_reading(job_dir, 81234, 5521, "me");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->resume_not_whole);
  EXPECT_FALSE(opened->epoch);
}

}  // namespace
}  // namespace pexa_jobs::roster
