#include "store/peers/peer_open.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/tests/peer_fixtures.hpp"

namespace pexa_store {
namespace {

using pexa_platform::testing::TempDir;
using namespace pexa_store::testing;

const std::string kPhone = "phone-1";

class PeerOpen : public ::testing::Test {
 protected:
  std::filesystem::path job() const { return dir_.path(); }
  std::filesystem::path state() const { return dir_ / "peers" / (peer_stem(kPhone) + ".state"); }
  std::filesystem::path file(std::uint64_t g = 0) const { return dir_ / "peers" / peer_file_name(kPhone, g); }
  void file_batches(std::vector<RelayedBatch> batches) {
    ASSERT_TRUE(append_peer_batch(job(), kPhone, "k", 1, 0, batches).ok());
  }
  PeerSidecarFile sidecar() const { return read_peer_sidecar(state(), peer_stem(kPhone)).sidecar; }
  OpenedPeers open() const {
    auto r = read_peer_files(job());
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : OpenedPeers{};
  }

  TempDir dir_;
};

TEST_F(PeerOpen, NoStoreIsInStepAndOpensEmpty) {
  EXPECT_FALSE(peers_out_of_step(job()).value());
  EXPECT_TRUE(open().peers.empty());
}

TEST_F(PeerOpen, FilesEndingAtTheirBoundariesOpenUnchangedWithAnAnchor) {
  file_batches({journal_batch(1, kPhone), journal_batch(2, kPhone)});
  const std::string before = get(state());
  EXPECT_FALSE(peers_out_of_step(job()).value());
  auto opened = open();
  ASSERT_EQ(opened.peers.size(), 1u);
  EXPECT_FALSE(opened.peers[0].reconciled);
  EXPECT_EQ(opened.peers[0].sidecar, sidecar());
  EXPECT_EQ(opened.peers[0].anchor, pexa_core::crypto::sha256(peer_line(1, kPhone)));
  EXPECT_EQ(get(state()), before);
}

TEST_F(PeerOpen, AFirstBatchOfOnlyTheHeaderGivesNoAnchor) {
  file_batches({batch(peer_header(kPhone)), batch(peer_line(1, kPhone))});
  auto opened = open();
  ASSERT_EQ(opened.peers.size(), 1u);
  EXPECT_FALSE(opened.peers[0].anchor);
}

TEST_F(PeerOpen, AnUnvouchedTailIsCutAndTheSidecarKept) {
  file_batches({journal_batch(1, kPhone)});
  const std::string text = get(file());
  const std::string before = get(state());
  put(file(), text + "abc");
  EXPECT_TRUE(peers_out_of_step(job()).value());
  auto opened = open();
  ASSERT_EQ(opened.peers.size(), 1u);
  EXPECT_TRUE(opened.peers[0].reconciled);
  EXPECT_EQ(get(file()), text);
  EXPECT_EQ(get(state()), before);
  EXPECT_FALSE(peers_out_of_step(job()).value());
}

TEST_F(PeerOpen, AFileCutInsideItsSecondBatchLosesTheLaterRecords) {
  file_batches({journal_batch(1, kPhone), journal_batch(2, kPhone), journal_batch(3, kPhone)});
  const auto records = sidecar().batches;
  put(file(), get(file()).substr(0, records[1].through_bytes - 4));
  EXPECT_TRUE(peers_out_of_step(job()).value());
  auto opened = open();
  ASSERT_EQ(opened.peers.size(), 1u);
  EXPECT_TRUE(opened.peers[0].reconciled);
  EXPECT_EQ(opened.peers[0].sidecar.batches, std::vector<PeerBatchRecordFile>{records[0]});
  EXPECT_EQ(sidecar().batches, std::vector<PeerBatchRecordFile>{records[0]});
  EXPECT_EQ(get(file()).size(), records[0].through_bytes);
}

TEST_F(PeerOpen, ARereadFileIsReconciledToo) {
  file_batches({journal_batch(1, kPhone)});
  ASSERT_TRUE(start_peer_reread(job(), kPhone));
  ASSERT_TRUE(append_peer_batch(job(), kPhone, "k", 1, 0, {{journal_batch(1, kPhone)}}).ok());
  const std::string reread = get(file(1));
  put(file(1), reread + "torn");
  EXPECT_TRUE(peers_out_of_step(job()).value());
  auto opened = open();
  ASSERT_EQ(opened.peers.size(), 1u);
  EXPECT_TRUE(opened.peers[0].reconciled);
  EXPECT_EQ(get(file(1)), reread);
}

TEST_F(PeerOpen, AnUnreadableSidecarStartsThePeerOverWhenItsFileNamesTheDevice) {
  file_batches({journal_batch(1, kPhone)});
  put(state(), "garbage");
  EXPECT_TRUE(peers_out_of_step(job()).value());
  auto opened = open();
  ASSERT_EQ(opened.peers.size(), 1u);
  EXPECT_EQ(opened.unrecovered, 0u);
  EXPECT_EQ(opened.peers[0].sidecar, fresh_sidecar(kPhone, ""));
  EXPECT_TRUE(opened.peers[0].reconciled);
  EXPECT_FALSE(opened.peers[0].anchor);
  EXPECT_FALSE(present(state()));
  EXPECT_FALSE(present(file()));
  EXPECT_TRUE(present(dir_ / "peers" / (peer_stem(kPhone) + ".state.unvouched")));
  EXPECT_TRUE(present(dir_ / "peers" / (peer_stem(kPhone) + ".jsonl.unvouched")));
  EXPECT_FALSE(peers_out_of_step(job()).value());
}

TEST_F(PeerOpen, AnUnreadableSidecarWithoutAUsableFileIsUnrecovered) {
  for (std::string file_bytes : {std::string(), std::string("not a journal\n")}) {
    TempDir other;
    std::filesystem::create_directories(other / "peers");
    put(other / "peers" / (peer_stem(kPhone) + ".state"), "garbage");
    if (!file_bytes.empty()) put(other / "peers" / peer_file_name(kPhone, 0), file_bytes);
    auto r = read_peer_files(other.path());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->peers.empty());
    EXPECT_EQ(r->unrecovered, 1u);
  }
}

}  // namespace
}  // namespace pexa_store
