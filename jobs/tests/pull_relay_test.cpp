// A pull pass end to end against the stand-in relay: the real transport, the real peer store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/pull.hpp"
#include "jobs/roster_peers.hpp"
#include "platform/clock.hpp"
#include "platform/kept_folder.hpp"
#include "platform/tests/temp_dir.hpp"
#include "session/tests/pull_fixture.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/peers/peer_files.hpp"
#include "store/peers/peer_sidecar.hpp"
#include "store/peers/pull_state.hpp"
#include "tests/standin/relay.hpp"

namespace pexa_jobs {
namespace {

namespace sp = pexa_session::pull;
using pexa_platform::testing::TempDir;
using pexa_standin::Relay;
using pexa_standin::RelayFaults;
using pexa_standin::Reply;
using pexa_standin::Standin;
using pexa_standin::Step;

constexpr std::int64_t kStudio = 5521;

struct Fixture {
  Standin standin;
  Relay relay{standin, "pexa.mailbox.1", kStudio, sp::testing::kJob};
  TempDir dir;
  pexa_session::device::Signer signer =
      pexa_session::device::Signer::of_seed(pexa_core::crypto::SecretBytes(std::string(31, '\0') + "\x09")).value();
  std::string id = pexa_session::device::key_text(signer.key());
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();

  std::filesystem::path journal_dir() const { return dir / "Journals" / id / std::to_string(sp::testing::kJob); }

  void post(const std::string& device, std::uint64_t index, std::uint64_t first) {
    auto b = sp::testing::batch(device, index, 0, first);
    relay.post(device, device, index, b.bytes, first);
  }

  pexa_core::Result<sp::PullReport, roster::PeersNotOpened> pass() {
    auto opened = roster::peers_reading(journal_dir(), sp::testing::kJob, kStudio, id);
    if (!opened) return pexa_core::err(opened.error());
    sp::Pull pull = std::move(opened).value();
    sp::PassIo io;
    io.now_ms = [] { return pexa_platform::wall_clock_ms().value(); };
    io.send = [this](const pexa_session::transport::ServiceRequest& r) {
      return pexa_session::transport::send_service_request(transport.api, r);
    };
    io.merge = [](sp::Pull& p, const pexa_session::transport::ServiceReply& r) -> std::optional<sp::PageOutcome> {
      return sp::merge_batches(p, r.status, r.body);
    };
    const sp::Asker asker{{standin.base() + "/", "pexa.mailbox.1"}, id, signer.key(), &signer};
    return sp::run_pages(pull, asker, io);
  }
};

TEST(PullAgainstTheRelay, FilesPagesIntoThePeerStoreAndResumes) {
  Fixture f;
  f.relay.set_page_size(3);
  for (std::uint64_t i = 1; i <= 4; ++i) f.post("peer-a", i, i);
  f.post("peer-b", 1, 1);
  auto report = f.pass();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->appended, 5u);
  EXPECT_EQ(report->peers, 2u);
  EXPECT_FALSE(report->refusal);
  const auto peers = f.journal_dir() / "peers";
  EXPECT_TRUE(std::filesystem::exists(peers / pexa_store::peer_file_name("peer-a", 0)));
  EXPECT_TRUE(std::filesystem::exists(peers / pexa_store::peer_file_name("peer-b", 0)));
  EXPECT_EQ(pexa_store::read_pull_state(f.journal_dir()).state.after, 5u);

  // The next pass starts from the cursor: one page, nothing new.
  f.standin.clear_log();
  f.post("peer-a", 5, 5);
  report = f.pass();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->appended, 1u);
  EXPECT_TRUE(f.standin.log()[0].query == "after=5");
}

// A journal begun at batch 3 (a phone that kept counting its batches over a fresh journal): after a
// restart, an older batch 1 below the file's first index reaches no further than the stored file
// does, so it neither holds the cursor back nor strands the peer.
TEST(PullAgainstTheRelay, ARestartResumesFromTheStoredFile) {
  Fixture f;
  auto begun = sp::testing::batch("peer-a", 3, 0, 1, 2);
  f.relay.post("peer-a", "peer-a", 3, begun.bytes, 1);
  auto report = f.pass();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->appended, 1u);
  EXPECT_EQ(pexa_store::read_pull_state(f.journal_dir()).state.after, 1u);

  f.post("peer-a", 1, 1);
  report = f.pass();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->appended, 0u);
  EXPECT_TRUE(report->stranded.empty());
  EXPECT_EQ(pexa_store::read_pull_state(f.journal_dir()).state.after, 2u);
}

