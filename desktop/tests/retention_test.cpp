// The launch sweep over a data folder built in code: which names, colleagues' stores, retired
// journals and previews go, what holds them, and the status the launch task leaves.
#include <gtest/gtest.h>

#include "desktop/retention.hpp"
#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "jobs/tests/data_machine.hpp"
#include "scan/slot.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/job_holdings.hpp"
#include "store/peers/peer_sidecar.hpp"
#include "store/tests/test_keys.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_desktop::retention {
namespace {

namespace fs = std::filesystem;
using pexa_jobs::testing::put;

const pexa_store::RosterKey& key() {
  static const pexa_store::RosterKey k = [] {
    pexa_store::RosterKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i + 1);
    return k;
  }();
  return k;
}

struct Machine : pexa_jobs::testing::DataMachine {
  fs::path own = folders.journals / "own-key";

  fs::path roster(const std::string& account, std::int64_t job) const {
    return pexa_store::roster_cache_path(folders.rosters / account, job);
  }
  // A job ended here whose codes cache is still here.
  void ended(const std::string& account, std::int64_t job) const {
    put(roster(account, job).string() + ".codes", "sealed codes");
    put(roster(account, job).string() + ".closing", pexa_store::closing_record_line(1700000000000, pexa_core::domain::CloseControl::Done));
  }
  // A job open here, with a sealed roster pulled at the instant.
  void open(const std::string& account, std::int64_t job, std::int64_t pulled_at_ms) const {
    pexa_core::roster::Roster r;
    r.subjects = {{1, "Ada", "Lovelace", {}}};
    const auto doc = pexa_store::seal_roster_cache(key(), pexa_store::testing::test_nonce(0x21),
                                                   pexa_store::CachedRoster{account, job, std::nullopt, pulled_at_ms, r});
    put(roster(account, job), doc.value());
  }
  Pass walk() const { return walk_jobs(folders, own, key(), 1'800'000'000'000); }
};

TEST(RetentionPass, NothingOnDiskRunsClean) {
  Machine m;
  EXPECT_EQ(m.walk(), Pass{});
  EXPECT_EQ(Wire<Pass>::write(Pass{}).dump(),
            R"({"erased":0,"held":0,"couldNotBeRead":false,"peersRemoved":0,"peersHeld":0,"peersCouldNotBeRead":false,)"
            R"("scansRemoved":0,"scansHeld":0,"scansCouldNotBeRead":false})");
}

TEST(RetentionPass, ClosedJobsLoseNamesPeersAndPreviewsOpenOnesKeepThem) {
  Machine m;
  m.ended("acct", 5);
  put(m.own / "5" / "peers" / "x.state", "colleague");
  put(m.folders.scans / "acct" / "5" / "thumbs" / "1.jpg");
  put(m.folders.scans / "acct" / "5" / "photos.jsonl", "index");
  m.open("acct", 6, 0);  // pulled at 1970: still open, kept
  put(m.folders.scans / "acct" / "6" / "thumbs" / "1.jpg");
  m.ended("acct", 7);    // an upload runs: held
  put(m.folders.scans / "acct" / "7" / "thumbs" / "1.jpg");
  pexa_upload::ledger::Event begun;
  begun.kind = pexa_upload::ledger::Kind::Begun;
  ASSERT_TRUE(pexa_upload::ledger::UploadLedger::at(m.folders.scans / "acct" / "7")->append_locked({begun}, 1).ok());
  m.ended("bad.name", 8);  // outside the account-name rule: not walked

  const Pass p = m.walk();
  EXPECT_EQ(p.erased, 1u);
  EXPECT_EQ(p.held, 1u);
  EXPECT_FALSE(p.could_not_be_read);
  EXPECT_FALSE(fs::exists(m.roster("acct", 5).string() + ".codes"));
  EXPECT_FALSE(fs::exists(m.own / "5" / "peers"));
  EXPECT_FALSE(fs::exists(m.folders.scans / "acct" / "5" / "thumbs"));
  EXPECT_TRUE(fs::exists(m.folders.scans / "acct" / "5" / "photos.jsonl"));
  EXPECT_TRUE(fs::exists(m.roster("acct", 6)));
  EXPECT_TRUE(fs::exists(m.folders.scans / "acct" / "6" / "thumbs"));
  EXPECT_TRUE(fs::exists(m.roster("acct", 7).string() + ".codes"));
  EXPECT_TRUE(fs::exists(m.folders.scans / "acct" / "7" / "thumbs"));
  EXPECT_TRUE(fs::exists(m.roster("bad.name", 8).string() + ".codes"));
  // Job 5 cleared by the roster walk; job 7 still holds names, so no orphan walk asks for it.
  EXPECT_EQ(p.scans_removed, 1u);
  EXPECT_EQ(p.scans_held, 0u);
}

