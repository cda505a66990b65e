// The upload survey through the page's road: the checks before any reading, the slot it holds, the
// kept digests it writes back (and a Refresh's deletion of them), and the job's status read
// against the stand-in.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>

#include "desktop/folders.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/upload/tests/surveyed_job.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/scan/commands.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/survey.hpp"
#include "desktop/upload/survey_run.hpp"
#include "photo/tests/synth.hpp"
#include "scan/catalog.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/tests/test_files.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/ledger/queue_file.hpp"
#include "upload/survey/steps.hpp"
#include "upload/survey/survey_kept.hpp"
#include "provider/provider.hpp"
#include "core/album.hpp"

namespace pexa_desktop::upload {
namespace {

constexpr std::int64_t kJob = testing::SurveyedJob::kJob;

struct Survey : testing::SurveyedJob {
  std::shared_ptr<pexa_scan::Scans> scans;

  void SetUp() override {
    SurveyedJob::SetUp();
    scans = folders::scans_state(app);
  }

  nlohmann::json survey(bool fresh = false, std::int64_t job = kJob) {
    return call("survey_upload", R"({"job":)" + std::to_string(job) + R"(,"asked":true,"fresh":)" +
                                     (fresh ? "true" : "false") + R"(,"progress":"__CHANNEL__:9"})");
  }
  static nlohmann::json not_ready(const char* why) { return {{"outcome", "not-ready"}, {"detail", {{"why", why}}}}; }

