#include "store/peers/peer_append.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/tests/temp_dir.hpp"
#include "store/peers/peer_holdings.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "tests/support/forked.hpp"
#include "tests/support/sweep.hpp"

namespace pexa_store {
namespace {

using pexa_platform::testing::TempDir;
using namespace pexa_store::testing;

const std::string kPhone = "phone-1";

class PeerAppend : public ::testing::Test {
 protected:
  std::filesystem::path peers() const { return dir_ / "peers"; }
  std::filesystem::path state() const { return peers() / (peer_stem(kPhone) + ".state"); }
  std::filesystem::path file(std::uint64_t generation = 0) const {
    return peers() / peer_file_name(kPhone, generation);
  }
  PeerSidecarFile sidecar() const {
    auto r = read_peer_sidecar(state(), peer_stem(kPhone));
    EXPECT_EQ(r.outcome, SidecarRead::Outcome::Read);
    return r.sidecar;
  }
  JournalResult<PeerAppendOutcome> append(std::optional<std::uint64_t> seat, std::uint64_t count,
                                          std::vector<RelayedBatch> batches) {
    return append_peer_batch(dir_.path(), kPhone, "key-1", seat, count, batches);
  }
  // Batches first..last of the phone's journal.
  static std::vector<RelayedBatch> run(std::uint64_t first, std::uint64_t last) {
    std::vector<RelayedBatch> out;
    for (std::uint64_t i = first; i <= last; ++i) out.push_back(journal_batch(i, kPhone));
    return out;
  }
  static std::string text_of(std::uint64_t first, std::uint64_t last) {
    std::string out;
    for (const auto& b : run(first, last)) out += b.bytes;
    return out;
  }
  static std::string refusal(const JournalResult<PeerAppendOutcome>& r) {
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    const auto* io = r.error().get<JournalFault::Io>();
    return io ? io->message : "not an Io fault";
  }

  TempDir dir_;
};

TEST_F(PeerAppend, FirstAppendCreatesTheStoreAndVouchesEachBatch) {
  auto r = append(1, 0, run(1, 3));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, PeerAppendOutcome::AppendedToFile);
  const auto s = sidecar();
  EXPECT_EQ(s.device_key, "key-1");
  EXPECT_FALSE(s.first_index);
  ASSERT_EQ(s.batches.size(), 3u);
  EXPECT_EQ(s.batches[0].sha256, "digest-1");
  EXPECT_EQ(s.batches.back().through_bytes, get(file()).size());
  EXPECT_EQ(get(file()), text_of(1, 3));
  EXPECT_EQ(get(state()).find("first_index"), std::string::npos);