TEST(PullAgainstTheRelay, EpochEveryPageEndsAtTheCeiling) {
  Fixture f;
  f.post("peer-a", 1, 1);
  f.relay.set_faults(RelayFaults{.epoch_per_page = true});
  auto report = f.pass();
  ASSERT_TRUE(report);
  EXPECT_EQ(f.standin.count("GET", f.relay.path()), 8u);
  EXPECT_TRUE(report->ended_at_the_page_ceiling);
  EXPECT_FALSE(report->refusal);
  EXPECT_EQ(report->rows, 8u);
}

TEST(PullAgainstTheRelay, ClockSkewIsAnsweredOnceWithTheRelaysClock) {
  Fixture f;
  f.post("peer-a", 1, 1);
  f.relay.set_faults(RelayFaults{.clock_offset_ms = 3'600'000});
  auto report = f.pass();
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->refusal);
  EXPECT_EQ(report->appended, 1u);

  Fixture g;
  const auto skew = Reply::json(400, R"({"error":"clock_skew","now_ms":5})");
  g.standin.script("GET", g.relay.path(), Step::answer(skew));
  g.standin.script("GET", g.relay.path(), Step::answer(skew));
  report = g.pass();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->refusal, sp::PullRefusal::WorthAskingAgain);
  EXPECT_EQ(g.standin.count("GET", g.relay.path()), 2u);
  EXPECT_EQ(g.standin.log()[1].header("Pexa-Sent-At-Ms"), std::optional<std::string>("5"));
}

// A link planted among the store's files (a peer's journal, the temporaries its sidecar and the
// cursor are written through), symbolic or hard, leads nowhere: what it points at outside the
// store is left as it was.
TEST(PullAgainstTheRelay, ALinkPlantedInThePeerStoreLeavesItsTargetUntouched) {
  const std::string stem = pexa_store::peer_stem("peer-a");
  const std::vector<std::string> planted{pexa_store::peer_file_name("peer-a", 0), stem + ".state.writing",
                                         "pull.state.writing"};
  for (const bool hard : {false, true}) {
    for (const std::string& name : planted) {
      SCOPED_TRACE(name + (hard ? ", a hard link" : ", a symbolic link"));
      Fixture f;
      const auto outside = f.dir / "outside.txt";
      const std::string kept(100, 'k');
      {
        std::ofstream out(outside, std::ios::binary);
        out << kept;
      }
      const auto peers = f.journal_dir() / "peers";
      std::filesystem::create_directories(peers);
      if (hard) std::filesystem::create_hard_link(outside, peers / name);
      else std::filesystem::create_symlink(outside, peers / name);
      f.post("peer-a", 1, 1);
      f.post("peer-a", 2, 2);
      (void)f.pass();
      (void)f.pass();
      std::ifstream in(outside, std::ios::binary);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(now, kept);
      if (!hard) {
        EXPECT_TRUE(std::filesystem::is_symlink(peers / name) || !std::filesystem::exists(peers / name));
      }
    }
  }
}

// A link standing for one of the store's folders (the job's, its peers') leads nowhere either once
// the data folder is kept as the program keeps it at start: the pass cannot read what it holds,
// and nothing is read or written where the link points.
TEST(PullAgainstTheRelay, AFolderLinkedInThePeerStoreLeavesItsTargetUntouched) {
  for (const bool whole_job : {false, true}) {
    SCOPED_TRACE(whole_job ? "the job's folder" : "the peers' folder");
    Fixture f;
    pexa_platform::keep_links_out_of(f.dir.path());
    const auto outside = f.dir / "outside";
    std::filesystem::create_directories(outside);
    const std::string kept(100, 'k');
    const std::string name = pexa_store::peer_file_name("peer-a", 0);
    {
      std::ofstream out(outside / name, std::ios::binary);
      out << kept;
    }
    if (whole_job) {
      std::filesystem::create_directories(f.journal_dir().parent_path());
      std::filesystem::create_directory_symlink(outside, f.journal_dir());
    } else {
      std::filesystem::create_directories(f.journal_dir());
      std::filesystem::create_directory_symlink(outside, f.journal_dir() / "peers");
    }
    f.post("peer-a", 1, 1);
    f.post("peer-a", 2, 2);
    for (int pass = 0; pass < 2; ++pass) {
      auto report = f.pass();
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().reason, roster::MailboxNotOpened::CouldNotBeRead);
    }
    std::vector<std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(outside)) there.push_back(e.path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{name});
    std::ifstream in(outside / name, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, kept);
  }
}

