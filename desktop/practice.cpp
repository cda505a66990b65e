#include "desktop/practice.hpp"

#include <array>

#include "desktop/builder.hpp"
#include "desktop/guide.hpp"
#include "desktop/icon.hpp"
#include "desktop/on_main.hpp"
#include "desktop/symbol.hpp"
#include "platform/app_data.hpp"
#include "platform/gtk_shell.hpp"

namespace pexa_desktop::practice {

namespace {

std::string_view constant(std::string_view name) {
  for (const auto& [n, value] : kConstants)
    if (n == name) return value;
  return {};
}

constexpr std::string_view kDocument = "/index.html#practice&";

}  // namespace

std::string form_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::optional<std::string> address(std::string_view platform, std::string_view noun,
                                   const nouns::PlatformNouns& words) {
  auto nouns_json = json::checked_compact(nouns::PlatformNouns::write(words));
  if (!nouns_json) return std::nullopt;
  const std::array<std::pair<std::string_view, std::string_view>, 3> pairs{
      {{"platform", platform}, {"noun", noun}, {"nouns", *nouns_json}}};
  std::string out = "index.html#practice";
  for (const auto& [name, value] : pairs) out += "&" + form_encoded(name) + "=" + form_encoded(value);
  return out;
}

std::string colors_script(const std::optional<appearance::SystemColors>& colors) {
  std::string text = "null";
  if (colors) {
    if (auto written = json::checked_compact(appearance::SystemColors::write(*colors))) text = *written;
  }
  return "window.pexaPracticeColors = " + text + ";";
}

Sources program_sources() {
  return {[] { return symbol::practice_symbols_script(); }, [] { return appearance::read_system_colors(); }};
}

std::optional<pexa_platform::WindowSpec> window_for(App& app, const Sources& sources) {
  auto page = address(nouns::provider_name(), nouns::kDeviceNoun,
                      nouns::platform_nouns(app.app_data(), pexa_platform::home_dir()));
  if (!page) return std::nullopt;
  pexa_platform::WindowSpec window;
  window.label = std::string(kLabel);
  window.page = std::move(*page);
  window.title = std::string(kTitle);
  window.width = 1180;
  window.height = 800;
  window.min_width = 960;
  window.min_height = 600;
  window.scripts = {sources.symbols_script ? sources.symbols_script() : std::string(),
                  colors_script(sources.colors ? sources.colors() : std::nullopt)};
  window.navigation = [&app](const std::string& to) { return on_navigation(app, to); };
  return window;
}

void open(App& app) {
  auto held = app.state().get<Sources>();
  Sources sources = held ? *held : program_sources();
  app.shell().post([&app, sources = std::move(sources)] { open_window(app, sources); });
}

void open_window(App& app, const Sources& sources) {
  guide::mark(app, guide::Flag::Opened);
  pexa_platform::Shell& shell = app.shell();
  for (const std::string& label : shell.window_labels()) {
    if (label != kLabel) continue;
    shell.bring_forward(kLabel);
    return;
  }
  auto window = window_for(app, sources);
  if (!window) return;
  shell.open_window(*window);
  for (const std::string& label : shell.window_labels()) {
    if (label != kLabel) continue;
    icon::apply_to_window(shell, app.app_data(), pexa_platform::resource_dir(), label);
    return;
  }
}

bool on_navigation(App& app, std::string_view to) {
  if (to == constant("PRACTICE_EXIT")) {
    app.runtime().spawn(close_window(app));
    return false;
  }
  if (to == constant("PRACTICE_FINISHED")) {
    guide::mark(app, guide::Flag::Finished);
    return false;
  }
  // The page's own origin, in the shell's scheme or as HTTP(S) on the shell's local host.
  const std::string own = app.shell().scheme_base(pexa_platform::GtkShell::app_scheme);
  for (const std::string& origin : {own, std::string("http://localhost"), std::string("https://localhost")})
    if (to.starts_with(origin) && to.substr(origin.size()).starts_with(kDocument)) return true;
  return false;
}

Task<void> close_window(App& app) {
  pexa_platform::Shell& shell = app.shell();
  (void)co_await on_main<bool>(
      shell,
      [&shell] {
        for (const std::string& label : shell.window_labels())
          if (label == kLabel) shell.request_close(kLabel);
        return true;
      },
      false);
}

}  // namespace pexa_desktop::practice