  // Further batches follow on; the device key given later is not used.
  ASSERT_EQ(append_peer_batch(dir_.path(), kPhone, "key-2", 1, 3, run(4, 4)).value(), PeerAppendOutcome::AppendedToFile);
  EXPECT_EQ(sidecar().device_key, "key-1");
  EXPECT_EQ(get(file()), text_of(1, 4));
}

// Whatever happens to the sidecar between appends (another reader, another writer, a freeze, a
// cut tail), each append leaves it as the writer writes the document it reads as: every record
// vouched so far in order, the other fields as they were.
TEST_F(PeerAppend, EachAppendLeavesTheSidecarAsItsDocumentIsWritten) {
  std::vector<PeerBatchRecordFile> expected;
  std::uint64_t next = 1;
  std::optional<PeerFreezeFile> frozen;
  std::string key = "key-1";
  const auto append_next = [&](std::string what, std::string digest = "") {
    RelayedBatch b = journal_batch(next, kPhone);
    if (!digest.empty()) b.digest = digest;
    ASSERT_EQ(append(1, expected.size(), {b}).value(), PeerAppendOutcome::AppendedToFile) << what;
    expected.push_back({b.digest, get(file()).size()});
    ++next;
    const std::string text = get(state());
    const auto doc = parse_peer_sidecar_generally(text);
    ASSERT_TRUE(doc) << what;
    EXPECT_EQ(text, serialize_peer_sidecar(*doc).value()) << what;
    EXPECT_EQ(doc->batches, expected) << what;
    EXPECT_EQ(doc->frozen, frozen) << what;
    EXPECT_EQ(doc->device_key, key) << what;
  };
  const std::vector<std::pair<std::string, std::function<void()>>> between = {
      {"the first append", [] {}},
      {"nothing", [] {}},
      {"nothing again", [] {}},
      {"read by another reader", [&] { (void)read_peer_sidecar(state(), peer_stem(kPhone)); }},
      {"another writer's sidecar",
       [&] {
         auto doc = parse_peer_sidecar_generally(get(state())).value();
         doc.device_key = key = "key-other";
         ASSERT_TRUE(write_atomically(state(), serialize_peer_sidecar(doc).value()));
       }},
      {"a freeze recorded",
       [&] {
         frozen = PeerFreezeFile{"no room", 9, "digest-9"};
         ASSERT_TRUE(freeze_peer(dir_.path(), kPhone, "key-1", *frozen));
       }},
      {"an unvouched tail on the peer file", [&] { put(file(), get(file()) + "{\"half\":"); }},
      {"nothing after all of it", [] {}},
  };
  for (const auto& [what, change] : between) {
    change();
    append_next(what);
  }
  // A digest the writer has to escape, then plain ones after it.
  append_next("an escaped digest", "digest-\"q\"\n");
  append_next("after an escaped digest");
  append_next("after an escaped digest, again");
}

TEST_F(PeerAppend, SeatAndCountMustMatchTheFile) {
  ASSERT_TRUE(append(7, 0, run(1, 2)).ok());
  EXPECT_EQ(sidecar().first_index, 7u);
  EXPECT_NE(get(state()).find("\"first_index\":7"), std::string::npos);
  const std::string before_state = get(state());
  const std::string before_file = get(file());

  EXPECT_EQ(refusal(append(1, 2, run(3, 3))),
            "the peer's file is seated at 7 where the caller seated it at 1; nothing appended");
  EXPECT_EQ(refusal(append(7, 3, run(3, 3))),
            "the peer sidecar vouches 2 batches where the caller was seated at 3; nothing appended");
  EXPECT_EQ(get(state()), before_state);
  EXPECT_EQ(get(file()), before_file);
  // No seat named: only the count is checked.
  EXPECT_EQ(append(std::nullopt, 2, run(3, 3)).value(), PeerAppendOutcome::AppendedToFile);
}

TEST_F(PeerAppend, AnUnvouchedTailIsCutBeforeAppending) {
  ASSERT_TRUE(append(1, 0, run(1, 2)).ok());
  const auto vouched = sidecar().batches.back().through_bytes;
  put(file(), get(file()) + std::string(100, 'z'));
  ASSERT_EQ(append(1, 2, run(3, 3)).value(), PeerAppendOutcome::AppendedToFile);
  EXPECT_EQ(get(file()), text_of(1, 3));
  EXPECT_EQ(sidecar().batches[2].through_bytes, vouched + run(3, 3)[0].bytes.size());
}

TEST_F(PeerAppend, AFileShortOfItsRecordsIsReconciledAndNothingAppended) {
  ASSERT_TRUE(append(1, 0, run(1, 3)).ok());
  const auto before = sidecar().batches;
  const std::string whole = get(file());
  put(file(), whole.substr(0, whole.size() - 10));
  EXPECT_EQ(refusal(append(1, 3, run(4, 4))), "peer file shorter than its sidecar vouches; reconciled, nothing appended");
  const auto after = sidecar().batches;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(get(file()), text_of(1, 2));
  // The pull comes back with batch 3 again.
  EXPECT_EQ(append(1, 2, run(3, 4)).value(), PeerAppendOutcome::AppendedToFile);
  EXPECT_EQ(get(file()), text_of(1, 4));
}

TEST_F(PeerAppend, AnUnreadableSidecarIsSetAsideAndThePeerStartsAfresh) {
  ASSERT_TRUE(append(1, 0, run(1, 2)).ok());
  put(state(), "{\"magic\":\"pexa.peer\"");
  ASSERT_EQ(append(1, 0, run(1, 1)).value(), PeerAppendOutcome::AppendedToFile);
  EXPECT_EQ(get(file()), text_of(1, 1));
  EXPECT_EQ(sidecar().batches.size(), 1u);
  EXPECT_EQ(get(peers() / (peer_stem(kPhone) + ".jsonl.unvouched")), text_of(1, 2));
  EXPECT_EQ(get(peers() / (peer_stem(kPhone) + ".state.unvouched")), "{\"magic\":\"pexa.peer\"");
}

TEST_F(PeerAppend, FreezeKeepsFilesAndTakesTheLatestRecord) {
  ASSERT_TRUE(freeze_peer(dir_.path(), kPhone, "key-9", {"another_job", 4, "d4"}));
  auto s = sidecar();
  EXPECT_TRUE(s.batches.empty());
  EXPECT_EQ(s.device_key, "key-9");
  EXPECT_EQ(s.frozen, (PeerFreezeFile{"another_job", 4, "d4"}));
  EXPECT_FALSE(present(file()));
  ASSERT_TRUE(freeze_peer(dir_.path(), kPhone, "key-9", {"conflicting_bytes", 6, "d6"}));
  EXPECT_EQ(sidecar().frozen, (PeerFreezeFile{"conflicting_bytes", 6, "d6"}));
  // Appending ignores the freeze, and the peer stays frozen.
  ASSERT_EQ(append(1, 0, run(1, 1)).value(), PeerAppendOutcome::AppendedToFile);
  EXPECT_TRUE(sidecar().frozen);
  // A frozen peer starts no re-read.
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  EXPECT_FALSE(sidecar().successor);
}

TEST_F(PeerAppend, RereadStartsAtTheNextFreeGeneration) {
  // Nothing to re-read: nothing happens, not even the folder.
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  EXPECT_FALSE(present(peers()));

  ASSERT_TRUE(append(1, 0, run(1, 1)).ok());
  put(file(1), "abandoned");
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  EXPECT_EQ(sidecar().successor, (PeerSuccessorFile{2, std::nullopt, {}, std::nullopt}));
  // Starting again replaces it at a newer generation.
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  EXPECT_EQ(sidecar().successor->generation, 3u);
}

TEST_F(PeerAppend, RereadOfTheSameBatchesTakesOver) {
  ASSERT_TRUE(append(1, 0, run(1, 3)).ok());
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));

  // A re-read needs an anchor.
  EXPECT_EQ(refusal(append(std::nullopt, 0, run(1, 1))),
            "the peer's re-read has no anchor and the caller named none; nothing appended");
  ASSERT_EQ(append(1, 0, run(1, 2)).value(), PeerAppendOutcome::AppendedToReread);
  auto s = sidecar();
  ASSERT_TRUE(s.successor);
  EXPECT_EQ(s.successor->first_index, 1u);
  EXPECT_EQ(s.successor->batches.size(), 2u);
  EXPECT_EQ(s.generation, 0u);
  EXPECT_EQ(refusal(append(2, 2, run(3, 3))),
            "the peer's re-read is anchored at 1 where the caller seated it at 2; nothing appended");

  ASSERT_EQ(append(std::nullopt, 2, run(3, 3)).value(), PeerAppendOutcome::RereadTookOver);
  s = sidecar();
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(s.first_index, 1u);
  EXPECT_EQ(s.batches.size(), 3u);
  EXPECT_FALSE(s.successor);
  EXPECT_EQ(get(file(1)), text_of(1, 3));
  EXPECT_EQ(get(file(0)), text_of(1, 3));  // the old file stays

  // The readers now take generation 1.
  auto listed = list_peer_journals(dir_.path());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].generation, 1u);
  EXPECT_EQ((*listed)[0].text, text_of(1, 3));
}

