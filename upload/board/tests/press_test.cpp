// The press through the page's road, on a stand-in survey and readiness read: the scheme and print
// checks, the slot, the confirm's refusals, the ledger lines, the plan file, the queue place and
// the engine state a press changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/rosters.hpp"
#include "desktop/scan/commands.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/tests/slot_clock.hpp"
#include "desktop/upload/press.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/tests/surveyed_job.hpp"
#include "provider/provider.hpp"
#include "provider/upload.hpp"
#include "store/scan/scan_file.hpp"
#include "upload/board/plan.hpp"
#include "upload/queue_file.hpp"
#include "upload/sheet_print.hpp"
#include "upload/steps.hpp"

namespace pexa_desktop::upload {
namespace {

namespace fs = std::filesystem;
namespace engine = pexa_upload::engine;
using pexa_provider::PasswordEntry;

constexpr std::int64_t kJob = 7;
const auto kLogin = *pexa_session::account::AccountHandle::parse("acct1");

Task<SurveyRun> give_survey(SurveyRun run) { co_return run; }
Task<commit::UploadReading> give_reading(commit::UploadReading reading) { co_return reading; }

commit::CommitReadiness readiness() { return commit::CommitReadiness{}; }

struct Press : testing::AppFixture {
  std::shared_ptr<pexa_scan::Scans> scans;
  fs::path scans_folder, scan_dir;
  engine::PlanReading reading;
  std::vector<PasswordEntry> rows{{1, 101, true}, {2, 102, true}};
  // What the next survey and readiness read answer; none: as the job stands.
  std::optional<SurveyRun> survey_answer;
  std::optional<commit::UploadReading> readiness_answer;
  std::optional<ReadingHandOver> hand_over;
  // What the survey read of the job, where it differs from what the press reads again.
  std::optional<engine::PlanReading> survey_reading;
  std::string print = "print of the sheet";

  // The slot wait's clock: milliseconds slept, no real time passing.
  std::shared_ptr<std::atomic<std::int64_t>> slept = std::make_shared<std::atomic<std::int64_t>>(0);

  void SetUp() override {
    AppFixture::SetUp();
    scans = folders::scans_state(app);
    auto seams = std::make_shared<scan_cmd::Seams>();
    seams->clock = testing::counted_clock(slept);
    app.state().put(seams);
    scans_folder = uploads_state(app)->scans_folder();
    scan_dir = engine::job_folder(scans_folder, kLogin, kJob);
    reading.folder = dir.path() / "photos" / "Spring";
    reading.scan_dir = scan_dir;
    reading.studio = 40;
    reading.deliveries = {pexa_provider::Delivery{"a.jpg", 1, "", 0}, pexa_provider::Delivery{"b.jpg", 2, "", 0}};
    reading.subjects = {{1, "Ann", "A", {{"Group", "4a"}}}, {2, "Bo", "B", {{"Group", "4b"}}}};
    reading.names = {{1, "Ann A"}, {2, "Bo B"}};
    reading.sizes = {{"a.jpg", 100}, {"b.jpg", 20}};
    for (const char* f : {"a.jpg", "b.jpg"}) {
      pexa_store::scan::PhotoRow row;
      row.id = f;
      reading.rows.emplace(f, row);
    }
    fs::create_directories(scan_dir);
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(reading.folder, 1)).ok());
    app.state().put(std::make_shared<PressSeam>(PressSeam{PressReads{
        [this](App&, std::int64_t, std::vector<std::string> fields) { return give_survey(surveyed(fields)); },
        [this](App&, std::int64_t, pexa_session::account::AccountHandle) {
          if (readiness_answer) return give_reading(*readiness_answer);
          return give_reading(commit::UploadReading{commit::Reading{readiness()}, {}, {}, reading});
        }}}));
  }

  // The survey as it reads the job now: the plan of the scheme and its print.
  SurveyRun surveyed(const std::vector<std::string>& fields) {
    if (survey_answer) return *survey_answer;
    const auto rules = pexa_provider::GotPhoto().upload_rules().upload;
    auto plan = engine::names_for_plan(kJob, survey_reading.value_or(reading), {rows, kJob},
                                       *pexa_core::album::find_scheme(rules, fields), {});
    EXPECT_TRUE(plan.ok());
    if (!plan.ok()) return sheet::NotReady::of(sheet::NotReady::Why::Fault);
    Surveyed s;
    s.account = kLogin.text();
    s.read.plans = {pexa_provider::upload::confirmed_section(plan->upload)};
    s.read.names = pexa_upload::album_rows(rows, reading.names);
    sheet::SchemeShown shown;
    shown.fields = fields;
    shown.print = print;
    s.shown.schemes = {shown};
    s.password_rows = rows;
    s.studio = 41;
    s.hand_over = hand_over;
    return s;
  }

