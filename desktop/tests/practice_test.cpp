// The guide's flags and the practice window: marking through the file and the event, the two
// commands and the Help press, the window as it is built (address, sizes, start-up scripts),
// opening it twice, and its navigation hook with the two sentinel addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "desktop/builder.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/events.hpp"
#include "desktop/guide.hpp"
#include "desktop/menu.hpp"
#include "desktop/practice.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"

namespace pexa_desktop {
namespace {

using namespace std::chrono_literals;
using testing::TestCall;

constexpr std::string_view kNone = R"({"opened":false,"finished":false,"declined":false})";

std::string changed(std::string_view guide) { return R"({"guide":)" + std::string(guide) + "}"; }

std::string constant(std::string_view name) {
  for (const auto& [n, value] : kConstants)
    if (n == name) return std::string(value);
  return {};
}

class WindowShell : public testing::FakeShell {
 public:
  std::vector<std::string> labels{"main"};
  std::vector<pexa_platform::WindowSpec> built;
  std::vector<std::string> close_requests;

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(const_cast<std::mutex&>(mutex));
    return labels;
  }
  void open_window(const pexa_platform::WindowSpec& window) override {
    std::lock_guard lock(mutex);
    if (std::find(labels.begin(), labels.end(), window.label) != labels.end()) return;
    labels.push_back(window.label);
    built.push_back(window);
  }
  void request_close(std::string_view label) override {
    std::lock_guard lock(mutex);
    close_requests.emplace_back(label);
  }
};

struct Practice : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  std::filesystem::path data = dir.path() / "app";
  WindowShell shell;
  Runtime runtime{1, 1};
  App app{shell, runtime, data};
  practice::Sources sources{[] { return std::string("window.__PEXA_PRACTICE_SYMBOLS__ = {};"); },
                            [] { return std::optional<appearance::SystemColors>(); }};

  void SetUp() override {
    mount_events(app);
    app.state().put(std::make_shared<practice::Sources>(sources));
  }
  void TearDown() override { runtime.stop(); }

  std::vector<std::string> guide_events() {
    std::lock_guard lock(shell.mutex);
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell.events)
      if (name == "guide-changed") out.push_back(payload);
    return out;
  }
  std::string file() {
    auto bytes = pexa_platform::read_file(data / "Guide");
    return bytes ? *bytes : std::string("<none>");
  }
  TestCall call(std::string command, std::string window = "main") {
    TestCall t = TestCall::make(std::move(command), "{}", std::move(window));
    EXPECT_TRUE(fenced(app, t.call));
    return t;
  }
};

TEST_F(Practice, EachMarkSetsOneFlagWritesTheWholeRecordAndEmitsIt) {
  // A broken file reads as all false and is rewritten whole by the next mark.
  std::filesystem::create_directories(data);
  ASSERT_TRUE(pexa_platform::replace_file(data / "Guide", R"({"opened":true,"finished":true)"));
  guide::mark(app, guide::Flag::Opened);
  EXPECT_EQ(file(), R"({"opened":true,"finished":false,"declined":false})");
  guide::mark(app, guide::Flag::Declined);
  guide::mark(app, guide::Flag::Declined);  // already true: written and emitted again
  guide::mark(app, guide::Flag::Finished);
  EXPECT_EQ(file(), R"({"opened":true,"finished":true,"declined":true})");
  EXPECT_EQ(guide_events(), (std::vector<std::string>{changed(R"({"opened":true,"finished":false,"declined":false})"),
                                                      changed(R"({"opened":true,"finished":false,"declined":true})"),
                                                      changed(R"({"opened":true,"finished":false,"declined":true})"),
                                                      changed(R"({"opened":true,"finished":true,"declined":true})")}));
}

TEST_F(Practice, AFailedWriteEmitsWhatTheFileHolds) {
  // "Guide" is a folder: the record cannot replace it, and reading it gives all false.
  std::filesystem::create_directories(data / "Guide");
  guide::mark(app, guide::Flag::Declined);
  EXPECT_EQ(guide_events(), std::vector<std::string>{changed(kNone)});
  EXPECT_TRUE(std::filesystem::is_directory(data / "Guide"));
}

TEST_F(Practice, WithoutAFolderNothingIsMarkedButTheWindowStillOpens) {
  App without{shell, runtime, std::nullopt};
  guide::mark(without, guide::Flag::Declined);
  practice::open_window(without, sources);
  EXPECT_TRUE(guide_events().empty());
  ASSERT_EQ(shell.built.size(), 1u);
  EXPECT_EQ(shell.built[0].label, "practice");
}

TEST_F(Practice, TheCommandsAnswerNullAndMark) {
  EXPECT_EQ(call("decline_practice").wait(), (testing::Answer{true, "null"}));
  EXPECT_EQ(file(), R"({"opened":false,"finished":false,"declined":true})");
  EXPECT_TRUE(shell.built.empty());
  EXPECT_EQ(call("open_practice").wait(), (testing::Answer{true, "null"}));
  EXPECT_EQ(file(), R"({"opened":true,"finished":false,"declined":true})");
  EXPECT_EQ(shell.built.size(), 1u);
  EXPECT_EQ(guide_events().size(), 2u);
  // The practice window itself reaches neither.
  EXPECT_FALSE(call("decline_practice", "practice").wait()->ok);
  EXPECT_FALSE(call("open_practice", "practice").wait()->ok);
  EXPECT_EQ(guide_events().size(), 2u);
}

