// The scan, pause and cancel commands through the bridge: refusals before and after the slot,
// the board notice, a failed run body, and every road of a cancel over a driven ledger.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "embed/write.hpp"
#include "desktop/folders.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/scan/commands.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/tests/upload_left.hpp"
#include "photo/tests/synth.hpp"
#include "scan/last_scan.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_desktop::scan_cmd {
namespace {

namespace fs = std::filesystem;
using pexa_scan::Purpose;
using pexa_scan::Scanned;
using pexa_store::scan::Persisted;
using pexa_store::scan::ScanFile;
using namespace std::chrono_literals;

// A job's scan as a cancel finds it, and the outcome the cancel answers.
struct CancelCase {
  Persisted state;
  bool first;
  std::optional<std::int64_t> first_at;
  bool codes;
  pexa_scan::ledgers::Left upload;
  std::string outcome;
};

struct ScanCommands : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  std::shared_ptr<Seams> seams = std::make_shared<Seams>();
  std::vector<std::int64_t> told;
  std::mutex told_lock;
  // The upload record's answer, driven by each test.
  pexa_scan::ledgers::Left upload_left = pexa_scan::ledgers::NothingBeyond{};
  bool codes_carried = false;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    seams->board_notice = [this](std::int64_t job) {
      std::lock_guard lock(told_lock);
      told.push_back(job);
    };
    app.state().put(seams);
    testing::drive_upload_left(app, upload_left);
    auto ledgers = app.state().get<pexa_scan::ledgers::Ledgers>();
    ASSERT_TRUE(ledgers);
    ledgers->rows_by_photo = [this](const fs::path&)
        -> pexa_core::Result<pexa_scan::ledgers::LatestRows, std::string> {
      if (codes_carried) return pexa_core::err(std::string("the commit ledger will not read"));
      return pexa_scan::ledgers::LatestRows{};
    };
  }

  void write_state(std::int64_t job, Persisted state, bool first, std::optional<std::int64_t> first_at = std::nullopt) {
    ScanFile f = ScanFile::bound(dir.path() / "photos", 1000);
    f.state = std::move(state);
    f.first_scan = first;
    f.first_scanned_at_ms = first_at;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(job), f).ok());
  }

  std::vector<std::int64_t> board() {
    std::lock_guard lock(told_lock);
    return told;
  }
  nlohmann::json scan(std::int64_t job) { return call("scan", R"({"job":)" + std::to_string(job) + R"(,"progress":"__CHANNEL__:3"})"); }
  nlohmann::json cancel(std::int64_t job, std::string warned = "null") {
    return call("cancel_scan", R"({"job":)" + std::to_string(job) + R"(,"warned":)" + warned + "}");
  }
  // How many "scan-slot-freed" the watcher has sent, once it has had time to send `at_least`.
  std::size_t slot_freed(std::size_t at_least) {
    std::size_t n = 0;
    if (at_least == 0) std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(shell.mutex);
        n = std::count_if(shell.events.begin(), shell.events.end(), [](const auto& e) { return e.first == "scan-slot-freed"; });
      }
      if (n >= at_least) break;
      std::this_thread::sleep_for(10ms);
    }
    return n;
  }
  nlohmann::json pause(std::int64_t job) { return call("pause_scan", R"({"job":)" + std::to_string(job) + "}"); }
};

TEST_F(ScanCommands, PauseReachesOnlyTheRunningScanOfItsJob) {
  sign_in();
  {
    auto binding = scans->hold(7, Purpose::Bind);
    EXPECT_EQ(pause(7), nlohmann::json({{"outcome", "not-scanning"}}));
  }
  auto running = scans->hold(7, Purpose::Scan);
  EXPECT_EQ(pause(8), nlohmann::json({{"outcome", "another-jobs"}}));
  EXPECT_EQ(pause(7), nlohmann::json({{"outcome", "asked"}}));
  EXPECT_EQ(pause(7), nlohmann::json({{"outcome", "asked"}}));
  EXPECT_EQ(running.value().stop()->load(), pexa_scan::kPause);
}