  std::string press(const std::string& fields = "[]", const std::string& seen = "print of the sheet") {
    return raw("upload_job", R"({"job":7,"fields":)" + fields + R"(,"seen":")" + seen + R"("})");
  }
  pexa_upload::ledger::Record record() {
    auto read = pexa_upload::ledger::UploadLedger::at(scan_dir)->read();
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : pexa_upload::ledger::Record{};
  }
  std::vector<engine::QueueEntry> queue() {
    auto read = engine::read_queue_file(engine::login_folder(scans_folder, kLogin));
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : std::vector<engine::QueueEntry>{};
  }
  std::optional<engine::ConfirmedPlan> plan_file() {
    auto read = engine::read_confirmed(scan_dir, pexa_provider::GotPhoto().upload_rules().upload);
    return read.ok() ? *read : std::nullopt;
  }
};

const std::string kQueued1 = R"({"outcome":"queued","detail":{"press":1}})";
const std::string kQueued2 = R"({"outcome":"queued","detail":{"press":2}})";

TEST_F(Press, PressesAreRecordedKeptAndQueuedInOnePlace) {
  // Another job is queued first; this job keeps one place behind it.
  ASSERT_TRUE(engine::write_queue_file(engine::login_folder(scans_folder, kLogin), {{3, 40, 5, 1}}).ok());
  EXPECT_EQ(press(), kQueued1);
  auto first = record();
  EXPECT_EQ(first.press, 1u);
  EXPECT_TRUE(first.in_progress);
  EXPECT_EQ(first.frames, 2u);
  EXPECT_EQ(first.planned_bytes, 120u);
  EXPECT_EQ(first.passwords, (std::map<std::int64_t, std::int64_t>{{101, 1}, {102, 2}}));
  auto plan = plan_file();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->press, 1u);
  EXPECT_EQ(plan->upload.scheme, pexa_core::album::AlbumScheme{pexa_core::album::One{}});
  EXPECT_EQ(plan->upload.one_album, "Spring");
  EXPECT_EQ(plan->paths.at("a.jpg"), reading.folder / "a.jpg");
  auto queued = queue();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0], (engine::QueueEntry{3, 40, 5, 1}));
  EXPECT_EQ(queued[1].job, kJob);
  EXPECT_EQ(queued[1].studio, 40);  // the readiness read's studio before the survey's
  EXPECT_EQ(queued[1].press, 1u);

  // A field scheme the platform offers is pressed too; the job keeps its place.
  EXPECT_EQ(press(R"(["Group"])"), kQueued2);
  EXPECT_EQ(record().press, 2u);
  plan = plan_file();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->press, 2u);
  EXPECT_EQ(plan->upload.frames.front().album, "4a");
  queued = queue();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1].job, kJob);
  EXPECT_EQ(queued[1].press, 2u);
  EXPECT_GE(queued[1].pressed_at_ms, queued[0].pressed_at_ms);
  EXPECT_FALSE(scans->holder());
}

TEST_F(Press, RefusalsConfirmNothing) {
  using R = commit::CommitRefusal;
  auto blocked = readiness();
  blocked.blockers = {pexa_core::output::Blocker{pexa_core::output::OverSubjectCeiling{"a.jpg", 60, 50}}};
  const struct Case {
    const char* name;
    std::string fields = "[]";
    std::string seen = "print of the sheet";
    std::optional<SurveyRun> survey;
    std::optional<commit::UploadReading> readiness;
    std::optional<std::vector<PasswordEntry>> rows;
    std::string answer;
    bool surveyed_without_bo = false;
  } cases[] = {
      {"no offered scheme", R"(["Teacher","Group"])", "print of the sheet", {}, {}, {}, R"({"why":"fault"})"},
      {"a print one byte off", "[]", "print of the sheet!", {}, {}, {}, R"({"why":"changed"})"},
      {"the survey not ready", "[]", "print of the sheet", SurveyRun{sheet::NotReady::of(sheet::NotReady::Why::TryLater)},
       {}, {}, R"({"why":"try-later"})"},
      {"the survey stopped", "[]", "print of the sheet", SurveyRun{sheet::Stopped{}}, {}, {}, R"({"why":"fault"})"},
      {"nobody signed in", "[]", "print of the sheet", {},
       commit::UploadReading{commit::Reading{R::of(R::Kind::NoLogin)}, {}, {}, {}}, {}, R"({"why":"no-login"})"},
      {"the job not read", "[]", "print of the sheet", {},
       commit::UploadReading{commit::Reading{R::of(R::Kind::NotScanned)}, {}, {}, {}}, {},
       R"({"why":"unread","refusal":{"refusal":"not-scanned"}})"},
      {"blocked", "[]", "print of the sheet", {}, commit::UploadReading{commit::Reading{blocked}, {}, {}, {}}, {},
       R"({"why":"blocked","blockers":[{"blocker":"over-subject-ceiling","frame":"a.jpg","named":60,"ceiling":50}]})"},
      // Bo's photo came in after the survey: the press's own reading files it under nobody or two.
      {"a person without a password", "[]", "print of the sheet", {}, {}, std::vector<PasswordEntry>{{1, 101, true}},
       R"({"why":"without-a-password","without":["Bo B"],"several":[]})", true},
      {"a person with several", "[]", "print of the sheet", {}, {}, std::vector<PasswordEntry>{{1, 101, true}, {2, 102, true}, {2, 103, true}},
       R"({"why":"without-a-password","without":[],"several":["Bo B"]})", true},
  };
  for (const auto& c : cases) {
    survey_answer = c.survey;
    readiness_answer = c.readiness;
    rows = c.rows.value_or(std::vector<PasswordEntry>{{1, 101, true}, {2, 102, true}});
    survey_reading.reset();
    if (c.surveyed_without_bo) {
      survey_reading = reading;
      survey_reading->deliveries.pop_back();
    }
    const auto answer = nlohmann::json::parse(press(c.fields, c.seen));
    EXPECT_EQ(answer["outcome"], "refused") << c.name;
    EXPECT_EQ(answer["detail"], nlohmann::json::parse(c.answer)) << c.name;
    EXPECT_FALSE(fs::exists(scan_dir / "upload.jsonl")) << c.name;
    EXPECT_FALSE(scans->holder()) << c.name;
  }
  survey_answer.reset();
  readiness_answer.reset();
  survey_reading.reset();
  rows = {{1, 101, true}, {2, 102, true}};
  EXPECT_EQ(press(R"(["Teacher","Group"])"), R"({"outcome":"refused","detail":{"why":"fault"}})");
  EXPECT_EQ(scans->fault(), R"(upload of job 7: no scheme ["Teacher", "Group"])");
  EXPECT_EQ(press("[]", "print of the sheet!"), R"({"outcome":"refused","detail":{"why":"changed"}})");
}

