#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "provider/provider.hpp"
#include "scan/catalog.hpp"
#include "store/scan/hidden.hpp"
#include "tests/standin/test_ca.hpp"
#include "upload/run/run_job.hpp"
#include "upload/tests/run_fixtures.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace ledger = pexa_upload::ledger;
using pexa_provider::FrameKind;
using pexa_provider::PhotoFormat;
using pexa_provider::PlannedFrame;
using Clock = std::chrono::steady_clock;

const pexa_core::Upload& rules() {
  static const pexa_core::Upload u = pexa_provider::GotPhoto().upload_rules().upload;
  return u;
}

constexpr std::int64_t kJob = 1234;

ConfirmedPlan plan_of(std::int64_t job, std::optional<std::uint32_t> press) {
  ConfirmedPlan p;
  p.folder = "/shoot";
  p.upload.job = job;
  p.upload.one_album = std::to_string(job);
  p.upload.scheme = pexa_core::album::One{};
  p.upload.frames = {PlannedFrame{"a.jpg", {7}, std::nullopt, 1, PhotoFormat::Jpeg, FrameKind::Person}};
  p.press = press;
  return p;
}

ul::Event event(ul::Kind kind) {
  ul::Event e;
  e.kind = kind;
  if (kind == ul::Kind::Begun) e.frames = 1;
  return e;
}

// A sending of the plan's frame that was never answered.
ul::Event open_sending() {
  ul::Event sending = event(ul::Kind::Sending);
  sending.frame = "a.jpg";
  sending.name = "a.jpg";
  sending.album = 10;
  sending.sha256 = std::string(64, 'a');
  return sending;
}

// A job's folder with its confirmed plan and ledger, and fakes of the platform steps that note
// what they were asked.
struct Job {
  pexa_standin::TempDir dir;
  asio::thread_pool blocking{1};
  Uploads engine{dir.path()};
  RunSteps steps;
  RunInput input;
  std::vector<std::string> asked;
  std::vector<std::int64_t> sleeps;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  pexa_provider::QuotaRecord quota{100, 0, 100, false};
  LeftToSend left{50, {}};
  std::map<std::string, std::int64_t> listed_albums{{"spring", 10}};
  std::map<std::string, std::int64_t> left_given;  // the albums by name key `plan_left` was given
  std::optional<SurveyListings> survey_given;
  bool discard = false;

