// A press uploads: the runner the setup hands the queue worker runs the pressed job against the
// stand-in, and the uploads board's reading follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "desktop/rosters.hpp"
#include "desktop/upload/runner.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/tests/surveyed_job.hpp"
#include "desktop/upload/watcher.hpp"
#include "desktop/upload/worker.hpp"
#include "tests/standin/uploads.hpp"

namespace pexa_desktop::upload {
namespace {

struct PressedJob : testing::SurveyedJob {
  std::unique_ptr<pexa_standin::Uploads> uploads;
  std::unique_ptr<pexa_standin::AlbumPhotos> album_photos;
  std::unique_ptr<pexa_standin::Passwords> passwords;

  void SetUp() override {
    SurveyedJob::SetUp();
    uploads = std::make_unique<pexa_standin::Uploads>(standin);
    album_photos = std::make_unique<pexa_standin::AlbumPhotos>(standin, *uploads, kJob, std::vector<std::int64_t>{100, 101});
    passwords = std::make_unique<pexa_standin::Passwords>(standin, *uploads, std::vector<std::int64_t>{1, 2});
  }

  void TearDown() override {
    let_read_backs_go();
    standin.inject(nullptr);
    SurveyedJob::TearDown();
  }

  // Surveys the job and presses Upload under the sheet's first scheme, the uploads board drawn
  // for the signed-in login as its sign-in draws it.
  void pressed() {
    reload_board_for_login(app, false);
    const auto sheet = call("survey_upload", R"({"job":11,"asked":true,"fresh":false,"progress":"__CHANNEL__:9"})");
    ASSERT_EQ(sheet["outcome"], "surveyed") << sheet.dump();
    const auto& one = sheet["detail"]["schemes"][0];
    nlohmann::json args = {{"job", kJob}, {"fields", one["fields"]}, {"seen", one["print"]}};
    const auto pressed = call("upload_job", args.dump());
    ASSERT_EQ(pressed["outcome"], "queued") << pressed.dump();
  }

  // Whether the board read the queue idle again, with no run in progress, within 60 s: the
  // ledger's "ended" line is written before the run lets go of the job.
  bool run_over() {
    const auto reading = uploads_state(app);
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      const auto main = reading->reading().main();
      if (!main.progressing && std::holds_alternative<pexa_upload::engine::QueueState::Idle>(main.queue.arm)) return true;
    }
    return false;
  }

  // Once the platform holds `stored` uploads, each read of a password's photos (the read-backs)
  // waits before it is answered, until `let_read_backs_go()` (or a minute at most): the board is
  // read while the run waits, however slowly this machine reads it.
  std::atomic<bool> holding = false;
  std::promise<void> go;
  bool gone = false;
  void hold_read_backs_once(std::size_t stored) {
    holding = false;
    go = std::promise<void>();
    gone = false;
    standin.inject([this, stored, released = go.get_future().share()](
                       const pexa_standin::Request& r) -> std::optional<pexa_standin::Step> {
      if (r.method != "GET" || r.path.find("/passwords/") == std::string::npos || uploads->stored().size() < stored)
        return std::nullopt;
      holding = true;
      released.wait_for(std::chrono::minutes(1));
      return std::nullopt;
    });
  }
  void let_read_backs_go() {
    if (gone) return;
    gone = true;
    go.set_value();
  }

  // The job's row as the uploads board reads it while the read-backs are held, once it shows
  // `finished` photos done (or as it last read within 30 s), as "‹standing› ‹finished› of
  // ‹photos›"; then the read-backs go on.
  std::string counted_while_held(std::uint32_t finished) {
    for (int i = 0; i < 600 && !holding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!holding) return "no read-back came";
    std::string seen;
    for (int i = 0; i < 300; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      const auto rows = call("uploads")["rows"];
      if (rows.empty()) continue;
      const auto& s = rows[0]["standing"];
      seen = s["standing"].get<std::string>();
      if (seen != "uploading") continue;
      seen += " " + s["finished"].dump() + " of " + s["photos"].dump();
      if (s["finished"] == finished) break;
    }
    let_read_backs_go();
    return seen;
  }

