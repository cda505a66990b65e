// Ending a job from the Job menu: the slot and download refusals, the upload ledger's guard and
// its warned loop, the stale control, and what a removal leaves on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/finish.hpp"
#include "jobs/roster_peers.hpp"
#include "platform/clock.hpp"
#include "store/jobs/roster_closing.hpp"
#include "desktop/rosters.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "store/jobs/job_holdings.hpp"
#include "upload/ledger/ledger.hpp"
#include "tests/support/text.hpp"

namespace pexa_desktop::roster {
namespace {

namespace fs = std::filesystem;
using pexa_standin::StandinSubject;

constexpr std::int64_t kJob = 11;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

struct FinishJob : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  int menu_sets = 0;

  void SetUp() override {
    AppFixture::SetUp();
    app.state().put(std::make_shared<JobMenu>(JobMenu{[this](const std::optional<RowOffer>&) { ++menu_sets; }}));
    scans = folders::scans_state(app);
    ASSERT_NO_FATAL_FAILURE(
        downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 2"}}));
  }

  fs::path roster() { return pexa_store::roster_cache_path(data / "Rosters" / account(), kJob); }
  fs::path journal_dir() {
    auto id = pexa_session::device::device_identity(*items);
    return pexa_jobs::roster::path_for_id(data / "Journals", id->value()) / std::to_string(kJob);
  }

  nlohmann::json finish(const std::string& control, const std::string& warned = "null") {
    return call("finish_job", R"({"job":11,"control":")" + control + R"(","warned":)" + warned + "}");
  }

  // A ledger whose ended upload left `to_fix` photos to fix.
  void upload_left(int to_fix) {
    using namespace pexa_upload::ledger;
    std::vector<Event> events(1);
    events[0].kind = Kind::Begun;
    for (int i = 0; i < to_fix; ++i) {
      Event e;
      e.kind = Kind::ToFix;
      e.frame = pexa_test::cat("F", i);
      e.photo = pexa_test::cat("11111111-1111-1111-1111-11111111111", i);
      e.name = e.frame;
      events.push_back(e);
    }
    Event end;
    end.kind = Kind::Ended;
    end.how = How::ReadBack;
    events.push_back(end);
    fs::create_directories(scan_dir());
    ASSERT_TRUE(UploadLedger::at(scan_dir())->append_locked(events, 1).ok());
  }
};

TEST_F(FinishJob, RemovalWritesTheMarkerThenClearsWhatCanBeMadeAgain) {
  put(scan_dir() / "thumbs" / "1.jpg", "tile");
  put(scan_dir() / "photos.jsonl", "index");
  const int menus = menu_sets;
  const auto before = pexa_platform::wall_clock_ms().value();
  EXPECT_EQ(finish("remove-from-device"), nlohmann::json::parse(R"({"outcome":"removed"})"));
  const auto after = pexa_platform::wall_clock_ms().value();

  EXPECT_FALSE(fs::exists(roster()));
  const std::string marker = slurp(roster().string() + ".closing");
  const auto tab = marker.find('\t', 22);
  ASSERT_EQ(marker.substr(0, 22), "pexa.roster-closing\t2\t");
  const auto at = std::stoll(marker.substr(22, tab - 22));
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_EQ(marker.substr(tab), "\tremove-from-device\n");
  EXPECT_FALSE(fs::exists(scan_dir() / "thumbs"));
  EXPECT_EQ(slurp(scan_dir() / "photos.jsonl"), "index");
  EXPECT_EQ(scans->holder(), std::nullopt);
  EXPECT_GT(menu_sets, menus);
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "closed-and-empty");
}

TEST_F(FinishJob, StaleControlWritesNothing) {
  // Colleagues' files that will not read draw done.
  put(journal_dir() / "peers" / "dev-a.state", "not a sidecar\n");
  EXPECT_EQ(finish("remove-from-device"), nlohmann::json::parse(R"({"outcome":"stale","detail":{"now":"done"}})"));
  EXPECT_TRUE(fs::exists(roster()));
  EXPECT_FALSE(fs::exists(roster().string() + ".closing"));
}

TEST_F(FinishJob, RefusalsLeaveTheJobAndFreeTheSlot) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* outcome;
  } cases[] = {
      {"a download runs", [&] { rosters_state(app)->try_begin_download(); }, "a-download-is-running"},
      {"no device identity", [&] { ASSERT_TRUE(items->remove("device.seed")); }, "could-not-end-it"},
      {"the upload runs",
       [&] {
         pexa_upload::ledger::Event begun;
         begun.kind = pexa_upload::ledger::Kind::Begun;
         fs::create_directories(scan_dir());
         ASSERT_TRUE(pexa_upload::ledger::UploadLedger::at(scan_dir())->append_locked({begun}, 1).ok());
       },
       "an-upload-is-in-progress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(finish("remove-from-device")["outcome"], c.outcome);
    EXPECT_TRUE(fs::exists(roster()));
    EXPECT_FALSE(fs::exists(roster().string() + ".closing"));
    EXPECT_EQ(scans->holder(), std::nullopt);
    rosters_state(app)->end_download();
    fs::remove_all(scan_dir());
  }
}