TEST_F(PeerAppend, RereadThatDisagreesIsStoppedForGood) {
  ASSERT_TRUE(append(1, 0, run(1, 3)).ok());
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  ASSERT_EQ(append(1, 0, run(1, 1)).value(), PeerAppendOutcome::AppendedToReread);
  const std::string reread_before = get(file(1));

  // Batch 2 of the re-read carries a different line where the filed file has record 2.
  std::vector<RelayedBatch> other = {batch(peer_line(9, kPhone), "other")};
  ASSERT_EQ(append(1, 1, other).value(), PeerAppendOutcome::RereadDiverged);
  auto s = sidecar();
  EXPECT_EQ(s.successor->diverged_at, 2u);
  EXPECT_EQ(get(file(1)), reread_before);

  const std::string frozen_state = get(state());
  EXPECT_EQ(append(1, 1, run(2, 2)).value(), PeerAppendOutcome::RereadAlreadyDiverged);
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  EXPECT_EQ(get(state()), frozen_state);

  auto status = peers_status(dir_.path());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->frozen, 1u);
}

TEST_F(PeerAppend, RereadWithAnotherHeaderDivergesAtOnce) {
  ASSERT_TRUE(append(1, 0, run(1, 2)).ok());
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  std::vector<RelayedBatch> other = {batch(line(header(kPeerJob, kPhone, 5, 9999)) + peer_line(1, kPhone))};
  ASSERT_EQ(append(3, 0, other).value(), PeerAppendOutcome::RereadDiverged);
  EXPECT_EQ(sidecar().successor->diverged_at, 3u);
  EXPECT_FALSE(present(file(1)));
}

TEST_F(PeerAppend, RepeatedLinesDoNotCountAgainstARereadThatHoldsEachOnce) {
  const std::string head = peer_header(kPhone);
  std::vector<RelayedBatch> doubled = {batch(head + peer_line(1, kPhone) + peer_line(1, kPhone)),
                                       batch(head + peer_line(2, kPhone))};
  ASSERT_TRUE(append(1, 0, doubled).ok());
  ASSERT_TRUE(start_peer_reread(dir_.path(), kPhone));
  ASSERT_EQ(append(1, 0, run(1, 2)).value(), PeerAppendOutcome::RereadTookOver);
}