TEST_F(ScanCommands, SignedOutTakesNoSlotAndTellsNobody) {
  const auto freed = scans->freed_count();
  const std::size_t said = slot_freed(0);
  EXPECT_EQ(scan(7), nlohmann::json::parse(R"({"outcome":"refused","detail":{"refusal":"no-login"}})"));
  EXPECT_EQ(cancel(7), nlohmann::json({{"outcome", "not-scanning"}}));
  EXPECT_EQ(scans->freed_count(), freed);
  EXPECT_TRUE(board().empty());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(slot_freed(0), said);
}

TEST_F(ScanCommands, AJobNeverBoundIsRefusedAfterTakingAndFreeingTheSlot) {
  sign_in();
  const auto freed = scans->freed_count();
  const std::size_t said = slot_freed(0);
  EXPECT_EQ(scan(7), nlohmann::json::parse(R"({"outcome":"refused","detail":{"refusal":"no-folder"}})"));
  EXPECT_EQ(scans->freed_count(), freed + 1);
  EXPECT_EQ(scans->holder(), std::nullopt);
  EXPECT_EQ(board(), std::vector<std::int64_t>{7});
  EXPECT_EQ(slot_freed(said + 1), said + 1);
}

TEST_F(ScanCommands, AHeldSlotRefusesTheScanAndTheBoardIsStillTold) {
  sign_in();
  auto commit = scans->hold(7, Purpose::Codes);
  EXPECT_EQ(scan(7), nlohmann::json::parse(R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})"));
  EXPECT_EQ(scans->holder(), (pexa_scan::Holder{7, Purpose::Codes}));
  EXPECT_EQ(board(), std::vector<std::int64_t>{7});
}

TEST_F(ScanCommands, TheRunsStepsReachTheChannelInOrderAndItsOutcomeIsTheReply) {
  sign_in();
  write_state(7, Persisted::Bound{}, true);
  seams->run = [](const pexa_scan::RunInputs& in, ScanFile&) {
    in.progress(pexa_scan::ScanStep{pexa_scan::ScanStep::Counting{}});
    in.progress(pexa_scan::ScanStep{pexa_scan::ScanStep::Found{12, 0, 0, 0}});
    return Scanned{Scanned::Finished{12, {{"S1", "Cam", 7}, {"S2", "Cam", 5}}, 0, {}, {}, {}}};
  };
  EXPECT_EQ(scan(7)["outcome"], "finished");
  std::vector<std::string> steps;
  {
    std::lock_guard lock(shell.mutex);
    for (const auto& s : shell.sent)
      if (s.channel == 3) steps.push_back(s.message);
  }
  ASSERT_GE(steps.size(), 2u);
  EXPECT_NE(steps[0].find(R"("step":"counting")"), std::string::npos);
  EXPECT_NE(steps[1].find(R"("photos":12)"), std::string::npos);
}

TEST_F(ScanCommands, AFailedBodyIsCouldNotBeKeptAndTheLastFault) {
  sign_in();
  write_state(7, Persisted::Bound{}, true);
  seams->run = [](const pexa_scan::RunInputs&, ScanFile&) -> Scanned { throw std::runtime_error("a reader died"); };
  const auto answer = scan(7);
  const std::string why = body_failed("a reader died");
  EXPECT_EQ(answer, nlohmann::json({{"outcome", "refused"}, {"detail", {{"refusal", "could-not-be-kept"}, {"why", why}}}}));
  EXPECT_EQ(scans->fault(), why);
  EXPECT_EQ(scans->holder(), std::nullopt);
}

// A list of source folders that will not read is kept as a fault with its reader's words, not
// worded as a drive to put back.
TEST_F(ScanCommands, AnUnreadableFolderListIsCouldNotBeKeptWithItsWords) {
  sign_in();
  write_state(7, Persisted::Bound{}, true);
  std::ofstream(scan_dir(7) / "sources.json") << "{";
  const auto answer = scan(7);
  EXPECT_EQ(answer["detail"]["refusal"], "could-not-be-kept");
  const std::string why = answer["detail"].value("why", "");
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(scans->fault(), why);
}

