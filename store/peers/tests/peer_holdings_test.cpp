#include "store/peers/peer_holdings.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/pull_state.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

using pexa_platform::testing::TempDir;
using namespace pexa_store::testing;

// Files batches 1..n of a device's journal.
void file_peer(const std::filesystem::path& job, const std::string& device, std::uint64_t n) {
  std::vector<RelayedBatch> batches;
  for (std::uint64_t i = 1; i <= n; ++i) batches.push_back(journal_batch(i, device));
  ASSERT_TRUE(append_peer_batch(job, device, "k", 1, 0, batches).ok());
}

std::filesystem::path peer_path(const std::filesystem::path& job, const std::string& device) {
  return job / "peers" / peer_file_name(device, 0);
}

TEST(PeerHoldings, NoStoreOrOnlyACursor) {
  TempDir dir;
  EXPECT_EQ(peers_status(dir.path()).value(), PeersStatus{});
  EXPECT_TRUE(list_peer_journals(dir.path()).value().empty());
  EXPECT_TRUE(remove_peers_store(dir.path()).is<PeersRemoval::NothingToRemove>());

  ASSERT_TRUE(write_pull_state(dir.path(), PullState{}));
  EXPECT_EQ(peers_status(dir.path()).value(), PeersStatus{});
  EXPECT_TRUE(list_peer_journals(dir.path()).value().empty());
}

TEST(PeerHoldings, CountsAndListsWhatTheSidecarsVouchFor) {
  TempDir dir;
  const auto job = dir.path();
  file_peer(job, "a-whole", 3);
  file_peer(job, "b-long", 2);
  file_peer(job, "c-short", 4);
  file_peer(job, "d-missing", 1);
  file_peer(job, "e-frozen", 1);
  file_peer(job, "f-reread", 1);
  file_peer(job, "g-diverged", 2);
  const std::string long_text = get(peer_path(job, "b-long"));
  put(peer_path(job, "b-long"), long_text + "unvouched tail\n");
  const std::string short_text = get(peer_path(job, "c-short"));
  const auto short_sidecar = read_peer_sidecar(job / "peers" / (peer_stem("c-short") + ".state"), peer_stem("c-short"));
  const auto second_boundary = short_sidecar.sidecar.batches[1].through_bytes;
  put(peer_path(job, "c-short"), short_text.substr(0, short_sidecar.sidecar.batches[2].through_bytes - 5));
  std::filesystem::remove(peer_path(job, "d-missing"));
  ASSERT_TRUE(freeze_peer(job, "e-frozen", "k", {"foreign_framing", 2, "x"}));
  ASSERT_TRUE(start_peer_reread(job, "f-reread"));
  ASSERT_TRUE(start_peer_reread(job, "g-diverged"));
  ASSERT_EQ(append_peer_batch(job, "g-diverged", "k", 1, 0, {{batch(peer_header("other"))}}).value(),
            PeerAppendOutcome::RereadDiverged);
  put(job / "peers" / (peer_stem("h-broken") + ".state"), "not a sidecar");

  const auto status = peers_status(job);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (PeersStatus{7, 2, 2}));

  auto listed = list_peer_journals(job);
  ASSERT_TRUE(listed.ok());
  std::map<std::string, PeerJournal> by_device;
  for (auto& p : *listed) by_device[p.device_id] = p;
  ASSERT_EQ(by_device.size(), 7u);
  EXPECT_FALSE(by_device.count("h-broken"));

  const auto& whole = by_device["a-whole"];
  EXPECT_EQ(whole.text, get(peer_path(job, "a-whole")));
  EXPECT_EQ(whole.vouched, whole.text.size());
  EXPECT_FALSE(whole.cut_short || whole.frozen || whole.would_not_open);

  EXPECT_EQ(by_device["b-long"].text, long_text);
  EXPECT_FALSE(by_device["b-long"].cut_short);

  EXPECT_EQ(by_device["c-short"].vouched, second_boundary);
  EXPECT_EQ(by_device["c-short"].text, short_text.substr(0, second_boundary));
  EXPECT_TRUE(by_device["c-short"].cut_short);

  EXPECT_EQ(by_device["d-missing"].text, "");
  EXPECT_EQ(by_device["d-missing"].vouched, 0u);
  EXPECT_TRUE(by_device["d-missing"].cut_short);
  EXPECT_FALSE(by_device["d-missing"].would_not_open);

  EXPECT_TRUE(by_device["e-frozen"].frozen);
  EXPECT_FALSE(by_device["f-reread"].frozen);
  EXPECT_TRUE(by_device["g-diverged"].frozen);

  // Listed in sidecar-name order.
  std::vector<std::string> stems;
  for (const auto& p : *listed) stems.push_back(peer_stem(p.device_id));
  EXPECT_TRUE(std::is_sorted(stems.begin(), stems.end()));

  // A vouched file that exists but cannot be read.
  std::filesystem::remove(peer_path(job, "a-whole"));
  std::filesystem::create_directory(peer_path(job, "a-whole"));
  const auto relisted = list_peer_journals(job).value();
  for (const auto& p : relisted) {
    if (p.device_id == "a-whole") {
      EXPECT_TRUE(p.would_not_open && p.text.empty());
    }
  }
}

TEST(PeerHoldings, RemovalTakesTheLockAndTheStore) {
  TempDir dir;
  const auto job = dir / "81234";
  std::filesystem::create_directory(job);
  file_peer(job, "phone-1", 2);
  put(job / "journal.jsonl", "own");

  {
    auto held = lock_peers_dir(job);
    ASSERT_TRUE(held.ok() && held->has_value());
    EXPECT_TRUE(remove_peers_store(job).is<PeersRemoval::Busy>());
    EXPECT_EQ(pexa_test::run_in_child([&] { return remove_peers_store(job).is<PeersRemoval::Busy>() ? 0 : 1; }), 0);
    EXPECT_TRUE(present(job / "peers"));
  }
  EXPECT_TRUE(remove_peers_store(job).is<PeersRemoval::Removed>());
  EXPECT_FALSE(present(job / "peers"));
  EXPECT_FALSE(present(job / "peers.lock"));
  EXPECT_TRUE(present(job / "journal.jsonl"));  // the own journal keeps the directory
  EXPECT_TRUE(remove_peers_store(job).is<PeersRemoval::NothingToRemove>());

  // A lone lock file is residue to take down; the emptied directory goes with it.
  std::filesystem::remove(job / "journal.jsonl");
  put(job / "peers.lock", "");
  EXPECT_TRUE(remove_peers_store(job).is<PeersRemoval::Removed>());
  EXPECT_FALSE(present(job));
}

}  // namespace
}  // namespace pexa_store
