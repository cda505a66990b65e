#include "desktop/windows.hpp"

#include "desktop/icon.hpp"
#include "platform/app_data.hpp"

#include "upload/queue/hold.hpp"

namespace pexa_desktop::windows {

pexa_platform::WindowSpec settings_window() {
  pexa_platform::WindowSpec shape;
  shape.label = std::string(kSettingsLabel);
  shape.page = "index.html#settings";
  shape.title = "Pexa Settings";
  shape.width = 900;
  shape.height = 760;
  return shape;
}

bool uploading(const App& app) {
  auto activity = app.state().get<pexa_upload::hold::Activity>();
  return activity && activity->uploading();
}

bool on_close_requested(App& app, std::string_view label) {
  pexa_platform::Shell& shell = app.shell();
  if (label == kMainLabel) {
    if (uploading(app)) {
      quit::guard(app);
      return false;
    }
    for (const std::string& other : shell.window_labels())
      if (other != kMainLabel) shell.request_close(other);
    return true;
  }
  if (uploading(app) && shell.window_labels().size() < 2) {
    quit::guard(app);
    return false;
  }
  return true;
}

std::optional<std::string> show_settings(App& app) {
  pexa_platform::Shell& shell = app.shell();
  for (const std::string& label : shell.window_labels()) {
    if (label != kSettingsLabel) continue;
    if (shell.focus_window(kSettingsLabel)) return std::nullopt;
    return std::string("the Settings window could not be given the focus");
  }
  shell.open_window(settings_window());
  for (const std::string& label : shell.window_labels()) {
    if (label != kSettingsLabel) continue;
    icon::apply_to_window(shell, app.app_data(), pexa_platform::resource_dir(), label);
    return std::nullopt;
  }
  return std::string("the Settings window could not be built");
}

}  // namespace pexa_desktop::windows

namespace pexa_desktop::quit {

void guard(App& app) {
  if (!windows::uploading(app)) {
    app.shell().quit(0);
    return;
  }
  app.shell().post([&app] {
    auto activity = app.state().get<pexa_upload::hold::Activity>();
    if (!activity) {
      app.shell().quit(0);
      return;
    }
    // A question already on screen answers for this one too.
    if (!activity->take_asking()) return;
    bool quit = ask_while_uploading(app);
    if (quit) app.shell().quit(0);
    activity->clear_asking();
  });
}

bool ask_while_uploading(App& app) {
  pexa_platform::Question question;
  question.title = "Pexa";
  question.instruction = "Photos are still uploading.";
  question.detail = "The upload picks up where it left off the next time Pexa opens.";
  question.buttons = {"_Quit", "_Keep Uploading"};
  question.default_button = 1;
  std::optional<std::size_t> answer = app.shell().ask(windows::kMainLabel, question);
  return answer == std::size_t{0};
}

}  // namespace pexa_desktop::quit
