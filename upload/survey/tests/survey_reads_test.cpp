#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "session/transport.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/survey/survey_kept.hpp"
#include "upload/survey/survey_reads.hpp"
#include "upload/tests/virtual_time.hpp"

namespace {

using namespace pexa_upload::engine;
using pexa_standin::AlbumScript;
using pexa_standin::StandinPhoto;
using virtual_time::VirtualClock;

constexpr std::int64_t kJob = 7;
constexpr std::int64_t kAccount = 3;

// Photo ids as the platform gives them: hyphenated, lower-case hex.
std::string photo_id(const std::string& head, int i) {
  char tail[13];
  std::snprintf(tail, sizeof tail, "%012d", i);
  return head + "-0000-4000-8000-" + tail;
}

std::vector<StandinPhoto> photos(int n, const std::string& head = "aaaaaaaa") {
  std::vector<StandinPhoto> out;
  for (int i = 0; i < n; ++i)
    out.push_back({photo_id(head, i), "IMG_" + std::to_string(i) + ".jpg", "individual",
                   std::uint64_t(1000 + i), std::uint32_t(i)});
  return out;
}

// The stand-in with the job's survey reads, the request layer over it and a survey's record.
struct Rig {
  pexa_standin::Standin standin;
  pexa_standin::SurveyReads platform{standin, kJob, kAccount};
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  pexa_session::transport::Transport transport = pexa_session::transport::Transport::make("pexa-test").value();
  NetworkPool pool{transport.api, 4};
  pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(standin.url("/v4"))};
  std::shared_ptr<RunRecord> record = std::make_shared<RunRecord>();
  Requests requests{clock, Timing{}, std::make_shared<EngineLogin>("a", "t"),
                    std::make_shared<virtual_time::SignedIn>(), pool.exchange(), survey_gate(record), record};
  std::vector<std::uint32_t> sent;
  std::vector<int> pages_at;  // the album pages asked for when each value was sent
  std::shared_ptr<SurveyBar> bar;

  Rig() { record->pacing.current = 4; }
  ReadContext ctx() {
    pexa_provider::JobRecord job;
    job.id = kJob;
    return ReadContext{requests, provider, job};
  }
  pexa_core::Result<AlbumPhotos, Halt> read(std::vector<std::int64_t> albums, std::set<std::int64_t> may_be_gone = {}) {
    bar = std::make_shared<SurveyBar>(albums, [this, albums](std::uint32_t done, std::uint32_t of) {
      EXPECT_EQ(of, 1000u);
      sent.push_back(done);
      int pages = 0;
      for (std::int64_t album : albums) pages += platform.pages(album);
      pages_at.push_back(pages);
    });
    bar->files_known(0);
    return virtual_time::run_task<pexa_core::Result<AlbumPhotos, Halt>>(
        [&] { return watch_read(*record, read_albums(record, albums, may_be_gone, ctx(), bar)); });
  }
};

TEST(SurveyReads, AnAlbumOf250PhotosTakesFourPagesAndTheBarNeverFalls) {
  Rig rig;
  rig.platform.set_photos(101, photos(250));
  rig.platform.set_photos(102, photos(3, "bbbbbbbb"));
  auto read = rig.read({101, 102});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->at(101).size(), 250u);
  EXPECT_EQ(read->at(102).size(), 3u);
  EXPECT_EQ(rig.platform.pages(101), 4);  // 100, 100, 50, then the empty page
  EXPECT_EQ(rig.platform.listings(101), 1);
  ASSERT_FALSE(rig.sent.empty());
  EXPECT_TRUE(std::is_sorted(rig.sent.begin(), rig.sent.end()));
  EXPECT_EQ(std::adjacent_find(rig.sent.begin(), rig.sent.end()), rig.sent.end());
  EXPECT_EQ(rig.sent.back(), 999u);  // never whole while reads are out
}