  // An earlier upload that sent `frame` as the platform's `photo` into the folder's album, which
  // the platform lists with that photo, and filed it under `filed`.
  void sent_before(const std::string& frame, const std::string& photo, const std::string& sha256,
                   pexa_store::upload_ledger::SizeCrc sent, pexa_store::upload_ledger::SizeCrc original,
                   std::vector<std::int64_t> filed) {
    const std::int64_t album = galleries->add("shoot");
    reads->set_photos(album, {pexa_standin::StandinPhoto{photo, frame, "individual", sent.size, sent.crc}});
    namespace ul = pexa_store::upload_ledger;
    const ul::Event sending{.kind = ul::Kind::Sending, .frame = frame, .album = album, .name = frame, .sha256 = sha256,
                            .sent = sent, .original = original, .album_name = "shoot"};
    const ul::Event answered{.kind = ul::Kind::Answered, .frame = frame, .photo = photo};
    std::vector<ul::Event> events{sending, answered};
    if (!filed.empty()) {
      ul::Event filing = answered;
      filing.kind = ul::Kind::Filed;
      filing.passwords = std::move(filed);
      events.push_back(filing);
    }
    ASSERT_TRUE(pexa_upload::ledger::UploadLedger::at(scan_dir())->append(events, 1'000, false).ok());
  }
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
      {pexa_scan::Purpose::Scan, kJob + 1, "other"},
  };
  for (const auto& s : slot) {
    auto hold = scans->hold(s.job, s.purpose);
    ASSERT_TRUE(hold);
    const auto answer = survey();
    EXPECT_EQ(answer["detail"]["why"], "slot-held") << s.by;
    EXPECT_EQ(answer["detail"]["by"], s.by);
  }
}

// The sheet's small commands answer at once, whoever is signed in and whatever survey runs.
TEST_F(Survey, TheSheetsSmallCommandsAnswerAtOnce) {
  EXPECT_EQ(raw("manual_upload_tool"), R"("EasyUpload")");
  EXPECT_EQ(raw("stop_upload_survey", R"({"job":11})"), "null");
  EXPECT_EQ(raw("stop_upload_survey", R"({"job":11})"), "null");
  EXPECT_EQ(raw("retry_uploads"), "null");
  auto bad = start("stop_upload_survey", R"({"job":"11"})").wait(kAnswerWait);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
}

// The survey through the hooks the press gives it, which take the machine's one slot for the job.
SurveyRun survey_with_slot(testing::SurveyedJob& job, std::optional<std::vector<std::string>> fields,
                           pexa_upload::engine::SurveyFreshness fresh, SurveyHooks hooks = {}) {
  auto scans = folders::scans_state(job.app);
  hooks.slot = [scans, then = std::move(hooks.slot)]() -> std::optional<pexa_scan::Scans::Hold> {
    if (then) (void)then();
    auto hold = scans->hold(kJob, pexa_scan::Purpose::Upload);
    if (!hold) return std::nullopt;
    return std::move(hold).value();
  };
  auto surveying = pexa_desktop::upload::survey(job.app, kJob, std::move(fields), fresh, true, hooks);
  return asio::co_spawn(job.runtime.workers(), std::move(surveying), asio::use_future).get();
}

// The survey of one scheme, as the press asks it.
SurveyRun survey_of_scheme(testing::SurveyedJob& job, std::vector<std::string> fields) {
  return survey_with_slot(job, std::move(fields), pexa_upload::engine::SurveyFreshness::KeptAnyAge);
}

TEST_F(Survey, ACancelAfterThePlatformWasReadStopsBeforeTheComparison) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  // The Cancel lands while the digests the read brought up to date are written back: they are
  // still written, and the survey then stops instead of comparing.
  SurveyHooks hooks;
  int taken = 0;
  hooks.slot = [&taken, stop = hooks.stop]() -> std::optional<pexa_scan::Scans::Hold> {
    if (++taken == 2) stop->store(true);
    return std::nullopt;
  };
  const SurveyRun run =
      survey_with_slot(*this, std::nullopt, pexa_upload::engine::SurveyFreshness::KeptIfRecent, std::move(hooks));
  EXPECT_TRUE(std::holds_alternative<pexa_upload::sheet::Stopped>(run));
  EXPECT_EQ(taken, 2);
  EXPECT_TRUE(std::filesystem::is_regular_file(scan_dir() / "upload.digests.json"));
  EXPECT_FALSE(scans->holder());
}

TEST_F(Survey, ALoginChangedBeforeTheGateIsNoLogin) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  // Who is signed in is asked when the survey begins, and again at its gate: signed out, or
  // another login (one differing in case only among them), in between.
  const std::optional<pexa_session::account::AccountHandle> other = pexa_session::account::AccountHandle::parse("other");
  const std::optional<pexa_session::account::AccountHandle> cased = pexa_session::account::AccountHandle::parse("Anna@studio.de");
  for (const auto& later : {std::optional<pexa_session::account::AccountHandle>(), other, cased}) {
    auto parts = survey_parts(app);
    auto asked = std::make_shared<int>(0);
    parts.signed_in_account = [asked, later, real = parts.signed_in_account](const pexa_session::signin::SigningIn& s) {
      return ++*asked == 1 ? real(s) : later;
    };
    SurveyHooks hooks;
    hooks.slot = [this]() -> std::optional<pexa_scan::Scans::Hold> {
      auto hold = scans->hold(kJob, pexa_scan::Purpose::Upload);
      if (!hold) return std::nullopt;
      return std::move(hold).value();
    };
    auto surveying = pexa_upload::board::survey(parts, kJob, std::nullopt,
                                                pexa_upload::engine::SurveyFreshness::KeptAnyAge, true, hooks);
    const auto run = asio::co_spawn(runtime.workers(), std::move(surveying), asio::use_future).get();
    const auto* refused = std::get_if<pexa_upload::sheet::NotReady>(&run);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->why, pexa_upload::sheet::NotReady::Why::NoLogin);
    EXPECT_EQ(*asked, 2);
    EXPECT_FALSE(scans->holder());
  }
}

TEST_F(Survey, AFaultSaysWhatFailed) {
  // A scheme the platform does not offer.
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto run = survey_of_scheme(*this, {"Nope"});
  const auto* refused = std::get_if<pexa_upload::sheet::NotReady>(&run);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->why, pexa_upload::sheet::NotReady::Why::Fault);
  EXPECT_EQ(scans->fault(), R"(upload of job 11: no scheme ["Nope"])");
  EXPECT_EQ(survey_of_scheme(*this, {"Group"}).index(), 0u) << "an offered one is surveyed";
  EXPECT_FALSE(scans->holder());
}

