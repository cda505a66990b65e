// A window built with start-up scripts and a navigation hook, in the real GTK shell under a
// virtual display: the scripts run in order before the page's own script, and the hook sees
// every address the page is about to load, the first one included, and keeps refused ones out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/display_child.hpp"
#include "platform/gtk_shell.hpp"

namespace pexa_desktop {
namespace {

using pexa_test::current_test;
using pexa_test::in_child;
using pexa_test::run_in_display;

std::optional<pexa_platform::PageFile> probe_page(std::string_view path) {
  if (path == "/index.html")
    return pexa_platform::PageFile{"text/html; charset=utf-8",
                                   "<!doctype html><title>Probe</title><script src=\"/probe.js\"></script>"};
  if (path == "/probe.js")
    return pexa_platform::PageFile{"text/javascript",
                                   "location.href = 'https://probe.invalid/' + window.__first + '-' + window.__second;"};
  return std::nullopt;
}

TEST(PracticeGui, StartUpScriptsRunFirstAndTheHookSeesEveryAddress) {
  if (!in_child()) return run_in_display(current_test());
  pexa_platform::ShellConfig config;
  config.csp = "default-src 'self'";
  config.pages = probe_page;
  auto made = pexa_platform::GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  auto shell = std::move(made).value();

  std::mutex lock;
  std::vector<std::string> seen;
  pexa_platform::WindowSpec window;
  window.label = "practice";
  window.page = "index.html#practice&platform=GotPhoto";
  window.title = "Practice Photo Day";
  window.scripts = {"window.__first = 'one'; window.__second = 'early';", "window.__second = 'two';"};
  window.navigation = [&](const std::string& to) {
    std::lock_guard hold(lock);
    seen.push_back(to);
    if (to.starts_with("https://probe.invalid/")) shell->quit(0);
    return to.starts_with("pexa://localhost/index.html#practice&");
  };
  // A limit for a page that never navigates.
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock hold(lock);
    if (!ended.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) shell->quit(3);
  });
  int code = shell->run([&] { shell->open_window(window); });
  {
    std::lock_guard hold(lock);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  EXPECT_EQ(code, 0);
  std::lock_guard hold(lock);
  EXPECT_EQ(seen, (std::vector<std::string>{"pexa://localhost/index.html#practice&platform=GotPhoto",
                                            "https://probe.invalid/one-two"}));
}

}  // namespace
}  // namespace pexa_desktop
