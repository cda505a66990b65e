// The press on a stand-in survey and readiness read: the scheme and print checks, the slot, the
// confirm's refusals, the ledger lines, the plan file, the queue place and the engine state a
// press changes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/tests/temp_dir.hpp"
#include "provider/provider.hpp"
#include "provider/upload.hpp"
#include "scan/tests/slot_clock.hpp"
#include "store/scan/scan_file.hpp"
#include "upload/sheet/plan.hpp"
#include "upload/press/press.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/sheet/sheet_print.hpp"
#include "upload/survey/steps.hpp"
#include "upload/tasks/free_beside.hpp"

namespace pexa_upload::board {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_provider::PasswordEntry;

constexpr std::int64_t kJob = 7;
const auto kLogin = *pexa_session::account::AccountHandle::parse("acct1");

asio::awaitable<SurveyRun> give_survey(SurveyRun run) { co_return run; }
asio::awaitable<engine::UploadReading> give_reading(engine::UploadReading reading) { co_return reading; }

pexa_commit::CommitReadiness readiness() { return pexa_commit::CommitReadiness{}; }

struct SheetPress : ::testing::Test {
  TempDir dir;
  asio::thread_pool workers{2};
  asio::thread_pool blocking{2};
  fs::path scans_folder = dir.path() / "Scans";
  std::shared_ptr<pexa_scan::Scans> scans = std::make_shared<pexa_scan::Scans>(scans_folder);
  std::shared_ptr<engine::Uploads> uploads = std::make_shared<engine::Uploads>(scans_folder);
  std::shared_ptr<PressState> presses = std::make_shared<PressState>();
  fs::path scan_dir = engine::job_folder(scans_folder, kLogin, kJob);
  engine::PlanReading reading;
  std::vector<PasswordEntry> rows{{1, 101, true}, {2, 102, true}};
  // What the next survey and readiness read answer; none: as the job stands.
  std::optional<SurveyRun> survey_answer;
  std::optional<engine::UploadReading> readiness_answer;
  std::optional<ReadingHandOver> hand_over;
  // What the survey read of the job, where it differs from what the press reads again.
  std::optional<engine::PlanReading> survey_reading;
  std::string print = "print of the sheet";
  // How often a press started the queue.
  std::atomic<int> kicks = 0;
  // What the next survey's read made, handed to the press with the survey's answer, and what the
  // confirm's read of the job does first.
  std::shared_ptr<void> made;
  std::function<void()> at_readiness;

  // The slot wait's clock: milliseconds slept, no real time passing.
  std::shared_ptr<std::atomic<std::int64_t>> slept = std::make_shared<std::atomic<std::int64_t>>(0);

