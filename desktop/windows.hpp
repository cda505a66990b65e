#pragma once
// The application's windows: what a close request does, the guard that asks before quitting
// while photos upload, and the Settings window.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop::windows {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSettingsLabel = "settings";

// The Settings window as show_settings builds it.
pexa_platform::WindowSpec settings_window();

// Whether photos are uploading; false when no upload activity is registered.
bool uploading(const App& app);

// A close was requested on the window with that label (main thread). Answers whether it may
// close. Closing the main window while nothing uploads closes every other window with it;
// while photos upload the main window, or the last window open, stays and the quit guard runs.
bool on_close_requested(App& app, std::string_view label);

// Brings the Settings window forward, or builds it; never makes a second one. Answers the
// failure, if any. Main thread.
std::optional<std::string> show_settings(App& app);

}  // namespace pexa_desktop::windows

namespace pexa_desktop::quit {

// Ends the application with exit code 0 at once when no photos are uploading; otherwise asks
// first, on the main thread, one question at a time. From any thread.
void guard(App& app);

// Shows the question; true when the operator chose Quit. Main thread.
bool ask_while_uploading(App& app);

}  // namespace pexa_desktop::quit
