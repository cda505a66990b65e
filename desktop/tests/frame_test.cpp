// Setup's order, the platform's words and the embedded page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "desktop/builder.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/nouns.hpp"
#include "desktop/page_files.hpp"
#include "desktop/setup.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "upload/queue/hold.hpp"
#include "platform/file.hpp"
#include "tests/support/forked.hpp"

namespace pexa_desktop {
namespace {

namespace fs = std::filesystem;
using pexa_upload::hold::Activity;

struct Folder {
  fs::path path;
  Folder() : path(*pexa_platform::create_temp_directory("pexa-frame-test-")) {}
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Setup's registrations in order, nothing made on disk, and the keep-awake thread it starts
// running while the application does and joined as the application is torn down, so
// applications made one after another leave none behind.
TEST(Setup, RegistersInOrderCreatesNothingAndLeavesNoThreadBehind) {
  const std::optional<std::size_t> threads_before = pexa_test::live_threads_named("keep-awake");
  ASSERT_TRUE(threads_before);
  Folder temp;
  fs::path data = temp.path / "photo.pexa.Pexa";
  testing::FakeShell shell;
  Runtime runtime(1, 1);
  {
    App app(shell, runtime, data);
    std::vector<std::string> trace;
    int asked = 0;
    SetupSeams seams{[&] {
                       ++asked;
                       return std::optional<fs::path>(data);
                     },
                     &trace};
    EXPECT_EQ(setup(app, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams), std::nullopt);
    EXPECT_EQ(trace, (std::vector<std::string>{"typed-event registry", "sign-in state", "member directory", "keep-awake thread",
                                               "upload activity hold", "network transport", "job listing", "rosters",
                                               "roster-key thread", "updates"}));
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(fs::exists(data));
    auto activity = app.state().get<Activity>();
    ASSERT_TRUE(activity);
    EXPECT_TRUE(activity->keep_awake());
    EXPECT_FALSE(activity->uploading());
    EXPECT_EQ(activity->holder_name(), "KeepAwake");
    // An upload held and let go: the thread is asked to hold, then to release.
    activity->hold_upload().release();
    EXPECT_TRUE(pexa_test::live_threads_named_reach("keep-awake", *threads_before + 1, std::chrono::seconds(10)));
    runtime.stop();
  }
  EXPECT_TRUE(pexa_test::live_threads_named_reach("keep-awake", *threads_before, std::chrono::seconds(10)))
      << *pexa_test::live_threads_named("keep-awake") << " running after the teardown";
}

// The stored choice to let the system sleep while photos upload holds from the first upload on.
TEST(Setup, AStoredChoiceToSleepHoldsFromTheStart) {
  Folder temp;
  fs::path data = temp.path / "photo.pexa.Pexa";
  fs::create_directories(data);
  { std::ofstream(data / "LetSleepWhileUploading"); }
  testing::FakeShell shell;
  Runtime runtime(1, 1);
  App app(shell, runtime, data);
  SetupSeams seams{[&] { return std::optional<fs::path>(data); }, nullptr};
  EXPECT_EQ(setup(app, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams), std::nullopt);
  auto activity = app.state().get<Activity>();
  ASSERT_TRUE(activity);
  EXPECT_FALSE(activity->keep_awake());
  runtime.stop();
}

TEST(Setup, TheSharedStateOutlivesRepeatedCalls) {
  Folder temp;
  fs::path data = temp.path / "photo.pexa.Pexa";
  testing::FakeShell shell;
  Runtime runtime(2, 2);
  App app(shell, runtime, data);
  SetupSeams seams{[&] { return std::optional<fs::path>(data); }, nullptr};
  ASSERT_EQ(setup(app, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams), std::nullopt);
  std::vector<testing::TestCall> calls;
  for (int i = 0; i < 6; ++i) calls.push_back(testing::TestCall::make("restore_session", "{}"));
  for (auto& c : calls) ASSERT_TRUE(fenced(app, c.call));
  for (auto& c : calls) {
    auto answer = c.wait();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << answer->json;
  }
  runtime.stop();
}

TEST(Setup, FailsWithUnknownPathWithoutTheFolder) {
  testing::FakeShell shell;
  Runtime runtime(1, 1);
  App app(shell, runtime, std::nullopt);
  SetupSeams seams{[] { return std::optional<fs::path>(); }, nullptr};
  EXPECT_EQ(setup(app, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams), std::optional<std::string>("unknown path"));
  runtime.stop();
}

TEST(PlatformNouns, WordsOfThisPlatform) {
  auto n = nouns::platform_nouns(fs::path("/home/ann/.local/share/photo.pexa.Pexa"), fs::path("/home/ann"));
  EXPECT_EQ(json::compact(nouns::PlatformNouns::write(n)),
            R"({"platform":"windows","fileManager":"Files","dock":"dock","keychain":"keyring",)"
            R"("keychainCanBeUnlocked":true,"keychainMayAsk":true,"appDataFolder":"~/.local/share",)"
            R"("pathSeparators":"/","appIconCanChange":false})");
  EXPECT_EQ(nouns::platform_nouns(fs::path("/data/x/photo.pexa.Pexa"), fs::path("/home/ann")).app_data_folder, "/data/x");
  EXPECT_EQ(nouns::platform_nouns(std::nullopt, std::nullopt).app_data_folder, "~/.local/share");
  EXPECT_EQ(nouns::provider_name(), "GotPhoto");
}

TEST(PageFiles, TheDocumentNamesTheEmbeddedScriptAndStylesheet) {
  auto index = page_file("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(page_file("/")->bytes, index->bytes);
  std::string html(index->bytes);
  std::smatch script, style;
  ASSERT_TRUE(std::regex_search(html, script, std::regex(R"(<script type="module" crossorigin src="(/assets/index-[\w-]+\.js)\")")));
  ASSERT_TRUE(std::regex_search(html, style, std::regex(R"(<link rel="stylesheet" crossorigin href="(/assets/index-[\w-]+\.css)\")")));
  EXPECT_NE(html.find(R"(<div id="root"></div>)"), std::string::npos);
  auto js = page_file(script[1].str());
  auto css = page_file(style[1].str());
  ASSERT_TRUE(js && css);
  EXPECT_EQ(js->content_type, "text/javascript; charset=utf-8");
  EXPECT_NE(std::string(css->bytes).find("--ground"), std::string::npos);
  EXPECT_FALSE(page_file("/assets/missing.js"));
}

}  // namespace
}  // namespace pexa_desktop