TEST_F(ScanCommands, APausedFirstScanIsErased) {
  sign_in();
  write_state(7, Persisted::Paused{3, 12}, true);
  const auto freed = scans->freed_count();
  EXPECT_EQ(cancel(7), nlohmann::json({{"outcome", "canceled"}}));
  EXPECT_FALSE(fs::exists(scan_dir(7)));
  EXPECT_EQ(scans->freed_count(), freed + 1);
}

TEST_F(ScanCommands, AnUploadsLeftWorkIsAskedAboutUntilWarnedOfAsMuch) {
  sign_in();
  write_state(7, Persisted::Paused{3, 12}, true);
  upload_left = pexa_scan::ledgers::LeftWork{3, 1};
  EXPECT_EQ(cancel(7), nlohmann::json::parse(R"({"outcome":"the-upload-left-work","left":{"toFix":3,"failed":1}})"));
  EXPECT_EQ(cancel(7, R"({"toFix":2,"failed":1})"),
            nlohmann::json::parse(R"({"outcome":"the-upload-left-work","left":{"toFix":3,"failed":1}})"));
  EXPECT_TRUE(fs::exists(scan_dir(7)));
  EXPECT_EQ(cancel(7, R"({"toFix":3,"failed":1})"), nlohmann::json({{"outcome", "canceled"}}));
  EXPECT_FALSE(fs::exists(scan_dir(7)));
}

TEST_F(ScanCommands, RefusalsOfAStoppedScanEraseNothing) {
  sign_in();
  const CancelCase cases[] = {
      {Persisted::Paused{1, 2}, false, 500, false, pexa_scan::ledgers::NothingBeyond{}, "only-continues"},
      {Persisted::Paused{1, 2}, false, std::nullopt, false, pexa_scan::ledgers::NothingBeyond{}, "only-continues"},
      {Persisted::Paused{1, 2}, true, std::nullopt, true, pexa_scan::ledgers::NothingBeyond{}, "photos-still-carry-codes"},
      {Persisted::Paused{1, 2}, true, std::nullopt, false, pexa_scan::ledgers::UploadNow::InProgress, "an-upload-is-in-progress"},
      {Persisted::Paused{1, 2}, true, std::nullopt, false, pexa_scan::ledgers::UploadNow::WillNotRead,
       "the-upload-record-will-not-read"},
      {Persisted::Bound{}, true, std::nullopt, false, pexa_scan::ledgers::NothingBeyond{}, "not-scanning"},
      {Persisted::Scanned{900}, false, 900, false, pexa_scan::ledgers::NothingBeyond{}, "not-scanning"},
  };
  for (const CancelCase& c : cases) {
    write_state(7, c.state, c.first, c.first_at);
    codes_carried = c.codes;
    upload_left = c.upload;
    EXPECT_EQ(cancel(7), nlohmann::json({{"outcome", c.outcome}}));
    EXPECT_TRUE(fs::exists(scan_dir(7) / "scan.json")) << c.outcome;
  }
  EXPECT_EQ(scans->fault(), std::string(pexa_scan::sources::kUploadRecordFault));
}

TEST_F(ScanCommands, ThisJobsCommitHoldingTheSlotLeavesAPausedScanAlone) {
  sign_in();
  write_state(7, Persisted::Paused{3, 12}, true);
  auto commit = scans->hold(7, Purpose::Codes);
  EXPECT_EQ(cancel(7), nlohmann::json({{"outcome", "not-scanning"}}));
  EXPECT_TRUE(fs::exists(scan_dir(7)));
}

TEST_F(ScanCommands, ARunningFirstScanIsAskedAndThenEndsCanceled) {
  sign_in();
  write_state(7, Persisted::Bound{}, true);
  std::atomic<bool> started{false};
  seams->run = [&](const pexa_scan::RunInputs& in, ScanFile&) {
    started = true;
    for (int i = 0; i < 6000 && in.stop.load() != pexa_scan::kCancel; ++i) std::this_thread::sleep_for(5ms);
    return in.stop.load() == pexa_scan::kCancel ? Scanned{Scanned::Canceled{}} : Scanned{Scanned::Paused{0, 0}};
  };
  auto running = start("scan", R"({"job":7,"progress":"__CHANNEL__:3"})");
  for (int i = 0; i < 6000 && !started; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cancel(8), nlohmann::json({{"outcome", "another-jobs"}}));
  EXPECT_EQ(cancel(7), nlohmann::json({{"outcome", "asked"}}));
  EXPECT_EQ(answered(running), nlohmann::json({{"outcome", "canceled"}}));
}