// A press surveys its one scheme without the tiles, which only the sheet draws, and prints that
// scheme as the sheet's survey printed it.
TEST_F(Survey, APressSurveysWithoutTilesAndPrintsItsSchemeAsTheSheetDoes) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto sheet = survey_with_slot(*this, std::nullopt, pexa_upload::engine::SurveyFreshness::KeptIfRecent);
  const auto* drawn = std::get_if<pexa_upload::board::Surveyed>(&sheet);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->read.tiles.size(), 2u);
  EXPECT_EQ(drawn->shown.tiles.size(), 2u);
  for (const std::vector<std::string>& fields : {std::vector<std::string>{}, std::vector<std::string>{"Group"}}) {
    SCOPED_TRACE(fields.size());
    const auto pressed = survey_of_scheme(*this, fields);
    const auto* read = std::get_if<pexa_upload::board::Surveyed>(&pressed);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->read.tiles.empty());
    EXPECT_TRUE(read->shown.tiles.empty());
    ASSERT_EQ(read->shown.schemes.size(), 1u);
    const auto& same = fields.empty() ? drawn->shown.schemes.front() : drawn->shown.schemes.at(1);
    EXPECT_EQ(read->shown.schemes.front().fields, same.fields);
    EXPECT_EQ(read->shown.schemes.front().print, same.print);
    // What its read made comes back with the answer, held by nothing else, for the press to free
    // once it has answered.
    EXPECT_TRUE(read->made);
    EXPECT_EQ(read->made.use_count(), 1);
  }
}

TEST_F(Survey, NamesKeptByALoginOfSeveralStudiosNameNoStudioToUploadFor) {
  platform.set_studios("anna@studio.de", {42, 7});
  ASSERT_NO_FATAL_FAILURE(prepared());
  EXPECT_EQ(survey(), not_ready("fault"));
  EXPECT_EQ(scans->fault(), "upload of job 11: the names name no studio");
  EXPECT_FALSE(scans->holder());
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

// The progress messages a survey sent on its channel.
std::vector<nlohmann::json> progress_of(testing::FakeShell& shell, std::uint32_t channel) {
  std::lock_guard lock(shell.mutex);
  std::vector<nlohmann::json> out;
  for (const auto& sent : shell.sent) {
    if (sent.channel != channel) continue;
    const auto j = nlohmann::json::parse(sent.message);
    if (j.contains("message")) out.push_back(j["message"]);
  }
  return out;
}

TEST_F(Survey, DrawsTheSheetOfEverySchemeWithItsProgressAndTiles) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto answer = survey();
  ASSERT_EQ(answer["outcome"], "surveyed") << answer.dump();
  const auto& shown = answer["detail"];
  EXPECT_EQ(shown["photos"], 2);
  ASSERT_EQ(shown["schemes"].size(), 4u);  // one album, then by group, by teacher, by both
  EXPECT_EQ(shown["schemes"][0]["fields"], nlohmann::json::array());
  EXPECT_EQ(shown["schemes"][1]["fields"], nlohmann::json::array({"Group"}));
  EXPECT_EQ(shown["schemes"][1]["albums"][0]["name"], "Class 1");
  EXPECT_EQ(shown["schemes"][0]["toUpload"], 2);
  ASSERT_EQ(shown["tiles"].size(), 2u);
  const std::string base = shell.scheme_base("pexa-thumb") + "/11/";
  const std::regex key("[0-9a-f]{32}\\.tile\\.jpg");
  for (const auto& t : shown["tiles"]) {
    const auto address = t["tile"].get<std::string>();
    ASSERT_TRUE(address.starts_with(base)) << address;
    EXPECT_TRUE(std::regex_match(address.substr(base.size()), key)) << address;
  }
  // The bar moves forward and never shows whole while the read is out.
  const auto bar = progress_of(shell, 9);
  ASSERT_FALSE(bar.empty());
  for (std::size_t i = 0; i < bar.size(); ++i) {
    EXPECT_LT(bar[i]["done"], bar[i]["of"]);
    if (i > 0) {
      EXPECT_GE(bar[i]["done"], bar[i - 1]["done"]);
    }
  }
  // The kept digests are written beside the job's ledger.
  EXPECT_TRUE(std::filesystem::exists(scan_dir() / "upload.digests.json"));
}