  // The ledger's last line, once it is an "ended" line (waited for at most 60 s).
  std::string ended_line() {
    for (int i = 0; i < 600; ++i) {
      std::ifstream in(scan_dir(kJob) / "upload.jsonl");
      std::string line, last;
      while (std::getline(in, line)) last = line;
      if (last.find("\"kind\":\"ended\"") != std::string::npos) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
};

TEST_F(PressedJob, APressIsUploadedFiledAndReadBack) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  const auto sheet = call("survey_upload", R"({"job":11,"asked":true,"fresh":false,"progress":"__CHANNEL__:9"})");
  ASSERT_EQ(sheet["outcome"], "surveyed") << sheet.dump();
  const auto& one = sheet["detail"]["schemes"][0];
  nlohmann::json args = {{"job", kJob}, {"fields", one["fields"]}, {"seen", one["print"]}};
  const std::string albums_path = "/v4/jobs/" + std::to_string(kJob) + "/galleries";
  const std::size_t surveyed_listings = standin.count("GET", albums_path);
  const std::size_t surveyed_quotas = standin.count("GET", "/v4/accounts/42/quota");
  ASSERT_EQ(call("upload_job", args.dump())["outcome"], "queued");

  const std::string ended = ended_line();
  EXPECT_NE(ended.find("\"how\":\"read-back\""), std::string::npos) << ended;
  // The run took the survey's reading: no quota of its own, and its one album listing is the look
  // before it makes "Class 1".
  EXPECT_EQ(standin.count("GET", "/v4/accounts/42/quota"), surveyed_quotas);
  EXPECT_EQ(standin.count("GET", albums_path), surveyed_listings + 1);
  const auto log = standin.log();
  const auto last_listing = std::find_if(log.rbegin(), log.rend(), [&](const auto& r) {
    return r.method == "GET" && r.path == albums_path;
  });
  ASSERT_NE(last_listing, log.rend());
  ASSERT_NE(last_listing, log.rbegin());
  EXPECT_EQ(std::prev(last_listing)->method + " " + std::prev(last_listing)->path, "POST " + albums_path);
  EXPECT_EQ(uploads->stored().size(), 2u);
  EXPECT_EQ(passwords->photos(1).size(), 1u);
  EXPECT_EQ(passwords->photos(2).size(), 1u);

  // The board's reading: the run is over, its photos counted, its start timing kept.
  ASSERT_TRUE(run_over());
  const auto reading = uploads_state(app);
  ASSERT_TRUE(reading->reading().start_timing());
  EXPECT_EQ(reading->reading().start_timing()->job, kJob);
  EXPECT_EQ(reading->reading().progress(), 2u);
}

// The read-backs wait until every photo has gone: meanwhile the board counts each photo whose
// body the platform took, not 0 of them.
TEST_F(PressedJob, APhotoCountsDoneOnceThePlatformTookItsBody) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  hold_read_backs_once(2);
  ASSERT_NO_FATAL_FAILURE(pressed());
  EXPECT_EQ(counted_while_held(2), "uploading 2 of 2");
  EXPECT_FALSE(ended_line().empty());
}

// A job uploaded before and pressed again with one photo more: the run delivers that one photo,
// and the board counts it alone.
TEST_F(PressedJob, AnUpdateCountsOnlyThePhotosItSends) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  ASSERT_NO_FATAL_FAILURE(pressed());
  ASSERT_FALSE(ended_line().empty());
  ASSERT_TRUE(run_over());

  ASSERT_NO_FATAL_FAILURE(scanned(3));
  hold_read_backs_once(3);
  ASSERT_NO_FATAL_FAILURE(pressed());
  EXPECT_EQ(counted_while_held(1), "uploading 1 of 1");
  EXPECT_FALSE(ended_line().empty());
  EXPECT_EQ(uploads->stored().size(), 3u);
}

// The platform stops answering mid-upload: once the run gives up, the queue stops as
// unreachable and the page is told, though the board last read the job as it uploaded.
TEST_F(PressedJob, APlatformThatStopsAnsweringStopsTheQueueAndThePageIsTold) {
  ASSERT_NO_FATAL_FAILURE(prepared());
  RunnerSeam seam;
  seam.timing.retry_base_ms = 10;
  seam.timing.longest_retry_ms = 20;
  auto changed = [this] {
    std::lock_guard hold(shell.mutex);
    return std::count_if(shell.events.begin(), shell.events.end(), [](const auto& e) { return e.first == "uploads-changed"; });
  };
  // The pass ends once the board has read the run's last lines: what the page is then told comes
  // from the pass's end alone.
  auto told = std::make_shared<std::atomic<long>>(-1);
  upload_worker(app)->set_runner([run = app_runner(app, seam), changed, told](
                                     const std::filesystem::path& folder, const QueueEntry& entry) -> asio::awaitable<RunEnd> {
    auto running = run(folder, entry);
    RunEnd end = co_await std::move(running);
    for (int quiet = 0; quiet < 8;) {
      const auto seen = changed();
      auto napping = sleep_for(std::chrono::milliseconds(100));
      co_await std::move(napping);
      quiet = changed() == seen ? quiet + 1 : 0;
    }
    told->store(changed());
    co_return end;
  });
  standin.inject([this](const pexa_standin::Request&) -> std::optional<pexa_standin::Step> {
    if (uploads->stored().empty()) return std::nullopt;
    return pexa_standin::Step::drop();
  });
  ASSERT_NO_FATAL_FAILURE(pressed());

  const auto reading = uploads_state(app);
  for (int i = 0; i < 600 && !reading->reading().main().queue.is<pexa_upload::engine::QueueState::Stopped>(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(reading->reading().main().queue.is<pexa_upload::engine::QueueState::Stopped>());
  for (int i = 0; i < 600 && changed() == told->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(changed(), told->load()) << "the page was not told the queue stopped";
  const auto board = call("uploads");
  EXPECT_EQ(board["queue"], nlohmann::json::parse(R"({"state":"stopped","stop":{"stop":"unreachable"}})"));
  ASSERT_EQ(board["rows"].size(), 1u);
  EXPECT_EQ(board["rows"][0]["standing"]["standing"], "waiting") << board.dump();
}

}  // namespace
}  // namespace pexa_desktop::upload
