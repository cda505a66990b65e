#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "session/tests/pull_fixture.hpp"
#include "store/peers/peer_open.hpp"
#include "store/peers/pull_state.hpp"

namespace pexa_session::pull {
namespace {

using namespace testing;
using pexa_platform::testing::TempDir;

TEST(MergeBatches, AppendsForTwoPeersThenTheCursor) {
  TempDir dir;
  Pull p = fresh_pull();
  p.journal_dir = dir.path();
  const auto out = merge_batches(p, 200, page_json({batch("a", 1, 1, 1), batch("b", 1, 2, 1), batch("a", 2, 3, 2)}, 3));
  EXPECT_EQ(out.kind, PageOutcome::Kind::Applied);
  EXPECT_EQ(out.appended, 3u);
  EXPECT_EQ(out.touched, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_FALSE(out.fruitless);
  auto stored = pexa_store::read_pull_state(dir.path());
  ASSERT_EQ(stored.outcome, pexa_store::PullStateRead::Outcome::Stored);
  EXPECT_EQ(stored.state.after, 3u);
  EXPECT_EQ(stored.state.epoch, std::optional<std::string>("epoch-one"));
  auto opened = pexa_store::read_peer_files(dir.path());
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->peers.size(), 2u);
  for (const auto& peer : opened->peers) {
    EXPECT_EQ(peer.sidecar.batches.size(), peer.sidecar.device_id == "a" ? 2u : 1u);
  }

  // A page with no actions still records the cursor; a relay refusal writes nothing.
  const auto empty = merge_batches(p, 200, page_json({}, 3));
  EXPECT_TRUE(empty.caught_up);
  EXPECT_TRUE(empty.fruitless);
  const auto refused = merge_batches(p, 503, "");
  EXPECT_EQ(refused.kind, PageOutcome::Kind::RelayRefused);
  EXPECT_EQ(pexa_store::read_pull_state(dir.path()).state.after, 3u);
}

TEST(MergeBatches, AFailureStopsThePageAndEveryLaterMerge) {
  Pull p = fresh_pull();
  std::vector<std::string> done;
  bool cursor_written = false;
  PeerStoreOps ops;
  ops.act = [&](const StoreAction& a, std::uint32_t& appended, std::uint32_t&) -> pexa_store::StoreStatus {
    if (done.size() == 1) return pexa_core::err(pexa_store::store_refusal("disk full"));
    done.push_back(a.device_id);
    ++appended;
    return pexa_core::Unit{};
  };
  ops.write_cursor = [&](const pexa_store::PullState&) -> pexa_store::StoreStatus {
    cursor_written = true;
    return pexa_core::Unit{};
  };
  const auto out = merge_batches(p, 200, page_json({batch("a", 1, 1, 1), batch("b", 1, 2, 1), batch("c", 1, 3, 1)}, 3), ops);
  EXPECT_EQ(out.kind, PageOutcome::Kind::CouldNotBeStored);
  EXPECT_EQ(done, (std::vector<std::string>{"a"}));
  EXPECT_EQ(out.appended, 1u);
  EXPECT_FALSE(cursor_written);
  EXPECT_TRUE(p.unwritable);
  EXPECT_EQ(merge_batches(p, 200, page_json({}, 3), ops).kind, PageOutcome::Kind::CouldNotBeStored);
  EXPECT_FALSE(cursor_written);
}

// A scripted relay for the page loop: each request takes the next reply.
struct Script {
  explicit Script(std::vector<std::optional<transport::ServiceReply>> r = {}) : replies(std::move(r)) {}
  std::vector<std::optional<transport::ServiceReply>> replies;
  std::vector<transport::ServiceRequest> sent;
  // When set, makes the reply to the k-th request (from 0) in place of `replies`.
  std::function<std::optional<transport::ServiceReply>(std::size_t)> make;
  bool merge_fails = false;
  std::int64_t clock = 1000;
  PassIo io(Pull&) {
    PassIo io;
    io.now_ms = [this] { return clock++; };
    io.send = [this](const transport::ServiceRequest& r) -> std::optional<transport::ServiceReply> {
      sent.push_back(r);
      if (make) return make(sent.size() - 1);
      if (sent.size() > replies.size()) return transport::ServiceReply{200, page_json({}, 0)};
      return replies[sent.size() - 1];
    };
    io.merge = [this](Pull& p, const transport::ServiceReply& r) -> std::optional<PageOutcome> {
      if (merge_fails) return std::nullopt;
      PeerStoreOps ops;
      ops.act = [](const StoreAction& a, std::uint32_t& appended, std::uint32_t& frozen) -> pexa_store::StoreStatus {
        if (a.kind == StoreAction::Kind::Append) appended += static_cast<std::uint32_t>(a.batches.size());
        if (a.kind == StoreAction::Kind::Freeze) ++frozen;
        return pexa_core::Unit{};
      };
      ops.write_cursor = [](const pexa_store::PullState&) -> pexa_store::StoreStatus { return pexa_core::Unit{}; };
      return merge_batches(p, r.status, r.body, ops);
    };
    return io;
  }
  std::string header(std::size_t k, std::string_view name) const {
    for (const auto& [n, v] : sent.at(k).headers) {
      if (n == name) return v;
    }
    return {};
  }
};

transport::ServiceReply ok(const std::vector<RelayedBatch>& rows, std::uint64_t next, std::string epoch = "epoch-one") {
  return {200, page_json(rows, next, epoch)};
}

struct PassFixture {
  std::optional<device::Signer> signer = device::Signer::of_seed(pexa_core::crypto::SecretBytes(pexa_test::cat(std::string(31, '\0'), "\x05"))).value();
  Asker asker() const { return Asker{relay::RelaySettings{"https://relay.test", "pexa.mailbox.1"}, "me", signer->key(), &*signer}; }
};

TEST(RunPages, EndingsOfAPass) {
  PassFixture f;
  {
    SCOPED_TRACE("an empty mailbox whose epoch is held: one page");
    Pull p = fresh_pull();
    Script s{{ok({}, 0)}};
    const auto report = run_pages(p, f.asker(), s.io(p));
    EXPECT_EQ(s.sent.size(), 1u);
    EXPECT_FALSE(report.refusal);
    EXPECT_FALSE(report.ended_at_the_page_ceiling);
    EXPECT_EQ(report.rows, 0u);
    EXPECT_EQ(s.sent[0].address, "https://relay.test/mailbox/gotphoto/5521/81234?after=0");
  }
  {
    SCOPED_TRACE("no epoch yet: the first page adopts it, the second ends");
    Pull p = fresh_pull();
    p.epoch.reset();
    Script s{{ok({}, 0), ok({}, 0)}};
    const auto report = run_pages(p, f.asker(), s.io(p));
    EXPECT_EQ(s.sent.size(), 2u);
    EXPECT_FALSE(report.refusal);
  }
  {
    SCOPED_TRACE("an epoch per page: eight pages, then the ceiling");
    Pull p = fresh_pull();
    Script s;
    for (int k = 0; k < 20; ++k) s.replies.push_back(ok({batch("a", 1, 1, 1)}, 1, "epoch-n" + std::to_string(k) + "xx"));
    const auto report = run_pages(p, f.asker(), s.io(p));
    EXPECT_EQ(s.sent.size(), 8u);
    EXPECT_TRUE(report.ended_at_the_page_ceiling);
    EXPECT_FALSE(report.refusal);
    EXPECT_EQ(report.rows, 8u);
  }
  {
    SCOPED_TRACE("seven new epochs, a fruitful page, then eight more: the run starts again");
    Pull p = fresh_pull();
    Script s;
    for (int k = 0; k < 7; ++k) s.replies.push_back(ok({batch("a", 1, 1, 1)}, 1, "epoch-a" + std::to_string(k) + "xx"));
    s.replies.push_back(ok({batch("a", 1, 1, 1)}, 1, "epoch-a6xx"));
    for (int k = 0; k < 10; ++k) s.replies.push_back(ok({batch("a", 1, 1, 1)}, 1, "epoch-b" + std::to_string(k) + "xx"));
    const auto report = run_pages(p, f.asker(), s.io(p));
    EXPECT_EQ(s.sent.size(), 16u);
    EXPECT_TRUE(report.ended_at_the_page_ceiling);
    EXPECT_FALSE(report.refusal);
  }
  {
    SCOPED_TRACE("a mailbox longer than the page ceiling, with one clock refusal that is not a page of its own");
    Pull p = fresh_pull();
    Script s;
    s.make = [](std::size_t k) -> std::optional<transport::ServiceReply> {
      if (k == 3) return transport::ServiceReply{400, R"({"error":"clock_skew","now_ms":5})"};
      const std::uint64_t n = k > 3 ? k : k + 1;
      return ok({batch("a", n, n, n)}, n);
    };
    const auto report = run_pages(p, f.asker(), s.io(p));
    EXPECT_EQ(s.sent.size(), kMaxPages + 1u);
    EXPECT_TRUE(report.ended_at_the_page_ceiling);
    EXPECT_FALSE(report.refusal);
    EXPECT_EQ(report.appended, kMaxPages);
    EXPECT_TRUE(s.sent.back().address.ends_with("?after=1023"));
  }
  {
    SCOPED_TRACE("a merge step that fails on the pool");
    Pull p = fresh_pull();
    Script s;
    s.merge_fails = true;
    EXPECT_EQ(run_pages(p, f.asker(), s.io(p)).refusal, PullRefusal::CouldNotBeStored);
  }
  {
    SCOPED_TRACE("three pages, then a rate limit: the filed batches and the refusal together");
    Pull p = fresh_pull();
    Script s{{ok({batch("a", 1, 1, 1)}, 1), ok({batch("a", 2, 2, 2)}, 2), ok({batch("b", 1, 3, 1)}, 3),
              transport::ServiceReply{429, R"({"error":"rate_limited"})"}}};
    const auto report = run_pages(p, f.asker(), s.io(p));
    EXPECT_EQ(report.appended, 3u);
    EXPECT_EQ(report.peers, 2u);
    EXPECT_EQ(report.rows, 3u);
    EXPECT_EQ(report.refusal, PullRefusal::WorthAskingAgain);
    EXPECT_EQ(s.header(3, "Pexa-Sent-At-Ms"), "1003");
    EXPECT_TRUE(s.sent[3].address.ends_with("?after=3"));
  }
  {
    SCOPED_TRACE("no reply");
    Pull p = fresh_pull();
    Script s{{std::nullopt}};
    EXPECT_EQ(run_pages(p, f.asker(), s.io(p)).refusal, PullRefusal::WorthAskingAgain);
  }
}

TEST(RunPages, ClockSkewIsResentOnceWithTheRelaysInstant) {
  PassFixture f;
  const transport::ServiceReply skew{400, R"({"error":"clock_skew","now_ms":777})"};
  Pull p = fresh_pull();
  Script s{{skew, ok({batch("a", 1, 1, 1)}, 1), skew, skew}};
  const auto report = run_pages(p, f.asker(), s.io(p));
  ASSERT_EQ(s.sent.size(), 4u);
  EXPECT_EQ(s.header(0, "Pexa-Sent-At-Ms"), "1000");
  EXPECT_EQ(s.header(1, "Pexa-Sent-At-Ms"), "777");
  EXPECT_EQ(s.header(2, "Pexa-Sent-At-Ms"), "1001");
  EXPECT_EQ(s.header(3, "Pexa-Sent-At-Ms"), "777");
  EXPECT_EQ(report.refusal, PullRefusal::WorthAskingAgain);
  EXPECT_EQ(report.appended, 1u);
  // Each request is signed over its own string.
  const std::string text = relay::mailbox_signing_string("pexa.mailbox.1", 5521, kJob, "me", 0, 777);
  const auto sig = device::base64url_decode(s.header(1, "Pexa-Signature"));
  ASSERT_TRUE(sig);
  const auto rs = device::der_to_rs(*sig);
  ASSERT_TRUE(rs);
  const auto& key = f.signer->key();
  EXPECT_TRUE(device::verify_rs(std::string(reinterpret_cast<const char*>(key.data()), key.size()), text, *rs));
}

TEST(RunPages, RefusalsByClass) {
  PassFixture f;
  const std::pair<std::string, PullRefusal> rows[] = {
      {R"({"error":"device_removed"})", PullRefusal::RefusedOutright},
      {R"({"error":"batch_too_large"})", PullRefusal::RefusedOutright},
      {R"({"error":"malformed_request"})", PullRefusal::RefusedOutright},
      {R"({"error":"update_required"})", PullRefusal::TheAppMustBeUpdated},
      {R"({"error":"whatever"})", PullRefusal::WorthAskingAgain},
  };
  for (const auto& [body, want] : rows) {
    Pull p = fresh_pull();
    Script s{{transport::ServiceReply{400, body}}};
    EXPECT_EQ(run_pages(p, f.asker(), s.io(p)).refusal, want) << body;
  }
  EXPECT_EQ(refusal_tag(PullRefusal::WorthAskingAgain), "worth-asking-again");
  EXPECT_EQ(refusal_tag(PullRefusal::CouldNotBeStored), "could-not-be-stored");
}

TEST(RunPages, StrandedReflectsTheLastPageRead) {
  PassFixture f;
  Pull p = fresh_pull();
  Script s{{ok({batch("a", 2, 1, 2)}, 1), transport::ServiceReply{503, "<html>"}}};
  const auto report = run_pages(p, f.asker(), s.io(p));
  EXPECT_EQ(report.stranded, (std::vector<StrandedPeer>{{"a", 1}}));
  EXPECT_EQ(report.refusal, PullRefusal::WorthAskingAgain);
}

}  // namespace
}  // namespace pexa_session::pull
