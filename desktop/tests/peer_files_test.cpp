// The "Reading other cameras" command's reply as the page reads it.
#include <gtest/gtest.h>

#include "desktop/peer_files.hpp"
#include "jobs/roster_peers.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "store/peers/tests/peer_fixtures.hpp"

namespace pexa_desktop::roster {
namespace {

namespace fs = std::filesystem;
using pexa_session::pull::PullReport;

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  pexa_store::testing::put(p, bytes);
}

struct PeerFilesCommand : testing::AppFixture {};

TEST_F(PeerFilesCommand, RepliesInThePagesShape) {
  ASSERT_TRUE(items->remove("device.seed"));
  EXPECT_EQ(raw("peer_files"),
            R"({"held":{"state":"this-machine-has-no-key"},"lastPass":null,"unopenable":{"state":"no-pass-since-launch"}})");

  sign_in();
  auto key = pexa_session::device::device_identity(*items);
  ASSERT_TRUE(key && key->has_value());
  EXPECT_EQ(call("peer_files")["held"],
            nlohmann::json::parse(R"({"state":"counted","detail":{"jobs":0,"peers":0,"frozen":0,"stateWasLost":false}})"));

  auto rosters = rosters_state(app);
  PullReport r;
  r.stranded = {{"0123456789abcdef0123456789abcdef", 12}};
  rosters->record_pass(11, Journals{r}, 1'000);
  rosters->record_pass(12, Journals{NotAsked::TheRosterNamesNoStudio}, 2'000);
  const fs::path job = pexa_jobs::roster::path_for_id(data / "Journals", key->value()) / "11";
  put(job / "peers" / "pull.state", "damaged");
  EXPECT_EQ(raw("peer_files"),
            R"({"held":{"state":"counted","detail":{"jobs":1,"peers":0,"frozen":0,"stateWasLost":true}},)"
            R"("lastPass":{"resumedWhole":true,"endedAtThePageCeiling":false,"stranded":[{"job":11,)"
            R"("deviceId":"0123456789abcdef0123456789abcdef","batchIndex":12}],"observedAtMs":1000},)"
            R"("unopenable":{"state":"would-not-open","detail":{"job":12,"why":{"outcome":"not-asked",)"
            R"("detail":"the-roster-names-no-studio"},"observedAtMs":2000}}})");
}

}  // namespace
}  // namespace pexa_desktop::roster
