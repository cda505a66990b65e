// The upload survey through the page's road: the checks before any reading, a Refresh's deletion
// of the kept digests, and the job's status read against the stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "tests/standin/survey.hpp"

namespace pexa_desktop::upload {
namespace {

constexpr std::int64_t kJob = 11;

struct Survey : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  std::unique_ptr<pexa_standin::SurveyReads> reads;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    reads = std::make_unique<pexa_standin::SurveyReads>(standin, kJob, 1);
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
  ASSERT_NO_FATAL_FAILURE(downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}}));
  reads->set_status(std::nullopt);
  EXPECT_EQ(survey(), not_ready("download-again"));
  EXPECT_FALSE(scans->holder());  // the read let its slot go
}

TEST_F(Survey, ARefreshDeletesTheKeptDigestsFile) {
  ASSERT_NO_FATAL_FAILURE(downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}}));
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
