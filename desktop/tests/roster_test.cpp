// The roster download against the stand-in platform, its refusals and what it leaves on disk,
// the standings of listed jobs, the Job menu's selection and putting an ended job back.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/folders.hpp"
#include "desktop/jobs_commands.hpp"
#include "desktop/rosters.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "photo/tests/synth.hpp"
#include "scan/tag_read.hpp"
#include "scan/tests/helpers.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/job_holdings.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/support/text.hpp"

namespace pexa_desktop::roster {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pexa_standin::Reply;
using pexa_standin::StandinCode;
using pexa_standin::StandinJob;
using pexa_standin::StandinSubject;
using pexa_standin::Step;

constexpr std::int64_t kJob = 11;

std::vector<StandinSubject> people(std::size_t n, std::int64_t first = 1000) {
  std::vector<StandinSubject> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = first + static_cast<std::int64_t>(i);
    out.push_back({id, "Zelda" + std::to_string(id), "Quist" + std::to_string(id), "Class " + std::to_string(i % 3)});
  }
  return out;
}

std::vector<StandinCode> codes_for(const std::vector<StandinSubject>& subjects) {
  std::vector<StandinCode> out;
  for (const auto& s : subjects) out.push_back({5000 + s.id, s.id, "CODEX" + std::to_string(s.id), true});
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RosterCommands : testing::AppFixture {
  void SetUp() override {
    AppFixture::SetUp();
    platform.add_job(StandinJob{kJob, "Spring", "created", "2024-03-12", std::nullopt, 40});
    platform.add_job(StandinJob{12, "Empty", "created", "2024-03-13", std::nullopt, std::nullopt});
    platform.set_subjects(kJob, people(3));
    platform.set_codes(kJob, codes_for(people(3)));
    platform.set_subjects(12, {});
  }

  void listed() {
    sign_in();
    (void)call("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
  }

  std::string download_text(std::int64_t job = kJob) {
    return raw("download_roster", R"({"job":)" + std::to_string(job) + R"(,"progress":"__CHANNEL__:7"})");
  }
  nlohmann::json download(std::int64_t job = kJob) { return nlohmann::json::parse(download_text(job)); }

  fs::path rosters() { return data / "Rosters" / account(); }
  fs::path roster_file(std::int64_t job = kJob) { return pexa_store::roster_cache_path(rosters(), job); }

  std::vector<std::string> steps() {
    std::lock_guard lock(shell.mutex);
    std::vector<std::string> out;
    for (const auto& s : shell.sent) {
      auto j = nlohmann::json::parse(s.message);
      if (j.contains("message")) out.push_back(j["message"]["step"]);
    }
    return out;
  }

  // The job bound to a folder holding one photo whose header carries CODEX1001; answers the photo.
  fs::path bound_photo() {
    const fs::path shoot = dir.path() / "shoot";
    const fs::path photo = shoot / "a.jpg";
    pexa_scan::testing::put(photo, pexa_photo::synth::copyright_jpeg("CODE=CODEX1001"));
    EXPECT_TRUE(pexa_store::scan::write_scan_file(scan_dir(kJob), pexa_store::scan::ScanFile::bound(shoot, 1)).ok());
    return photo;
  }
  // How many times the page was told to read the photos again.
  std::ptrdiff_t rereads() {
    std::lock_guard lock(shell.mutex);
    return std::count_if(shell.events.begin(), shell.events.end(), [](const auto& e) { return e.first == "photos-reread"; });
  }

  std::optional<std::int64_t> filed_studio() {
    auto preamble = pexa_store::read_roster_preamble(slurp(roster_file()));
    return preamble ? preamble->studio : std::nullopt;
  }
};

TEST_F(RosterCommands, KeepsNamesAndCodesSealed) {
  listed();
  // The sign-in filed a device seed; without it this machine reads as one nobody set up.
  ASSERT_TRUE(items->remove("device.seed"));
  standin.clear_log();
  EXPECT_EQ(download_text(),
            R"({"outcome":"kept","detail":{"subjects":3,"journals":{"outcome":"not-asked","detail":"this-machine-has-no-key"},"codes":true,"noLongerMatching":0}})");
  EXPECT_EQ(steps(), (std::vector<std::string>{"subjects", "codes", "journals"}));
  EXPECT_EQ(standin.count("GET", pexa_standin::Platform::subjects_path(kJob)), 2u);
  EXPECT_EQ(standin.count("GET", "/v4/passwords"), 2u);
  ASSERT_TRUE(fs::exists(roster_file()));
  ASSERT_TRUE(fs::exists(fs::path(roster_file().string() + ".codes")));
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = slurp(e.path());
    for (const char* secret : {"Zelda1000", "Quist1001", "CODEX1002"})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path() << " holds " << secret;
  }
  // Anna reaches studios 42 and 7: no studio.
  EXPECT_EQ(filed_studio(), std::nullopt);
  EXPECT_EQ(rosters_state(app)->last_passes().count(kJob), 1u);

  const auto held = call("holdings");
  EXPECT_EQ(held["jobs"][0]["state"], "held");
  EXPECT_EQ(held["jobs"][0]["subjects"], nlohmann::json::parse(R"({"from":"counted","count":3})"));
  EXPECT_TRUE(held["jobs"][0]["offer"].is_null());  // nobody set this machine up
  EXPECT_EQ(held["jobs"][0]["openable"], true);
}

TEST_F(RosterCommands, StudioIsFiledOnlyWhenThereIsOne) {
  platform.set_studios("anna@studio.de", {7, 7});
  listed();
  ASSERT_EQ(download()["outcome"], "kept");
  EXPECT_EQ(filed_studio(), 7);
  (void)call("sign_out");
  platform.set_studios("anna@studio.de", {7, 9});
  listed();
  ASSERT_EQ(download()["outcome"], "kept");
  EXPECT_EQ(filed_studio(), std::nullopt);
}

TEST_F(RosterCommands, RefusalArms) {
  const std::string refused = R"({"outcome":"refused","detail":")";
  // Not on the held list (nothing is listed before the pull).
  EXPECT_EQ(download_text(), refused + "would-not-accept-the-login\"}");
  listed();
  const std::string subjects = pexa_standin::Platform::subjects_path(kJob);

  standin.script("GET", subjects, Step::answer(Reply::json(404, "{}")));
  EXPECT_EQ(download_text(), refused + "nothing-here-mends-it\"}");
  standin.script("GET", subjects, Step::answer(Reply::json(503, "{}")));
  EXPECT_EQ(download_text(), refused + "could-not-reach\"}");
  EXPECT_EQ(download_text(12), refused + "nobody-on-the-job\"}");
  EXPECT_FALSE(fs::exists(roster_file(12)));

  ASSERT_TRUE(rosters_state(app)->try_begin_download());
  EXPECT_EQ(download_text(), refused + "already-downloading\"}");
  rosters_state(app)->end_download();
  EXPECT_FALSE(fs::exists(roster_file()));

  // Held and ended: the marker stays and refuses the seal.
  ASSERT_EQ(download()["outcome"], "kept");
  const std::string sealed = slurp(roster_file());
  std::ofstream(roster_file().string() + ".closing") << "pexa.roster-closing\t2\t5\tdone\n";
  EXPECT_EQ(download_text(), refused + "could-not-be-kept\"}");
  EXPECT_EQ(slurp(roster_file()), sealed);
  EXPECT_FALSE(holds_names(data / "Rosters", *app_signing().signed_in_account(), kJob));

  // Ended and emptied: put back, then pulled, and held again.
  fs::remove(roster_file());
  fs::remove(roster_file().string() + ".codes");
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "closed-and-empty");
  ASSERT_EQ(download()["outcome"], "kept");
  EXPECT_FALSE(fs::exists(roster_file().string() + ".closing"));
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "held");

  // A marker that will not lift.
  fs::remove(roster_file());
  fs::remove(roster_file().string() + ".codes");
  fs::create_directories(roster_file().string() + ".closing/stuck");
  EXPECT_EQ(download_text(), refused + "could-not-put-the-job-back\"}");
}

