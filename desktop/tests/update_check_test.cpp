// Both update checks against the stand-in's manifest.
#include <gtest/gtest.h>

#include "desktop/tests/update_fixture.hpp"
#include "desktop/update.hpp"
#include "tests/standin/updates.hpp"

namespace pexa_desktop::update {
namespace {

using namespace std::chrono_literals;
using testing::UpdateChecks;

struct UpdateChecksNewer : UpdateChecks {
  UpdateChecksNewer() { launch = "0.4.7"; }
};

TEST_F(UpdateChecksNewer, ANewerBuildIsOfferedAfterTheLaunchWait) {
  eventually([&] { return !checked().empty(); });
  EXPECT_EQ(checked(), std::vector<std::string>{R"({"outcome":{"outcome":"available","version":"0.4.7"}})"});
  ASSERT_TRUE(app.state().get<Updates>()->found());
  EXPECT_EQ(app.state().get<Updates>()->found()->version, "0.4.7");
  EXPECT_EQ(app.state().get<Updates>()->checking().endpoint, standin.url("/desktop/latest-linux-x86_64.json"));
  EXPECT_EQ(app.state().get<Updates>()->found()->url, standin.url("/desktop/pexa-desktop"));
}

TEST_F(UpdateChecks, TheLaunchCheckIsSilentUnlessABuildIsNewerAndTheMenuAnswersEveryPress) {
  eventually([&] { return asked() == 1; });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(checked(), std::vector<std::string>{});
  press();
  eventually([&] { return checked().size() == 1; });
  publish("0.4.5");
  press();
  eventually([&] { return checked().size() == 2; });
  serve(204, "");
  press();
  eventually([&] { return checked().size() == 3; });
  EXPECT_EQ(checked(), std::vector<std::string>(3, R"({"outcome":{"outcome":"up-to-date"}})"));
}

TEST_F(UpdateChecks, AFailedCheckForgetsAnEarlierFind) {
  // The launch check has found nothing newer before the presses begin.
  eventually([&] { return asked() == 1; });
  std::this_thread::sleep_for(100ms);
  struct Case {
    int status;
    std::string body;
    bool dropped;  // the connection closes unanswered
  };
  for (const auto& [status, body, dropped] : {Case{500, "{}", false}, Case{200, "garbage", false}, Case{0, "", true}}) {
    publish("0.4.7");
    auto before = checked().size();
    press();
    eventually([&] { return checked().size() == before + 1; });
    ASSERT_TRUE(app.state().get<Updates>()->found()) << body;
    if (dropped) {
      // libcurl sends a GET again on a fresh connection when a reused one closes unanswered.
      for (int i = 0; i < 2; ++i)
        standin.script("GET", std::string(pexa_standin::UpdateServer::kManifestPath), pexa_standin::Step::drop());
    } else {
      serve(status, body);
    }
    before = checked().size();
    press();
    eventually([&] { return checked().size() == before + 1; });
    EXPECT_EQ(checked().back(), R"({"outcome":{"outcome":"could-not-check"}})") << status << body;
    EXPECT_FALSE(app.state().get<Updates>()->found()) << status << body;
  }
}

struct UpdateChecksPressedEarly : UpdateChecks {
  UpdateChecksPressedEarly() { wait = 3s; }
};

TEST_F(UpdateChecksPressedEarly, APressDuringTheLaunchWaitIsTheOnlyCheck) {
  const auto pressed = std::chrono::steady_clock::now();
  if (asked() > 0) GTEST_SKIP() << "setup outlasted the launch wait";
  press();
  eventually([&] { return checked().size() == 1; });
  // Past the end of the launch wait, which began before the press.
  std::this_thread::sleep_until(pressed + wait + 500ms);
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(checked().size(), 1u);
}

struct UpdateChecksUnreachable : UpdateChecks {
  void adjust(SetupSeams& seams) override {
    seams.update_config = UpdateConfig{server.key().pubkey(),
                                       {"http://127.0.0.1:" + std::to_string(pexa_standin::closed_port()) + "/latest.json"},
                                       false, false, 50ms, std::nullopt};
  }
};

TEST_F(UpdateChecksUnreachable, NoServerIsCouldNotCheck) {
  press();
  eventually([&] { return checked().size() == 1; });
  EXPECT_EQ(checked(), std::vector<std::string>{R"({"outcome":{"outcome":"could-not-check"}})"});
}

struct UpdateChecksWithoutKey : UpdateChecks {
  void adjust(SetupSeams& seams) override {
    seams.update_config = UpdateConfig{"", {server.endpoint()}, false, false, 50ms, std::nullopt};
  }
};

TEST_F(UpdateChecksWithoutKey, NeitherCheckAsksAnything) {
  publish("0.4.7");
  press();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(asked(), 0u);
  EXPECT_EQ(checked(), std::vector<std::string>{});
  EXPECT_EQ(call("diagnostics")["updates"], nlohmann::json::parse(R"({"state":"no-key"})"));
}


}  // namespace
}  // namespace pexa_desktop::update
