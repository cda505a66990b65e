// The windows and the quit guard with real GTK windows. Each case runs in a child copy of this
// test program under a virtual display (xvfb-run), where it drives the windows as a person
// would: close boxes, the question's buttons, the Settings window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop/dispatch.hpp"
#include "desktop/menu.hpp"
#include "tests/support/display_child.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "upload/queue/hold.hpp"
#include "desktop/windows.hpp"
#include "photo/thumbs.hpp"
#include "platform/gtk_shell.hpp"

namespace pexa_desktop {
namespace {

using namespace std::chrono_literals;
using pexa_upload::hold::Activity;

using pexa_test::current_test;
using pexa_test::in_child;
using pexa_test::run_in_display;

std::optional<pexa_platform::PageFile> plain_page(std::string_view path) {
  if (path == "/index.html")
    return pexa_platform::PageFile{"text/html; charset=utf-8", "<!doctype html><title>Pexa</title><p>page</p>"};
  return std::nullopt;
}

struct Program {
  std::unique_ptr<pexa_platform::GtkShell> shell;
  Runtime runtime{1, 1};
  std::unique_ptr<App> app;
  std::shared_ptr<Activity> activity;

  Program() {
    pexa_platform::ShellConfig config;
    config.csp = "default-src 'self'";
    config.pages = plain_page;
    auto made = pexa_platform::GtkShell::create(std::move(config));
    if (!made) throw std::runtime_error(made.error());
    shell = std::move(made).value();
    app = std::make_unique<App>(*shell, runtime, std::nullopt);
    activity = std::make_shared<Activity>(pexa_upload::awake::Holder::unheld(), true);
    app->state().put(activity);
    shell->set_close_handler([this](const std::string& label) { return windows::on_close_requested(*app, label); });
    shell->set_call_handler([this](pexa_platform::Call& call) { return fenced(*app, call); });
  }
  ~Program() { runtime.stop(); }

  void open_main() {
    pexa_platform::WindowSpec main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Pexa";
    main.width = 600;
    main.height = 400;
    shell->open_window(main);
  }

  using Steps = std::vector<std::pair<std::function<bool()>, std::function<void()>>>;
  // Runs `steps[next]` once its condition holds, then the next, until none is left; `next` counts
  // the steps begun. Both must outlive the walk.
  void walk(Steps& steps, std::size_t& next) {
    if (next == steps.size()) return;
    auto& [ready, act] = steps[next++];
    when(ready, [this, &act, &steps, &next] {
      act();
      walk(steps, next);
    });
  }

