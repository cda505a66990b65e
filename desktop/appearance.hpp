#pragma once
// The system's accent and selection colours as the page paints with them: for the light and
// the dark appearance, with the window in front (key) and behind (unemphasized), five colours
// each as "#rrggbb". Under high contrast there are none, and the stylesheet's own system
// colours stand.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/wire.hpp"
#include "platform/desktop_facts.hpp"

namespace pexa_desktop::appearance {

using Rgb = pexa_platform::Rgb;

inline constexpr Rgb kLightInk{0x1c, 0x1b, 0x1a};
inline constexpr Rgb kDarkInk{0xec, 0xe9, 0xe4};
inline constexpr Rgb kUnemphasized{0x8e, 0x8e, 0x93};
inline constexpr Rgb kLightFallback{0xff, 0xff, 0xff};
inline constexpr Rgb kDarkFallback{0x00, 0x00, 0x00};
inline constexpr double kReadable = 4.5;
inline constexpr double kDarkBase = 0.3;
// The desktop portal is asked with this limit, as the main thread waits for it.
inline constexpr std::chrono::milliseconds kPortalLimit{500};

struct Swatch {
  std::string accent, accent_ink, selection, selection_ink, text_highlight;
  friend bool operator==(const Swatch&, const Swatch&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Swatch& s);
};

struct Emphases {
  Swatch key, unemphasized;
  friend bool operator==(const Emphases&, const Emphases&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Emphases& e);
};

struct SystemColors {
  Emphases light, dark;
  friend bool operator==(const SystemColors&, const SystemColors&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SystemColors& c);
};

// "#rrggbb", lower-case.
std::string text_of(Rgb c);
// WCAG 2.0 relative luminance and contrast ratio.
double luminance(Rgb c);
double contrast(Rgb a, Rgb b);
// "#ffffff" on a base of luminance at most 0.3, else "#000000".
std::string ink_on(Rgb base);
// The first of the base, the candidates, the base's 19 steps toward the fallback, that reads
// at 4.5 against the ink; else the fallback.
Rgb readable(Rgb ink, Rgb base, const std::vector<Rgb>& candidates, Rgb fallback);
Emphases emphases(Rgb accent, Rgb ink, const std::vector<Rgb>& candidates, Rgb fallback);
// Both appearances from the accent; this desktop gives no accent shades, so a highlight that
// does not read blends toward the fallback.
SystemColors from_accent(Rgb accent);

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
