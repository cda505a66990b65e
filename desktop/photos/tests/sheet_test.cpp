// The photo sheet through the page's road: who is signed in, what the job's scan directory holds
// and what will not read, the slot, the device identity, and the faults kept for Diagnostics.
#include <gtest/gtest.h>

#include <fstream>

#include "core/tests/event_fixture.hpp"
#include "desktop/folders.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/rosters.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "session/device.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/journal_writer.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/walkup/tests/annex_sealer.hpp"
#include "store/walkup/walkup_annex_file.hpp"
#include "store/walkup/walkup_binding.hpp"

namespace pexa_desktop::photos {
namespace {

namespace fs = std::filesystem;
using pexa_scan::testing::kDay;
using pexa_scan::testing::kHour;

constexpr std::int64_t kJob = 11;

void append(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

struct Sheet : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    ASSERT_NO_FATAL_FAILURE(
        downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 2"}}));
  }

  // A finished scan of two photos, or of the rows given.
  void scanned(std::optional<pexa_store::scan::PhotoIndex> given = std::nullopt) {
    auto record = pexa_store::scan::ScanFile::bound("/shoot", kDay);
    record.state = pexa_store::scan::Persisted::Scanned{kDay + 5};
    record.counts.photos = 2;
    record.first_scanned_at_ms = kDay + 5;
    record.first_scan = false;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), record));
    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::row("a.jpg", "B", kDay));
    pexa_scan::testing::add(rows, pexa_scan::testing::row("b.jpg", "B", kDay + 1'000));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), given.value_or(rows)).ok());
  }

  nlohmann::json sheet() { return call("photo_sheet", R"({"job":11})"); }
};

TEST_F(Sheet, NobodySignedInGetsTheEmptySheet) {
  scanned();
  app_signing().sign_out();
  const auto s = sheet();
  EXPECT_EQ(s["state"]["state"], nlohmann::json::parse(R"({"phase":"no-folder"})"));
  EXPECT_EQ(s["state"]["folder"], nullptr);
  EXPECT_TRUE(s["photos"]["photos"].empty());
  EXPECT_EQ(s["photos"]["journals"]["journals"], "nothing-here");
  EXPECT_EQ(s["unread"], nlohmann::json::array());
  EXPECT_EQ(s["calibration"], nlohmann::json::parse(R"({"days":[],"refused":null,"attention":0})"));
}

TEST_F(Sheet, AScannedJobDrawsItsPhotosInTheSheetsFieldOrder) {
  scanned();
  const std::string text = raw("photo_sheet", R"({"job":11})");
  EXPECT_LT(text.find("\"state\""), text.find("\"photos\""));
  EXPECT_LT(text.find("\"photos\""), text.find("\"calibration\""));
  EXPECT_LT(text.find("\"calibration\""), text.find("\"unread\""));
  const auto s = nlohmann::json::parse(text);
  EXPECT_EQ(s["state"]["state"],
            nlohmann::json::parse(R"({"phase":"scanned","detail":{"photos":2,"bodies":1,"finishedAtMs":)" +
                                  std::to_string(kDay + 5) + "}}"));
  EXPECT_EQ(s["state"]["folder"], "/shoot");
  EXPECT_EQ(s["state"]["bodies"], nlohmann::json::parse(R"([{"body":"B","model":"Model B","photos":2}])"));
  EXPECT_EQ(s["state"]["kept"], true);
  EXPECT_EQ(s["state"]["cancelable"], true);
  ASSERT_EQ(s["photos"]["photos"].size(), 2u);
  const std::string base = shell.scheme_base("pexa-thumb") + "/11/";
  EXPECT_EQ(s["photos"]["photos"][0]["tile"].get<std::string>().rfind(base, 0), 0u) << s["photos"]["photos"][0]["tile"];
  EXPECT_EQ(s["photos"]["photos"][0]["id"], "a.jpg");
  EXPECT_EQ(s["photos"]["journals"]["journals"], "nothing-here");
  EXPECT_EQ(scans->fault(), std::nullopt);
}

