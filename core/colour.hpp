#pragma once
// The page's accent and selection colours worked out from one accent colour: for the light and
// the dark appearance, with the window in front (key) and behind (unemphasized), five colours
// each as "#rrggbb", every highlight chosen to read against its appearance's ink.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_core::colour {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kLightInk{0x1c, 0x1b, 0x1a};
inline constexpr Rgb kDarkInk{0xec, 0xe9, 0xe4};
inline constexpr Rgb kUnemphasized{0x8e, 0x8e, 0x93};
inline constexpr Rgb kLightFallback{0xff, 0xff, 0xff};
inline constexpr Rgb kDarkFallback{0x00, 0x00, 0x00};
inline constexpr double kReadable = 4.5;
inline constexpr double kDarkBase = 0.3;

struct Swatch {
  std::string accent, accent_ink, selection, selection_ink, text_highlight;
  friend bool operator==(const Swatch&, const Swatch&) = default;
  static wire::TypeRef describe(wire::TypeCollection& types);
  static json::Ordered write(const Swatch& s);
};

struct Emphases {
  Swatch key, unemphasized;
  friend bool operator==(const Emphases&, const Emphases&) = default;
  static wire::TypeRef describe(wire::TypeCollection& types);
  static json::Ordered write(const Emphases& e);
};

struct SystemColors {
  Emphases light, dark;
  friend bool operator==(const SystemColors&, const SystemColors&) = default;
  static wire::TypeRef describe(wire::TypeCollection& types);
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
// Both appearances from the accent; with no accent shades given, a highlight that does not
// read blends toward the fallback.
SystemColors from_accent(Rgb accent);

}  // namespace pexa_core::colour
