// The readiness command through the page's road: who is signed in, the slot, and a job with no
// folder yet.
#include <gtest/gtest.h>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"

namespace pexa_desktop::commit {
namespace {

struct Plan : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    ASSERT_NO_FATAL_FAILURE(downloaded_job(11, {{1000, "Zelda", "Quist", "Class 1"}}));
  }
  std::string plan() { return raw("commit_plan", R"({"job":11})"); }
};

std::string refused(const char* refusal) {
  return std::string(R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":")") + refusal + "\"}}}";
}

TEST_F(Plan, AnswersWhyNothingCanBeReadBeforeTheJobHasAFolder) {
  EXPECT_EQ(plan(), refused("no-folder"));
  const struct {
    pexa_scan::Purpose purpose;
    std::int64_t job;
    const char* answer;
  } slot[] = {
      {pexa_scan::Purpose::Scan, 11, "a-scan-is-running"},
      {pexa_scan::Purpose::Codes, 11, "a-scan-is-running"},
      {pexa_scan::Purpose::Upload, 11, "no-folder"},
      {pexa_scan::Purpose::Scan, 12, "no-folder"},
  };
  for (const auto& s : slot) {
    auto hold = scans->hold(s.job, s.purpose);
    ASSERT_TRUE(hold);
    EXPECT_EQ(plan(), refused(s.answer)) << static_cast<int>(s.purpose) << " for " << s.job;
  }
  app_signing().sign_out();
  EXPECT_EQ(plan(), refused("no-login"));
}

}  // namespace
}  // namespace pexa_desktop::commit
