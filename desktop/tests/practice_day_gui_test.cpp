// The practice photo day in the program as it runs: the real GTK shell under a virtual display,
// the program's own page, menu bar, setup and command bridge, signed in against the stand-in
// platform so that the main window shows the jobs list and its offer. A person opens practice
// from Help → Learn Pexa, types Ctrl+F into it, walks the lesson to its end and leaves it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/dispatch.hpp"
#include "desktop/dto.hpp"
#include "desktop/lib.hpp"
#include "desktop/menu.hpp"
#include "desktop/page_files.hpp"
#include "desktop/setup.hpp"
#include "tests/support/display_child.hpp"
#include "desktop/windows.hpp"
#include "platform/gtk_shell.hpp"
#include "session/commands.hpp"
#include "session/tests/signin_fixture.hpp"

namespace pexa_desktop {
namespace {

using namespace std::chrono_literals;
using pexa_test::current_test;
using pexa_test::in_child;
using pexa_test::run_in_display;

constexpr unsigned kKeyF = 0x066;  // GDK's key value of "f"

// What the tests' scripts share: finding an element by its text and pressing it as a pointer would.
constexpr std::string_view kHelpers = R"JS(
const byText = (selector, text) =>
  [...document.querySelectorAll(selector)].find((e) => (e.textContent || "").trim().includes(text));
const press = (e, times = 1) => {
  if (!e) throw new Error("nothing to press");
  for (let detail = 1; detail <= times; detail++)
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click"]) {
      const Kind = type.startsWith("pointer") ? PointerEvent : MouseEvent;
      e.dispatchEvent(new Kind(type, { bubbles: true, cancelable: true, composed: true, view: window, button: 0, detail }));
    }
  if (times === 2) e.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, view: window, detail: 2 }));
};
const says = () => (document.querySelector(".practice-says")?.textContent || "").trim();
const offered = () =>
  [...document.querySelectorAll("aside.tip")].some((a) => a.textContent.includes("Try a practice photo day"));
)JS";

std::string script(std::string_view body) { return "(() => {" + std::string(kHelpers) + std::string(body) + "})();"; }