  // Runs `step` on the main thread once `ready` holds, checking again and again (up to a limit).
  void when(std::function<bool()> ready, std::function<void()> step, int tries = 20000) {
    shell->post([this, ready, step, tries] {
      if (ready()) return step();
      if (tries == 0) {
        ADD_FAILURE() << "waited in vain";
        return shell->quit(3);
      }
      when(ready, step, tries - 1);
    });
  }
};

// A PNG of one colour, `side` pixels square.
std::string square_png(std::uint32_t side) {
  pexa_photo::thumbs::DecodedImage image;
  image.width = image.height = image.full_width = image.full_height = side;
  image.format = pexa_photo::thumbs::PixelFormat::Rgba;
  image.pixels.assign(std::size_t{side} * side * 4, 0xff);
  return *pexa_photo::thumbs::encode_png(image);
}

bool has(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

TEST(WindowsGui, ClosingMainWhileUploadingAsksOnceAndQuitEndsWithZero) {
  if (!in_child()) return run_in_display(current_test());
  Program program;
  auto& shell = *program.shell;
  auto hold = program.activity->hold_upload();
  int rounds = 0;
  Program::Steps steps = {
      {[&] { return shell.open_questions() == 1; },
       [&] {
         // The close box pressed again while the question is up.
         shell.request_close("main");
       }},
      {[&] { return ++rounds > 200; },
       [&] {
         EXPECT_EQ(shell.open_questions(), 1u);
         EXPECT_TRUE(has(shell.window_labels(), "main"));
         EXPECT_TRUE(has(shell.window_labels(), "settings"));
         // Keep Uploading: everything stays as it was.
         shell.answer_question(1);
       }},
      {[&] { return shell.open_questions() == 0; },
       [&] {
         EXPECT_TRUE(program.activity->take_asking());
         program.activity->clear_asking();
         EXPECT_TRUE(has(shell.window_labels(), "main"));
         shell.request_close("main");
       }},
      {[&] { return shell.open_questions() == 1; }, [&] { shell.answer_question(0); }},
  };
  std::size_t next = 0;
  int code = shell.run([&] {
    program.open_main();
    EXPECT_EQ(windows::show_settings(*program.app), std::nullopt);
    // The close box pressed twice: one question.
    shell.request_close("main");
    shell.request_close("main");
    program.walk(steps, next);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(next, steps.size());
}

TEST(WindowsGui, ClosingSettingsWhileUploadingAsksNothing) {
  if (!in_child()) return run_in_display(current_test());
  Program program;
  auto& shell = *program.shell;
  auto hold = program.activity->hold_upload();
  int code = shell.run([&] {
    program.open_main();
    EXPECT_EQ(windows::show_settings(*program.app), std::nullopt);
    shell.request_close("settings");
    program.when([] { return true; }, [&] {
      EXPECT_EQ(shell.open_questions(), 0u);
      EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
      shell.quit(0);
    });
  });
  EXPECT_EQ(code, 0);
}

TEST(WindowsGui, ClosingMainWithNothingUploadingClosesSettingsAndEnds) {
  if (!in_child()) return run_in_display(current_test());
  Program program;
  auto& shell = *program.shell;
  // show_account twice makes one Settings window.
  auto first = testing::TestCall::make("show_account", "{}");
  auto second = testing::TestCall::make("show_account", "{}");
  int code = shell.run([&] {
    program.open_main();
    EXPECT_TRUE(fenced(*program.app, first.call));
    EXPECT_TRUE(fenced(*program.app, second.call));
    program.when([&] { return first.wait(0ms) && second.wait(0ms); },
                 [&] {
                   EXPECT_EQ(*first.wait(0ms), (testing::Answer{true, "null"}));
                   EXPECT_EQ(*second.wait(0ms), (testing::Answer{true, "null"}));
                   EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"main", "settings"}));
                   shell.request_close("main");
                 });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{});
  EXPECT_EQ(shell.open_questions(), 0u);
}

// Escape closes the About window as its Close button does; Ctrl+Q, typed into the About window
// or into a window whose page forwards nothing, quits through the quit guard as File > Exit does.
TEST(WindowsGui, EscapeClosesAboutAndCtrlQQuitsThroughTheGuardFromAnyWindow) {
  if (!in_child()) return run_in_display(current_test());
  constexpr unsigned kEscape = 0xff1b;  // GDK's key values
  constexpr unsigned kQ = 0x071;
  Program program;
  auto& shell = *program.shell;
  ASSERT_EQ(menu::build_menu_bar(*program.app), std::nullopt);
  auto hold = program.activity->hold_upload();
  Program::Steps steps = {
      {[&] { return shell.about_showing(); }, [&] { EXPECT_TRUE(shell.send_key_to_about(kEscape, false)); }},
      {[&] { return !shell.about_showing(); },
       [&] {
         EXPECT_EQ(shell.open_questions(), 0u);
         EXPECT_TRUE(shell.activate_about("main"));
       }},
      {[&] { return shell.about_showing(); }, [&] { EXPECT_TRUE(shell.send_key_to_about(kQ, true)); }},
      // Uploading: the guard asks; Keep Uploading keeps every window.
      {[&] { return shell.open_questions() == 1; },
       [&] { shell.answer_question(1); }},
      {[&] { return shell.open_questions() == 0; },
       [&] {
         EXPECT_TRUE(has(shell.window_labels(), "main"));
         EXPECT_TRUE(has(shell.window_labels(), "settings"));
         EXPECT_TRUE(shell.send_key("settings", kQ, true));
       }},
      {[&] { return shell.open_questions() == 1; }, [&] { shell.answer_question(0); }},
  };
  std::size_t next = 0;
  // The About window draws the program's own icon as its logo, from the largest of the windows'.
  steps.front().second = [&shell, close = steps.front().second] {
    EXPECT_EQ(shell.about_logo_width(), 128);
    close();
  };
  int code = shell.run([&] {
    program.open_main();
    EXPECT_TRUE(shell.set_default_icons({square_png(16), square_png(256)}));
    EXPECT_EQ(windows::show_settings(*program.app), std::nullopt);
    EXPECT_TRUE(shell.activate_about("main"));
    program.walk(steps, next);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(next, steps.size());
}

// A window asked larger than the screen opens within the screen's work area.
TEST(WindowsGui, AWindowLargerThanTheScreenOpensWithinIt) {
  if (!in_child()) return run_in_display(current_test());
  Program program;
  auto& shell = *program.shell;
  int code = shell.run([&] {
    pexa_platform::WindowSpec big;
    big.label = "main";
    big.page = "index.html";
    big.title = "Pexa";
    big.width = 5000;
    big.height = 4000;
    big.min_width = 960;
    big.min_height = 600;
    shell.open_window(big);
    program.when([&] { return shell.window_frame("main").has_value(); },
                 [&] {
                   const pexa_platform::WindowFrame f = *shell.window_frame("main");
                   EXPECT_GT(f.screen_width, 0);
                   EXPECT_GE(f.x, 0);
                   EXPECT_GE(f.y, 0);
                   EXPECT_LE(f.x + f.width, f.screen_width);
                   EXPECT_LE(f.y + f.height, f.screen_height);
                   EXPECT_GE(f.width, 960);
                   shell.quit(0);
                 });
  });
  EXPECT_EQ(code, 0);
}

TEST(WindowsGui, TheCallingWindowZoomsAndAnswersWhetherItIsInFront) {
  if (!in_child()) return run_in_display(current_test());
  Program program;
  auto& shell = *program.shell;
  int code = shell.run([&] {
    program.open_main();
    auto in_front = testing::TestCall::make("window_in_front", "{}", "settings");
    EXPECT_TRUE(fenced(*program.app, in_front.call));
    EXPECT_EQ(*in_front.wait(0ms), (testing::Answer{true, "false"}));
    auto zoom = testing::TestCall::make("zoom_window", "{}");
    EXPECT_TRUE(fenced(*program.app, zoom.call));
    EXPECT_EQ(*zoom.wait(0ms), (testing::Answer{true, "null"}));
    shell.quit(0);
  });
  EXPECT_EQ(code, 0);
}

TEST(SettingsWindow, IsBuiltAsTheSettingsPage) {
  pexa_platform::WindowSpec shape = windows::settings_window();
  EXPECT_EQ(shape.label, "settings");
  EXPECT_EQ(shape.page, "index.html#settings");
  EXPECT_EQ(shape.title, "Pexa Settings");
  EXPECT_EQ(shape.width, 900);
  EXPECT_EQ(shape.height, 760);
}

}  // namespace
}  // namespace pexa_desktop
