// The hiding commands through the page's road: a hidden photo leaves the sheet and is listed until
// shown again, the slot is waited for and checked, the upload ledger holds hides back and says
// which photos the platform holds, and what will not read.
#include <gtest/gtest.h>

#include <atomic>

#include "desktop/folders.hpp"
#include "desktop/photos/tests/sheet_reply.hpp"
#include "desktop/rosters.hpp"
#include "desktop/scan/commands.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/upload/set_aside.hpp"
#include "scan/sheet.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "scan/tests/slot_clock.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_desktop::photos {
namespace {

namespace fs = std::filesystem;
using pexa_scan::testing::kDay;
using pexa_store::upload_ledger::Event;
using pexa_store::upload_ledger::Kind;

struct HideCommands : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  std::shared_ptr<scan_cmd::Seams> seams = std::make_shared<scan_cmd::Seams>();
  // The slot wait's clock: milliseconds slept, no real time passing.
  std::shared_ptr<std::atomic<std::int64_t>> slept = std::make_shared<std::atomic<std::int64_t>>(0);

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    seams->clock = pexa_scan::testing::counted_clock(slept);
    app.state().put(seams);
    sign_in();
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_store::scan::ScanFile::bound("/shoot", kDay)));
    pexa_store::scan::PhotoIndex rows;
    pexa_scan::testing::add(rows, pexa_scan::testing::row("a.jpg", "B", kDay));
    pexa_scan::testing::add(rows, pexa_scan::testing::row("b.jpg", "B", kDay + 1'000));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  }

  std::string hidden_bytes() { return pexa_scan::testing::slurp(scan_dir() / "hidden.jsonl").value_or(""); }
  nlohmann::json hide(const char* command, const char* photos) {
    return call(command, std::string(R"({"job":11,"photos":)") + photos + "}");
  }
  std::vector<std::string> sheet_ids() {
    std::vector<std::string> ids;
    const auto sheet = replies::sheet_of(call("photo_sheet", R"({"job":11})"));
    for (const auto& p : sheet["photos"]["photos"]) ids.push_back(p["id"]);
    return ids;
  }
  std::vector<std::string> hidden_ids() {
    std::vector<std::string> ids;
    const auto listed = call("hidden_photos", R"({"job":11})");
    for (const auto& p : listed["photos"]) ids.push_back(p["id"]);
    return ids;
  }
  std::uint32_t on_provider(const char* photos) {
    return call("photos_on_provider", std::string(R"({"job":11,"photos":)") + photos + "}").get<std::uint32_t>();
  }
  void upload_lines(std::vector<Event> events) {
    auto handle = upload::uploads_state(app)->ledger_for(scan_dir());
    ASSERT_TRUE(handle->append_locked(events, 1).ok());
  }
};

Event ledger_line(Kind k, std::string frame = {}) {
  Event e;
  e.kind = k;
  e.frame = std::move(frame);
  e.name = e.frame;
  e.album = 5;
  e.sha256 = std::string(64, 'a');
  e.photo = "11111111-1111-1111-1111-111111111111";
  return e;
}

TEST_F(HideCommands, AHiddenPhotoLeavesTheSheetUntilShownAgain) {
  const auto answer = hide("hide_photos", R"(["a.jpg","a.jpg"])");
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"outcome":"done","detail":{"count":1}})"));
  EXPECT_EQ(sheet_ids(), std::vector<std::string>{"b.jpg"});
  EXPECT_EQ(hidden_ids(), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(hide("hide_photos", R"(["a.jpg"])")["detail"],
            nlohmann::json::parse(R"({"refusal":"no-such-photo","photo":"a.jpg"})"));

  EXPECT_EQ(hide("unhide_photos", R"(["a.jpg"])")["outcome"], "done");
  EXPECT_EQ(sheet_ids(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(hidden_ids(), std::vector<std::string>{});
  // Two lines, both for a.jpg: the hide, then the show-again.
  const std::string kept = hidden_bytes();
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2);
}

TEST_F(HideCommands, TheSlotIsWaitedForWhileARetagOrAnUploadHoldsItThenChecked) {
  using P = pexa_scan::Purpose;
  const struct {
    std::int64_t job;
    P purpose;
    bool uploading;
    std::int64_t waited_ms;
    const char* detail;  // null: done
  } cases[] = {
      {12, P::Retag, false, 10'000, nullptr},
      {12, P::Upload, false, 10'000, nullptr},
      {12, P::Scan, false, 0, nullptr},
      {11, P::Scan, false, 0, R"({"refusal":"slot-held","by":"this-scan"})"},
      {11, P::Codes, false, 0, R"({"refusal":"slot-held","by":"this-codes"})"},
      {11, P::Retag, false, 10'000, R"({"refusal":"slot-held","by":"this-scan"})"},
      {11, P::Upload, true, 10'000, R"({"refusal":"uploading"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.job) + " " + std::to_string(static_cast<int>(c.purpose)));
    fs::remove(scan_dir() / "upload.jsonl");
    if (c.uploading) upload_lines({ledger_line(Kind::Begun)});
    const std::string before = hidden_bytes();
    *slept = 0;
    {
      auto hold = scans->hold(c.job, c.purpose);
      ASSERT_TRUE(hold);
      const auto answer = hide("hide_photos", R"(["a.jpg"])");
      if (c.detail) {
        EXPECT_EQ(answer["detail"], nlohmann::json::parse(c.detail));
        EXPECT_EQ(hidden_bytes(), before);
      } else {
        EXPECT_EQ(answer["outcome"], "done") << answer;
      }
    }
    EXPECT_GE(slept->load(), c.waited_ms);
    EXPECT_LT(slept->load(), c.waited_ms + 100);
    if (!c.detail) {
      ASSERT_EQ(hide("unhide_photos", R"(["a.jpg"])")["outcome"], "done");
    }
  }
}

TEST_F(HideCommands, AnUnreadableHiddenRecordListsNothingAndIsKeptAsTheFault) {
  pexa_scan::testing::put(scan_dir() / "hidden.jsonl", "not a line\n");
  EXPECT_EQ(call("hidden_photos", R"({"job":11})"), nlohmann::json::parse(R"({"photos":[],"unreadable":[]})"));
  EXPECT_EQ(scans->fault(), std::string(pexa_scan::kHiddenUnreadable));
  for (const char* command : {"hide_photos", "unhide_photos"})
    EXPECT_EQ(hide(command, R"(["a.jpg"])")["detail"]["refusal"], "could-not-be-read") << command;
  EXPECT_EQ(hidden_bytes(), "not a line\n");
}

TEST_F(HideCommands, PhotosOnThePlatformAreCountedFromTheUploadLedger) {
  EXPECT_EQ(on_provider(R"(["a.jpg"])"), 0u);
  upload_lines({ledger_line(Kind::Begun), ledger_line(Kind::Sending, "a.jpg"), ledger_line(Kind::Answered, "a.jpg"),
                ledger_line(Kind::Sending, "b.jpg")});
  EXPECT_EQ(on_provider(R"(["a.jpg","c.jpg","a.jpg","b.jpg"])"), 3u);
  EXPECT_EQ(on_provider("[]"), 0u);
  // A failed sending still counts, and so does a photo an upload adopted; one reported gone counts
  // again only while a new sending of it stands.
  upload_lines({ledger_line(Kind::Sending, "c.jpg"), ledger_line(Kind::Failed, "c.jpg"), ledger_line(Kind::Adopted, "d.jpg"),
                ledger_line(Kind::Gone, "a.jpg")});
  EXPECT_EQ(on_provider(R"(["a.jpg","b.jpg","c.jpg","d.jpg"])"), 3u);
  upload_lines({ledger_line(Kind::Sending, "a.jpg")});
  EXPECT_EQ(on_provider(R"(["a.jpg"])"), 1u);
  pexa_scan::testing::put(scan_dir() / "upload.jsonl", "not a line\n{}\n");
  EXPECT_EQ(on_provider(R"(["a.jpg"])"), 0u);
}

TEST_F(HideCommands, NobodySignedIn) {
  app_signing().sign_out();
  EXPECT_EQ(hide("hide_photos", R"(["a.jpg"])")["detail"]["refusal"], "no-login");
  EXPECT_EQ(hide("unhide_photos", R"(["a.jpg"])")["detail"]["refusal"], "no-login");
  EXPECT_EQ(call("hidden_photos", R"({"job":11})"), nlohmann::json::parse(R"({"photos":[],"unreadable":[]})"));
  EXPECT_EQ(call("photos_on_provider", R"({"job":11,"photos":["a.jpg"]})"), 0);
  auto bad = start("hide_photos", R"({"job":11,"photos":"a.jpg"})").wait(std::chrono::seconds(60));
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
}

}  // namespace
}  // namespace pexa_desktop::photos
