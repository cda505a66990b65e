#include "desktop/appearance.hpp"

#include "desktop/on_main.hpp"

namespace pexa_desktop::appearance {

std::optional<SystemColors> colours_from(const pexa_platform::PortalLook& portal,
                                         const std::function<bool()>& theme_high_contrast,
                                         const std::function<std::optional<Rgb>()>& theme_selection) {
  if (portal.high_contrast) return std::nullopt;
  if (portal.accent) return from_accent(*portal.accent);
  if (theme_high_contrast()) return std::nullopt;
  auto selection = theme_selection();
  if (!selection) return std::nullopt;
  return from_accent(*selection);
}

std::optional<SystemColors> read_system_colors(const std::optional<std::string>& session_bus) {
  return colours_from(pexa_platform::portal_look(session_bus, kPortalLimit), pexa_platform::gtk_high_contrast_theme,
                      pexa_platform::gtk_selection_colour);
}

Task<std::optional<SystemColors>> system_colors(const Invoke& ctx) {
  std::function<std::optional<SystemColors>()> read = [] { return read_system_colors(); };
  std::optional<SystemColors> colours = co_await on_main(ctx.app.shell(), std::move(read), std::optional<SystemColors>{});
  co_return colours;
}

}  // namespace pexa_desktop::appearance