// The sheet opens on the scheme the job was uploaded under, here by group; the plan it keeps for
// the press of that scheme names every frame's file, although the survey named the paths once
// for all its schemes.
TEST_F(Survey, ThePlanKeptOfALaterSchemeNamesEveryFramesFile) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  // Both photos went up into the group's album and were filed under their people's passwords.
  namespace ul = pexa_store::upload_ledger;
  const std::int64_t album = galleries->add("Class 1");
  std::vector<pexa_standin::StandinPhoto> listed;
  std::vector<ul::Event> events;
  const std::pair<const char*, std::int64_t> frames[] = {{"a.jpg", 1}, {"b.jpg", 2}};
  for (const auto& [frame, password] : frames) {
    const auto sent = pexa_upload::engine::digest_file(shoot / frame, std::string("CODE="));
    ASSERT_TRUE(sent);
    const auto bytes = std::get<ul::SizeCrc>(sent->digest.sent);
    const std::string photo = "0123abcd-0000-4000-8000-00000000000" + std::to_string(password);
    listed.push_back(pexa_standin::StandinPhoto{photo, frame, "individual", bytes.size, bytes.crc});
    events.push_back({.kind = ul::Kind::Sending, .frame = frame, .album = album, .name = frame,
                      .sha256 = sent->digest.sha256, .sent = bytes, .original = sent->digest.original,
                      .album_name = "Class 1"});
    events.push_back({.kind = ul::Kind::Answered, .frame = frame, .photo = photo});
    events.push_back({.kind = ul::Kind::Filed, .frame = frame, .photo = photo, .passwords = {password}});
  }
  reads->set_photos(album, listed);
  ASSERT_TRUE(pexa_upload::ledger::UploadLedger::at(scan_dir())->append(events, 1'000, false).ok());

  const auto answer = survey();
  ASSERT_EQ(answer["outcome"], "surveyed") << answer.dump();
  ASSERT_EQ(answer["detail"]["opensOn"], 1) << answer.dump();
  auto made = uploads_state(app)->survey_kept().take_plan(kJob);
  ASSERT_TRUE(made && made->plan);
  EXPECT_EQ(made->scheme, pexa_core::album::AlbumScheme(
                              pexa_core::album::field_schemes(pexa_provider::GotPhoto().upload_rules().upload).front()));
  std::map<std::string, std::filesystem::path> files;
  for (const auto& [frame, password] : frames) files.emplace(frame, shoot / frame);
  EXPECT_EQ(made->plan->paths, files);
}

TEST_F(Survey, TheSheetCountsTheJobsQueuedAhead) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  EXPECT_EQ(survey()["detail"]["ahead"], nlohmann::json({{"jobs", 0}, {"bytes", 0}}));
  // Two jobs queued before this one, neither with a plan left on disk: nothing to send counted.
  using pexa_upload::engine::QueueEntry;
  ASSERT_TRUE(pexa_upload::engine::write_queue_file(scan_dir().parent_path(),
                                                    {QueueEntry{98, 1, 1, 1}, QueueEntry{99, 1, 2, 1},
                                                     QueueEntry{kJob, 1, 3, 1}, QueueEntry{100, 1, 4, 1}})
                  .ok());
  EXPECT_EQ(survey()["detail"]["ahead"], nlohmann::json({{"jobs", 2}, {"bytes", 0}}));
  // A queue that does not read leaves the jobs ahead unsaid.
  pexa_store::testing::put(scan_dir().parent_path() / "upload-queue.json", "not a queue");
  EXPECT_TRUE(survey()["detail"]["ahead"].is_null());
}

TEST_F(Survey, AKeptReadingServesUntilARefreshOrAnotherToken) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  ASSERT_EQ(survey()["outcome"], "surveyed");
  // The platform no longer knows the job; the sheet opened again within 300 s does not ask it.
  reads->set_status(std::nullopt);
  EXPECT_EQ(survey()["outcome"], "surveyed");
  // Another access token: the kept reading does not match.
  platform.spend_access_tokens();
  (void)app_signing().renew_held(pexa_session::signin::now_ms());
  EXPECT_EQ(survey(), not_ready("download-again"));
  // A failed read forgot the kept reading; once the job is back, a Refresh reads it anew.
  reads->set_status("published");
  EXPECT_EQ(survey(true)["outcome"], "surveyed");
  reads->set_status(std::nullopt);
  EXPECT_EQ(survey(true), not_ready("download-again"));
}

