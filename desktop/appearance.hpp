#pragma once
// The system's accent and selection colours as the page paints with them (worked out from one
// accent by core/colour.hpp): which of the desktop's answers gives the accent, read on the main
// thread. Under high contrast there are none, and the stylesheet's own system colours stand.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/colour.hpp"
#include "desktop/app.hpp"
#include "desktop/wire.hpp"
#include "platform/desktop_facts.hpp"

namespace pexa_desktop::appearance {

using pexa_core::colour::Emphases;
using pexa_core::colour::from_accent;
using pexa_core::colour::Rgb;
using pexa_core::colour::Swatch;
using pexa_core::colour::SystemColors;

// The desktop portal is asked with this limit, as the main thread waits for it.
inline constexpr std::chrono::milliseconds kPortalLimit{500};

// The colours from what the portal said, asking the theme only where the portal gave none:
// none under high contrast, else the portal's accent, else the theme's selection colour.
std::optional<SystemColors> colours_from(const pexa_platform::PortalLook& portal,
                                         const std::function<bool()>& theme_high_contrast,
                                         const std::function<std::optional<Rgb>()>& theme_selection);

// The desktop's colours: none under high contrast (the portal's "contrast" 1 or a
// high-contrast GTK theme); else the portal's accent where set, else the GTK theme's
// selection colour. Main thread. `session_bus`: the bus to ask, nothing for the usual one.
std::optional<SystemColors> read_system_colors(const std::optional<std::string>& session_bus = std::nullopt);

// The command `system_colors`: the colours read on the main thread; null where there are none
// or the main thread does not run the read.
Task<std::optional<SystemColors>> system_colors(const Invoke& ctx);

}  // namespace pexa_desktop::appearance