TEST_F(RosterCommands, PageCeilingRefuses) {
  platform.set_subjects(kJob, people(19'901));
  listed();
  EXPECT_EQ(download()["detail"], "nothing-here-mends-it");
  EXPECT_EQ(standin.count("GET", pexa_standin::Platform::subjects_path(kJob)), 200u);
  EXPECT_FALSE(fs::exists(roster_file()));
}

TEST_F(RosterCommands, SignOutBeforeTheSealWritesNothing) {
  listed();
  const fs::path path = roster_file();
  standin.script("GET", pexa_standin::Platform::subjects_path(kJob), Step::stall(600ms));
  auto pending = start("download_roster", R"({"job":11,"progress":"__CHANNEL__:7"})");
  ASSERT_TRUE(standin.wait_for("GET", pexa_standin::Platform::subjects_path(kJob), 1, 5s));
  app_signing().sign_out();
  EXPECT_EQ(answered(pending).dump(), R"({"outcome":"somebody-elses-now"})");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(RosterCommands, CodesFailSoftly) {
  platform.set_codes(kJob, codes_for(people(100, 1000)));
  platform.set_subjects(kJob, people(100, 1000));
  listed();
  ASSERT_EQ(download()["detail"]["codes"], true);
  EXPECT_EQ(standin.count("GET", "/v4/passwords"), 2u);

  standin.script("GET", "/v4/passwords", Step::answer(Reply::json(500, "{}")));
  const auto kept = download();
  EXPECT_EQ(kept["outcome"], "kept");
  EXPECT_EQ(kept["detail"]["codes"], false);

  // Codes are fetched only with the bearer of the login the names were sealed for.
  auto other = pexa_session::account::AccountHandle::parse("someone-else");
  standin.clear_log();
  auto job = jobs::listing_state(app)->job(kJob);
  auto fetched = fetch_codes(*rosters_state(app), app_signing(), *job, {}, *other);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().kind, pexa_provider::ErrorKind::Unauthorized);
  EXPECT_TRUE(standin.log().empty());
}

// The second look the commit makes: each known code whose subject the list did not show with an
// active code is asked for by id, in ascending id order, and kept only when it is an active photo
// code of that subject in this job (or in none); a code the platform no longer has is passed over.
TEST_F(RosterCommands, KnownCodesAreAskedForOneByOne) {
  listed();
  auto row = [](std::int64_t id, const char* subject, const char* type, const char* active, const char* job) {
    return pexa_test::cat(R"({"id":)", id, R"(,"code":"C)", id, R"(","subject_id":)", subject, R"(,"type":")", type,
                          R"(","active":)", active, R"(,"job_id":)", job, "}");
  };
  struct Case {
    std::int64_t id;
    std::int64_t subject;
    int status;
    std::string body;
  } cases[] = {
      {7001, 2001, 200, row(7001, "2001", "PHOTO", "true", "11")},  // kept
      {7002, 2002, 200, row(7002, "2002", "photo", "true", "99")},  // another job's
      {7003, 2003, 200, row(7003, "2003", "photo", "false", "11")},  // inactive
      {7004, 2004, 200, row(7004, "9", "photo", "true", "11")},      // another subject's
      {7005, 2005, 404, "{}"},                                         // gone
      {7006, 2006, 200, row(7006, "2006", "photo", "true", "0")},    // kept: in no job
      {7007, 2007, 200, row(7007, "2007", "video", "true", "11")},   // not a photo code
      {7008, 1000, 200, row(7008, "1000", "photo", "true", "11")},   // listed already: not asked
  };
  KnownCodes known;
  for (const auto& c : cases) {
    known[c.id] = c.subject;
    standin.on("GET", std::string(pexa_standin::Platform::kPasswordsPath) + "/" + std::to_string(c.id),
               [body = c.body, status = c.status](const pexa_standin::Request&) { return Reply::json(status, body); });
  }
  standin.clear_log();
  auto job = jobs::listing_state(app)->job(kJob);
  ASSERT_TRUE(job);
  auto fetched = fetch_codes(*rosters_state(app), app_signing(), *job, known, *app_signing().signed_in_account());
  ASSERT_TRUE(fetched);
  std::vector<std::string> codes;
  for (const auto& e : *fetched) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"CODEX1000", "CODEX1001", "CODEX1002", "C7001", "C7006"}));
  std::vector<std::string> asked;
  for (const auto& r : standin.log()) {
    if (r.path.rfind("/v4/passwords/", 0) == 0) asked.push_back(r.path.substr(14));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"7001", "7002", "7003", "7004", "7005", "7006", "7007"}));
  EXPECT_EQ(standin.log("GET", "/v4/passwords/7001").at(0).query, "fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
}