TEST(SurveyReads, ListingsThatDoNotAddUp) {
  struct Case {
    const char* name;
    AlbumScript script;
    bool may_be_gone;
    int listings;
    std::optional<std::size_t> photos;  // none: left out
    std::optional<Halt> halt;
  };
  const std::vector<Case> cases{
      {"a total that changes every page is listed four times", {true, false, false}, false, 4, {},
       Halt(JobStop(JobStop::AlbumWillNotList{101}))},
      {"an album that may be gone is left out", {true, false, false}, true, 4, {}, {}},
      {"repeated rows count once", {false, true, false}, false, 1, 150, {}},
      {"not found on page 1 is an empty album", {false, false, true}, false, 1, 0, {}},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.platform.set_photos(101, photos(150));
    rig.platform.script_album(101, c.script);
    rig.platform.set_photos(102, photos(2, "bbbbbbbb"));
    auto read = rig.read({101, 102}, c.may_be_gone ? std::set<std::int64_t>{101} : std::set<std::int64_t>{});
    EXPECT_EQ(rig.platform.listings(101), c.listings) << c.name;
    if (c.halt) {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error(), *c.halt) << c.name;
      EXPECT_EQ(clone_reading(*rig.record), c.halt) << c.name;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.name;
    EXPECT_EQ(read->contains(101), c.photos.has_value()) << c.name;
    if (c.photos) {
      EXPECT_EQ(read->at(101).size(), *c.photos) << c.name;
    }
    EXPECT_EQ(read->at(102).size(), 2u) << c.name;
  }
}

// An album that may be gone is left out on any job stop, never on a stop of the queue.
TEST(SurveyReads, AnAlbumThatMayBeGoneIsLeftOutOnlyOnAJobStop) {
  struct Case {
    const char* name;
    pexa_standin::Step step;
    bool may_be_gone, answered;  // whether the album may be gone; whether the read answers
  };
  const std::vector<Case> cases{
      {"refused, may be gone", pexa_standin::Step::answer(pexa_standin::Reply::json(422, "{}")), true, true},
      {"refused", pexa_standin::Step::answer(pexa_standin::Reply::json(422, "{}")), false, false},
      {"unreachable, may be gone", pexa_standin::Step::drop(), true, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.platform.set_photos(101, photos(2));
    rig.platform.set_photos(102, photos(2, "bbbbbbbb"));
    rig.standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
      if (r.path.ends_with("/galleries/101/photos")) return c.step;
      return std::nullopt;
    });
    auto read = rig.read({101, 102}, c.may_be_gone ? std::set<std::int64_t>{101} : std::set<std::int64_t>{});
    rig.standin.inject(nullptr);
    ASSERT_EQ(read.ok(), c.answered) << c.name;
    if (c.answered) {
      EXPECT_FALSE(read->contains(101)) << c.name;
      EXPECT_EQ(read->at(102).size(), 2u) << c.name;
      EXPECT_FALSE(clone_reading(*rig.record)) << c.name;
    } else {
      EXPECT_EQ(clone_reading(*rig.record), read.error()) << c.name;
      EXPECT_EQ(std::holds_alternative<JobStop>(read.error().arm), !c.may_be_gone) << c.name;
    }
  }
}

TEST(SurveyReads, AnAlbumListedAgainCountsEachOfItsPages) {
  // 100 photos under a total one higher on every page: three pages expected (the 100 rows of the
  // 101 reported, then two more), while each listing takes two. The second listing's first page
  // completes the album's share.
  Rig rig;
  rig.platform.set_photos(101, photos(100));
  rig.platform.script_album(101, {true, false, false});
  auto read = rig.read({101}, {101});
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->contains(101));
  EXPECT_EQ(rig.platform.listings(101), 4);
  EXPECT_EQ(rig.sent, (std::vector<std::uint32_t>{333, 666, 999}));
  EXPECT_EQ(rig.pages_at, (std::vector<int>{1, 2, 3}));
}

TEST(SurveyReads, AStopAnotherReadMetEndsTheAlbumReadAtItsNextPage) {
  // The job's status read finds the job gone while an album of five pages is listed: the listing
  // asks for no page after the one out, and the read answers that stop.
  Rig rig;
  rig.platform.set_photos(101, photos(350));
  std::atomic<int> asked = 0;
  rig.standin.inject([&](const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
    if (r.path.ends_with("/galleries/101/photos") && ++asked == 2)
      halt_state(*rig.record, Halt(JobStop(JobStop::JobNotFound{})));
    return std::nullopt;
  });
  auto read = rig.read({101});
  rig.standin.inject(nullptr);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), Halt(JobStop(JobStop::JobNotFound{})));
  EXPECT_EQ(rig.platform.pages(101), 2);

  // Asked to stop, a survey's requests answer that stop, whatever its reads met.
  rig.record->stop_flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(survey_gate(rig.record)(), Halt(Halt::StopAsked{}));
}