// A survey that finds a person without a password forgets the kept reading, so the next one sees
// the password given on the platform meanwhile.
TEST_F(Survey, APersonWithoutAPasswordForgetsTheKeptReading) {
  platform.set_codes(kJob, {{1, 1000, "ab12", true}});
  ASSERT_NO_FATAL_FAILURE(downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 1"}}));
  ASSERT_NO_FATAL_FAILURE(scanned(1));
  ASSERT_EQ(survey()["outcome"], "surveyed");
  ASSERT_NO_FATAL_FAILURE(scanned(2));
  EXPECT_EQ(survey()["detail"]["why"], "without-a-password");
  platform.set_codes(kJob, {{1, 1000, "ab12", true}, {2, 1001, "cd34", true}});
  EXPECT_EQ(survey()["outcome"], "surveyed");
}

TEST_F(Survey, ChangesCountThePhotosSentForFramesThePlanNoLongerDelivers) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  // b.jpg went up into the folder's album, where the platform lists it; the job now has a.jpg alone.
  ASSERT_NO_FATAL_FAILURE(sent_before("b.jpg", "0123abcd-0000-4000-8000-000000000001", std::string(64, 'a'), {100, 7},
                                      {100, 7}, {}));
  ASSERT_NO_FATAL_FAILURE(scanned(1));
  const auto answer = survey();
  ASSERT_EQ(answer["outcome"], "surveyed") << answer.dump();
  // a.jpg to send, and b.jpg's photo, which the plan no longer delivers.
  EXPECT_EQ(answer["detail"]["schemes"][0]["changes"], 2) << answer.dump();

  // Once a fix of that photo is open, the photographer has it in hand: it is no change.
  namespace ul = pexa_store::upload_ledger;
  ul::Event fix{.kind = ul::Kind::ToFix, .frame = "b.jpg", .name = "b.jpg", .photo = "0123abcd-0000-4000-8000-000000000001"};
  fix.fix = ul::Fix{ul::Fix::Arm::Delete, 0, 0, ul::Wrong::NoLongerDelivered};
  ASSERT_TRUE(pexa_upload::ledger::UploadLedger::at(scan_dir())->append({fix}, 2'000, false).ok());
  EXPECT_EQ(survey()["detail"]["schemes"][0]["changes"], 1);
}

TEST_F(Survey, ACopyTheCatalogCountsAsThePhotoSentStandsForIt) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  // a.jpg went up, filed under its person's password. Its photo now also lies in "copy" with
  // other bytes, and a.jpg itself no longer holds what the catalog read: the copy is its file.
  const auto first = shoot / "a.jpg";
  const auto second = shoot / "copy" / "a.jpg";
  pexa_scan::testing::put(second, pexa_photo::synth::copyright_jpeg("another copy"));
  const auto sent = pexa_upload::engine::digest_file(first, std::string("CODE="));
  const auto now = pexa_upload::engine::digest_file(second, std::string("CODE="));
  const auto other = pexa_upload::engine::digest_file(shoot / "b.jpg", std::string("CODE="));
  ASSERT_TRUE(sent && now && other);
  ASSERT_NE(sent->digest.sha256, now->digest.sha256);
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.sources["a.jpg"] = {first, "a.jpg", std::string(64, '0'), false, true, std::nullopt};
  catalog.sources["copy/a.jpg"] = {second, "a.jpg", now->digest.sha256, false, true, std::nullopt};
  catalog.sources["b.jpg"] = {shoot / "b.jpg", "b.jpg", other->digest.sha256, false, true, std::nullopt};
  catalog.equivalents["a.jpg"] = {sent->digest.sha256, now->digest.sha256};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir()).ok());

  ASSERT_NO_FATAL_FAILURE(sent_before("a.jpg", "0123abcd-0000-4000-8000-000000000002", sent->digest.sha256,
                                      std::get<pexa_store::upload_ledger::SizeCrc>(sent->digest.sent),
                                      sent->digest.original, {1}));

  const auto answer = survey();
  ASSERT_EQ(answer["outcome"], "surveyed") << answer.dump();
  const auto& one = answer["detail"]["schemes"][0];
  EXPECT_EQ(one["already"], 1) << one.dump();
  EXPECT_EQ(one["toUpdate"], 0) << one.dump();
  EXPECT_EQ(one["changes"], 1) << "b.jpg alone";
  // The kept digest names the file it was made of: the copy, not the file the plan expected.
  const auto kept = nlohmann::json::parse(pexa_scan::testing::slurp(scan_dir() / "upload.digests.json").value());
  std::map<std::string, std::string> paths;
  for (const auto& f : kept["frames"]) paths[f["logical"]] = f["path"];
  EXPECT_EQ(paths["a.jpg"], second.string()) << kept.dump();
  EXPECT_FALSE(kept["frames"][0]["stamp"].is_null() && kept["frames"][1]["stamp"].is_null()) << kept.dump();
}