// A closed job is put back by a download only when nothing of its names is left: a roster cache
// that will not read, or a codes cache left beside the marker, keeps the marker, and the seal it
// refuses answers could-not-be-kept with nothing written.
TEST_F(RosterCommands, AClosedJobIsPutBackOnlyOnceNothingHoldsItsNames) {
  listed();
  const std::string closing = "pexa.roster-closing\t2\t5\tdone\n";
  const fs::path marker = roster_file().string() + ".closing";
  fs::create_directories(roster_file() / "x");  // a roster cache that will not read
  std::ofstream(marker) << closing;
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "unknown");
  EXPECT_EQ(download()["detail"], "could-not-be-kept");
  EXPECT_EQ(slurp(marker), closing);

  fs::remove_all(roster_file());
  ASSERT_EQ(download()["outcome"], "kept");
  EXPECT_FALSE(fs::exists(marker));

  // Ended again with its codes cache alone left.
  std::ofstream(marker) << closing;
  fs::remove(roster_file());
  ASSERT_TRUE(fs::exists(roster_file().string() + ".codes"));
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "held-and-closed");
  EXPECT_EQ(download()["detail"], "could-not-be-kept");
  EXPECT_EQ(slurp(marker), closing);
  EXPECT_FALSE(fs::exists(roster_file()));
}