TEST(SurveyReads, AStopAlreadyHeldStartsNoAlbumRead) {
  Rig rig;
  rig.platform.set_photos(101, photos(2));
  halt_state(*rig.record, Halt(Pause(Pause::SignedOut{})));
  auto read = rig.read({101});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), Halt(Pause(Pause::SignedOut{})));
  EXPECT_EQ(rig.platform.pages(101), 0);
  Rig none;
  EXPECT_TRUE(none.read({})->empty());
}

TEST(SurveyReads, TheJobsStatusAndTheAccountsStorage) {
  Rig rig;
  rig.platform.set_quota(5000, 1200);
  auto status = virtual_time::run_task<pexa_core::Result<std::uint8_t, Halt>>([&] { return read_job_status(rig.ctx()); });
  EXPECT_EQ(*status, 1);  // published
  auto quota = virtual_time::run_task<pexa_core::Result<pexa_provider::QuotaRecord, Halt>>(
      [&] { return read_quota(rig.ctx(), kAccount); });
  EXPECT_EQ(*quota, (pexa_provider::QuotaRecord{5000, 1200, 3800, false}));
  rig.platform.set_status(std::nullopt);
  status = virtual_time::run_task<pexa_core::Result<std::uint8_t, Halt>>(
      [&] { return watch_read(*rig.record, read_job_status(rig.ctx())); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Halt(JobStop(JobStop::JobNotFound{})));
  EXPECT_EQ(clone_reading(*rig.record), Halt(JobStop(JobStop::JobNotFound{})));
}

// Passwords on record that the listing leaves out are read by id, one at a time here: the first
// read that fails is the answer, and no read starts after it; a 404 is no failure.
TEST(SurveyReads, APasswordReadByIdThatFailsEndsTheReads) {
  Rig rig;
  using pexa_standin::Reply;
  using pexa_standin::Step;
  rig.standin.script("GET", "/v4/passwords",
                     Step::answer(Reply::json(200, R"([{"id":9,"type":"photo","active":true,"subject_id":90}])")));
  rig.standin.script("GET", "/v4/passwords", Step::answer(Reply::json(200, "[]")));
  rig.standin.script("GET", "/v4/passwords/101", Step::answer(Reply::json(404, R"({"message":"not found"})")));
  rig.standin.script("GET", "/v4/passwords/102", Step::answer(Reply::json(400, R"({"message":"bad"})")));
  rig.standin.script("GET", "/v4/passwords/103", Step::answer(Reply::json(404, R"({"message":"not found"})")));
  const auto read = virtual_time::run_task<pexa_core::Result<std::vector<pexa_provider::PasswordEntry>, Halt>>(
      [&] { return read_passwords(rig.ctx(), {{101, 1}, {102, 2}, {103, 3}}, 1); });
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(std::holds_alternative<JobStop>(read.error().arm));
  EXPECT_EQ(rig.standin.count("GET", "/v4/passwords/101"), 1u);
  EXPECT_EQ(rig.standin.count("GET", "/v4/passwords/102"), 1u);
  EXPECT_EQ(rig.standin.count("GET", "/v4/passwords/103"), 0u) << "no read after the failed one";
}

// The listing in page order, then the passwords on record it does not account for, read by id and
// added once when the platform still holds them active, of the photo type, for the same subject
// and job.
TEST(SurveyReads, PasswordsOnRecordTheListingLacksAreReadById) {
  using pexa_standin::Reply;
  using pexa_standin::Step;
  using pexa_provider::PasswordEntry;
  const std::string kById = R"({"id":%ID%,"subject_id":%S%,"type":"%T%","active":%A%%J%})";
  auto record = [&](std::int64_t id, std::int64_t subject, std::string type, bool active, std::string job) {
    std::string body = kById;
    auto put = [&body](const std::string& at, const std::string& v) { body.replace(body.find(at), at.size(), v); };
    put("%ID%", std::to_string(id));
    put("%S%", std::to_string(subject));
    put("%T%", type);
    put("%A%", active ? "true" : "false");
    put("%J%", ",\"job_id\":" + (job.empty() ? std::string("0") : job));
    return Reply::json(200, body);
  };
  struct Case {
    const char* what;
    std::map<std::int64_t, std::int64_t> planned;
    std::optional<Reply> by_id;  // the reply to GET /passwords/201
    std::vector<PasswordEntry> want;
    std::size_t reads;
  };
  const std::vector<PasswordEntry> listed = {{90, 9, true}, {91, 10, true}, {92, 11, false}};
  auto with = [&](PasswordEntry e) {
    auto out = listed;
    out.push_back(e);
    return out;
  };
  const std::vector<Case> cases = {
      {"nothing on record", {}, std::nullopt, listed, 0},
      {"listed", {{10, 90}}, std::nullopt, listed, 0},
      {"its subject holds another active password", {{201, 91}}, std::nullopt, listed, 0},
      {"read and added", {{201, 92}}, record(201, 92, "photo", true, ""), with({92, 201, true}), 1},
      {"added for this job", {{201, 92}}, record(201, 92, "PHOTO", true, "7"), with({92, 201, true}), 1},
      {"another subject", {{201, 92}}, record(201, 93, "photo", true, ""), listed, 1},
      {"inactive", {{201, 92}}, record(201, 92, "photo", false, ""), listed, 1},
      {"not a photo password", {{201, 92}}, record(201, 92, "group", true, ""), listed, 1},
      {"another job", {{201, 92}}, record(201, 92, "photo", true, "8"), listed, 1},
      {"gone", {{201, 92}}, Reply::json(404, R"({"message":"not found"})"), listed, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.standin.script("GET", "/v4/passwords",
                       Step::answer(Reply::json(200, R"([{"id":9,"type":"photo","active":true,"subject_id":90},)"
                                                     R"({"id":10,"type":"photo","active":true,"subject_id":91}])")));
    rig.standin.script("GET", "/v4/passwords",
                       Step::answer(Reply::json(200, R"([{"id":11,"type":"photo","active":false,"subject_id":92},)"
                                                     R"({"id":12,"type":"group","active":true,"subject_id":93}])")));
    rig.standin.script("GET", "/v4/passwords", Step::answer(Reply::json(200, "[]")));
    if (c.by_id) rig.standin.script("GET", "/v4/passwords/201", Step::answer(*c.by_id));
    const auto read = virtual_time::run_task<pexa_core::Result<std::vector<PasswordEntry>, Halt>>(
        [&] { return read_passwords(rig.ctx(), c.planned, 0); });
    ASSERT_TRUE(read.ok()) << c.what;
    EXPECT_EQ(*read, c.want) << c.what;
    EXPECT_EQ(rig.standin.count("GET", "/v4/passwords/201"), c.reads) << c.what;
  }
}

namespace rf = reading_freshness;

struct Reader {
  Rig rig;
  asio::thread_pool blocking{1};
  pexa_core::Result<ProviderRead, Halt> read(ProviderReadInput input) {
    rig.record = std::make_shared<RunRecord>();
    rig.record->pacing.current = 4;
    return virtual_time::run_task<pexa_core::Result<ProviderRead, Halt>>([&] {
      return read_provider(blocking.get_executor(), rig.ctx(), rig.record, input, [](std::uint32_t, std::uint32_t) {});
    });
  }
};

FreshInputs fresh_inputs() {
  FreshInputs in;
  in.passwords = {pexa_provider::PasswordEntry{5, 50, true}};
  in.job_status = 1;
  in.albums = {{101, "Class A"}, {102, "Class B"}};
  in.ledger_albums = {103};  // named by the ledger only; the platform no longer knows it
  in.album_names = in.albums;
  return in;
}

TEST(ProviderReading, FreshRefreshAndReuse) {
  Reader reader;
  reader.rig.platform.set_quota(900, 100);
  reader.rig.platform.set_photos(101, photos(2));
  reader.rig.platform.set_photos(102, photos(1, "bbbbbbbb"));
  ProviderReadInput input;
  input.account = kAccount;
  input.fresh = fresh_inputs();
  auto first = reader.read(input);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->freshness, ReadingFreshness(rf::Fresh{}));
  const ProviderReading& r = *first->reading;
  EXPECT_EQ(r.room, (pexa_provider::QuotaRecord{900, 100, 800, false}));
  EXPECT_EQ(r.job_status, 1);
  EXPECT_EQ(r.passwords.size(), 1u);
  EXPECT_EQ(r.album_photos.size(), 3u);
  EXPECT_TRUE(r.album_photos.at(103).empty());

  // A reuse of a complete reading asks the platform nothing.
  reader.rig.standin.clear_log();
  ProviderReadInput reuse;
  reuse.account = kAccount;
  reuse.cached = CachedReading{first->reading, 5'000};
  auto again = reader.read(reuse);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->freshness, ReadingFreshness(rf::Unchanged{}));
  EXPECT_EQ(*again->reading, r);
  EXPECT_TRUE(reader.rig.standin.log().empty());

  // A refresh reads the storage, drops the album no longer listed and reads no listed album again.
  auto fewer = fresh_inputs();
  fewer.albums.erase(102);
  ProviderReadInput refresh = reuse;
  refresh.fresh = fewer;
  auto refreshed = reader.read(refresh);
  ASSERT_TRUE(refreshed.ok());
  EXPECT_EQ(refreshed->freshness, ReadingFreshness(rf::Since{5'000}));
  EXPECT_FALSE(refreshed->reading->album_photos.contains(102));
  EXPECT_EQ(reader.rig.standin.log().size(), 1u);  // the quota alone

  // A reuse whose reading lacks an album of its own reads that album and tops the reading up.
  auto lacking = std::make_shared<ProviderReading>(r);
  lacking->album_photos.erase(102);
  reader.rig.standin.clear_log();
  reuse.cached = CachedReading{lacking, 6'000};
  auto topped = reader.read(reuse);
  ASSERT_TRUE(topped.ok());
  EXPECT_EQ(topped->freshness, ReadingFreshness(rf::Since{6'000}));
  EXPECT_EQ(topped->reading->album_photos.at(102).size(), 1u);
  EXPECT_EQ(lacking->album_photos.count(102), 0u);  // the kept reading itself is never changed
}

TEST(ProviderReading, AFailedStorageReadAnswersItsStop) {
  Reader reader;
  reader.rig.standin.script("GET", "/v4/accounts/3/quota", pexa_standin::Step::answer(pexa_standin::Reply::json(422, "{}")));
  ProviderReadInput input;
  input.account = kAccount;
  input.fresh = fresh_inputs();
  auto read = reader.read(input);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(std::holds_alternative<JobStop>(read.error().arm));
}

TEST(SurveyKept, AKeptReadingServesForUnder300Seconds) {
  SurveyKept kept;
  auto reading = std::make_shared<const ProviderReading>();
  ASSERT_TRUE(kept.keep_reading(7, kept.reading_generation(7), KeptReading{"acct", "tok", 1'000, reading}));
  struct Case {
    const char* name;
    std::string token;
    SurveyFreshness fresh;
    std::int64_t start;
    bool served;
  };
  const std::vector<Case> cases{
      {"299 s on", "tok", SurveyFreshness::KeptIfRecent, 1'000 + 299'000, true},
      {"300 s on", "tok", SurveyFreshness::KeptIfRecent, 1'000 + 300'000, false},
      {"dated after the start", "tok", SurveyFreshness::KeptIfRecent, 500, true},
      {"after the token changed", "tok2", SurveyFreshness::KeptIfRecent, 2'000, false},
      {"the press, 20 minutes on", "tok", SurveyFreshness::KeptAnyAge, 1'000 + 1'200'000, true},
      {"a Refresh", "tok", SurveyFreshness::Refresh, 2'000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kept.kept_reading(7, "acct", c.token, c.fresh, c.start).has_value(), c.served) << c.name;
  EXPECT_FALSE(kept.kept_reading(7, "other", "tok", SurveyFreshness::KeptAnyAge, 2'000));

  // A keep or a digests write-back begun before a Refresh is void.
  const auto generation = kept.reading_generation(7);
  const auto digests_generation = kept.digests_generation(7);
  KeptDigests digests{{"a.jpg", KeptDigest{}}};
  ASSERT_TRUE(kept.put_digests(7, digests_generation, digests));
  EXPECT_EQ(kept.take_digests(7), digests);
  EXPECT_TRUE(kept.take_digests(7).empty());  // taken out until put back
  kept.mark_read(7);
  kept.refresh(7);
  EXPECT_FALSE(kept.keep_reading(7, generation, KeptReading{"acct", "tok", 1'000, reading}));
  EXPECT_FALSE(kept.put_digests(7, digests_generation, digests));
  EXPECT_FALSE(kept.kept_reading(7, "acct", "tok", SurveyFreshness::KeptAnyAge, 2'000));
  EXPECT_FALSE(kept.read_marked(7));
}

TEST(SurveyKept, ARefreshDeletesTheDigestsFile) {
  const auto scan = std::filesystem::temp_directory_path() / ("survey_kept_" + std::to_string(::getpid()));
  std::filesystem::create_directories(scan);
  std::ofstream(scan / "upload.digests.json") << "{}";
  SurveyKept kept;
  asio::thread_pool blocking(1);
  virtual_time::run_task<bool>([&]() -> asio::awaitable<bool> {
    auto refreshing = refresh_job(blocking.get_executor(), kept, scan, 7);
    co_await std::move(refreshing);
    co_return true;
  });
  EXPECT_FALSE(std::filesystem::exists(scan / "upload.digests.json"));
  // Again with no file: no failure.
  virtual_time::run_task<bool>([&]() -> asio::awaitable<bool> {
    auto refreshing = refresh_job(blocking.get_executor(), kept, scan, 7);
    co_await std::move(refreshing);
    co_return true;
  });
  std::filesystem::remove_all(scan);
}

// Of the stops a survey's reads meet, the slot keeps the gravest; of two equally grave, the first.
TEST(SurveyReads, TheHaltSlotKeepsTheGravestStop) {
  const Halt job1 = Halt(JobStop(JobStop::JobNotFound{}));
  const Halt job2 = Halt(JobStop(JobStop::AlbumWillNotList{5}));
  const Halt queue = Halt(QueueStop(QueueStop::Unreachable{}));
  const Halt pause = Halt(Pause(Pause::SignedOut{}));
  const Halt missing = Halt(Halt::AlbumMissing{});
  const Halt password = Halt(Halt::PasswordChanged{9});
  const Halt asked = Halt(Halt::StopAsked{});
  struct Case {
    std::vector<Halt> recorded;
    Halt held;
  };
  const std::vector<Case> cases = {
      {{job1, job2}, job1},      {{job1, queue}, queue},   {{job1, asked}, asked},   {{job1, missing}, job1},
      {{password, missing}, missing}, {{missing, job1}, job1}, {{queue, pause}, queue}, {{pause, queue}, queue},
      {{pause, job1}, pause},    {{asked, queue}, asked},  {{password}, password},   {{job1, pause, queue, asked}, asked},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto record = std::make_shared<RunRecord>();
    EXPECT_FALSE(clone_reading(*record)) << i;
    for (const auto& h : cases[i].recorded) halt_state(*record, h);
    EXPECT_EQ(clone_reading(*record), cases[i].held) << i;
  }
}

TEST(SurveyBar, ExpectedPagesAndSets) {
  EXPECT_EQ(expected_pages({250, 100}), 4u);
  EXPECT_EQ(expected_pages({0, 0}), 1u);
  EXPECT_EQ(expected_pages({100, 100}), 2u);
  EXPECT_EQ(expected_pages({~0ull, 1}), 4294967295u);
  EXPECT_EQ(expected_pages({5, 0}), 1u);  // a first page without rows
  EXPECT_EQ(expected_pages({0, 3}), 1u);
  EXPECT_EQ(expected_pages({101, 100}), 3u);
  std::vector<std::uint32_t> sent;
  // The sink is called with the bar's lock let go: it may read the bar.
  const SurveyBar* self = nullptr;
  SurveyBar bar({1}, [&](std::uint32_t done, std::uint32_t) {
    sent.push_back(done);
    if (self) {
      EXPECT_EQ(self->last_sent(), done);
    }
  });
  self = &bar;
  bar.page_read(1, PageInfo{250, 100});
  EXPECT_TRUE(sent.empty());  // the files half is not known yet
  bar.files_known(1000);
  bar.files_done(500);
  bar.page_read(1, std::nullopt);
  bar.files_done(5000);
  bar.page_read(1, std::nullopt);
  bar.page_read(1, std::nullopt);
  bar.page_read(1, std::nullopt);
  EXPECT_EQ(sent, (std::vector<std::uint32_t>{0, 250, 500, 750, 999}));

  const std::map<std::int64_t, std::string> names{{3, "Class 1"}, {1, "Class 2"}};
  const std::set<std::int64_t> ledger{2, 3};
  EXPECT_EQ(album_ids_of(&names, &ledger), (std::set<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(album_ids_of(nullptr, nullptr), std::set<std::int64_t>{});
  EXPECT_EQ(albums_not_named({"Class 1"}, &names, &ledger), (std::set<std::int64_t>{1, 2}));
}

}  // namespace