TEST_F(Survey, AResurveyHashesNoFileWhoseSizeAndTimeStayed) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto first = survey();
  ASSERT_EQ(first["outcome"], "surveyed");
  // Other bytes of the same size under the same time: the kept digest stands.
  const auto file = shoot / "a.jpg";
  const auto time = std::filesystem::last_write_time(file);
  std::string bytes = pexa_scan::testing::slurp(file).value();
  bytes[bytes.size() / 2] ^= 0x5a;
  pexa_scan::testing::put(file, bytes);
  std::filesystem::last_write_time(file, time);
  const auto again = survey();
  ASSERT_EQ(again["outcome"], "surveyed");
  EXPECT_EQ(again["detail"]["schemes"][0]["print"], first["detail"]["schemes"][0]["print"]);
  // A Refresh throws the kept digests away: the file is hashed anew.
  const auto refreshed = survey(true);
  ASSERT_EQ(refreshed["outcome"], "surveyed");
  EXPECT_NE(refreshed["detail"]["schemes"][0]["print"], first["detail"]["schemes"][0]["print"]);
}

TEST_F(Survey, AJobWhoseDigestsCouldNotBeWrittenStaysMarkedUntilTheyAre) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  auto& kept = uploads_state(app)->survey_kept();
  EXPECT_EQ(survey()["outcome"], "surveyed");
  EXPECT_FALSE(kept.read_marked(kJob));
  // A third photo changes the digests; their write meets a folder in the way.
  std::filesystem::remove(scan_dir() / "upload.digests.json");
  std::filesystem::create_directories(scan_dir() / "upload.digests.json" / "in-the-way");
  ASSERT_NO_FATAL_FAILURE(scanned(3));
  EXPECT_EQ(survey()["outcome"], "surveyed");
  EXPECT_TRUE(kept.read_marked(kJob));
  // Nothing changed since, but the write is owed.
  std::filesystem::remove_all(scan_dir() / "upload.digests.json");
  EXPECT_EQ(survey()["outcome"], "surveyed");
  EXPECT_FALSE(kept.read_marked(kJob));
  EXPECT_TRUE(std::filesystem::is_regular_file(scan_dir() / "upload.digests.json"));
}

TEST_F(Survey, TheKeptDigestsAreWrittenOnlyWhenDueAndNotOverARefresh) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  auto uploads = uploads_state(app);
  auto& kept = uploads->survey_kept();
  const auto file = scan_dir() / "upload.digests.json";
  // A Refresh of the job while the survey reads the platform: what the survey hashed is neither
  // written nor owed.
  std::atomic<bool> refreshed = false;
  standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    if (r.path.ends_with("/quota") && !refreshed.exchange(true)) kept.refresh(kJob);
    return std::nullopt;
  });
  EXPECT_EQ(survey()["outcome"], "surveyed");
  standin.inject(nullptr);
  ASSERT_TRUE(refreshed);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(kept.read_marked(kJob));
  // The next survey hashes afresh and writes.
  EXPECT_EQ(survey()["outcome"], "surveyed");
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  // Nothing changed and nothing owed: the file is not touched, even when it went away.
  std::filesystem::remove(file);
  EXPECT_EQ(survey()["outcome"], "surveyed");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(kept.read_marked(kJob));
}

TEST_F(Survey, TheReadHoldsTheSlotOnlyForTheReadinessAndTheDigestsWrite) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  auto& kept = uploads_state(app)->survey_kept();
  const auto file = scan_dir() / "upload.digests.json";
  // Every platform request finds the slot free; while the account's room is read, a scan of
  // another job takes it, so the digests write finds it held and is owed.
  std::mutex lock;
  std::vector<std::string> held_during;
  std::optional<pexa_scan::Scans::Hold> other;
  standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    std::lock_guard hold(lock);
    if (auto holder = scans->holder(); holder && holder->job == kJob) held_during.push_back(r.method + " " + r.path);
    if (r.path.ends_with("/quota") && !other) {
      auto taken = scans->hold(kJob + 1, pexa_scan::Purpose::Scan);
      if (taken) other = std::move(taken).value();
    }
    return std::nullopt;
  });
  const auto answer = survey();
  standin.inject(nullptr);
  EXPECT_EQ(answer["outcome"], "surveyed") << answer.dump();
  {
    std::lock_guard hold(lock);
    EXPECT_EQ(held_during, std::vector<std::string>{});
    ASSERT_TRUE(other);
    other.reset();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(kept.read_marked(kJob));
  EXPECT_FALSE(scans->holder());
  // Once the slot is free again, the owed write is made.
  EXPECT_EQ(survey()["outcome"], "surveyed");
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_FALSE(kept.read_marked(kJob));
}

