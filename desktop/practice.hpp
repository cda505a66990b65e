#pragma once
// The practice photo day's window: a second copy of the page on a made-up job, which reaches
// no command. What it needs is handed over when it is built: the platform's words in its
// address, the drawn symbols and the system colours in two start-up scripts. Its navigation
// hook never lets it reach the two sentinel addresses: one marks the lesson finished, the
// other closes the window.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.hpp"
#include "desktop/appearance.hpp"
#include "desktop/nouns.hpp"
#include "desktop/runtime.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop::practice {

inline constexpr std::string_view kLabel = "practice";
inline constexpr std::string_view kTitle = "Practice Photo Day";

// The application/x-www-form-urlencoded form of the text: letters, digits and "*-._" as they
// are, a space as "+", every other byte as "%" and two upper-case hexadecimal digits.
std::string form_encoded(std::string_view text);

// "index.html#practice&platform=…&noun=…&nouns=…"; nothing when the words cannot be written as
// JSON.
std::optional<std::string> address(std::string_view platform, std::string_view noun,
                                   const nouns::PlatformNouns& words);

// "window.pexaPracticeColors = {…};", or "= null;" where there are none.
std::string colors_script(const std::optional<appearance::SystemColors>& colors);

// What the window is built from at the moment it opens. The program's own unless the app's
// state holds other sources.
struct Sources {
  std::function<std::string()> symbols_script;
  std::function<std::optional<appearance::SystemColors>()> colors;  // main thread
};
// The program's own: the page's symbol drawings and the desktop's colours.
Sources program_sources();

// The window as it is built; nothing when the address cannot be made.
std::optional<pexa_platform::WindowSpec> window_for(App& app, const Sources& sources);

// Hands `open_window` to the main thread and does not wait for the window. The command and the
// menu press both come here, so the window is never built inside the caller.
void open(App& app);

// Records opened, then brings the practice window forward or builds it. Main thread; every
// failure is dropped.
void open_window(App& app, const Sources& sources);

// The practice webview's navigation hook: whether the address may load. The exit sentinel
// starts `close_window` and is refused; the finished sentinel marks finished and is refused;
// otherwise only the page's own document with a fragment beginning "practice&" is allowed.
bool on_navigation(App& app, std::string_view address);

// Asks the practice window to close, as its close box does; nothing when there is none.
Task<void> close_window(App& app);

}  // namespace pexa_desktop::practice