// The download leaves other names and codes here: the job's photos read before are read again,
// at once where the slot is free, else by the watcher once it is let go.
TEST_F(RosterCommands, ADownloadReadsTheJobsPhotosAgainOnceTheSlotIsFree) {
  using pexa_core::photo::TagState;
  listed();
  const fs::path photo = bound_photo();
  const fs::path scan_dir = AppFixture::scan_dir(kJob);
  // Read while no codes were held here.
  const auto row = pexa_scan::testing::row_on_disk("a.jpg", photo, TagState::Unresolved{});
  ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir, {{row.id, row}}).ok());
  const auto tag = [&] { return pexa_store::scan::read_photos(scan_dir)->at("a.jpg").tag; };

  // Another job's scan holds the slot: the re-tag stays owed.
  auto scans = folders::scans_state(app);
  auto other = scans->hold(99, pexa_scan::Purpose::Scan);
  ASSERT_EQ(download()["outcome"], "kept");
  EXPECT_EQ(tag(), TagState::Unresolved{});
  EXPECT_TRUE(scans->retag_pending(account(), kJob));
  EXPECT_EQ(rereads(), 0);

  // Its let-go runs the re-tag: the code now names its person.
  other.value().release();
  for (int i = 0; i < 1000 && rereads() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rereads(), 1);
  ASSERT_TRUE(std::holds_alternative<TagState::Subjects>(tag().arm)) << "not read again";
  EXPECT_EQ(std::get<TagState::Subjects>(tag().arm).subjects, std::vector<std::int64_t>{1001});
  EXPECT_FALSE(scans->retag_pending(account(), kJob));

  // The slot free, the download's own re-tag runs at once and tells the page as the watcher does.
  ASSERT_EQ(download()["outcome"], "kept");
  EXPECT_EQ(rereads(), 2) << "told before the download answers";
  EXPECT_FALSE(scans->retag_pending(account(), kJob));
}

// A sign-out drops the re-reads owed for its login: none runs later with its key.
TEST_F(RosterCommands, ASignOutDropsTheReReadsItWasOwed) {
  listed();
  auto scans = folders::scans_state(app);
  auto other = scans->hold(99, pexa_scan::Purpose::Scan);
  ASSERT_EQ(download()["outcome"], "kept");
  const std::string login = account();
  ASSERT_TRUE(scans->retag_pending(login, kJob));
  (void)call("sign_out");
  EXPECT_FALSE(scans->retag_pending(login, kJob));
  EXPECT_TRUE(scans->take_owed().empty());
}