TEST_F(Survey, TheOperatorsSurveyWaitsForThePagesOwnToLetGoOfTheSlot) {
  // The page's own survey holds the slot for its gate and lets go of it at the wait's third look;
  // nothing asks it to stop.
  ASSERT_NO_FATAL_FAILURE(prepared());
  auto stops = survey_stops_state(app);
  auto own = stops->enter(kJob, false);
  auto hold = scans->hold(kJob, pexa_scan::Purpose::Upload);
  ASSERT_TRUE(hold);
  int looks = 0;
  auto seams = std::make_shared<scan_cmd::Seams>();
  seams->clock = pexa_scan::SlotClock{
      [] { return std::chrono::steady_clock::time_point{}; },
      [&](std::chrono::milliseconds) -> asio::awaitable<void> {
        if (++looks == 3 && hold) hold.value().release();
        co_return;
      }};
  app.state().put(seams);
  const auto answer = survey();
  EXPECT_EQ(answer["outcome"], "surveyed") << answer.dump();
  EXPECT_EQ(looks, 3);
  EXPECT_FALSE(own->load());
}

TEST_F(Survey, AWaitBehindThePagesOwnSurveyAsksNothingOfItAndEndsAtTenSeconds) {
  // The slot the program set up, held by the page's own survey for the job: a command's wait
  // looks every 15 ms and gives up at 10 s; the take then names the holder.
  auto stops = survey_stops_state(app);
  auto own = stops->enter(kJob, false);
  auto hold = scans->hold(kJob, pexa_scan::Purpose::Upload);
  ASSERT_TRUE(hold);
  std::chrono::milliseconds slept{0};
  scans->wait_for_slot([&](std::chrono::milliseconds d) { slept += d; });
  EXPECT_GE(slept, std::chrono::milliseconds(10'000));
  EXPECT_LT(slept, std::chrono::milliseconds(10'015));
  EXPECT_FALSE(own->load());
  EXPECT_FALSE(scans->hold(kJob, pexa_scan::Purpose::Scan));
}

TEST_F(Survey, ThePagesOwnCheckLetsGoOnceItsJobsSlotIsTakenAfterItsGate) {
  // Once the read has let go of the slot, a scan of the job (or of another job) takes it while
  // the platform is read. The page's own check of the job lets go at its next look and answers
  // the slot held, as it would have had it begun a moment later, writing nothing; the sheet's
  // survey, and the check beside another job's scan, read on to the sheet.
  struct Case {
    const char* name;
    bool asked;
    std::int64_t scanned;
    const char* outcome;
  };
  const Case cases[] = {
      {"the page's own check, its job scanned", false, kJob, "not-ready"},
      {"the sheet's survey, its job scanned", true, kJob, "surveyed"},
      {"the page's own check, another job scanned", false, kJob + 1, "surveyed"},
  };
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto file = scan_dir() / "upload.digests.json";
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    uploads_state(app)->survey_kept().forget_reading(kJob);
    std::mutex lock;
    std::optional<pexa_scan::Scans::Hold> scan;
    standin.inject([&](const pexa_standin::Request&) -> std::optional<pexa_standin::Step> {
      std::lock_guard hold(lock);
      if (!scan) {
        auto taken = scans->hold(c.scanned, pexa_scan::Purpose::Scan);
        if (taken) scan = std::move(taken).value();
      }
      return std::nullopt;
    });
    const auto answer =
        call("survey_upload", R"({"job":)" + std::to_string(kJob) + R"(,"asked":)" + (c.asked ? "true" : "false") +
                                  R"(,"fresh":false,"progress":"__CHANNEL__:9"})");
    standin.inject(nullptr);
    EXPECT_EQ(answer["outcome"], std::string(c.outcome)) << c.name << ": " << answer.dump();
    {
      std::lock_guard hold(lock);
      EXPECT_TRUE(scan) << c.name;  // the scan took the slot at once
      scan.reset();
    }
    if (std::string_view(c.outcome) == "not-ready") {
      EXPECT_EQ(answer["detail"]["why"], "slot-held") << c.name;
      EXPECT_EQ(answer["detail"]["by"], "this-scan") << c.name;
      EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    }
    EXPECT_FALSE(scans->holder()) << c.name;
  }
}

}  // namespace
}  // namespace pexa_desktop::upload