TEST(RetentionPass, OrphansByDirectoryName) {
  Machine m;
  const fs::path retired = m.folders.journals / "old-key";
  const struct {
    std::string name;
    bool orphan;
  } names[] = {{"+17", true}, {"0042", true}, {"42a", false}, {"-", false}};
  for (const auto& n : names) {
    put(m.own / n.name / "journal.jsonl", "own work");
    put(m.own / n.name / "peers" / "p.state", "colleague");
    put(retired / n.name / "journal.jsonl", "retired work");
    put(m.folders.scans / "acct" / n.name / "thumbs" / "1.jpg");
  }
  fs::create_directory_symlink(m.own / "0042", m.own / "99");  // a link is not a job directory
  m.ended("acct", 17);  // its names go in the roster walk, and the orphan walks then take the rest
  put(m.own / "8" / "peers.lock");  // only the lock stood: a removal
  const Pass p = m.walk();
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_TRUE(fs::exists(m.own / n.name / "journal.jsonl"));  // the operator's own work stays
    EXPECT_EQ(fs::exists(retired / n.name / "journal.jsonl"), !n.orphan);
    EXPECT_EQ(fs::exists(m.own / n.name / "peers"), !n.orphan);
    EXPECT_EQ(fs::exists(m.folders.scans / "acct" / n.name / "thumbs"), !n.orphan);
  }
  EXPECT_EQ(p.erased, 1u);
  EXPECT_EQ(p.peers_removed, 5u);  // 17 and 42 under each key, and 8
  EXPECT_EQ(p.peers_held, 0u);
  EXPECT_EQ(p.scans_removed, 2u);  // "+17" and "0042"
}

TEST(RetentionPass, APullHoldingAStoreKeepsIt) {
  Machine m;
  put(m.own / "9" / "peers" / "p.state", "colleague");
  auto held = pexa_store::lock_peers_dir(m.own / "9");
  ASSERT_TRUE(held.ok() && held->has_value());
  const Pass p = m.walk();
  EXPECT_EQ(p.peers_held, 1u);
  EXPECT_EQ(p.peers_removed, 0u);
  EXPECT_TRUE(fs::exists(m.own / "9" / "peers" / "p.state"));
}

TEST(RetentionPass, AnUnlistableRosterFolderIsReported) {
  Machine m;
  put(m.folders.rosters, "a file where the folder should be");
  const Pass p = m.walk();
  EXPECT_TRUE(p.could_not_be_read);
  EXPECT_TRUE(p.peers_could_not_be_read);
  EXPECT_TRUE(p.scans_could_not_be_read);
}

// A pass that dies part way (here, clearing a scan directory throws) leaves the readout saying
// nothing was read, not a pass still running.
TEST(RetentionPass, APassThatThrowsSaysNothingWasRead) {
  Machine m;
  put(m.folders.scans / "acct" / "5" / "thumbs" / "1.jpg");  // no names hold job 5: cleared
  auto seams = sweep_seams();
  seams.clear_scan = [](const fs::path&) -> pexa_jobs::retention::Clearing { throw std::runtime_error("gone"); };
  const Pass p = pexa_jobs::retention::walk_jobs(m.folders, m.own, key(), 0, seams);
  EXPECT_EQ(Wire<Pass>::write(p).dump(),
            R"({"erased":0,"held":0,"couldNotBeRead":true,"peersRemoved":0,"peersHeld":0,"peersCouldNotBeRead":true,)"
            R"("scansRemoved":0,"scansHeld":0,"scansCouldNotBeRead":true})");
  EXPECT_TRUE(fs::exists(m.folders.scans / "acct" / "5" / "thumbs" / "1.jpg"));
}

struct LaunchSweep : testing::AppFixture {};

TEST_F(LaunchSweep, ReportsOnceItRan) {
  auto slot = app.state().get<StatusSlot>();
  ASSERT_TRUE(slot);
  const auto [status, version] = slot->read();
  ASSERT_TRUE(status);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(Wire<PassStatus>::write(*status)["state"], "ran");
  EXPECT_EQ(folders::scans_state(app)->holder(), std::nullopt);
}

// A roster key of the wrong length, filed before launch: no pass, and the size found kept for
// the readout.
struct LaunchSweepWrongKey : testing::AppFixture {
  void adjust(SetupSeams&) override {
    ASSERT_TRUE(pexa_store::keychain::write_secret(keychain(), pexa_store::keychain::kRosterKeyItem, std::string(31, 'k')).ok());
  }
};

TEST_F(LaunchSweepWrongKey, ReportsNoKeyWithTheSizeFound) {
  const auto [status, version] = app.state().get<StatusSlot>()->read();
  ASSERT_TRUE(status);
  EXPECT_EQ(Wire<PassStatus>::write(*status).dump(),
            R"({"state":"no-key","detail":{"fault":"wrong-size","detail":{"filed":31,"expected":32}}})");
}

// A scan holding the slot from before launch: the sweep waits for it, and the readout says so.
struct LaunchSweepWaiting : testing::AppFixture {
  std::optional<pexa_scan::Scans::Hold> held;
  void adjust(SetupSeams&) override {
    await_sweep = false;
    auto scans = std::make_shared<pexa_scan::Scans>(data_folders(data).scans);
    held.emplace(std::move(scans->hold(7, pexa_scan::Purpose::Scan)).value());
    app.state().put(scans);
  }
};

TEST_F(LaunchSweepWaiting, TheReadoutSaysNullUntilItRan) {
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(call("diagnostics")["retention"].is_null());
  held.reset();
  swept();
  EXPECT_EQ(call("diagnostics")["retention"]["state"], "ran");
}

}  // namespace
}  // namespace pexa_desktop::retention
