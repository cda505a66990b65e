#pragma once
// The application set up with an update configuration that reaches the stand-in's update routes,
// signed by the stand-in's key, and the events the checks and installs send.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/menu.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "desktop/update.hpp"
#include "tests/standin/updates.hpp"

namespace pexa_desktop::update::testing {

using namespace std::chrono_literals;

struct UpdateChecks : pexa_desktop::testing::AppFixture {
  pexa_standin::UpdateServer server{standin};
  std::chrono::milliseconds wait = 300ms;
  // The version published before setup, so that the launch check finds it whenever it runs.
  std::string launch = "0.4.6";
  void adjust(SetupSeams& seams) override {
    server.publish(launch, "program");
    seams.update_config = UpdateConfig{server.key().pubkey(), {server.endpoint()}, false, false, wait, std::nullopt};
  }
  void serve(int status, std::string body) { server.answer(status, std::move(body)); }
  void publish(std::string version) { server.publish(std::move(version), "program"); }
  std::vector<std::string> events(std::string_view wanted) {
    std::lock_guard lock(shell.mutex);
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell.events)
      if (name == wanted) out.push_back(payload);
    return out;
  }
  std::vector<std::string> checked() { return events("update-checked"); }
  std::size_t asked() { return server.manifest_requests(); }
  void press() { menu::menu_pressed(app, "check-for-updates"); }
  template <class F>
  static void eventually(F&& done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  }
};

}  // namespace pexa_desktop::update::testing