TEST_F(Sheet, WhatWillNotReadAndTheFaultItLeaves) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::size_t photos;
    nlohmann::json unread;
    std::optional<std::string> fault;
  } cases[] = {
      {"hidden record", [](const fs::path& d) { append(d / pexa_store::scan::kHiddenFile, "not a line\n"); }, 0,
       nlohmann::json::array(), std::string(pexa_scan::kHiddenUnreadable)},
      {"photo index", [](const fs::path& d) { append(d / "photos.jsonl", "not a row\n"); }, 0, nlohmann::json::array(),
       std::nullopt},
      {"decisions", [](const fs::path& d) { append(d / pexa_store::scan::kDecisionsFile, "not a line\n"); }, 2,
       nlohmann::json::array({"decisions"}), pexa_scan::journal_unreadable("decisions")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(scan_dir());
    scans->set_fault({});
    scanned();
    c.spoil(scan_dir());
    const auto s = sheet();
    EXPECT_EQ(s["photos"]["photos"].size(), c.photos);
    EXPECT_EQ(s["unread"], c.unread);
    EXPECT_EQ(s["state"]["state"]["phase"], "scanned") << "the state is still drawn";
    EXPECT_EQ(scans->fault().value_or(""), c.fault.value_or(""));
  }
}

TEST_F(Sheet, OnlyThisJobsOwnScanShowsAsScanning) {
  scanned();
  const struct {
    std::int64_t job;
    pexa_scan::Purpose purpose;
    const char* phase;
  } cases[] = {
      {kJob, pexa_scan::Purpose::Scan, "scanning"},
      {kJob + 1, pexa_scan::Purpose::Scan, "scanned"},
      {kJob, pexa_scan::Purpose::Codes, "scanned"},
  };
  for (const auto& c : cases) {
    auto hold = scans->hold(c.job, c.purpose);
    ASSERT_TRUE(hold);
    const auto s = sheet();
    EXPECT_EQ(s["state"]["state"]["phase"], c.phase) << c.job << " " << static_cast<int>(c.purpose);
    EXPECT_EQ(s["photos"]["photos"].size(), 2u);
  }
}

TEST_F(Sheet, AReTagOwedOrRunningForThisJobStandsUnansweredReadingsAsChecking) {
  scanned();
  auto rows = pexa_store::scan::read_photos(scan_dir()).value();
  rows.at("a.jpg").tag = pexa_core::photo::TagState::Unresolved{};
  ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  const auto checking = [&] { return sheet()["photos"]["checking"].get<int>(); };
  EXPECT_EQ(checking(), 0);
  scans->owe_retag({account(), kJob + 1, "CODE=", std::nullopt});
  scans->owe_retag({account() + "x", kJob, "CODE=", std::nullopt});
  EXPECT_EQ(checking(), 0) << "owed to another job, or to another login's";
  scans->owe_retag({account(), kJob, "CODE=", std::nullopt});
  EXPECT_EQ(checking(), 1) << "owed, not running";
  scans->settle_retag(account(), kJob);
  EXPECT_EQ(checking(), 0);
}

TEST_F(Sheet, ADeviceIdentityThatWillNotReadIsSaidNotSilent) {
  scanned();
  ASSERT_TRUE(items->store("device.seed", pexa_core::crypto::SecretBytes(std::string("short"))));
  EXPECT_EQ(sheet()["photos"]["journals"]["journals"], "could-not-be-read");
  ASSERT_TRUE(items->remove("device.seed"));
  EXPECT_EQ(sheet()["photos"]["journals"]["journals"], "nothing-here") << "no identity at all: nothing here";
}


