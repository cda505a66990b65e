#pragma once
// The application set up as the program sets it up, over a temporary application-data folder,
// with the sign-in, the job list and the roster pulls reaching the stand-in platform, and calls
// made through the same road as the page's.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/dispatch.hpp"
#include "desktop/dto.hpp"
#include "desktop/retention.hpp"
#include "desktop/setup.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "session/commands.hpp"
#include "session/tests/signin_fixture.hpp"
#include "tests/standin/platform.hpp"

namespace pexa_desktop::testing {

struct AppFixture : pexa_session::signin::testing::SignInFixture {
  FakeShell shell;
  Runtime runtime{2, 2};
  std::filesystem::path data = dir.path() / "app";
  App app{shell, runtime, data};

  void SetUp() override {
    SignInFixture::SetUp();
    SetupSeams seams = launch_seams();
    adjust(seams);
    ASSERT_EQ(setup(app, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams), std::nullopt);
    // The launch sweep has reported before a test touches the folders or the slot.
    if (await_sweep) swept();
  }

  // What a launch of the application over the test's data folder, settings and secrets is given.
  SetupSeams launch_seams() {
    SetupSeams seams;
    seams.find_app_data = [d = data] { return std::optional<std::filesystem::path>(d); };
    seams.signin_settings = [s = settings()](const std::filesystem::path&) { return s; };
    seams.secret_items = [i = items] { return std::shared_ptr<pexa_session::signin::SecretItems>(i); };
    seams.keychain = [this] { return keychain(); };
    return seams;
  }

  // Waits for the launch sweep's status, at most a minute.
  void swept() { swept(app); }
  static void swept(const App& app) {
    auto slot = app.state().get<retention::StatusSlot>();
    for (int i = 0; i < 6000 && slot && !slot->read().first; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Cleared by a fixture whose sweep cannot run before its test starts.
  bool await_sweep = true;

  // A fixture's own changes to the seams, made before setup.
  virtual void adjust(SetupSeams&) {}

  void TearDown() override { runtime.stop(); }

  pexa_store::keychain::Keychain keychain() const {
    return pexa_store::keychain::Keychain{
        [d = dir.path()]() -> std::optional<std::filesystem::path> { return d / "secrets"; }, master,
        [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  }

  pexa_session::signin::SigningIn& app_signing() { return *app.state().get<pexa_session::signin::SigningIn>(); }

  // Signs the app's own sign-in state in as anna, now.
  void sign_in() {
    auto view = app_signing().sign_in("anna@studio.de", "pass word&1", pexa_session::signin::now_ms());
    ASSERT_TRUE(view.phase.is_signed_in());
  }

  // The signed-in account; asked while nobody is signed in it throws, failing the test.
  std::string account() { return app_signing().signed_in_account().value().text(); }

  // A job named Spring listing `subjects` on the platform, signed in as anna, listed and with its
  // roster kept here.
  void downloaded_job(std::int64_t job, std::vector<pexa_standin::StandinSubject> subjects) {
    const auto count = static_cast<std::uint32_t>(subjects.size());
    platform.add_job(pexa_standin::StandinJob{job, "Spring", "created", "2024-03-12", std::nullopt, count});
    platform.set_subjects(job, std::move(subjects));
    sign_in();
    (void)call("refresh_jobs", R"({"query":"","today":"2024-03-10"})");
    ASSERT_EQ(call("download_roster", R"({"job":)" + std::to_string(job) + R"(,"progress":"__CHANNEL__:7"})")["outcome"],
              "kept");
  }

  // The signed-in account's scan directory of a job; the tests' usual job is 11.
  std::filesystem::path scan_dir(std::int64_t job = 11) {
    return data / "Scans" / account() / std::to_string(job);
  }

  // Starts a call as the main window makes it.
  TestCall start(std::string command, std::string body) {
    TestCall t = TestCall::make(std::move(command), std::move(body));
    EXPECT_TRUE(fenced(app, t.call));
    return t;
  }

  // How long a call's answer is waited for: a download of hundreds of pages under a sanitizer on
  // a loaded machine takes a minute.
  static constexpr std::chrono::seconds kAnswerWait{150};

  // Makes a call and waits for its answer's JSON; fails the test on a rejected call.
  static nlohmann::json answered(const TestCall& t) {
    auto answer = t.wait(kAnswerWait);
    EXPECT_TRUE(answer && answer->ok) << t.call.command << ": " << (answer ? answer->json : "no answer");
    if (!answer) return nullptr;
    return nlohmann::json::parse(answer->json, nullptr, false);
  }
  nlohmann::json call(std::string command, std::string body = "{}") { return answered(start(command, std::move(body))); }
  // The answer's text as sent, keys in their order.
  std::string raw(std::string command, std::string body = "{}") {
    auto answer = start(command, std::move(body)).wait(kAnswerWait);
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? answer->json : "no answer");
    return answer ? answer->json : std::string();
  }
};

}  // namespace pexa_desktop::testing