  Job() {
    input.job = kJob;
    input.press = 1;
    pexa_provider::JobRecord listed;
    listed.id = kJob;
    listed.name = "Spring";
    input.job_list = {listed};
    input.scan_dir = dir.path() / std::to_string(kJob);
    input.rules = rules();
    EXPECT_TRUE(write_confirmed(input.scan_dir, plan_of(kJob, 1)).ok());
    append({event(ul::Kind::Begun)});
    steps.blocking = blocking.get_executor();
    steps.engine = &engine;
    steps.now = [this] { return now; };
    steps.discarded = [this](std::int64_t, std::uint32_t) { return discard; };
    steps.sleep = [this](std::int64_t ms) -> asio::awaitable<std::optional<Halt>> {
      sleeps.push_back(ms);
      co_return std::nullopt;
    };
    steps.login_token = [this](JobRun&) -> asio::awaitable<std::optional<Halt>> {
      asked.push_back("token");
      co_return std::nullopt;
    };
    steps.read_quota = [this](JobRun&) -> asio::awaitable<pexa_core::Result<pexa_provider::QuotaRecord, Halt>> {
      asked.push_back("quota");
      co_return quota;
    };
    steps.read_job_status = [this](JobRun&) -> asio::awaitable<pexa_core::Result<std::uint8_t, Halt>> {
      asked.push_back("status");
      co_return std::uint8_t{0};
    };
    steps.album_ids_by_name = [this](JobRun&) -> asio::awaitable<pexa_core::Result<std::map<std::string, std::int64_t>, Halt>> {
      asked.push_back("albums");
      co_return listed_albums;
    };
    steps.plan_left = [this](JobRun&, std::map<std::string, std::int64_t> by_key,
                             std::optional<SurveyListings> survey) -> asio::awaitable<pexa_core::Result<LeftToSend, Halt>> {
      asked.push_back("left");
      left_given = std::move(by_key);
      survey_given = std::move(survey);
      co_return left;
    };
    steps.run_transfers = [this](JobRun&) -> asio::awaitable<pexa_core::Result<TransfersDone, Halt>> {
      asked.push_back("transfers");
      co_return TransfersDone{};
    };
    steps.append_spent = [this](JobRun&) -> asio::awaitable<void> {
      asked.push_back("spent");
      co_return;
    };
  }
  void append(std::vector<ul::Event> events) {
    ASSERT_TRUE(ul::append_events(input.scan_dir, events, 1'000).ok());
  }
  RunEnd run() {
    return virtual_time::run_task<RunEnd>([&] { return run_job(steps, input); });
  }
  std::string ledger_text() {
    std::ifstream in(input.scan_dir / "upload.jsonl");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

template <class Arm>
bool is(const RunEnd& end) {
  return std::holds_alternative<Arm>(end);
}

TEST(RunJob, TheChecksBeforeSendingAnswerEarlyAndWriteNothing) {
  {
    Job j;
    ASSERT_TRUE(write_confirmed(j.input.scan_dir, plan_of(99, 1)).ok());
    const std::string before = j.ledger_text();
    auto end = j.run();
    ASSERT_TRUE(is<run_end::Stopped>(end));
    EXPECT_EQ(std::get<run_end::Stopped>(end).stop, JobStop(JobStop::NotThisJob{}));
    EXPECT_EQ(std::get<run_end::Stopped>(end).remedy.arm, Remedy::Arm::ContactSupport);
    EXPECT_EQ(j.ledger_text(), before) << "no ledger line";
    EXPECT_TRUE(j.asked.empty());
  }
  {
    Job j;
    std::filesystem::remove(j.input.scan_dir / kConfirmedName);
    auto end = j.run();
    ASSERT_TRUE(is<run_end::Stopped>(end));
    EXPECT_EQ(std::get<run_end::Stopped>(end).stop, JobStop(JobStop::NotKept{}));
  }
  {
    Job j;
    j.input.job_list.clear();
    auto end = j.run();
    ASSERT_TRUE(is<run_end::Halted>(end));
    EXPECT_EQ(std::get<run_end::Halted>(end).halt, Halt(Pause(Pause::NotListed{})));
    EXPECT_TRUE(j.asked.empty());
  }
  // An upload that ended, or was pressed again since the plan was written: answered with the
  // tally of what the ledger holds (a photo still to fix), nothing asked, nothing written.
  ul::Event to_fix = event(ul::Kind::ToFix);
  to_fix.frame = "a.jpg";
  to_fix.photo = "00000000-0000-4000-8000-000000000001";
  to_fix.name = "a.jpg";
  const Tally fix_left{0, 1, 0};
  {
    Job j;
    j.append({to_fix, event(ul::Kind::Ended)});
    const std::string before = j.ledger_text();
    const RunEnd end = j.run();
    ASSERT_TRUE(is<run_end::UploadEnded>(end));
    EXPECT_EQ(std::get<run_end::UploadEnded>(end).tally, fix_left);
    EXPECT_EQ(j.ledger_text(), before);
    EXPECT_TRUE(j.asked.empty());
  }
  {
    Job j;
    j.append({to_fix, event(ul::Kind::Begun)});
    const std::string before = j.ledger_text();
    const RunEnd end = j.run();
    ASSERT_TRUE(is<run_end::PressSuperseded>(end));
    EXPECT_EQ(std::get<run_end::PressSuperseded>(end).tally, fix_left);
    EXPECT_EQ(j.ledger_text(), before);
    EXPECT_TRUE(j.asked.empty());
  }
}

// What the run's record reads of the job's scan directory (the photos hidden, the catalog's copies,
// the commit ledger's digests of those copies) is read on the blocking pool, beside the plan: never
// on the runtime's own thread, which a day's job would hold for a fifth of a second before its
// first photo. The ledger's rows, read apart from the catalog, are kept for the catalog's copies
// only, as a whole read keeps them.
TEST(RunJob, TheRecordsFilesAreReadOnTheBlockingPool) {
  Job j;
  ASSERT_TRUE(pexa_store::scan::append_hidden(j.input.scan_dir, pexa_store::scan::hidden_lines({"b.jpg"}, true, 1)).ok());
  const std::filesystem::path root = j.dir.path() / "shoot";
  pexa_scan::sources::Catalog catalog = pexa_scan::sources::Catalog::fresh(root);
  catalog.sources["1"].path = root / "a.jpg";
  catalog.sources["1"].photo = "P1";
  catalog.sources["2"].path = root / "held.jpg";
  catalog.sources["2"].photo = "P2";
  catalog.sources["2"].held = true;
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, j.input.scan_dir).ok());
  const std::thread::id pool = asio::post(j.blocking, asio::use_future([] { return std::this_thread::get_id(); })).get();
  std::optional<std::thread::id> read_on;
  std::filesystem::path read_in;
  j.input.recorded = [&](const std::filesystem::path& dir) -> RecordedRows {
    read_on = std::this_thread::get_id();
    read_in = dir;
    return run_fixtures::recorded_rows({root / "a.jpg", root / "held.jpg", root / "elsewhere.jpg"}, std::string(64, 'a'),
                                       std::string(64, 'b'));
  };
  std::optional<Hidden> hidden;
  RecordedByPath recorded;
  std::vector<std::string> copied;
  j.steps.run_transfers = [&](JobRun& run) -> asio::awaitable<pexa_core::Result<TransfersDone, Halt>> {
    hidden = run.record->hidden;
    recorded = run.record->recorded_digests();
    for (const auto& [photo, entries] : run.record->copies) copied.push_back(photo);
    co_return TransfersDone{};
  };
  ASSERT_TRUE(is<run_end::Ended>(j.run()));
  ASSERT_TRUE(read_on);
  EXPECT_EQ(*read_on, pool);
  EXPECT_EQ(read_in, j.input.scan_dir);
  EXPECT_EQ(hidden, Hidden(std::set<std::string>{"b.jpg"}));
  EXPECT_EQ(copied, std::vector<std::string>{"P1"});
  EXPECT_EQ(recorded, (RecordedByPath{{root / "a.jpg", RecordedDigests{std::string(64, 'a'), std::string(64, 'b')}}}));
}

TEST(RunJob, ThePressTheArchivedStatusASignOutAFixLeftAndAnUnreadableLedger) {
  {
    // The plan records no press: the ledger's own press stands, whatever the queue holds.
    Job j;
    ASSERT_TRUE(write_confirmed(j.input.scan_dir, plan_of(kJob, std::nullopt)).ok());
    j.input.press = 5;
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
  }
  {
    // An archived job is not stopped for it.
    Job j;
    j.steps.read_job_status = [](JobRun&) -> asio::awaitable<pexa_core::Result<std::uint8_t, Halt>> {
      co_return std::uint8_t{2};
    };
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
  }
  {
    // Signed out at the token: halted, after the spent line.
    Job j;
    j.steps.login_token = [](JobRun&) -> asio::awaitable<std::optional<Halt>> { co_return Halt(Pause(Pause::SignedOut{})); };
    const RunEnd end = j.run();
    ASSERT_TRUE(is<run_end::Halted>(end));
    EXPECT_EQ(std::get<run_end::Halted>(end).halt, Halt(Pause(Pause::SignedOut{})));
    EXPECT_EQ(j.asked, std::vector<std::string>{"spent"});
  }
  {
    // No failed frame, a fix left: ended with the fixes.
    Job j;
    ul::Event to_fix = event(ul::Kind::ToFix);
    to_fix.frame = "a.jpg";
    to_fix.photo = "00000000-0000-4000-8000-000000000001";
    to_fix.name = "a.jpg";
    j.append({to_fix});
    const RunEnd end = j.run();
    ASSERT_TRUE(is<run_end::EndedWithFixes>(end)) << end.index();
    EXPECT_EQ(std::get<run_end::EndedWithFixes>(end).fixes.size(), 1u);
  }
  {
    // The ledger will not read: stopped early, nothing asked.
    Job j;
    std::filesystem::remove(j.input.scan_dir / "upload.jsonl");
    std::filesystem::create_directories(j.input.scan_dir / "upload.jsonl");
    const RunEnd end = j.run();
    ASSERT_TRUE(is<run_end::Stopped>(end)) << end.index();
    EXPECT_TRUE(std::get<run_end::Stopped>(end).stop.is<JobStop::LedgerUnreadable>());
    EXPECT_TRUE(j.asked.empty());
  }
}

TEST(RunJob, RoomForExactlyWhatIsLeftAndNotOneByteMore) {
  {
    Job j;
    j.left.to_send = j.quota.free_bytes;
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
    EXPECT_EQ(j.asked, (std::vector<std::string>{"token", "quota", "status", "albums", "left", "transfers"}));
  }
  {
    Job j;
    j.quota.unlimited = true;
    j.left.to_send = j.quota.free_bytes * 10;
    EXPECT_TRUE(is<run_end::Ended>(j.run())) << "an unlimited account never stops for room";
  }
  {
    Job j;
    j.left.to_send = j.quota.free_bytes + 1;
    auto end = j.run();
    ASSERT_TRUE(is<run_end::Stopped>(end));
    const auto& stopped = std::get<run_end::Stopped>(end);
    EXPECT_EQ(stopped.stop, JobStop(JobStop::NoRoom{101, 100}));
    EXPECT_EQ(j.asked.back(), "spent");
    // The queue worker's "stopped" line.
    auto handle = j.engine.ledger_for(j.input.scan_dir);
    ASSERT_TRUE(handle->record_stop(stopped.remedy, *stop_cause(stopped.stop), 1, 2'000).value());
    EXPECT_NE(j.ledger_text().find("\"remedy\":{\"remedy\":\"free-space\",\"needed\":101,\"free\":100},"
                                   "\"cause\":{\"cause\":\"no-room\",\"needed\":101,\"free\":100}"),
              std::string::npos)
        << j.ledger_text();
  }
  {
    Job j;
    j.left.into_album_for_everyone = {"Everyone"};
    auto end = j.run();
    ASSERT_TRUE(is<run_end::Stopped>(end));
    EXPECT_EQ(std::get<run_end::Stopped>(end).stop, JobStop(JobStop::IntoAlbumForEveryone{{"Everyone"}}));
  }
}

TEST(RunJob, ACarriedReadingServesForSixtySecondsOfItsGeneration) {
  struct Case {
    Clock::duration age;
    std::uint64_t generation;
    bool serves;
  };
  const std::vector<Case> cases = {
      {std::chrono::seconds(60), 3, true},
      {std::chrono::seconds(60) + std::chrono::nanoseconds(1), 3, false},
      {std::chrono::seconds(1), 4, false},
  };
  for (const auto& c : cases) {
    Job j;
    j.input.generation = 3;
    CarriedReading carried;
    carried.read_at = j.now - c.age;
    carried.generation = c.generation;
    carried.quota = j.quota;
    j.input.carried = carried;
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
    EXPECT_EQ(std::find(j.asked.begin(), j.asked.end(), "quota") == j.asked.end(), c.serves);
    EXPECT_EQ(carried_fresh(carried, j.now, 3), c.serves);
  }
}

TEST(RunJob, ACarriedReadingsAlbumsServeWithinTheListingFreshness) {
  using std::chrono::seconds;
  struct Case {
    const char* what;
    Clock::duration age, albums_age;
    std::uint64_t generation;
    bool serves;
  };
  const std::vector<Case> cases = {
      {"albums just read", seconds(1), seconds(1), 3, true},
      {"albums exactly as old as the freshness", seconds(1), seconds(300), 3, true},
      {"albums a millisecond past it", seconds(1), seconds(300) + std::chrono::milliseconds(1), 3, false},
      {"quota and status too old", seconds(61), seconds(61), 3, false},
      {"another generation", seconds(1), seconds(1), 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Job j;
    j.input.generation = 3;
    CarriedReading carried;
    carried.read_at = j.now - c.age;
    carried.albums_read_at = j.now - c.albums_age;
    carried.generation = c.generation;
    carried.quota = j.quota;
    carried.album_ids_by_key = {{"spring", 20}, {"class - 1", 21}};
    carried.albums = {{20, {20, "Spring", false}}, {21, {21, "Class / 1", true}}};
    const std::vector<pexa_provider::PhotoRow> rows = {{.id = "p1", .file_name = "a.jpg"}};
    carried.album_photos = {{20, rows}};
    j.input.carried = carried;
    std::map<std::int64_t, std::string> names;
    std::set<std::int64_t> for_everyone, seen;
    std::optional<std::int64_t> window;
    std::optional<Clock::time_point> listed_at;
    j.steps.plan_left = [&](JobRun& run, std::map<std::string, std::int64_t> by_key,
                            std::optional<SurveyListings> survey) -> asio::awaitable<pexa_core::Result<LeftToSend, Halt>> {
      j.left_given = std::move(by_key);
      j.survey_given = std::move(survey);
      std::lock_guard hold(run.albums.lock);
      names = run.albums.names;
      for_everyone = run.albums.for_everyone;
      seen = run.albums.seen;
      window = run.albums.listing_started;
      listed_at = run.record->clock.lock()->albums_listed;
      co_return j.left;
    };
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
    const bool listed = std::find(j.asked.begin(), j.asked.end(), "albums") != j.asked.end();
    EXPECT_EQ(listed, !c.serves);
    EXPECT_EQ(listed_at, j.now) << "the albums are in hand either way";
    EXPECT_EQ(carried_albums_fresh(carried, j.now, 3, seconds(300)), c.serves);
    if (!c.serves) {
      EXPECT_EQ(j.left_given, j.listed_albums);
      EXPECT_FALSE(j.survey_given);
      EXPECT_TRUE(names.empty()) << "the fake listing books nothing";
      continue;
    }
    const std::int64_t read_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(carried.albums_read_at.time_since_epoch()).count();
    EXPECT_EQ(j.left_given, carried.album_ids_by_key);
    ASSERT_TRUE(j.survey_given);
    EXPECT_EQ(j.survey_given->rows, carried.album_photos);
    EXPECT_EQ(j.survey_given->at_ms, read_ms);
    EXPECT_EQ(names, (std::map<std::int64_t, std::string>{{20, "Spring"}, {21, "Class / 1"}}));
    EXPECT_EQ(for_everyone, (std::set<std::int64_t>{21}));
    EXPECT_EQ(seen, (std::set<std::int64_t>{20, 21}));
    EXPECT_EQ(window, read_ms);
  }
}

TEST(RunJob, AnOpenSendingIsGivenTheSettleWaitFirst) {
  {
    Job j;
    j.append({open_sending()});
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
    EXPECT_EQ(j.sleeps, (std::vector<std::int64_t>{15'000}));
    EXPECT_EQ(j.asked[1], "quota") << "the wait comes before the platform is read";
  }
  {
    // Discarded meanwhile: the run ends when the wait is over.
    Job j;
    j.append({open_sending()});
    j.discard = true;
    EXPECT_TRUE(is<run_end::Discarded>(j.run()));
    EXPECT_EQ(j.sleeps, (std::vector<std::int64_t>{15'000}));
    EXPECT_EQ(j.asked, (std::vector<std::string>{"token", "spent"}));
  }
  {
    Job j;
    EXPECT_TRUE(is<run_end::Ended>(j.run()));
    EXPECT_TRUE(j.sleeps.empty()) << "nothing in flight: no wait";
  }
}

TEST(RunJob, TransfersEndingAtAnotherPressOrAnEndedUpload) {
  const std::vector<std::pair<ledger::Ending, std::size_t>> cases = {
      {ledger::Ending::AnotherPress, 6}, {ledger::Ending::NotInProgress, 5}};
  for (const auto& [ending, arm] : cases) {
    Job j;
    j.steps.run_transfers = [ending](JobRun&) -> asio::awaitable<pexa_core::Result<TransfersDone, Halt>> {
      co_return TransfersDone{{{"a.jpg", FailedWhy{FailedWhy::Arm::DidNotSettle, 0, {}}}}, ending};
    };
    EXPECT_EQ(j.run().index(), arm);
  }
}


// A frame that fails at the end is settled only while its photo is where the run last saw it and
// its file still holds the bytes sent (or can no longer be read); otherwise it is looked at again.
TEST(RunJob, AFailedFrameIsSettledOnlyWhileItsPhotoAndFileStandAsSent) {
  const std::string kPhoto = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string sent_bytes = "the bytes sent";
  const auto sent = pexa_core::crypto::sha256(sent_bytes);
  const std::string sent_sha = pexa_core::text::hex({reinterpret_cast<const char*>(sent.data()), sent.size()});
  struct Case {
    const char* what;
    bool has_photo;
    bool held;                                      // the held listing of album 10 shows the photo
    std::optional<std::set<std::string>> looked;    // what the look over album 10 listed, if taken
    std::optional<std::string> file;                // the file's bytes now; none: gone
    bool settled;
  };
  const std::vector<Case> cases = {
      {"no photo on the platform", false, true, std::nullopt, sent_bytes, false},
      {"photo not in the held listing", true, false, std::nullopt, sent_bytes, false},
      {"photo held, file as sent", true, true, std::nullopt, sent_bytes, true},
      {"photo held, file changed since", true, true, std::nullopt, std::string("other bytes"), false},
      {"photo held, file gone", true, true, std::nullopt, std::nullopt, true},
      {"look over the albums shows it", true, false, std::set<std::string>{kPhoto}, sent_bytes, true},
      {"look over the albums lacks it", true, true, std::set<std::string>{"3d6f0a1b-9c2e-4f5a-8b7d-1e2f3a4b5c6d"}, sent_bytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Job j;
    const auto shoot = j.dir.path() / "shoot";
    std::filesystem::create_directories(shoot);
    ConfirmedPlan plan = plan_of(kJob, 1);
    plan.folder = shoot;
    ASSERT_TRUE(write_confirmed(j.input.scan_dir, plan).ok());
    if (c.file) std::ofstream(shoot / "a.jpg", std::ios::binary) << *c.file;
    if (c.has_photo) {
      ul::Event sending = open_sending();
      sending.sha256 = sent_sha;
      ul::Event answered = event(ul::Kind::Answered);
      answered.frame = "a.jpg";
      answered.photo = kPhoto;
      j.append({sending, answered});
    }
    j.steps.run_transfers = [&c, &kPhoto](JobRun& run) -> asio::awaitable<pexa_core::Result<TransfersDone, Halt>> {
      if (c.held) run.held.kept[10].rows = {PhotoRow{kPhoto, "a.jpg", std::nullopt, std::nullopt, {}}};
      if (c.looked) run.group_album_photos[10] = *c.looked;
      co_return TransfersDone{{{"a.jpg", FailedWhy{FailedWhy::Arm::DidNotSettle, 0, {}}}}, ledger::Ending::Appended};
    };
    const RunEnd end = j.run();
    const auto* finished = std::get_if<run_end::Finished>(&end);
    ASSERT_TRUE(finished) << "arm " << end.index();
    EXPECT_EQ(finished->settled.size(), c.settled ? 1u : 0u);
    EXPECT_EQ(finished->recheck, c.settled ? std::vector<std::string>{} : std::vector<std::string>{"a.jpg"});
  }
}

}  // namespace