// Phone-1 minted walk-up phone-1:4 with a tap before camera B's photo, and the platform made
// subject 501 of it. This machine's binding in its own journal counts once the annex beside the
// job's names holds the walk-up as created, and only then.
TEST_F(Sheet, ThisMachinesBindingOfAWalkUpCountsOnceTheAnnexHoldsItCreated) {
  namespace fx = pexa_core::event::fixture;
  namespace annex = pexa_store::annex_testing;
  const std::string& phone = pexa_scan::testing::kPhone;
  const std::int64_t tap = pexa_scan::testing::kTap;

  pexa_store::scan::PhotoIndex rows;
  pexa_scan::testing::add(rows, pexa_scan::testing::clock_screen(kJob));
  pexa_scan::testing::add(rows, pexa_scan::testing::shot_after_tap("1.jpg", 5'000));
  scanned(rows);

  const auto identity = pexa_session::device::device_identity(*items);
  ASSERT_TRUE(identity && identity->has_value());
  const std::string device = pexa_session::device::key_text(**identity);
  const fs::path journal_dir = data / "Journals" / device / std::to_string(kJob);
  std::string relayed = pexa_store::testing::line(pexa_store::testing::header(kJob, phone));
  for (std::uint64_t seq = 1; seq <= 3; ++seq)
    relayed += pexa_store::testing::line(pexa_core::event::LogEvent(
        fx::Ev(phone, seq, fx::tap({fx::I(1000)}), tap - 60'000 + static_cast<std::int64_t>(seq), "op", kJob)));
  relayed += pexa_store::testing::line(
      pexa_core::event::LogEvent(fx::Ev(phone, 4, fx::tap({fx::P(phone, 4)}), tap, "op", kJob)));
  const std::vector<pexa_store::RelayedBatch> batches{pexa_store::testing::batch(relayed)};
  ASSERT_TRUE(pexa_store::append_peer_batch(journal_dir, phone, "k", 1, 0, batches).ok());

  const auto account = roster::signed_in_account(app_signing());
  ASSERT_TRUE(account);
  const fs::path roster_path =
      pexa_store::roster_cache_path(roster::account_folder(data / "Rosters", *account), kJob);
  ASSERT_TRUE(fs::exists(roster_path));
  const auto key = roster::read_roster_key(app);
  ASSERT_TRUE(key);
  const auto put_annex = [&](annex::Ordered provider) {
    annex::Annex a;
    a.account = account->text();
    a.job = kJob;
    a.rows = annex::Ordered::array({annex::row("w", std::move(provider), annex::provisional(phone, 4))});
    ASSERT_TRUE(pexa_platform::replace_file(pexa_store::walkup_annex_path(roster_path), a.sealed(key->bytes())).ok());
  };
  // Who the photo is filed under, without the key the open names would give it.
  const auto filed = [&] {
    const auto s = sheet();
    for (auto p : s["photos"]["photos"]) {
      if (p["id"] != "1.jpg") continue;
      for (auto& m : p["matched"]) m.erase("key");
      return p["matched"];
    }
    return nlohmann::json("no photo");
  };
  const auto provisional = nlohmann::json::parse(R"([{"ref":"provisional","device":"phone-1","seq":4}])");

  EXPECT_EQ(filed(), provisional) << "no binding anywhere";

  const pexa_store::ClockReading clock{"boot-desk", tap + kHour, 5'000, 60};
  const pexa_store::BindingContext own{journal_dir, device, "person-1", kJob, 2};
  {
    auto j = pexa_store::open_journal(journal_dir, kJob, 2, device, "person-1", false, clock);
    ASSERT_TRUE(j);
    ASSERT_TRUE(pexa_store::append_event(*j, fx::flag(fx::I(1000), pexa_core::event::FlagKind::Absent,
                                                      pexa_core::event::FlagState::Raised),
                                         clock));
  }
  put_annex(annex::awaiting(501));
  EXPECT_EQ(pexa_store::bind_created_walk_ups(roster_path, key->bytes(), account->text(), kJob, own, false, clock),
            (pexa_store::BindingPass{0, false}));
  ASSERT_TRUE(pexa_store::append_walk_up_binding(own, false, {phone, 4}, 501, clock));
  EXPECT_EQ(filed(), provisional) << "bound here, but the platform has not made the subject";

  put_annex(annex::created(501));
  EXPECT_EQ(filed(), nlohmann::json::parse(R"([{"ref":"issued","id":501}])"));
}
}  // namespace
}  // namespace pexa_desktop::photos