TEST_F(Practice, TheHelpPressOpensTheWindow) {
  ASSERT_EQ(menu::build_menu_bar(app), std::nullopt);
  menu::menu_pressed(app, "practice");
  ASSERT_EQ(shell.built.size(), 1u);
  EXPECT_EQ(shell.built[0].title, "Practice Photo Day");
  EXPECT_EQ(file(), R"({"opened":true,"finished":false,"declined":false})");
}

TEST_F(Practice, OpeningTwiceLeavesOneWindowWritesTwiceAndEmitsTwice) {
  practice::open(app);
  practice::open(app);
  EXPECT_EQ(shell.built.size(), 1u);
  EXPECT_EQ(std::count(shell.labels.begin(), shell.labels.end(), "practice"), 1);
  EXPECT_EQ(shell.forwarded, std::vector<std::string>{"practice"});
  EXPECT_EQ(guide_events(), (std::vector<std::string>(2, changed(R"({"opened":true,"finished":false,"declined":false})"))));
}

TEST_F(Practice, TheWindowCarriesItsAddressSizesAndTwoStartUpScripts) {
  auto window = practice::window_for(app, sources);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->label, "practice");
  EXPECT_EQ(window->title, "Practice Photo Day");
  EXPECT_EQ(std::make_tuple(window->width, window->height, window->min_width, window->min_height),
            std::make_tuple(1180, 800, 960, 600));
  EXPECT_TRUE(window->page.starts_with(
      "index.html#practice&platform=GotPhoto&noun=computer&nouns=%7B%22platform%22%3A%22windows%22"))
      << window->page;
  EXPECT_EQ(window->scripts, (std::vector<std::string>{"window.__PEXA_PRACTICE_SYMBOLS__ = {};",
                                                      "window.pexaPracticeColors = null;"}));
  ASSERT_TRUE(window->navigation);

  appearance::SystemColors colors;
  colors.light.key.accent = "#0a64c8";
  const std::string script = practice::colors_script(colors);
  EXPECT_TRUE(script.starts_with(R"(window.pexaPracticeColors = {"light":{"key":{"accent":"#0a64c8",)")) << script;
  EXPECT_TRUE(script.ends_with("};")) << script;
}

TEST(PracticeAddress, FormEncodesEveryByteButTheUnreservedOnes) {
  const std::pair<std::string, std::string> cases[] = {
      {"GotPhoto", "GotPhoto"},
      {"a b", "a+b"},
      {"*-._~", "*-._%7E"},
      {R"({"a":"/\\"})", "%7B%22a%22%3A%22%2F%5C%5C%22%7D"},
      {"a&b=c#d+e%", "a%26b%3Dc%23d%2Be%25"},
      {"Fotoordner \xc3\xa4", "Fotoordner+%C3%A4"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(practice::form_encoded(text), encoded) << text;
}

TEST_F(Practice, TheHookAllowsOnlyThePracticeDocument) {
  const std::pair<std::string, bool> cases[] = {
      {"pexa://localhost/index.html#practice&platform=GotPhoto", true},
      {"http://localhost/index.html#practice&platform=GotPhoto", true},
      {"https://localhost/index.html#practice&", true},
      {"pexa://localhost/index.html#practice", false},
      {"pexa://localhost/index.html#settings", false},
      {"pexa://localhost/index.html", false},
      {"pexa://localhost/other.html#practice&platform=GotPhoto", false},
      {"pexa://localhost/index.html?x=1#practice&platform=GotPhoto", false},
      {"http://localhost:8080/index.html#practice&platform=GotPhoto", false},
      {"http://localhost.evil.example/index.html#practice&platform=GotPhoto", false},
      {"https://example.com/index.html#practice&platform=GotPhoto", false},
      {"https://practice.pexa.invalid/finished/", false},
      {"", false},
  };
  for (const auto& [to, allowed] : cases) EXPECT_EQ(practice::on_navigation(app, to), allowed) << to;
  EXPECT_TRUE(guide_events().empty());
  EXPECT_TRUE(shell.close_requests.empty());
}

TEST_F(Practice, TheFinishedSentinelMarksAndStaysTheExitSentinelCloses) {
  practice::open_window(app, sources);
  const auto hook = shell.built.at(0).navigation;
  EXPECT_FALSE(hook(constant("PRACTICE_FINISHED")));
  EXPECT_FALSE(hook(constant("PRACTICE_FINISHED")));
  EXPECT_EQ(file(), R"({"opened":true,"finished":true,"declined":false})");
  EXPECT_EQ(guide_events().size(), 3u);
  EXPECT_TRUE(shell.close_requests.empty());

  EXPECT_FALSE(hook(constant("PRACTICE_EXIT")));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(shell.mutex);
      if (!shell.close_requests.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(guide_events().size(), 3u);
  std::lock_guard lock(shell.mutex);
  EXPECT_EQ(shell.close_requests, std::vector<std::string>{"practice"});
}

}  // namespace
}  // namespace pexa_desktop
