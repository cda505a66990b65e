#pragma once
// Facts of the desktop the page's looks and sentences depend on: whether the machine has a
// lid (UPower on the system bus), the accent colour and contrast the desktop portal reports
// (on the session bus), and the GTK theme's own selection colour.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/colour.hpp"

namespace pexa_platform {

using Rgb = pexa_core::colour::Rgb;

// UPower's LidIsPresent; nothing when UPower cannot be asked or does not answer within the
// limit. `system_bus`: the bus's address, nothing for the usual one. Blocking.
std::optional<bool> lid_present(const std::optional<std::string>& system_bus, std::chrono::milliseconds limit);

// What the desktop portal says of the appearance ("org.freedesktop.appearance").
struct PortalLook {
  bool high_contrast = false;   // "contrast" is 1
  std::optional<Rgb> accent;    // "accent-color" where set: each channel × 255, rounded
};

// Asks the portal within the limit (each of the two reads); nothing said where it does not
// answer. `session_bus`: the bus's address, nothing for the usual one. Blocking.
PortalLook portal_look(const std::optional<std::string>& session_bus, std::chrono::milliseconds limit);

// The GTK theme's selected-background colour ("theme_selected_bg_color"), and whether the
// theme is a high-contrast one. Main thread; nothing (and not high contrast) without a display.
std::optional<Rgb> gtk_selection_colour();
bool gtk_high_contrast_theme();

}  // namespace pexa_platform