// A download again after the studio changed its codes: a photo whose reading named somebody no
// code names any more is counted when, read again, it names nobody.
TEST_F(RosterCommands, ADownloadCountsThePhotosItTookTheNameFrom) {
  using pexa_core::photo::TagState;
  struct Case {
    const char* name;
    std::vector<StandinCode> codes;  // what the second download pulls
    bool slot_held;                  // another job's scan holds the slot through it
    std::uint32_t count;
  };
  const std::vector<StandinCode> withdrawn{{5000, 1000, "CODEX1000", true}, {5002, 1002, "CODEX1002", true}};
  const std::vector<StandinCode> moved{{5000, 1000, "CODEX1000", true}, {5001, 1002, "CODEX1001", true}};
  const std::vector<Case> cases{
      {"the same codes", codes_for(people(3)), false, 0},
      {"its code withdrawn", withdrawn, false, 1},
      {"its code given to another", moved, false, 0},
      {"its code withdrawn, the re-read owed", withdrawn, true, 1},  // last: the watcher re-reads after
  };
  listed();
  const fs::path photo = bound_photo();
  const fs::path scan_dir = AppFixture::scan_dir(kJob);
  auto scans = folders::scans_state(app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first download's re-read names the photo's person.
    platform.set_codes(kJob, codes_for(people(3)));
    auto row = pexa_scan::testing::row_on_disk("a.jpg", photo, TagState::Unresolved{});
    row.meta = pexa_core::photo::PhotoMeta{};  // a photo the scan read
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir, {{row.id, row}}).ok());
    ASSERT_EQ(download()["outcome"], "kept");
    const auto tag = pexa_store::scan::read_photos(scan_dir)->at("a.jpg").tag;
    ASSERT_TRUE(std::holds_alternative<TagState::Subjects>(tag.arm));

    platform.set_codes(kJob, c.codes);
    std::optional<pexa_scan::Scans::Hold> other;
    if (c.slot_held) other.emplace(scans->hold(99, pexa_scan::Purpose::Scan).value());
    const auto got = download();
    ASSERT_EQ(got["outcome"], "kept");
    EXPECT_EQ(got["detail"]["noLongerMatching"], c.count);
    if (!other) continue;
    const auto before = rereads();
    other->release();
    for (int i = 0; i < 1000 && rereads() == before; ++i) std::this_thread::sleep_for(10ms);
  }
}

TEST_F(RosterCommands, SealedCodesAndNamesOpenTogether) {
  listed();
  const auto account_handle = *app_signing().signed_in_account();
  const fs::path folder = data / "Rosters";
  // Never downloaded: no codes, and no key is read.
  EXPECT_TRUE(std::holds_alternative<CodeReader::NoCodes>(job_code_reader(app, folder, account_handle, kJob).arm));
  ASSERT_EQ(download()["outcome"], "kept");
  const auto reader = job_code_reader(app, folder, account_handle, kJob);
  ASSERT_TRUE(std::holds_alternative<CodeReader::Key>(reader.arm));
  const auto& key = std::get<CodeReader::Key>(reader.arm);
  EXPECT_EQ(key.prefix, "CODE=");

  const auto opened = open_sealed_roster(folder, account_handle, kJob, key.prefix, key.key.bytes());
  ASSERT_TRUE(opened.table);
  EXPECT_EQ(opened.table->roster_ids, (std::set<std::int64_t>{1000, 1001, 1002}));
  ASSERT_TRUE(opened.table->find("codex1001"));
  EXPECT_EQ(*opened.table->find("codex1001"), pexa_core::CodeOwner::subject(1001));

  EXPECT_EQ(names_of(folder, account_handle, kJob, key.key.bytes(), {1001, 1002, 77}),
            (std::map<std::int64_t, std::string>{{1001, "Zelda1001 Quist1001"}, {1002, "Zelda1002 Quist1002"}}));
  EXPECT_TRUE(names_of(folder, account_handle, kJob, pexa_store::RosterKey{}, {1001}).empty());
  EXPECT_TRUE(holds_names(folder, account_handle, kJob));
  EXPECT_FALSE(holds_names(folder, account_handle, 12));

  const auto keyless = open_sealed_roster(folder, account_handle, kJob, "CODE=", std::nullopt);
  EXPECT_FALSE(keyless.table);
  EXPECT_TRUE(keyless.codes_on_disk_unopened);
  EXPECT_FALSE(open_sealed_roster(folder, account_handle, kJob, "", key.key.bytes()).prefix);
  pexa_store::RosterKey wrong{};
  EXPECT_FALSE(open_sealed_roster(folder, account_handle, kJob, "CODE=", wrong).table);

  const MergedCodes merged = merge_pull_rows({{7, "b", true}, {7, "a", true}, {7, "a", true}, {8, "c", false}, {std::nullopt, "d", true}});
  EXPECT_EQ(merged, (MergedCodes{{7, {"a", "b"}}}));
  const auto rows = collect_rows(merged);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (pexa_provider::CodeEntry{7, "a", true}));
}