  void SetUp() override {
    reading.folder = dir.path() / "photos" / "Spring";
    reading.scan_dir = scan_dir;
    reading.studio = 40;
    reading.deliveries = {pexa_provider::Delivery{"a.jpg", 1, "", 0}, pexa_provider::Delivery{"b.jpg", 2, "", 0}};
    reading.subjects = {{1, "Ann", "A", {{"Group", "4a"}}}, {2, "Bo", "B", {{"Group", "4b"}}}};
    reading.names = {{1, "Ann A"}, {2, "Bo B"}};
    reading.sizes = {{"a.jpg", 100}, {"b.jpg", 20}};
    pexa_store::scan::PhotoIndex rows;
    for (const char* f : {"a.jpg", "b.jpg"}) {
      pexa_store::scan::PhotoRow row;
      row.id = f;
      rows.emplace(f, row);
    }
    reading.rows = std::make_shared<const pexa_store::scan::PhotoIndex>(std::move(rows));
    fs::create_directories(scan_dir);
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(reading.folder, 1)).ok());
  }

  void TearDown() override {
    workers.join();
    blocking.join();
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
    s.plan_digest = engine::plan_digest(s.read.plans.front(), s.read.names);
    sheet::SchemeShown shown;
    shown.fields = fields;
    shown.print = print;
    s.shown.schemes = {shown};
    s.password_rows = rows;
    s.studio = 41;
    s.hand_over = hand_over;
    s.made = std::move(made);
    return s;
  }

  PressParts parts() {
    PressParts p;
    p.blocking = blocking.get_executor();
    p.scans = scans;
    p.uploads = uploads;
    p.presses = presses;
    p.slot_clock = [this] { return pexa_scan::testing::counted_clock(slept); };
    p.kick = [this] { ++kicks; };
    p.reads.survey = [this](std::int64_t, std::vector<std::string> fields) { return give_survey(surveyed(fields)); };
    p.reads.readiness = [this](std::int64_t, pexa_session::account::AccountHandle) {
      if (at_readiness) at_readiness();
      if (readiness_answer) return give_reading(*readiness_answer);
      return give_reading(engine::UploadReading{pexa_commit::Reading{readiness()}, reading});
    };
    return p;
  }

  // The press of `fields` (a JSON list) seen as `seen`, answered as the page reads it.
  std::string press(const std::string& fields = "[]", const std::string& seen = "print of the sheet") {
    auto pressing = board::press(parts(), kJob, nlohmann::json::parse(fields).get<std::vector<std::string>>(), seen);
    const auto answer = asio::co_spawn(workers, std::move(pressing), asio::use_future).get();
    return pexa_core::json::compact(sheet::to_json(answer));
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

TEST_F(SheetPress, PressesAreRecordedKeptAndQueuedInOnePlace) {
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
  EXPECT_EQ(kicks.load(), 2);  // each press started the queue
}

TEST_F(SheetPress, RefusalsConfirmNothing) {
  using R = pexa_commit::CommitRefusal;
  auto blocked = readiness();
  blocked.blockers = {pexa_core::output::Blocker{pexa_core::output::OverSubjectCeiling{"a.jpg", 60, 50}}};
  const struct Case {
    const char* name;
    std::string fields = "[]";
    std::string seen = "print of the sheet";
    std::optional<SurveyRun> survey;
    std::optional<engine::UploadReading> readiness;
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
       engine::UploadReading{pexa_commit::Reading{R::of(R::Kind::NoLogin)}, {}}, {}, R"({"why":"no-login"})"},
      {"the job not read", "[]", "print of the sheet", {},
       engine::UploadReading{pexa_commit::Reading{R::of(R::Kind::NotScanned)}, {}}, {},
       R"({"why":"unread","refusal":{"refusal":"not-scanned"}})"},
      {"blocked", "[]", "print of the sheet", {}, engine::UploadReading{pexa_commit::Reading{blocked}, {}}, {},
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
    EXPECT_EQ(kicks.load(), 0) << c.name;
  }
  survey_answer.reset();
  readiness_answer.reset();
  survey_reading.reset();
  rows = {{1, 101, true}, {2, 102, true}};
  EXPECT_EQ(press(R"(["Teacher","Group"])"), R"({"outcome":"refused","detail":{"why":"fault"}})");
  EXPECT_EQ(scans->fault(), R"(upload of job 7: no scheme ["Teacher", "Group"])");
  EXPECT_EQ(press("[]", "print of the sheet!"), R"({"outcome":"refused","detail":{"why":"changed"}})");
}

// What the survey's read made (at a season's size a good part of a second to free) is still held
// while the confirm reads the job again, and is let go on the blocking pool once the press is
// done where the press is blocked by the confirm's reading or refused because its plan changed
// since the survey; a queued press keeps it for its run, which takes it once (here let go on the
// pool as the run lets it go).
TEST_F(SheetPress, WhatTheSurveysReadMadeIsFreedOnTheBlockingPoolOnceThePressIsDoneOrKeptForItsRun) {
  struct Made {
    std::function<void()> freed;
    ~Made() { freed(); }
  };
  struct Freed {
    bool on_the_pool = false;
    bool confirm_read = false;
    int kicks = 0;
  };
  auto blocked = readiness();
  blocked.blockers = {pexa_core::output::Blocker{pexa_core::output::OverSubjectCeiling{"a.jpg", 60, 50}}};
  const struct Case {
    const char* name;
    std::optional<engine::UploadReading> readiness;
    bool surveyed_without_bo = false;
    bool queued = false;
  } cases[] = {
      {"blocked at the confirm", engine::UploadReading{pexa_commit::Reading{blocked}, {}}, false, false},
      {"changed since the survey", {}, true, false},
      {"queued", {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    readiness_answer = c.readiness;
    survey_reading.reset();
    if (c.surveyed_without_bo) {
      survey_reading = reading;
      survey_reading->deliveries.pop_back();
    }
    std::promise<Freed> freed;
    std::atomic<bool> confirm_read = false;
    bool held_at_confirm = false;
    auto kept = std::make_shared<Made>();
    kept->freed = [&] {
      freed.set_value(Freed{blocking.get_executor().running_in_this_thread(), confirm_read.load(), kicks.load()});
    };
    const std::weak_ptr<void> seen = kept;
    made = std::move(kept);
    at_readiness = [&] {
      held_at_confirm = !seen.expired();
      confirm_read = true;
    };
    const int kicks_before = kicks.load();
    const auto answer = nlohmann::json::parse(press());
    EXPECT_EQ(answer["outcome"], c.queued ? "queued" : "refused");
    if (c.queued) {
      const std::uint32_t pressed = answer["detail"]["press"].get<std::uint32_t>();
      EXPECT_FALSE(seen.expired());
      EXPECT_FALSE(presses->take_for_run(kJob, pressed + 1));
      std::shared_ptr<void> taken = presses->take_for_run(kJob, pressed);
      ASSERT_TRUE(taken);
      EXPECT_FALSE(presses->take_for_run(kJob, pressed));
      free_beside(blocking.get_executor(), std::move(taken));
    }
    const Freed at = freed.get_future().get();
    EXPECT_TRUE(held_at_confirm);
    EXPECT_TRUE(at.confirm_read);
    EXPECT_TRUE(at.on_the_pool);
    // Let go after the press's last step: a queued press has started the queue by then.
    EXPECT_EQ(at.kicks, kicks_before + (c.queued ? 1 : 0));
    at_readiness = nullptr;
  }
}

TEST_F(SheetPress, APlanThatChangedSinceTheSurveyIsNotConfirmed) {
  // The survey planned without Bo's photo; the job read again under the slot has it.
  survey_reading = reading;
  survey_reading->deliveries.pop_back();
  EXPECT_EQ(press(), R"({"outcome":"refused","detail":{"why":"changed"}})");
  EXPECT_FALSE(fs::exists(scan_dir / "upload.jsonl"));
  EXPECT_FALSE(scans->holder());

  // A hide that found the slot free and is still writing when the press takes the slot: the press
  // reads the job once the hide is written, and Bo's photo is gone from what it would confirm.
  survey_reading.reset();
  std::promise<void> writing;
  std::thread hide([this, &writing] {
    auto writes = scans->lock_writes();
    writing.set_value();
    const pexa_scan::Holder pressing{kJob, pexa_scan::Purpose::Codes};
    for (int i = 0; i < 10'000 && scans->holder() != pressing; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reading.deliveries.pop_back();
  });
  writing.get_future().wait();
  EXPECT_EQ(press(), R"({"outcome":"refused","detail":{"why":"changed"}})");
  hide.join();
  EXPECT_FALSE(fs::exists(scan_dir / "upload.jsonl"));
}

TEST_F(SheetPress, ThisJobsScanHoldingTheSlotRefusesAtOnce) {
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

TEST_F(SheetPress, AQueueThatCannotBeKeptEndsThePressDiscarded) {
  fs::create_directories(engine::login_folder(scans_folder, kLogin) / engine::kQueueName);
  EXPECT_EQ(press(), R"({"outcome":"refused","detail":{"why":"not-kept"}})");
  const auto ended = record();
  EXPECT_EQ(ended.press, 1u);
  EXPECT_FALSE(ended.in_progress);
  EXPECT_TRUE(ended.discarded);
  EXPECT_TRUE(plan_file());  // the plan was written before the queue
  EXPECT_TRUE(scans->fault().has_value());
}

// A press whose run never took what its survey made (a later press came first) has it let go on
// the blocking pool by the later press, which keeps its own for its run.
TEST_F(SheetPress, ALaterPressLetsGoWhatAnEarlierOneKeptForItsRun) {
  struct Made {
    std::function<void()> freed;
    ~Made() { freed(); }
  };
  std::promise<bool> first_freed;
  auto first = std::make_shared<Made>();
  first->freed = [&] { first_freed.set_value(blocking.get_executor().running_in_this_thread()); };
  const std::weak_ptr<void> first_seen = first;
  made = std::move(first);
  EXPECT_EQ(press(), kQueued1);
  EXPECT_FALSE(first_seen.expired());
  auto second = std::make_shared<int>(2);
  const std::weak_ptr<void> second_seen = second;
  made = std::move(second);
  EXPECT_EQ(press(), kQueued2);
  EXPECT_TRUE(first_freed.get_future().get());
  EXPECT_FALSE(presses->take_for_run(kJob, 1));
  EXPECT_FALSE(second_seen.expired());
  EXPECT_TRUE(presses->take_for_run(kJob, 2));
}

TEST_F(SheetPress, APressClearsItsStopMarksAndHandsItsReadingOver) {
  auto state = presses;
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

}  // namespace
}  // namespace pexa_upload::board