TEST_F(Press, APlanThatChangedSinceTheSurveyIsNotConfirmed) {
  // The survey planned without Bo's photo; the job read again under the slot has it.
  survey_reading = reading;
  survey_reading->deliveries.pop_back();
  EXPECT_EQ(press(), R"({"outcome":"refused","detail":{"why":"changed"}})");
  EXPECT_FALSE(fs::exists(scan_dir / "upload.jsonl"));
  EXPECT_FALSE(scans->holder());
}

TEST_F(Press, ThisJobsScanHoldingTheSlotRefusesAtOnce) {
  const struct {
    pexa_scan::Purpose purpose;
    std::int64_t job;
    const char* by;
    std::int64_t waited_ms;  // on the slot wait's clock
  } cases[] = {{pexa_scan::Purpose::Scan, kJob, "this-scan", 0},
               {pexa_scan::Purpose::Codes, kJob, "this-codes", 0},
               {pexa_scan::Purpose::Scan, 8, "other", 0},
               // Another job's survey is waited for, ten seconds at most.
               {pexa_scan::Purpose::Upload, 8, "other", 10'000}};
  for (const auto& c : cases) {
    slept->store(0);
    auto hold = scans->hold(c.job, c.purpose);
    ASSERT_TRUE(hold);
    EXPECT_EQ(press(), std::string(R"({"outcome":"refused","detail":{"why":"slot-held","by":")") + c.by + "\"}}");
    if (c.waited_ms == 0)
      EXPECT_EQ(slept->load(), 0) << c.by;
    else
      EXPECT_GE(slept->load(), c.waited_ms) << c.by;
    EXPECT_FALSE(fs::exists(scan_dir / "upload.jsonl")) << c.by;
  }
}

TEST_F(Press, AQueueThatCannotBeKeptEndsThePressDiscarded) {
  fs::create_directories(engine::login_folder(scans_folder, kLogin) / engine::kQueueName);
  EXPECT_EQ(press(), R"({"outcome":"refused","detail":{"why":"not-kept"}})");
  const auto ended = record();
  EXPECT_EQ(ended.press, 1u);
  EXPECT_FALSE(ended.in_progress);
  EXPECT_TRUE(ended.discarded);
  EXPECT_TRUE(plan_file());  // the plan was written before the queue
  EXPECT_TRUE(scans->fault().has_value());
}

TEST_F(Press, APressClearsItsStopMarksAndHandsItsReadingOver) {
  auto state = press_state(app);
  EXPECT_EQ(press(), kQueued1);
  EXPECT_FALSE(state->hand_over_of(kJob));  // the survey handed no reading over
  for (std::uint32_t p : {1u, 2u, 3u}) state->stopped().discard(kJob, p);
  state->stopped().discard(8, 2);
  hand_over = ReadingHandOver{};
  hand_over->account = kLogin.text();
  EXPECT_EQ(press(), kQueued2);
  EXPECT_TRUE(state->stopped().discarded(kJob, 1));
  EXPECT_FALSE(state->stopped().discarded(kJob, 2));
  EXPECT_FALSE(state->stopped().discarded(kJob, 3));
  EXPECT_TRUE(state->stopped().discarded(8, 2));
  const auto handed = state->hand_over_of(kJob);
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->press, 2u);
  EXPECT_EQ(handed->reading.account, kLogin.text());
}

TEST_F(Press, ArgumentsThatDoNotDecodeFailTheCall) {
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
struct PressSurveyed : testing::SurveyedJob {};

TEST_F(PressSurveyed, WhatTheSheetShowedIsQueued) {
  ASSERT_NO_FATAL_FAILURE(prepared());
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
}

}  // namespace
}  // namespace pexa_desktop::upload
