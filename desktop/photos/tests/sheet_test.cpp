// The photo sheet through the page's road: who is signed in, what the job's scan directory holds
// and what will not read, the slot, the device identity, and the faults kept for Diagnostics.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop::photos {
namespace {

namespace fs = std::filesystem;
using pexa_scan::testing::kDay;
using pexa_standin::StandinJob;

constexpr std::int64_t kJob = 11;

void append(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

struct Sheet : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;

  void SetUp() override {
    AppFixture::SetUp();
    platform.add_job(StandinJob{kJob, "Spring", "created", "2024-03-12", std::nullopt, 2});
    platform.set_subjects(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 2"}});
    scans = folders::scans_state(app);
    sign_in();
    (void)call("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
    ASSERT_EQ(call("download_roster", R"({"job":11,"progress":"__CHANNEL__:7"})")["outcome"], "kept");
  }

  fs::path scan_dir() { return data / "Scans" / account() / std::to_string(kJob); }

  // A finished scan of two photos.
  void scanned() {
    auto record = pexa_store::scan::ScanFile::bound("/shoot", kDay);
    record.state = pexa_store::scan::Persisted::Scanned{kDay + 5};
    record.counts.photos = 2;
    record.first_scanned_at_ms = kDay + 5;
    record.first_scan = false;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), record));
    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::row("a.jpg", "B", kDay));
    pexa_scan::testing::add(rows, pexa_scan::testing::row("b.jpg", "B", kDay + 1'000));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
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

}  // namespace
}  // namespace pexa_desktop::photos