TEST_F(FinishJob, AnUnreadableUploadRecordIsTheLastScanFault) {
  put(scan_dir() / "upload.jsonl", "garbage\n");
  EXPECT_EQ(finish("remove-from-device")["outcome"], "the-upload-record-will-not-read");
  ASSERT_TRUE(scans->fault());
  EXPECT_EQ(scans->fault()->size(), 125u);
  EXPECT_EQ(*scans->fault(), kUploadRecordFault);
  EXPECT_EQ(call("diagnostics")["lastScanFault"], std::string(kUploadRecordFault));
  EXPECT_TRUE(fs::exists(roster()));
}

TEST_F(FinishJob, WhatTheUploadLeftIsWarnedOfThenLetGo) {
  upload_left(2);
  const auto lines = [&] { return pexa_upload::ledger::UploadLedger::at(scan_dir())->read()->lines; };
  const auto before = lines();
  EXPECT_EQ(finish("remove-from-device"),
            nlohmann::json::parse(R"({"outcome":"the-upload-left-work","detail":{"toFix":2,"failed":0}})"));
  EXPECT_EQ(finish("remove-from-device", R"({"toFix":1,"failed":0})")["outcome"], "the-upload-left-work");
  EXPECT_EQ(lines(), before);
  EXPECT_TRUE(fs::exists(roster()));
  EXPECT_EQ(finish("remove-from-device", R"({"toFix":2,"failed":0})")["outcome"], "removed");
  EXPECT_EQ(lines(), before + 1);
  EXPECT_EQ(pexa_upload::ledger::UploadLedger::at(scan_dir())->read()->let_go.to_fix, 2u);
}

TEST_F(FinishJob, WaitsOnlyForARetagAndOnlyTenSeconds) {
  // Another job's scan: refused at once, with no sleep.
  int sleeps = 0;
  std::optional<pexa_scan::Scans::Hold> held;
  auto slept = std::make_shared<SlotSleep>();
  slept->sleep = [&](std::chrono::milliseconds step) {
    sleeps += static_cast<int>(step.count());
    if (sleeps >= 3000) held.reset();
  };
  app.state().put(slept);
  held.emplace(std::move(scans->hold(12, pexa_scan::Purpose::Scan)).value());
  const int menus = menu_sets;
  EXPECT_EQ(finish("remove-from-device")["outcome"], "a-scan-is-running");
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(menu_sets, menus);
  held.reset();

  // A re-tag holding past the ten seconds.
  slept->sleep = [&](std::chrono::milliseconds step) { sleeps += static_cast<int>(step.count()); };
  held.emplace(std::move(scans->hold(12, pexa_scan::Purpose::Retag)).value());
  EXPECT_EQ(finish("remove-from-device")["outcome"], "a-scan-is-running");
  EXPECT_GE(sleeps, 10'000);
  EXPECT_LT(sleeps, 10'100);
  held.reset();

  // A re-tag letting go after three seconds.
  sleeps = 0;
  slept->sleep = [&](std::chrono::milliseconds step) {
    sleeps += static_cast<int>(step.count());
    if (sleeps >= 3000) held.reset();
  };
  held.emplace(std::move(scans->hold(12, pexa_scan::Purpose::Retag)).value());
  EXPECT_EQ(finish("remove-from-device")["outcome"], "removed");
  EXPECT_GE(sleeps, 3000);
  EXPECT_LT(sleeps, 3100);
}

TEST_F(FinishJob, ArgumentsDecodeOrTheCallFails) {
  for (const char* body : {R"({"job":11})", R"({"job":11,"control":"later"})", R"({"control":"done"})",
                           R"({"job":1.5,"control":"done"})", R"({"job":11,"control":{"later":null}})",
                           R"({"job":11,"control":{"done":1}})", R"({"job":11,"control":{"done":null,"later":null}})",
                           R"({"job":11,"control":{}})", R"({"job":11,"control":["done"]})"}) {
    auto answer = start("finish_job", body).wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << body;
  }
  EXPECT_TRUE(fs::exists(roster()));
  // The one-member object form names the arm as its bare name does.
  EXPECT_EQ(call("finish_job", R"({"job":11,"control":{"remove-from-device":null}})")["outcome"], "removed");
  EXPECT_FALSE(fs::exists(roster()));
}

}  // namespace
}  // namespace pexa_desktop::roster
