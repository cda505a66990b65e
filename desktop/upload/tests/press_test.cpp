// The press through the page's road: arguments that do not decode, and the real survey and
// readiness read against the stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "desktop/folders.hpp"
#include "desktop/rosters.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/upload/runner.hpp"
#include "desktop/upload/tests/surveyed_job.hpp"
#include "desktop/upload/worker.hpp"
#include "provider/provider.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/survey/steps.hpp"
#include "upload/survey/survey_kept.hpp"

namespace pexa_desktop::upload {
namespace {

namespace fs = std::filesystem;
namespace engine = pexa_upload::engine;

constexpr std::int64_t kJob = 7;
const auto kLogin = *pexa_session::account::AccountHandle::parse("acct1");
const std::string kQueued1 = R"({"outcome":"queued","detail":{"press":1}})";

struct PressCall : testing::AppFixture {
  fs::path scans_folder, scan_dir;

  void SetUp() override {
    AppFixture::SetUp();
    scans_folder = uploads_state(app)->scans_folder();
    scan_dir = engine::job_folder(scans_folder, kLogin, kJob);
  }
};

TEST_F(PressCall, ArgumentsThatDoNotDecodeFailTheCall) {
  for (const char* args : {R"({"fields":[],"seen":"print of the sheet"})", R"({"job":"7","fields":[],"seen":"x"})",
                           R"({"job":7,"seen":"print of the sheet"})", R"({"job":7,"fields":"Group","seen":"x"})",
                           R"({"job":7,"fields":[1],"seen":"x"})", R"({"job":7,"fields":[]})",
                           R"({"job":7,"fields":[],"seen":null})"}) {
    auto answer = start("upload_job", args).wait(std::chrono::seconds(60));
    ASSERT_TRUE(answer) << args;
    EXPECT_FALSE(answer->ok) << args;
  }
  EXPECT_FALSE(fs::exists(scan_dir / "upload.jsonl"));
  EXPECT_FALSE(fs::exists(engine::login_folder(scans_folder, kLogin) / engine::kQueueName));
}

// The real survey and readiness read, against the stand-in.
struct PressSurveyed : testing::SurveyedJob {
  // The queue's run of a press waits until the flag answered is set: run at once, it takes the
  // slot and ends the queued entry before the test has read what the press left.
  std::shared_ptr<std::atomic<bool>> runs_once_looked() {
    auto looked = std::make_shared<std::atomic<bool>>(false);
    upload_worker(app)->set_runner([run = app_runner(app), looked](const fs::path& folder,
                                                                    const engine::QueueEntry& entry) -> asio::awaitable<RunEnd> {
      while (!looked->load()) {
        auto napping = sleep_for(std::chrono::milliseconds(10));
        co_await std::move(napping);
      }
      auto running = run(folder, entry);
      co_return co_await std::move(running);
    });
    return looked;
  }
};

TEST_F(PressSurveyed, WhatTheSheetShowedIsQueued) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto looked = runs_once_looked();
  const auto sheet = call("survey_upload", R"({"job":11,"asked":true,"fresh":false,"progress":"__CHANNEL__:9"})");
  ASSERT_EQ(sheet["outcome"], "surveyed") << sheet.dump();
  const auto& by_group = sheet["detail"]["schemes"][1];
  ASSERT_EQ(by_group["fields"], nlohmann::json::array({"Group"}));
  nlohmann::json args = {{"job", kJob}, {"fields", by_group["fields"]}, {"seen", by_group["print"]}};
  auto changed = args;
  changed["seen"] = by_group["print"].get<std::string>() + " ";
  EXPECT_EQ(raw("upload_job", changed.dump()), R"({"outcome":"refused","detail":{"why":"changed"}})");
  EXPECT_FALSE(fs::exists(scan_dir(kJob) / "upload.jsonl"));

  EXPECT_EQ(raw("upload_job", args.dump()), kQueued1);
  const auto plan = engine::read_confirmed(scan_dir(kJob), pexa_provider::GotPhoto().upload_rules().upload);
  ASSERT_TRUE(plan.ok() && *plan);
  EXPECT_EQ((*plan)->press, 1u);
  EXPECT_EQ((*plan)->upload.frames.size(), 2u);
  EXPECT_EQ((*plan)->upload.frames.front().album, "Class 1");
  const auto queued = engine::read_queue_file(scan_dir(kJob).parent_path());
  ASSERT_TRUE(queued.ok());
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_EQ(queued->front().job, kJob);
  EXPECT_EQ(queued->front().press, 1u);
  EXPECT_FALSE(folders::scans_state(app)->holder());
  looked->store(true);
}

// The sheet's survey keeps the plan of the scheme its sheet opens on, and the press of that scheme
// takes it only where it plans from the same: photos scanned in between are planned, and the
// sheet drawn before them is answered "changed". Either way the press keeps nothing of it.
struct PressAfterTheSheet : PressSurveyed, ::testing::WithParamInterface<bool> {};

TEST_P(PressAfterTheSheet, TakesTheSheetsPlanOnlyWhereNothingItWasMadeFromChanged) {
  const bool rescanned = GetParam();
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto looked = runs_once_looked();
  const auto sheet = call("survey_upload", R"({"job":11,"asked":true,"fresh":false,"progress":"__CHANNEL__:9"})");
  ASSERT_EQ(sheet["outcome"], "surveyed") << sheet.dump();
  const auto& shown = sheet["detail"]["schemes"][sheet["detail"]["opensOn"].get<std::size_t>()];
  const nlohmann::json args = {{"job", kJob}, {"fields", shown["fields"]}, {"seen", shown["print"]}};
  auto& kept = uploads_state(app)->survey_kept();
  {
    auto made = kept.take_plan(kJob);
    ASSERT_TRUE(made) << "the sheet's survey keeps the plan it opens on";
    EXPECT_FALSE(kept.keep_plan(kJob, std::move(made)));
  }
  if (rescanned) {
    ASSERT_NO_FATAL_FAILURE(scanned(3));
  }
  const auto answer = raw("upload_job", args.dump());
  EXPECT_FALSE(kept.take_plan(kJob));
  if (rescanned) {
    EXPECT_EQ(answer, R"({"outcome":"refused","detail":{"why":"changed"}})");
    EXPECT_FALSE(fs::exists(scan_dir(kJob) / "upload.jsonl"));
  } else {
    EXPECT_EQ(answer, kQueued1);
    const auto plan = engine::read_confirmed(scan_dir(kJob), pexa_provider::GotPhoto().upload_rules().upload);
    ASSERT_TRUE(plan.ok() && *plan);
    EXPECT_EQ((*plan)->upload.frames.size(), 2u);
    // The plan taken is written whole: each frame with the path of its file, although the sheet's
    // survey named those paths once for all its schemes.
    ASSERT_EQ((*plan)->paths.size(), 2u);
    for (const auto& [frame, path] : (*plan)->paths) EXPECT_TRUE(fs::exists(path)) << frame;
  }
  looked->store(true);
}

INSTANTIATE_TEST_SUITE_P(NothingChangedOrScannedAgain, PressAfterTheSheet, ::testing::Bool());

}  // namespace
}  // namespace pexa_desktop::upload
