// The upload survey through the page's road: the checks before any reading, a Refresh's deletion
// of the kept digests, and the job's status read against the stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/sheet.hpp"
#include "photo/tests/synth.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/standin/survey.hpp"

namespace pexa_desktop::upload {
namespace {

constexpr std::int64_t kJob = 11;

struct Survey : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  std::unique_ptr<pexa_standin::SurveyReads> reads;
  std::filesystem::path shoot = dir.path() / "shoot";

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    reads = std::make_unique<pexa_standin::SurveyReads>(standin, kJob, 42);
    platform.set_codes(kJob, {{1, 1000, "ab12", true}, {2, 1001, "cd34", true}});
  }

  // The job downloaded and its folder scanned: two photos, one of each person.
  void prepared() {
    ASSERT_NO_FATAL_FAILURE(downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 1"}}));
    const auto held = photos::roster_state(app, kJob).held;
    ASSERT_TRUE(held);
    pexa_store::scan::PhotoIndex rows;
    const std::int64_t people[] = {1000, 1001};
    for (int i = 0; i < 2; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
      pexa_scan::testing::put(shoot / name, pexa_photo::synth::jpeg(""));
      pexa_store::scan::PhotoRow r;
      r.id = name;
      pexa_core::photo::PhotoMeta meta;
      meta.shot_at_ms = 1'000'000 + i;
      r.meta = meta;
      r.tag = pexa_core::photo::TagState::Subjects{{people[i]}, {held->codes, held->roster, std::nullopt, std::nullopt}};
      rows.emplace(name, r);
    }
    auto record = pexa_store::scan::ScanFile::bound(shoot, 5);
    record.state = pexa_store::scan::Persisted::Scanned{6};
    record.first_scanned_at_ms = 6;
    record.first_scan = false;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), record));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  }
  nlohmann::json survey(bool fresh = false, std::int64_t job = kJob) {
    return call("survey_upload", R"({"job":)" + std::to_string(job) + R"(,"asked":true,"fresh":)" +
                                     (fresh ? "true" : "false") + R"(,"progress":"__CHANNEL__:9"})");
  }
  static nlohmann::json not_ready(const char* why) { return {{"outcome", "not-ready"}, {"detail", {{"why", why}}}}; }
};

TEST_F(Survey, ChecksBeforeAnyReading) {
  // Nobody signed in.
  EXPECT_EQ(survey()["detail"]["why"], "no-login");
  ASSERT_NO_FATAL_FAILURE(downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}}));

  // A job the held list does not have: a fault, whose words Diagnostics shows.
  EXPECT_EQ(survey(false, 4321)["detail"]["why"], "fault");
  EXPECT_EQ(scans->fault(), "upload of job 4321: not in the job list");

  // The slot held for this job by anything but an upload.
  const struct {
    pexa_scan::Purpose purpose;
    std::int64_t job;
    const char* by;  // none: the survey goes on to the platform
  } slot[] = {
      {pexa_scan::Purpose::Codes, kJob, "this-codes"},
      {pexa_scan::Purpose::Scan, kJob, "this-scan"},
      {pexa_scan::Purpose::Change, kJob, "this-scan"},
  };
  for (const auto& s : slot) {
    auto hold = scans->hold(s.job, s.purpose);
    ASSERT_TRUE(hold);
    const auto answer = survey();
    EXPECT_EQ(answer["detail"]["why"], "slot-held") << s.by;
    EXPECT_EQ(answer["detail"]["by"], s.by);
  }
}

TEST_F(Survey, AJobThePlatformNoLongerKnowsIsToBeDownloadedAgain) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  reads->set_status(std::nullopt);
  EXPECT_EQ(survey(), not_ready("download-again"));
  EXPECT_FALSE(scans->holder());  // the read let its slot go
}

TEST_F(Survey, ARefreshDeletesTheKeptDigestsFile) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  reads->set_status(std::nullopt);
  std::filesystem::create_directories(scan_dir());
  std::ofstream(scan_dir() / "upload.digests.json") << "{}";
  (void)survey(false);
  EXPECT_TRUE(std::filesystem::exists(scan_dir() / "upload.digests.json"));
  (void)survey(true);
  EXPECT_FALSE(std::filesystem::exists(scan_dir() / "upload.digests.json"));
}

}  // namespace
}  // namespace pexa_desktop::upload
