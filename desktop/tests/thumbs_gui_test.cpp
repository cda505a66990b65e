// The "pexa-thumb" scheme in real windows under a virtual display: the main window's image element
// loads a tile; the practice window's fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "tests/support/display_child.hpp"
#include "desktop/thumbs.hpp"
#include "photo/tests/synth.hpp"
#include "platform/file.hpp"

namespace pexa_desktop {
namespace {

using pexa_test::current_test;
using pexa_test::in_child;
using pexa_test::run_in_display;

const std::string kKey = "0123456789abcdef0123456789abcdef";

std::optional<pexa_platform::PageFile> image_page(std::string_view path) {
  if (path != "/index.html") return std::nullopt;
  static const std::string html =
      "<!doctype html><title>Pexa</title><script>"
      "const img = new Image();"
      "const tell = (what) => fetch('ipc://localhost/seen', {method: 'POST', body: JSON.stringify(what)});"
      "img.onload = () => tell(img.naturalWidth);"
      "img.onerror = () => tell('failed');"
      "img.src = 'pexa-thumb://localhost/1234/" + kKey + ".tile.jpg';"
      "</script>";
  return pexa_platform::PageFile{"text/html; charset=utf-8", html};
}

TEST(ThumbsGui, TheMainWindowLoadsATileAndThePracticeWindowDoesNot) {
  if (!in_child()) return run_in_display(current_test());
  auto made_dir = pexa_platform::create_temp_directory("pexa-thumbs-gui-");
  ASSERT_TRUE(made_dir);
  const std::filesystem::path scans = *made_dir;
  const auto thumbs = scans / "user_1" / "1234" / "thumbs";
  std::filesystem::create_directories(thumbs);
  ASSERT_TRUE(pexa_platform::replace_file(thumbs / (kKey + ".tile.jpg"),
                                          pexa_photo::synth::picture_jpeg(160, 107, pexa_photo::synth::gradient)));

  pexa_platform::ShellConfig config;
  config.csp = "default-src 'self'; script-src 'unsafe-inline'; connect-src ipc:; img-src pexa-thumb:";
  config.pages = image_page;
  auto made = pexa_platform::GtkShell::create(std::move(config));
  ASSERT_TRUE(made) << made.error();
  auto shell = std::move(made).value();
  asio::thread_pool pool(1);
  thumbs::ThumbSources sources;
  sources.scans = scans;
  sources.account = [] { return pexa_session::account::AccountHandle::parse("user_1"); };
  sources.slot = std::make_shared<thumbs::FreeSlot>();
  sources.body = [](const std::filesystem::path& dir, const std::filesystem::path&, const thumbs::ThumbRequest& r) {
    return thumbs::thumb_file(dir, r);
  };
  shell->register_scheme("pexa-thumb", [&](pexa_platform::SchemeRequest request, pexa_platform::SchemeResponder r) {
    thumbs::thumb_protocol(request, std::move(r), sources, pool);
  });
  std::map<std::string, std::string> seen;
  shell->set_call_handler([&](pexa_platform::Call& call) {
    seen[call.window] = call.body;
    call.reply.ok("null");
    if (seen.size() == 2) shell->quit(0);
    return true;
  });
  // A page that never reports ends the run rather than hanging it.
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 900 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended) shell->quit(3);
  });
  const int code = shell->run([&] {
    for (const char* label : {"main", "practice"}) {
      pexa_platform::WindowSpec w;
      w.label = label;
      w.page = "index.html";
      w.title = label;
      w.width = 300;
      w.height = 200;
      shell->open_window(w);
    }
  });
  ended = true;
  watchdog.join();
  pool.join();
  std::filesystem::remove_all(scans);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen["main"], "160");
  EXPECT_EQ(seen["practice"], "\"failed\"");
}

}  // namespace
}  // namespace pexa_desktop