TEST_F(PeerAppend, KilledMidAppendNeverLeavesUnvouchedBytesListed) {
  // A child files batches as fast as it can and is killed at some point; what the readers see
  // afterwards is always whole batches the sidecar vouches for.
  std::vector<RelayedBatch> all;
  std::string expected;
  for (std::uint64_t i = 1; i <= 4000; ++i) {
    all.push_back(journal_batch(i, kPhone));
    expected += all.back().bytes;
  }
  // Under a loaded machine the child may not file its first batch within the early kills; the
  // later delays run only until some round has filed batches.
  int rounds_with_batches = 0;
  for (int delay_ms : {5, 20, 45, 150, 500, 1500}) {
    if (delay_ms > 45 && rounds_with_batches > 0) break;
    TempDir job;
    const bool killed = pexa_test::kill_child_after(
        [&] {
          for (std::uint64_t i = 0; i < all.size(); ++i) {
            if (!append_peer_batch(job.path(), kPhone, "k", 1, i, std::span(&all[i], 1)).ok()) return;
          }
        },
        std::chrono::milliseconds(delay_ms));
    EXPECT_TRUE(killed) << "the child finished before it was killed; raise the batch count";

    auto listed = list_peer_journals(job.path());
    ASSERT_TRUE(listed.ok());
    if (listed->empty()) continue;
    ++rounds_with_batches;
    const auto& peer = (*listed)[0];
    EXPECT_FALSE(peer.cut_short);
    EXPECT_EQ(peer.text.size(), peer.vouched);
    EXPECT_EQ(peer.text, expected.substr(0, peer.text.size()));
    // The text ends on a batch boundary the sidecar names.
    const auto s = read_peer_sidecar(job / "peers" / (peer_stem(kPhone) + ".state"), peer_stem(kPhone));
    ASSERT_EQ(s.outcome, SidecarRead::Outcome::Read);
    EXPECT_EQ(vouched_length(s.sidecar.batches), peer.vouched);

    // The next pass carries on from the vouched count, cutting any torn tail first.
    const auto count = s.sidecar.batches.size();
    ASSERT_TRUE(append_peer_batch(job.path(), kPhone, "k", 1, count, std::span(&all[count], 1)).ok());
    EXPECT_EQ(get(job / "peers" / peer_file_name(kPhone, 0)), expected.substr(0, peer.vouched + all[count].bytes.size()));
  }
  EXPECT_GT(rounds_with_batches, 0);
}

}  // namespace
}  // namespace pexa_store

namespace pexa_store {
namespace {

// Batches filed one at a time, every file call failed in turn and the power cut before each: the
// peer's text is always whole batches its sidecar vouches for, every batch reported filed stays,
// and the next pass carries on to the end.
TEST(PeerAppendSweep, EveryCallFailedAndCut) {
  TempDir job;
  std::vector<RelayedBatch> all;
  for (std::uint64_t i = 1; i <= 5; ++i) all.push_back(journal_batch(i, kPhone));
  const auto state = job / "peers" / (peer_stem(kPhone) + ".state");
  const auto count = [&]() -> std::size_t {
    const auto s = read_peer_sidecar(state, peer_stem(kPhone));
    return s.outcome == SidecarRead::Outcome::Read ? s.sidecar.batches.size() : 0;
  };
  pexa_test::sweep::Appends a;
  a.name = "the peer store's append";
  a.count = all.size();
  a.folder = job / "peers";
  a.reset = [&] { std::filesystem::remove_all(job / "peers"); };
  a.append = [&](std::size_t i) {
    if (count() != i) return false;  // an earlier batch is missing: the store would refuse this one
    return append_peer_batch(job.path(), kPhone, "k", 1, i, std::span(&all[i], 1)).ok();
  };
  a.read = [&]() -> std::optional<std::vector<std::size_t>> {
    auto listed = list_peer_journals(job.path());
    if (!listed) return std::nullopt;
    std::vector<std::size_t> out;
    if (listed->empty()) return out;
    const auto& peer = (*listed)[0];
    if (peer.cut_short || peer.text.size() != peer.vouched) return std::nullopt;
    std::size_t at = 0;
    while (out.size() < all.size() && peer.text.compare(at, all[out.size()].bytes.size(), all[out.size()].bytes) == 0) {
      at += all[out.size()].bytes.size();
      out.push_back(out.size());
    }
    if (at != peer.text.size() || out.size() != count()) return std::nullopt;
    return out;
  };
  pexa_test::sweep::expect_whole(pexa_test::sweep::run(pexa_test::sweep::appends(a)));
}

}  // namespace
}  // namespace pexa_store