TEST_F(RosterCommands, HoldingsFirstCallAndReadingOrder) {
  listed();
  EXPECT_EQ(raw("holdings"),
            R"({"reading":1,"jobs":[{"job":11,"state":"absent","subjects":{"from":"estimated","count":40},"pulledAtMs":null,"closedAtMs":null,"closedBy":null,"offer":{"act":"download"},"openable":false,"colleaguesTaps":false},{"job":12,"state":"absent","subjects":null,"pulledAtMs":null,"closedAtMs":null,"closedBy":null,"offer":{"act":"download"},"openable":false,"colleaguesTaps":false}],"couldNotBeRead":false})");

  auto rosters = rosters_state(app);
  JobHolding two;
  two.job = 2;
  JobHolding one;
  one.job = 1;
  rosters->keep_reading({two}, 9);
  rosters->keep_reading({one}, 8);
  EXPECT_EQ(rosters->kept().second, 9u);
  EXPECT_EQ(rosters->kept().first.at(0).job, 2);

  // Signed out: no rows; the number still moves on.
  (void)call("sign_out");
  EXPECT_EQ(raw("holdings"), R"({"reading":2,"jobs":[],"couldNotBeRead":false})");
}

TEST_F(RosterCommands, SelectionAndReopen) {
  std::vector<std::optional<RowOffer>> menu;
  app.state().put(std::make_shared<JobMenu>(JobMenu{[&](const std::optional<RowOffer>& o) { menu.push_back(o); }}));
  listed();
  (void)call("holdings");
  (void)call("select_job", R"({"job":11})");
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.back(), RowOffer{RowOffer::Act::Download});
  emit_act_on_selected_job(app);
  {
    std::lock_guard lock(shell.mutex);
    ASSERT_FALSE(shell.events.empty());
    EXPECT_EQ(shell.events.back().first, "act-on-the-selected-job");
    EXPECT_EQ(shell.events.back().second, R"({"act":{"act":"download"}})");
  }
  (void)call("select_job", "{}");
  EXPECT_EQ(menu.back(), std::nullopt);

  // No marker: put back all the same; a marker: lifted.
  EXPECT_EQ(call("reopen_job", R"({"job":11})"), "put-back");
  ASSERT_EQ(download()["outcome"], "kept");
  std::ofstream(roster_file().string() + ".closing") << "pexa.roster-closing\t2\t5\tdone\n";
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "held-and-closed");
  EXPECT_EQ(call("reopen_job", R"({"job":11})"), "put-back");
  EXPECT_EQ(call("holdings")["jobs"][0]["state"], "held");

  // A sign-out forgets the selection and the kept rows, keeps the reading's number.
  (void)call("select_job", R"({"job":11})");
  const std::uint32_t reading = rosters_state(app)->kept().second;
  (void)call("sign_out");
  EXPECT_EQ(rosters_state(app)->selection(), std::nullopt);
  EXPECT_TRUE(rosters_state(app)->kept().first.empty());
  EXPECT_EQ(rosters_state(app)->kept().second, reading);
  EXPECT_EQ(menu.back(), std::nullopt);
  EXPECT_EQ(call("reopen_job", R"({"job":11})"), "could-not");
}

}  // namespace
}  // namespace pexa_desktop::roster