TEST(PullAgainstTheRelay, RefusedPagesAndAHeldStore) {
  {
    Fixture f;
    f.post("peer-a", 1, 1);
    f.relay.set_faults(RelayFaults{.wrong_digest = true});
    EXPECT_EQ(f.pass()->refusal, sp::PullRefusal::WorthAskingAgain);
    f.relay.set_faults(RelayFaults{.padded_batch = true});
    EXPECT_EQ(f.pass()->refusal, sp::PullRefusal::WorthAskingAgain);
    f.relay.set_faults(RelayFaults{.oversize_body = pexa_session::relay::kPageBodyCap + 4096});
    EXPECT_EQ(f.pass()->refusal, sp::PullRefusal::WorthAskingAgain);
    f.relay.set_faults({});
    f.standin.script("GET", f.relay.path(), Step::answer(Reply::json(403, R"({"error":"device_removed"})")));
    EXPECT_EQ(f.pass()->refusal, sp::PullRefusal::RefusedOutright);
    f.standin.script("GET", f.relay.path(), Step::answer(Reply::text(503, "<html>busy</html>", "text/html")));
    EXPECT_EQ(f.pass()->refusal, sp::PullRefusal::WorthAskingAgain);
    EXPECT_EQ(f.relay.refused(), 0u);
    EXPECT_EQ(pexa_store::read_pull_state(f.journal_dir()).outcome, pexa_store::PullStateRead::Outcome::Missing);
  }
  {
    Fixture f;
    std::filesystem::create_directories(f.journal_dir());
    auto held = pexa_store::lock_peers_dir(f.journal_dir());
    ASSERT_TRUE(held && held->has_value());
    auto report = f.pass();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().reason, roster::MailboxNotOpened::AlreadyBeingRead);
    EXPECT_EQ(f.standin.log().size(), 0u);
  }
}

TEST(PullPass, RosterFaultsAreNotAsked) {
  using F = pexa_store::RosterCacheFault;
  using roster::NotAsked;
  namespace fault = pexa_store::cache_fault;
  const std::uint32_t now = pexa_store::kRosterCacheVersion;
  const std::vector<std::pair<F, NotAsked>> cases{
      {F{fault::Missing{}}, NotAsked::TheRosterIsNoLongerThere},
      {F{fault::NotSealed{}}, NotAsked::TheRosterCouldNotBeTrusted},
      {F{fault::ZeroKey{}}, NotAsked::TheRosterWouldNotOpen},
      {F{fault::Version{now + 1}}, NotAsked::TheAppIsTooOld},       // a newer build wrote it
      {F{fault::Version{now - 1}}, NotAsked::TheRosterWouldNotOpen},  // an older build wrote it
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(pull::not_asked_detail(cases[i].first), cases[i].second) << i;
}

TEST(PullPass, ReportOnTheWire) {
  sp::PullReport r;
  r.appended = 2;
  r.stranded = {{"dev", 0}};
  r.refusal = sp::PullRefusal::WorthAskingAgain;
  EXPECT_EQ(json::compact(Wire<sp::PullReport>::write(r)),
            R"({"peers":0,"appended":2,"frozen":0,"rows":0,"resumeWasWhole":true,"endedAtThePageCeiling":false,)"
            R"("stranded":[{"deviceId":"dev","batchIndex":0}],"refusal":"worth-asking-again"})");
}

}  // namespace
}  // namespace pexa_jobs
