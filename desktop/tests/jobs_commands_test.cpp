// The job list's commands: the pull from the stand-in platform with its renewal, refusals and
// cache, and the answers to the job list screen.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/jobs_commands.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/upload/worker.hpp"
#include "store/caches/jobs_cache.hpp"

namespace pexa_desktop::jobs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pexa_standin::StandinJob;
using pexa_standin::Step;
using pexa_standin::Reply;

constexpr const char* kFields = "fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects";

struct JobsCommands : testing::AppFixture {
  void SetUp() override {
    AppFixture::SetUp();
    platform.add_job(StandinJob{11, "Spring", "created", "2024-03-12", 501, 40});
    platform.add_job(StandinJob{12, "Autumn", "created", "2024-03-01", std::nullopt, std::nullopt});
    platform.add_job(StandinJob{13, "Winter", "created", std::nullopt, std::nullopt, std::nullopt});
    platform.add_job(StandinJob{21, "Summer", "published", "2024-03-12", 502, std::nullopt});
    platform.add_job(StandinJob{22, "Gala", "published", "2024-02-01", std::nullopt, std::nullopt});
    platform.add_job(StandinJob{30, "Old", "archived", "2020-01-01", std::nullopt, std::nullopt});
    platform.add_client(501, "Oak School");
    platform.add_client(502, "   ");
  }

  nlohmann::json refresh(std::string query = "") {
    return call("refresh_jobs", nlohmann::json{{"query", query}, {"today", "2024-03-10"}}.dump());
  }
  fs::path cache() { return data / "Jobs" / account() / "jobs.json"; }
  static std::vector<std::int64_t> ids(const nlohmann::json& view) {
    std::vector<std::int64_t> out;
    for (const auto& r : view["rows"]) out.push_back(r["id"].get<std::int64_t>());
    return out;
  }
};

TEST_F(JobsCommands, PullsEveryStatusThenClientsAndCaches) {
  sign_in();
  const auto view = refresh();
  const auto asked = standin.log("GET", "/v4/jobs");
  ASSERT_EQ(asked.size(), 4u);
  const std::string base = std::string(kFields) + "&sort=id:desc&page=";
  EXPECT_EQ(asked[0].query, base + "1&limit=100&status=created");
  EXPECT_EQ(asked[1].query, base + "2&limit=100&status=created");
  EXPECT_EQ(asked[2].query, base + "1&limit=100&status=published");
  EXPECT_EQ(asked[3].query, base + "2&limit=100&status=published");
  const auto clients = standin.log("GET", "/v4/contractees");
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].query, "fields=id%7Cname&sort=id&page=1&limit=100");
  // Dated earliest first, equal dates by id descending, the undated last.
  EXPECT_EQ(ids(view), (std::vector<std::int64_t>{22, 12, 21, 11, 13}));
  EXPECT_EQ(view["held"], 5);
  EXPECT_TRUE(view["refusal"].is_null());
  EXPECT_TRUE(view["pulledAtMs"].is_number());
  EXPECT_EQ(view["rows"][3]["lead"], "Oak School");
  EXPECT_EQ(view["rows"][3]["detail"], "Spring");
  EXPECT_EQ(view["rows"][3]["expected"], 40);
  EXPECT_EQ(view["rows"][2]["lead"], "Summer");  // a blank client name names nobody
  EXPECT_EQ(view["rows"][0]["band"], "past");
  const auto cached = pexa_store::read_jobs_cache(cache());
  ASSERT_TRUE(cached.document);
  EXPECT_EQ(cached.document->jobs.size(), 5u);
  EXPECT_EQ(cached.document->pulled_at_ms, view["pulledAtMs"].get<std::int64_t>());
  EXPECT_EQ(cached.document->jobs[0].status, pexa_core::domain::JobStatus::Live);

  // The search answers from memory only.
  standin.clear_log();
  const auto found = call("jobs", R"({"query":"oak spr","today":"2024-03-10"})");
  EXPECT_EQ(ids(found), (std::vector<std::int64_t>{11}));
  EXPECT_EQ(found["held"], 5);
  EXPECT_TRUE(standin.log().empty());
}

TEST_F(JobsCommands, RenewsOnceAfterARefusedToken) {
  sign_in();
  platform.spend_access_tokens();
  const auto view = refresh();
  EXPECT_EQ(platform.grants("refresh_token"), 1u);
  EXPECT_TRUE(view["refusal"].is_null());
  EXPECT_EQ(view["held"], 5);
  const auto asked = standin.log("GET", "/v4/jobs");
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_NE(asked[0].bearer(), asked[1].bearer());
}

