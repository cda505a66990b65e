#include <gtest/gtest.h>

#include "session/tests/pull_fixture.hpp"

namespace pexa_session::pull {
namespace {

using namespace testing;
using Kind = StoreAction::Kind;
namespace st = pexa_store::testing;

std::vector<std::uint64_t> indexes(const StoreAction& a) {
  std::vector<std::uint64_t> out;
  for (const auto& b : a.batches) out.push_back(b.batch_index);
  return out;
}

PullTurn apply(Pull& p, const std::vector<RelayedBatch>& rows, std::uint64_t next_after, std::string epoch = "epoch-one") {
  auto turn = apply_page(p, 200, page_json(rows, next_after, epoch));
  EXPECT_TRUE(turn);
  return turn ? std::move(turn).value() : PullTurn{};
}

TEST(CheckFirstRecord, EveryArm) {
  using st::line;
  const std::string head = line(st::header(kJob, "dev"));
  auto with = [](std::string bytes) {
    RelayedBatch b;
    b.bytes = std::move(bytes);
    return b;
  };
  struct Row {
    std::string name;
    std::string bytes;
    FirstRecord want;
  };
  const Row rows[] = {
      {"a header alone", head, FirstRecord::Accepted},
      {"header and records", head + record_line(1, "dev") + record_line(2, "dev"), FirstRecord::Accepted},
      {"a copy of the header later", head + record_line(1, "dev") + head, FirstRecord::NotAStandaloneJournal},
      {"other framing", line(pexa_store::Header{"other.journal", 5, kJob, 5521, "dev", "p"}), FirstRecord::ForeignFraming},
      {"old version", line(st::header(kJob, "dev", 2)), FirstRecord::ForeignFraming},
      {"no header first", record_line(1, "dev"), FirstRecord::NotAStandaloneJournal},
      {"an unframed line", head + "not framed\n", FirstRecord::NotAStandaloneJournal},
      {"a torn tail", head + record_line(1, "dev").substr(0, 20), FirstRecord::NotAStandaloneJournal},
      {"empty", "", FirstRecord::NotAStandaloneJournal},
      {"another device's header", line(st::header(kJob, "other")), FirstRecord::RecordsClaimAnotherDevice},
      {"another job's header", line(st::header(kJob + 1, "dev")), FirstRecord::AnotherJob},
      {"another device's record", head + record_line(1, "other"), FirstRecord::RecordsClaimAnotherDevice},
      {"a later header of another device", head + line(st::header(kJob, "other")), FirstRecord::RecordsClaimAnotherDevice},
      {"a later header of another job", head + line(st::header(kJob + 1, "dev")), FirstRecord::AnotherJob},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check_first_record(with(row.bytes), "dev", kJob), row.want);
  }
}

TEST(AnchorDigest, FirstRecordLineAfterTheHeader) {
  const auto a = batch("dev", 1, 1, 1, 2);
  const auto b = batch("dev", 7, 9, 1, 1);
  EXPECT_EQ(anchor_digest(a.bytes), anchor_digest(b.bytes));
  EXPECT_NE(anchor_digest(a.bytes), anchor_digest(batch("dev", 1, 1, 2).bytes));
  EXPECT_FALSE(anchor_digest(st::line(st::header(kJob, "dev"))));
}

TEST(ApplyPage, OutOfOrderBatchesFileInOneAppendOnceTheGapCloses) {
  Pull p = fresh_pull();
  const auto turn = apply(p, {batch("a", 1, 1, 1), batch("a", 3, 2, 3), batch("a", 4, 3, 4), batch("a", 2, 4, 2)}, 4);
  ASSERT_EQ(turn.actions.size(), 2u);
  EXPECT_EQ(turn.actions[0].kind, Kind::Append);
  EXPECT_EQ(indexes(turn.actions[0]), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(indexes(turn.actions[1]), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(turn.actions[1].first_index, 1u);
  EXPECT_EQ(turn.rows, 4u);
  EXPECT_FALSE(turn.caught_up);
  EXPECT_TRUE(p.held_index.empty());
  EXPECT_EQ(p.durable_cursor, 4u);
  EXPECT_EQ(p.peers["a"].through, 4u);
  EXPECT_TRUE(p.waiting().empty());
}

TEST(ApplyPage, OwnRowsAreCountedAndSkipped) {
  Pull p = fresh_pull();
  const auto turn = apply(p, {batch("me", 1, 1, 1), batch("me", 2, 2, 2)}, 2);
  EXPECT_TRUE(turn.actions.empty());
  EXPECT_EQ(turn.rows, 2u);
  EXPECT_FALSE(turn.caught_up);
  // The same cursor again: caught up by the cursor rule, rows or not.
  EXPECT_TRUE(apply(p, {batch("me", 1, 1, 1)}, 2).caught_up);
  EXPECT_TRUE(p.done);
}

TEST(ApplyPage, HeldRowsHoldTheDurableCursorBack) {
  Pull p = fresh_pull();
  const auto turn = apply(p, {batch("a", 1, 10, 1), batch("a", 3, 40, 3), batch("b", 5, 55, 5)}, 70);
  EXPECT_EQ(turn.actions.size(), 1u);
  EXPECT_EQ(p.durable_cursor, 39u);
  EXPECT_EQ(p.request_cursor, 70u);
  EXPECT_EQ(p.waiting(), (std::vector<StrandedPeer>{{"a", 2}, {"b", 1}}));
}

TEST(ApplyPage, FullHeldIndexShedsThenAFullLedgerEndsThePage) {
  Pull p = fresh_pull();
  std::vector<RelayedBatch> rows;
  for (std::uint64_t k = 0; k < kHeldIndexLimit + 1; ++k) rows.push_back(batch("a", 10 + k, 100 + k, 10 + k));
  auto turn = apply(p, rows, 1000);
  EXPECT_EQ(p.held_index.size(), kHeldIndexLimit);
  EXPECT_EQ(p.shed.size(), 1u);
  EXPECT_EQ(p.shed.begin()->first, 100 + kHeldIndexLimit);
  EXPECT_FALSE(turn.caught_up);
  EXPECT_EQ(p.durable_cursor, 99u);

  rows.clear();
  for (std::uint64_t k = 0; k < kShedRowsCap + 5; ++k) rows.push_back(batch("b", 10 + k, 2000 + k, 10 + k));
  turn = apply(p, rows, 5000);
  EXPECT_EQ(p.shed.size(), kShedRowsCap);
  EXPECT_TRUE(turn.caught_up);
  EXPECT_EQ(p.durable_cursor, 99u);
}

TEST(ApplyPage, RepeatsConflictsAndIndexZero) {
  Pull p = fresh_pull();
  apply(p, {batch("a", 1, 1, 1), batch("a", 2, 2, 2)}, 2);
  // A filed index again with its digest is a repeat; with other bytes it freezes the peer.
  auto turn = apply(p, {batch("a", 2, 3, 2)}, 3);
  EXPECT_TRUE(turn.actions.empty());
  auto other = batch("a", 2, 4, 2, 2);
  turn = apply(p, {other, batch("a", 3, 5, 3)}, 5);
  ASSERT_EQ(turn.actions.size(), 1u);
  EXPECT_EQ(turn.actions[0].kind, Kind::Freeze);
  EXPECT_EQ(turn.actions[0].reason, "conflicting_bytes");
  EXPECT_EQ(turn.actions[0].row->batch_sha256, other.batch_sha256);
  EXPECT_TRUE(p.peers["a"].frozen);

  turn = apply(p, {batch("b", 0, 6, 1), batch("b", 1, 7, 1)}, 7);
  ASSERT_EQ(turn.actions.size(), 1u);
  EXPECT_EQ(turn.actions[0].reason, "before_first_index");
  EXPECT_EQ(turn.actions[0].row->batch_index, 0u);

  // A refused first record freezes with its reason.
  auto foreign = batch("c", 1, 8, 1);
  foreign.bytes = st::line(st::header(kJob + 1, "c"));
  foreign.batch_sha256 = digest_of(foreign.bytes);
  turn = apply(p, {foreign}, 8);
  ASSERT_EQ(turn.actions.size(), 1u);
  EXPECT_EQ(turn.actions[0].reason, "another_job");
}

TEST(ApplyPage, BelowTheFirstIndexWaitsWithoutFreezing) {
  Pull p = fresh_pull();
  p.peers["a"].first_index = 5;
  auto turn = apply(p, {batch("a", 3, 1, 3)}, 1);
  EXPECT_TRUE(turn.actions.empty());
  EXPECT_FALSE(p.peers["a"].frozen);
  EXPECT_EQ(p.waiting_index.size(), 1u);
  EXPECT_EQ(p.durable_cursor, 0u);
}

TEST(ApplyPage, EpochsAdoptedRetiredAndForgotten) {
  Pull p = fresh_pull();
  apply(p, {batch("a", 1, 1, 1)}, 1);
  apply(p, {batch("a", 3, 2, 3)}, 2);
  ASSERT_EQ(p.held_index.size(), 1u);

  auto turn = apply(p, {batch("a", 1, 1, 1), batch("b", 1, 2, 1)}, 2, "epoch-two");
  EXPECT_EQ(turn.rows, 2u);
  EXPECT_FALSE(turn.caught_up);
  ASSERT_EQ(turn.actions.size(), 1u);
  EXPECT_EQ(turn.actions[0].kind, Kind::StartOver);
  EXPECT_EQ(turn.actions[0].device_id, "a");
  EXPECT_EQ(p.durable_cursor, 0u);
  EXPECT_EQ(p.request_cursor, 0u);
  EXPECT_TRUE(p.held_index.empty());
  EXPECT_EQ(p.retired, (std::deque<std::string>{"epoch-one"}));
  EXPECT_EQ(p.peers["a"].phase, PeerState::Phase::StartedOver);

  // The journal sent again from its start places the peer again and files it anew.
  turn = apply(p, {batch("a", 1, 1, 1), batch("a", 2, 2, 2)}, 2, "epoch-two");
  ASSERT_EQ(turn.actions.size(), 2u);
  EXPECT_EQ(indexes(turn.actions[0]), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(p.peers["a"].phase, PeerState::Phase::Filing);

  // A retired epoch's page: nothing moves.
  turn = apply(p, {batch("a", 9, 9, 9)}, 50, "epoch-one");
  EXPECT_TRUE(turn.caught_up);
  EXPECT_TRUE(turn.actions.empty());
  EXPECT_EQ(p.request_cursor, 2u);
  EXPECT_EQ(p.epoch, std::optional<std::string>("epoch-two"));

  // A ninth retired epoch pushes the oldest out.
  for (int k = 3; k <= 10; ++k) apply(p, {}, 0, "epoch-" + std::to_string(k) + "xx");
  EXPECT_EQ(p.retired.size(), kRetiredEpochsKept);
  EXPECT_EQ(p.retired.front(), "epoch-two");
}

TEST(ApplyPage, NoEpochYetOnlyAdoptsTheFirstPage) {
  Pull p = fresh_pull();
  p.epoch.reset();
  auto turn = apply(p, {batch("a", 1, 1, 1)}, 1);
  EXPECT_TRUE(turn.actions.empty());
  EXPECT_EQ(p.request_cursor, 0u);
  turn = apply(p, {batch("a", 1, 1, 1)}, 1);
  ASSERT_EQ(turn.actions.size(), 1u);
}

TEST(ApplyPage, AJournalSentAgainStartsThePeerOver) {
  Pull p = fresh_pull();
  apply(p, {batch("a", 1, 1, 1), batch("a", 2, 2, 2)}, 2);
  // The device started its journal over: index 3 carries record 1 again.
  auto turn = apply(p, {batch("a", 3, 3, 1), batch("a", 4, 4, 2)}, 4);
  ASSERT_EQ(turn.actions.size(), 3u);
  EXPECT_EQ(turn.actions[0].kind, Kind::StartOver);
  EXPECT_EQ(turn.actions[1].kind, Kind::Append);
  EXPECT_EQ(turn.actions[1].first_index, 3u);
  EXPECT_EQ(indexes(turn.actions[1]), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(indexes(turn.actions[2]), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(p.peers["a"].first_index, 3u);
}

TEST(ApplyPage, RefusalsPassThroughUnchanged) {
  Pull p = fresh_pull();
  p.in_flight = std::make_pair(std::uint64_t{3}, std::int64_t{4});
  auto turn = apply_page(p, 429, "");
  ASSERT_FALSE(turn);
  EXPECT_EQ(turn.error().kind, RelayError::Kind::RateLimited);
  EXPECT_FALSE(p.in_flight);
}

}  // namespace
}  // namespace pexa_session::pull
