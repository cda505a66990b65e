#include <gtest/gtest.h>

#include "session/transport.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/survey_reads.hpp"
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
                    std::make_shared<virtual_time::SignedIn>(), pool.exchange(), nullptr, record};
  std::vector<std::uint32_t> sent;
  std::shared_ptr<SurveyBar> bar;

  Rig() { record->pacing.current = 4; }
  ReadContext ctx() {
    pexa_provider::JobRecord job;
    job.id = kJob;
    return ReadContext{requests, provider, job};
  }
  pexa_core::Result<AlbumPhotos, Halt> read(std::vector<std::int64_t> albums, std::set<std::int64_t> may_be_gone = {}) {
    bar = std::make_shared<SurveyBar>(albums, [this](std::uint32_t done, std::uint32_t of) {
      EXPECT_EQ(of, 1000u);
      sent.push_back(done);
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

TEST(SurveyBar, ExpectedPagesAndSets) {
  EXPECT_EQ(expected_pages({250, 100}), 4u);
  EXPECT_EQ(expected_pages({0, 0}), 1u);
  EXPECT_EQ(expected_pages({100, 100}), 2u);
  EXPECT_EQ(expected_pages({~0ull, 1}), 4294967295u);
  std::vector<std::uint32_t> sent;
  SurveyBar bar({1}, [&](std::uint32_t done, std::uint32_t) { sent.push_back(done); });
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