TEST_F(JobsCommands, SameTokenAfterARefusalPullsOnce) {
  platform.set_refresh_tokens(false);
  sign_in();
  platform.spend_access_tokens();
  const auto view = refresh();
  EXPECT_EQ(standin.count("GET", "/v4/jobs"), 1u);
  EXPECT_EQ(view["refusal"], "would-not-accept-the-login");
  EXPECT_EQ(view["held"], 0);
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(JobsCommands, ClientsRefusedOrDown) {
  sign_in();
  standin.script("GET", "/v4/contractees", Step::answer(Reply::json(403, "{}")));
  auto view = refresh();
  EXPECT_TRUE(view["refusal"].is_null());
  EXPECT_EQ(view["rows"][3]["lead"], "Spring");
  EXPECT_EQ(view["rows"][3]["detail"], "");

  standin.script("GET", "/v4/contractees", Step::answer(Reply::json(500, "{}")));
  const auto failed = refresh();
  EXPECT_EQ(failed["refusal"], "could-not-reach");
  EXPECT_EQ(failed["rows"], view["rows"]);
  EXPECT_EQ(failed["pulledAtMs"], view["pulledAtMs"]);

  // Nobody signed in: the login's refusal over whatever is held.
  app_signing().sign_out();
  EXPECT_EQ(refresh()["refusal"], "would-not-accept-the-login");
}

// Both answers wake the uploads, the one that found the pull running as well.
TEST_F(JobsCommands, TwoRefreshesAtOncePullOnce) {
  sign_in();
  auto queue = upload::signed_in_queue(app);
  ASSERT_TRUE(queue);
  // The sign-in's own pass over the empty queue ends first.
  for (int i = 0; i < 500 && queue->running(); ++i) std::this_thread::sleep_for(10ms);
  std::atomic<int> passes = 0;
  queue->on_pass([&passes](const pexa_upload::engine::QueueRan&) { ++passes; });
  standin.script("GET", "/v4/jobs", Step::stall(600ms));
  auto first = start("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
  ASSERT_TRUE(standin.wait_for("GET", "/v4/jobs", 1, 5s));
  const auto second = refresh();
  EXPECT_EQ(second["held"], 0);
  EXPECT_TRUE(second["pulledAtMs"].is_null());
  EXPECT_EQ(answered(first)["held"], 5);
  EXPECT_EQ(standin.count("GET", "/v4/jobs"), 4u);
  for (int i = 0; i < 500 && passes < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(passes, 2);
}

TEST_F(JobsCommands, SignOutMidPullLeavesNoTrace) {
  sign_in();
  const fs::path path = cache();
  standin.script("GET", "/v4/jobs", Step{Reply::json(500, "{}"), 600ms, pexa_standin::Fault::None});
  auto pulling = start("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
  ASSERT_TRUE(standin.wait_for("GET", "/v4/jobs", 1, 5s));
  (void)call("sign_out");
  const auto view = answered(pulling);
  EXPECT_TRUE(view["refusal"].is_null());
  EXPECT_FALSE(fs::exists(path));

  // A pull that succeeds across a sign-out is dropped too.
  sign_in();
  standin.script("GET", "/v4/jobs", Step::stall(600ms));
  pulling = start("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
  ASSERT_TRUE(standin.wait_for("GET", "/v4/jobs", 2, 5s));
  (void)call("sign_out");
  EXPECT_EQ(answered(pulling)["held"], 0);
  EXPECT_FALSE(fs::exists(path));
  sign_in();
  EXPECT_TRUE(call("jobs", R"({"query":"","today":"2024-03-10"})")["refusal"].is_null());
}

TEST_F(JobsCommands, RestoreAdoptsTheCacheOnlyWhileNothingIsHeld) {
  sign_in();
  const auto pulled = refresh();
  // A later run: the list is read back before anything is pulled.
  listing_state(app)->clear();
  standin.clear_log();
  auto restored = call("restore_jobs", R"({"query":"gala","today":"2024-03-10"})");
  EXPECT_TRUE(standin.log().empty());
  EXPECT_EQ(ids(restored), (std::vector<std::int64_t>{22}));
  EXPECT_EQ(restored["held"], 5);
  EXPECT_EQ(restored["pulledAtMs"], pulled["pulledAtMs"]);

  // A held list is never replaced by the cache.
  pexa_core::domain::Job other;
  other.id = 99;
  other.name = "Other";
  ASSERT_TRUE(pexa_store::write_jobs_cache(cache(), {other}, 1));
  restored = call("restore_jobs", R"({"query":"","today":"2024-03-10"})");
  EXPECT_EQ(restored["held"], 5);

  // Signed out: nothing adopted, no refusal.
  (void)call("sign_out");
  restored = call("restore_jobs", R"({"query":"","today":"2024-03-10"})");
  EXPECT_EQ(restored["held"], 0);
  EXPECT_TRUE(restored["pulledAtMs"].is_null());
  EXPECT_TRUE(restored["refusal"].is_null());
}

}  // namespace
}  // namespace pexa_desktop::jobs
