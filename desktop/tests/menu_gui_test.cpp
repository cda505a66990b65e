// The menu bar on real GTK windows under a virtual display, with the program's own page: every
// window shows the one bar, a check mark changes on every bar, and a Ctrl chord typed into the
// page reaches the menu once, through the page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <map>

#include "desktop/dispatch.hpp"
#include "desktop/events.hpp"
#include "desktop/lib.hpp"
#include "desktop/menu.hpp"
#include "desktop/page_files.hpp"
#include "desktop/popup.hpp"
#include "tests/support/display_child.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "desktop/windows.hpp"
#include "platform/gtk_shell.hpp"

namespace pexa_desktop {
namespace {

using pexa_test::current_test;
using pexa_test::in_child;
using pexa_test::run_in_display;

constexpr unsigned kKeyF = 0x066;  // GDK's key value of "f"

// The model's text as GTK draws the accelerators.
std::string as_drawn(std::string text) {
  const std::map<std::string, std::string> names = {
      {"[CmdOrCtrl+L]", "[<Primary>l]"},    {"[CmdOrCtrl+,]", "[<Primary>comma]"},
      {"[CmdOrCtrl+F]", "[<Primary>f]"},    {"[CmdOrCtrl+I]", "[<Primary>i]"},
      {"[CmdOrCtrl+NumpadAdd]", "[<Primary>plus]"}, {"[CmdOrCtrl+-]", "[<Primary>minus]"},
  };
  for (const auto& [from, to] : names)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, from.size(), to);
  // The bar shows the desktop's own chords beside the edit items and Exit.
  const std::map<std::string, std::string> platform = {
      {"  E_xit\n", "  E_xit [<Primary>q]\n"},          {"  _Undo\n", "  _Undo [<Primary>z]\n"},
      {"  _Redo\n", "  _Redo [<Primary><Shift>z]\n"},   {"  Cu_t\n", "  Cu_t [<Primary>x]\n"},
      {"  _Copy\n", "  _Copy [<Primary>c]\n"},          {"  _Paste\n", "  _Paste [<Primary>v]\n"},
      {"  Select _All\n", "  Select _All [<Primary>a]\n"},
  };
  for (const auto& [from, to] : platform)
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(MenuGui, EveryWindowShowsTheOneBarAndCtrlFTypedIntoThePageSearchesOnce) {
  if (!in_child()) return run_in_display(current_test());
  std::filesystem::path data = std::filesystem::temp_directory_path() / ("pexa-menu-gui-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(data);
  pexa_platform::ShellConfig config;
  config.csp = std::string(kContentSecurityPolicy);
  config.pages = page_file;
  auto made = pexa_platform::GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  pexa_platform::GtkShell& shell = **made;
  Runtime runtime{1, 1};
  App app(shell, runtime, data);
  mount_events(app);
  ASSERT_EQ(menu::build_menu_bar(app), std::nullopt);
  std::atomic<int> searches{0};
  std::atomic<int> nouns_read{0};
  shell.set_call_handler([&](pexa_platform::Call& call) {
    if (call.command == "press_menu_item" && call.body.find("\"search\"") != std::string::npos) ++searches;
    // The main view's root asks for the platform's name only once the platform's words are kept.
    if (call.command == "provider_name" && call.window == "main") ++nouns_read;
    return fenced(app, call);
  });
  shell.set_focus_handler([&] { menu::on_focus_changed(app); });
  const std::string expected = as_drawn(shell.menu().dump());

  using Clock = std::chrono::steady_clock;
  Clock::time_point since = Clock::now();
  // True once `wait` has gone by since the last step.
  auto settled = [&](std::chrono::milliseconds wait) { return Clock::now() - since > wait; };
  std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps = {
      {[&] { return !shell.menu_bar_dump("settings").empty(); },
       [&] {
         EXPECT_EQ(shell.menu_bar_dump("main"), expected);
         EXPECT_EQ(shell.menu_bar_dump("settings"), expected);
         for (std::string line : {"  _Learn Pexa\n", "  _About Pexa\n", "    [x] Show _Tips\n",
                                  "  Re-open (disabled)\n  ---\n  Discard from this computer (disabled)\n"})
           EXPECT_NE(shell.menu_bar_dump("main").find(line), std::string::npos) << line;
         // Show Tips pressed on the settings window's bar: the mark goes on both bars.
         EXPECT_TRUE(shell.activate_menu_item("settings", "show-tips"));
         EXPECT_NE(shell.menu_bar_dump("main").find("    [ ] Show _Tips\n"), std::string::npos);
         EXPECT_NE(shell.menu_bar_dump("settings").find("    [ ] Show _Tips\n"), std::string::npos);
         auto offered = testing::TestCall::make("offer_search", R"({"offered":true})");
         EXPECT_TRUE(fenced(app, offered.call));
         EXPECT_NE(shell.menu_bar_dump("main").find("  S_earch [<Primary>f]\n"), std::string::npos);
         shell.focus_window("main");
       }},
      // The page reads its platform words before it listens for keys.
      {[&] { return nouns_read.load() > 0 && settled(std::chrono::milliseconds(1500)); },
       [&] { EXPECT_TRUE(shell.send_key("main", kKeyF, true)); }},
      {[&] { return searches.load() > 0; }, [] {}},
      {[&] { return settled(std::chrono::milliseconds(1500)); },
       [&] {
         EXPECT_EQ(searches.load(), 1);
         shell.quit(0);
       }},
  };
  // The steps are driven from a thread of their own, which looks in on the main thread now and
  // then, so that the windows' own work is never held up by the waiting.
  std::size_t next = 0;
  std::atomic<bool> started{false};
  std::thread driver([&] {
    while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (next < steps.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      bool failed = false;
      shell.run_on_main_and_wait([&] {
        if (steps[next].first()) {
          steps[next].second();
          ++next;
          since = Clock::now();
        } else if (Clock::now() - since > std::chrono::seconds(90)) {
          ADD_FAILURE() << "waited in vain at step " << next;
          failed = true;
        }
      });
      if (failed) return shell.quit(3);
    }
  });
  int code = shell.run([&] {
    pexa_platform::WindowSpec main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Pexa";
    main.width = 900;
    main.height = 600;
    shell.open_window(main);
    EXPECT_EQ(windows::show_settings(app), std::nullopt);
    since = Clock::now();
    started = true;
  });
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(next, steps.size());
  runtime.stop();
  std::filesystem::remove_all(data);
}

TEST(MenuGui, APopupAnswersTheChosenRowAndRefusesASecondOneWhileItIsUp) {
  if (!in_child()) return run_in_display(current_test());
  pexa_platform::ShellConfig config;
  config.csp = "default-src 'self'";
  config.pages = [](std::string_view path) -> std::optional<pexa_platform::PageFile> {
    if (path == "/index.html") return pexa_platform::PageFile{"text/html; charset=utf-8", "<!doctype html><p>page</p>"};
    return std::nullopt;
  };
  auto made = pexa_platform::GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  pexa_platform::GtkShell& shell = **made;
  Runtime runtime{1, 1};
  App app(shell, runtime, std::nullopt);
  auto entries = Wire<std::vector<popup::MenuEntry>>::read(*json::parse(R"([
      {"kind":"item","id":"0","title":"A & B","enabled":true},
      {"kind":"submenu","title":"S","entries":[{"kind":"header","title":"H"},{"kind":"item","id":"1.1","title":"C","enabled":true}]},
      {"kind":"item","id":"2","title":"D","enabled":false,"subtitle":"why"}])"));
  ASSERT_TRUE(entries);
  std::vector<std::promise<std::optional<std::string>>> answers(3);
  auto ask = [&](std::size_t i) {
    runtime.spawn([&, i]() -> Task<void> {
      std::optional<std::string> chosen = co_await popup::await_choice(app, "main", *entries, 10, 10);
      answers[i].set_value(chosen);
    });
  };
  auto ready = [&](std::size_t i) { return answers[i].get_future().share(); };
  std::vector<std::shared_future<std::optional<std::string>>> got = {ready(0), ready(1), ready(2)};
  auto done = [](const std::shared_future<std::optional<std::string>>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  std::thread driver([&] {
    auto until = [&](std::function<bool()> cond) {
      for (int i = 0; i < 1200; ++i) {
        bool met = false;
        shell.run_on_main_and_wait([&] { met = cond(); });
        if (met) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    // The window drawn first; then a popup, and a second one asked while it is up.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ask(0);
    EXPECT_TRUE(until([&] { return shell.popup_showing(); }));
    ask(1);
    EXPECT_TRUE(until([&] { return done(got[1]); }));
    EXPECT_EQ(got[1].get(), std::nullopt);
    EXPECT_EQ(popup::last_fault(app), "a popup menu: another popup menu is already up");
    // The submenu's item is the second numbered row; the dimmed row cannot be chosen.
    shell.run_on_main_and_wait([&] { EXPECT_FALSE(shell.choose_popup(3)); });
    shell.run_on_main_and_wait([&] { EXPECT_TRUE(shell.choose_popup(2)); });
    EXPECT_TRUE(until([&] { return done(got[0]); }));
    EXPECT_EQ(got[0].get(), std::optional<std::string>("1.1"));
    // Dismissed: nothing chosen, and no new fault.
    ask(2);
    EXPECT_TRUE(until([&] { return shell.popup_showing(); }));
    shell.run_on_main_and_wait([&] { shell.dismiss_popup(); });
    EXPECT_TRUE(until([&] { return done(got[2]); }));
    EXPECT_EQ(got[2].get(), std::nullopt);
    EXPECT_EQ(popup::last_fault(app), "a popup menu: another popup menu is already up");
    shell.quit(0);
  });
  int code = shell.run([&] {
    pexa_platform::WindowSpec main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Pexa";
    shell.open_window(main);
  });
  driver.join();
  EXPECT_EQ(code, 0);
  runtime.stop();
}

}  // namespace
}  // namespace pexa_desktop