// A check the page answers: the expression's truth, sent back as the call "test_probe".
std::string probe(std::size_t step, std::string_view expression) {
  return script("let ok = false; try { ok = !!(" + std::string(expression) +
                "); } catch (e) {} fetch('ipc://localhost/test_probe', {method: 'POST', body: JSON.stringify({step: " +
                std::to_string(step) + ", ok})}).catch(() => {});");
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool has(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// One step of the walk: ready once the page in `window` finds `check` true (when given) and
// `native` holds (when given); then `act` runs on the main thread. A check names the element its
// act presses: the lesson's words can be drawn before the pane that holds it, and a press on
// nothing is lost.
struct Step {
  std::string what;
  std::string window;
  std::string check;
  std::function<bool()> native;
  std::function<void()> act;
};

struct PracticeDayGui : pexa_session::signin::testing::SignInFixture {};

TEST_F(PracticeDayGui, HelpMenuOpensTheLessonCtrlFStaysInItDoneIsKeptAndExitClosesIt) {
  if (!in_child()) return run_in_display(current_test());
  const std::filesystem::path data = dir.path() / "app";
  std::filesystem::create_directories(data);
  // A machine that has met the welcome, so that no sheet stands over the jobs list.
  { std::ofstream(data / "WelcomeSeen"); }
  const std::filesystem::path guide_file = data / "Guide";
  // The webviews' own storage (where the lesson keeps its progress) in the test's folder, so that
  // no earlier lesson is offered for resuming.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir.path() / "xdg-data").c_str(), 1), 0);
  ASSERT_EQ(::setenv("XDG_CACHE_HOME", (dir.path() / "xdg-cache").c_str(), 1), 0);

  pexa_platform::ShellConfig config;
  config.csp = std::string(kContentSecurityPolicy);
  config.pages = page_file;
  config.version = std::string(kVersion);
  auto made = pexa_platform::GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  pexa_platform::GtkShell& shell = **made;
  Runtime runtime;
  App app(shell, runtime, data);

  // The program's handlers, as its start-up sets them; the probe's answers are taken first.
  std::mutex lock;
  std::map<std::size_t, bool> probed;
  shell.set_close_handler([&app](const std::string& label) { return windows::on_close_requested(app, label); });
  shell.set_call_handler([&](pexa_platform::Call& call) {
    if (call.command == "test_probe") {
      auto body = nlohmann::json::parse(call.body, nullptr, false);
      if (body.is_object()) {
        std::lock_guard hold(lock);
        probed[body.value("step", std::size_t{0})] = body.value("ok", false);
      }
      call.reply.ok("null");
      return true;
    }
    return fenced(app, call);
  });
  shell.set_focus_handler([&app] { menu::on_focus_changed(app); });

  SetupSeams seams;
  seams.find_app_data = [data] { return std::optional<std::filesystem::path>(data); };
  seams.signin_settings = [s = settings()](const std::filesystem::path&) { return s; };
  seams.secret_items = [i = items] { return std::shared_ptr<pexa_session::signin::SecretItems>(i); };
  seams.keychain = [this] {
    return pexa_store::keychain::Keychain{
        [d = dir.path()]() -> std::optional<std::filesystem::path> { return d / "secrets"; }, master,
        [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  };

  auto in_practice = [&](std::string_view body) { EXPECT_TRUE(shell.eval_script("practice", script(body))); };
  auto lesson_says = [](std::string_view start) { return "says().startsWith(" + nlohmann::json(start).dump() + ")"; };
  const std::string untouched_guide = R"({"opened":true,"finished":false,"declined":false})";

  std::vector<Step> steps = {
      {"the jobs list offers practice", "main", "document.querySelector('section.job-list') && offered()",
       [&] { return !std::filesystem::exists(guide_file); },
       [&] {
         const std::string bar = shell.menu_bar_dump("main");
         EXPECT_NE(bar.find("  _Learn Pexa\n    Show _Welcome Again\n    _Practice Photo Day…\n"), std::string::npos)
             << bar;
         // Help → Learn Pexa → Practice Photo Day…, clicked.
         EXPECT_TRUE(shell.activate_menu_item("main", "practice"));
       }},
      {"the practice window opens", "", "", [&] { return has(shell.window_labels(), "practice"); },
       // The person clicks into the new window.
       [&] { shell.focus_window("practice"); }},
      {"the lesson starts", "practice",
       lesson_says("On picture day at Willow Creek Elementary") +
           " && document.querySelector('.practice-count')?.textContent === 'Practice · Step 1 of 8'",
       [&] { return shell.window_active("practice"); },
       [&] {
         EXPECT_EQ(read_text(guide_file), untouched_guide);
         EXPECT_EQ(shell.window_labels().size(), 2u);
         in_practice("press(byText('.practice-step button', 'Continue'));");
       }},
      {"the lesson asks for Noah", "practice", lesson_says("Pick Noah Williams in the list."), {},
       [&] {
         EXPECT_TRUE(shell.eval_script("main", script("document.activeElement?.blur();")));
         EXPECT_TRUE(shell.send_key("practice", kKeyF, true));
       }},
      {"Ctrl+F reaches the practice page's search", "practice",
       "document.activeElement?.getAttribute('aria-label') === 'Find a name'", {},
       [&] {
         // Search pressed on the practice window's own bar goes there too.
         in_practice("document.activeElement.blur();");
         EXPECT_TRUE(shell.activate_menu_item("practice", "search"));
       }},
      {"the bar's Search reaches the practice page's search", "practice",
       "document.activeElement?.getAttribute('aria-label') === 'Find a name'", {}, [] {}},
      {"the main window heard nothing", "main",
       "offered() === false && document.activeElement?.id !== 'find-a-job' && document.querySelector('#find-a-job')", {},
       [&] {
         EXPECT_TRUE(shell.window_active("practice"));
         EXPECT_FALSE(shell.window_active("main"));
         in_practice("press(document.querySelector('li[data-key=\"subject:104\"]'));");
       }},
      {"the lesson points at the unplaced photo", "practice", lesson_says("One photo is under Not matched") + " && document.querySelector('[data-photo=\"IMG_2047.JPG\"]')", {},
       [&] { in_practice("press(document.querySelector('[data-photo=\"IMG_2047.JPG\"]'), 2);"); }},
      {"the lesson asks to move it", "practice", lesson_says("Compare it with the other photos.") + " && byText('.inspector-pane button:not(:disabled)', 'Zara Ahmed')", {},
       [&] { in_practice("press(byText('.inspector-pane button', 'Zara Ahmed'));"); }},
      {"the lesson asks to take the name off", "practice", lesson_says("A photo can always be moved again.") + " && byText('.inspector-pane button:not(:disabled)', 'Remove Name')", {},
       [&] { in_practice("press(byText('.inspector-pane button', 'Remove Name'));"); }},
      {"the lesson asks to name it again", "practice", lesson_says("Now give the photo Zara Ahmed's name again.") + " && byText('.inspector-pane button:not(:disabled)', 'Move to…')", {},
       [&] { in_practice("press(byText('.inspector-pane button', 'Move to…'));"); }},
      {"the move sheet lists Zara", "practice", "byText('dialog[open] [role=option], [role=dialog] [role=option]', 'Zara Ahmed')", {},
       [&] { in_practice("press(byText('dialog[open] [role=option], [role=dialog] [role=option]', 'Zara Ahmed'));"); }},
      {"the lesson shows the keys", "practice", lesson_says("You can also work from the keyboard."), {},
       [&] { in_practice("press(byText('.practice-step button', 'Continue'));"); }},
      {"the lesson asks for the upload", "practice", lesson_says("When every photo has a name, the job is ready.") + " && byText('button:not(:disabled)', 'Upload to GotPhoto…')", {},
       [&] { in_practice("press(byText('button', 'Upload to GotPhoto…'));"); }},
      {"the upload sheet asks", "practice", "byText('dialog[open] button, [role=dialog] button', 'Upload')", {},
       [&] {
         in_practice(
             "press([...document.querySelectorAll('dialog[open] button, [role=dialog] button')].find((b) => b.textContent.trim() === "
             "'Upload'));");
       }},
      {"done is kept in the guide", "practice", lesson_says("That is the practice photo day."),
       [&] { return read_text(guide_file) == R"({"opened":true,"finished":true,"declined":false})"; },
       [&] {
         // The page stays where it is, on the lesson's last screen.
         EXPECT_TRUE(has(shell.window_labels(), "practice"));
         in_practice("press(byText('.practice-step button', 'Exit Practice'));");
       }},
      {"Exit Practice closes the window", "", "", [&] { return !has(shell.window_labels(), "practice"); }, [] {}},
      {"the jobs list's offer is gone", "main", "document.querySelector('section.job-list') && !offered()", {},
       [&] {
         EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
         EXPECT_EQ(read_text(guide_file), R"({"opened":true,"finished":true,"declined":false})");
         // With practice gone, Search reaches the main window: what the checks above looked for.
         EXPECT_TRUE(shell.activate_menu_item("main", "search"));
       }},
      {"Search reaches the jobs list", "main", "document.activeElement?.id === 'find-a-job'", {},
       [&] { shell.quit(0); }},
  };

  // The steps are driven from a thread of their own, which looks in on the main thread now and
  // then, so that the windows' own work is never held up by the waiting. A sanitizer build on a
  // busy machine can take a minute to bring a page up: each step gets three on the clock.
  std::atomic<bool> started{false};
  std::size_t next = 0;
  std::thread driver([&] {
    while (!started.load()) std::this_thread::sleep_for(20ms);
    auto since = std::chrono::steady_clock::now();
    while (next < steps.size()) {
      std::this_thread::sleep_for(100ms);
      bool failed = false;
      shell.run_on_main_and_wait([&] {
        const Step& step = steps[next];
        bool page_ready = step.check.empty();
        if (!page_ready) {
          std::lock_guard hold(lock);
          auto seen = probed.find(next);
          page_ready = seen != probed.end() && seen->second;
        }
        if (page_ready && (!step.native || step.native())) {
          step.act();
          ++next;
          since = std::chrono::steady_clock::now();
          return;
        }
        if (!step.check.empty()) (void)shell.eval_script(step.window, probe(next, step.check));
        if (std::chrono::steady_clock::now() - since > 180s) {
          ADD_FAILURE() << "waited in vain for " << step.what;
          failed = true;
        }
      });
      if (failed) return shell.quit(3);
    }
  });
  int code = shell.run([&] {
    // A start that fails ends the loop at once; the driver then has nothing to wait for.
    auto give_up = [&](std::string why) {
      ADD_FAILURE() << why;
      next = steps.size();
      started = true;
      shell.quit(3);
    };
    if (auto failure = menu::build_menu_bar(app)) return give_up("the menu bar: " + *failure);
    pexa_platform::WindowSpec main;
    main.label = std::string(kMainLabel);
    main.page = std::string(kMainPage);
    main.title = std::string(kMainTitle);
    main.width = kMainWidth;
    main.height = kMainHeight;
    shell.open_window(main);
    if (auto failure = setup(app, dto::builder(), "Pexa-Desktop/0.4.6 (test)", seams)) return give_up("setup: " + *failure);
    auto signing = app.state().get<pexa_session::signin::SigningIn>();
    if (!signing || !signing->sign_in("anna@studio.de", "pass word&1", pexa_session::signin::now_ms()).phase.is_signed_in())
      return give_up("the sign-in");
    started = true;
  });
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(next, steps.size());
  runtime.stop();
}

}  // namespace
}  // namespace pexa_desktop