// The scan as setup wires it: the photo reader, the header codes read with the platform's prefix
// and the job's commit ledger read where a commit left one.
TEST_F(ScanCommands, AScanReadsHeaderCodesAndAJobACommitWroteIntoScansAgain) {
  namespace synth = pexa_photo::synth;
  using pexa_core::photo::TagState;
  sign_in();
  const fs::path photos = dir.path() / "photos";
  pexa_scan::testing::put(photos / "a.jpg", synth::copyright_jpeg("CODE=zz99"));
  pexa_scan::testing::put(photos / "b.jpg", synth::camera_jpeg({}));
  write_state(7, Persisted::Bound{}, true);
  const auto tags = [&] {
    std::map<std::string, TagState> out;
    const auto index = pexa_store::scan::read_photos(scan_dir(7));
    for (const auto& [id, row] : *index) out.emplace(id, row.tag);
    return out;
  };
  // No codes are held for the job here: a code found is unresolved, no code is untagged.
  const std::map<std::string, TagState> read{{"a.jpg", TagState::Unresolved{}}, {"b.jpg", TagState::Untagged{}}};
  ASSERT_EQ(scan(7)["outcome"], "finished");
  EXPECT_EQ(tags(), read);

  // A commit writes another code into a.jpg: the job now has a commit ledger, and its scan still
  // reads the photo by the header the photographer left.
  {
    pexa_embed::ledger::Ledger l(scan_dir(7));
    const auto r = *pexa_embed::ledger::replay(l);
    ASSERT_TRUE(pexa_embed::write_codes(l, r, photos / "a.jpg", "CODE=", "CODE=ab12", {1}, 5).ok());
  }
  ASSERT_TRUE(fs::exists(scan_dir(7) / "commit.jsonl"));
  const auto again = scan(7);
  ASSERT_EQ(again["outcome"], "finished") << again.dump();
  EXPECT_EQ(tags(), read);
  EXPECT_EQ(scans->fault(), std::nullopt);
}


// The check of a running scan, in its order: a rescan that cannot be put back only continues and
// one that can is asked without a look at the codes or the upload; a first scan is held back by
// codes, then by its upload. Nothing it refuses reaches the scan's stop request.
TEST_F(ScanCommands, ARunningScansCancelIsCheckedInOrder) {
  sign_in();
  const CancelCase cases[] = {
      // A rescan of an earlier build's record; a rescan over a finished record, codes and upload aside.
      {Persisted::Scanning{1}, false, std::nullopt, true, pexa_scan::ledgers::UploadNow::InProgress, "only-continues"},
      {Persisted::Scanned{900}, false, 900, true, pexa_scan::ledgers::UploadNow::InProgress, "asked"},
      // A first scan with codes still written, while its upload runs, and with neither.
      {Persisted::Scanning{1}, true, std::nullopt, true, pexa_scan::ledgers::UploadNow::InProgress, "photos-still-carry-codes"},
      {Persisted::Scanning{1}, true, std::nullopt, false, pexa_scan::ledgers::UploadNow::InProgress, "an-upload-is-in-progress"},
      {Persisted::Scanning{1}, true, std::nullopt, false, pexa_scan::ledgers::NothingBeyond{}, "asked"},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.outcome);
    write_state(7, c.state, c.first, c.first_at);
    codes_carried = c.codes;
    upload_left = c.upload;
    auto running = scans->hold(7, Purpose::Scan);
    ASSERT_TRUE(running);
    EXPECT_EQ(cancel(7), nlohmann::json({{"outcome", c.outcome}}));
    EXPECT_EQ(running.value().stop()->load(), c.outcome == "asked" ? pexa_scan::kCancel : pexa_scan::kGoOn);
    EXPECT_EQ(cancel(8), nlohmann::json({{"outcome", "another-jobs"}}));
  }
}

}  // namespace
}  // namespace pexa_desktop::scan_cmd
